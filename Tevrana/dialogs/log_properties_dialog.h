// LogPropertiesDialog: a list of counter titles, with one value per counter where the caller has values, and the
// stored explanation of the counter the caret is on (mouse or keyboard). Its four uses and their modes are in
// log_properties.h: the log properties window (one modeless instance, getLogPropertiesDialog), the alert view's
// counter-values window, and the user-defined log dialog's modal pickers (createLogPropertiesDialog). Every
// instance keeps its placement in the LogPropertiesDialogXPos/YPos/XSize/YSize values, so the next one opens where
// the last one was. Window thread only.
#pragma once

#include <QDialog>
#include <memory>
#include <string>
#include <vector>

#include "Tevrana/dialogs/log_properties.h"

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QTableWidget;

class LogPropertiesDialog : public QDialog {
  Q_OBJECT
 public:
  LogPropertiesDialog(QWidget* parent, CounterListMode mode, std::string title, std::vector<std::string> titles);

  CounterListMode mode() const { return mode_; }
  // Fills the list (log_properties.h); false, leaving the list empty and the caption as it was, for a missing log
  // or an empty title.
  bool showCounters(const std::string& title, const std::vector<std::string>& titles,
                    const std::vector<double>& values);
  // The titles chosen by the last OK, in list order.
  const std::vector<std::string>& getSelectedCounters() const { return chosen_; }

  // Set by the tree while it shows a log here; cleared by this window's own close and by a tree selection that
  // closes it.
  bool shownFlag() const { return shown_; }
  void setShownFlag(bool shown) { shown_ = shown; }

  // The explanation the box shows (for tests).
  QString explanation() const;
  QTableWidget* counterList() const { return list_; }

 protected:
  void closeEvent(QCloseEvent* event) override;
  void reject() override;

 private:
  void showExplanationOfCurrentRow();
  void selectCounters();
  void storePlacement();

  CounterListMode mode_;
  bool shown_ = false;
  std::vector<std::string> chosen_;
  QTableWidget* list_ = nullptr;
  QLabel* descriptionLabel_ = nullptr;
  QPlainTextEdit* explanation_ = nullptr;
  QPushButton* ok_ = nullptr;
};

// The log properties window: made hidden on the first call, kept until the process ends.
LogPropertiesDialog& getLogPropertiesDialog();
// The log properties window when it has been made, else nullptr.
LogPropertiesDialog* existingLogPropertiesDialog();
// A new dialog in a picker mode (Viewer or MultiPicker) over `titles`, without a parent; the caller runs it
// modally and reads getSelectedCounters, or keeps it as the counter-values window.
std::unique_ptr<LogPropertiesDialog> createLogPropertiesDialog(const std::string& title,
                                                               const std::vector<std::string>& titles,
                                                               CounterListMode mode = CounterListMode::Viewer);
