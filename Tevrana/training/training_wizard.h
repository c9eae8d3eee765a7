// CWizardDlg: the training wizard, "Attaching analyzers to logs". A QDialog with its pages on a stack: 0 the
// analyzer plug-ins, 1 the logs and the learning period, 2 the training parameters; a side picture, the current
// page's title over the pages (the caption button), and Back, Next (End on the last page) and Cancel. Enter and
// Escape inside a page do nothing. What it decides is the TrainingWizardModel's; the dialog shows its fields, writes
// the user's edits back and calls its steps. Window thread only; the runs it starts outlive it.
#pragma once

#include <QDialog>
#include <QSpinBox>
#include <memory>
#include <string>
#include <vector>

#include "Tevrana/training/training_wizard_model.h"

class CNetButton;
class QCheckBox;
class QComboBox;
class QDateEdit;
class QLineEdit;
class QListWidget;
class QPushButton;
class QStackedWidget;
class QTableWidget;
class QTimeEdit;
class QTreeWidget;

// The interval spin: up and down move by a third or a quarter of the value (the wizard's own steps).
class IntervalSpinBox : public QSpinBox {
  Q_OBJECT
 public:
  explicit IntervalSpinBox(QWidget* parent = nullptr);
  void stepBy(int steps) override;
};

class TrainingWizard : public QDialog {
  Q_OBJECT

 public:
  // `pageTitles`: the three pages' titles as the calling command names them. `presetLogs`: the logs selected in
  // the tree.
  TrainingWizard(std::filesystem::path root, std::vector<std::string> presetLogs, std::vector<std::string> pageTitles,
                 TrainingWizardHooks hooks, QWidget* parent = nullptr);
  ~TrainingWizard() override;

  TrainingWizardModel& model() { return *model_; }
  // The page shown (0 to 2).
  int currentPage() const;
  // Next and Back as the buttons do them.
  void next();
  void back();

  // The titles of the Logs menu's command and of the Analyzers menu's.
  static std::vector<std::string> logsMenuTitles();
  static std::vector<std::string> analyzersMenuTitles();

 protected:
  void done(int result) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  QWidget* makePluginsPage();
  QWidget* makeLogsPage();
  QWidget* makeParametersPage();
  void showPage(int page);
  void loadPage(int page);
  void storePage(int page);
  void proposeLogName();
  void changeProfile(int index);

  std::unique_ptr<TrainingWizardModel> model_;
  std::vector<std::string> titles_;

  CNetButton* caption_ = nullptr;
  QStackedWidget* pages_ = nullptr;
  QPushButton* backButton_ = nullptr;
  QPushButton* nextButton_ = nullptr;
  QPushButton* cancelButton_ = nullptr;

  QTreeWidget* plugins_ = nullptr;

  QDateEdit* fromDate_ = nullptr;
  QCheckBox* tillEnabled_ = nullptr;
  QDateEdit* tillDate_ = nullptr;
  QTimeEdit* windowFrom_ = nullptr;
  QTimeEdit* windowTill_ = nullptr;
  IntervalSpinBox* interval_ = nullptr;
  QListWidget* logs_ = nullptr;
  QCheckBox* includeTime_ = nullptr;
  QCheckBox* createLog_ = nullptr;
  QLineEdit* newLogName_ = nullptr;

  QComboBox* profile_ = nullptr;
  QTableWidget* parameters_ = nullptr;
  QLineEdit* tuning_ = nullptr;
  QLineEdit* threshold_ = nullptr;
  QComboBox* priority_ = nullptr;
  bool loading_ = false;
};
