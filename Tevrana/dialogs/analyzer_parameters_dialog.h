// AnalyzerParametersDialog: one trained analyzer's properties: the parameters it was trained with, its plug-in's
// description, its tuning level (a box and a trackbar) and its warning level threshold, the last two changed by
// Apply (analyzer_parameters.h decides). One modeless, always-on-top instance for the life of the process
// (getAnalyzerParametersDialog), hidden instead of destroyed; its placement is kept in the
// AnalyzerParametersDialogXPos/YPos/XSize/YSize values. Window thread only.
#pragma once

#include <QDialog>
#include <functional>
#include <string>
#include <vector>

#include "Tevrana/dialogs/analyzer_parameters.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QSlider;
class QTableWidget;

class AnalyzerParametersDialog : public QDialog {
  Q_OBJECT
 public:
  explicit AnalyzerParametersDialog(QWidget* parent = nullptr);

  // Asks the analysis service to reload once an Apply changed something.
  void setNotifyChecker(std::function<void()> notify) { notifyChecker_ = std::move(notify); }
  // The analyzer the dialog is filled for and applies to.
  void setTuneTarget(TuneTarget target) { target_ = std::move(target); }
  // False, changing nothing, for a level outside 0 to 1; else the box and the trackbar show it.
  bool setTuneValue(double level);
  // No level known (the plug-in could not be asked): the box is empty, so Apply tunes nothing until one is typed.
  void clearTuneValue();
  // Fills the list, the description and the caption, and the threshold box from the target's record. False when a
  // parameter has a type other than text, integer and real (its box is shown, the row still added).
  bool showParameters(const std::vector<Parameter>& parameters, const std::string& pluginTitle,
                      const std::string& pluginInfo);

  bool shownFlag() const { return shown_; }
  void setShownFlag(bool shown) { shown_ = shown; }

  // The controls, for tests and screenshots.
  QLineEdit* tuneEdit() const { return tune_; }
  QSlider* tuneSlider() const { return slider_; }
  QLineEdit* thresholdEdit() const { return threshold_; }
  QPushButton* applyButton() const { return apply_; }
  QTableWidget* parameterList() const { return list_; }

  void apply();

 protected:
  void closeEvent(QCloseEvent* event) override;
  void reject() override;

 private:
  void sliderMoved(int position);
  void tuneEdited(const QString& text);
  void tuneFinished();
  void showLevel(double level);
  void storePlacement();

  std::function<void()> notifyChecker_;
  TuneTarget target_;
  double level_ = -1;  // -1 while no level is known
  bool shown_ = false;
  QLabel* info_ = nullptr;
  QTableWidget* list_ = nullptr;
  QLineEdit* tune_ = nullptr;
  QSlider* slider_ = nullptr;
  QLineEdit* threshold_ = nullptr;
  QPushButton* apply_ = nullptr;
};

// The one instance, made hidden on the first call and kept until the process ends.
AnalyzerParametersDialog& getAnalyzerParametersDialog();
// The instance when it has been made, else nullptr.
AnalyzerParametersDialog* existingAnalyzerParametersDialog();
