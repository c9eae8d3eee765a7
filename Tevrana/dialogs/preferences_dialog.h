// CControlPanelDialog, "Tevrana Preferences": the analysis service's options (the interval between checks, checks
// only inside the trained daily interval), the two pause-for-training switches, the tuning level and the warning
// level threshold of the analyzers chosen in its list, and the panel's own look and autostart entry. Apply is
// enabled while something differs from what is stored; OK applies and closes. What it decides is in
// preferences.h; this class shows it and forwards what the user did.
//
// Two ways it lives: one modeless instance for the life of the process (getControlPanelDialog, the Control Panel
// menu's "Preferences..." and the tree's "Properties..."), hidden instead of destroyed, and a temporary modal one
// for a double click on the tree's Control Panel item (runModalControlPanelDialog). Each loads the options and the
// analyzers when it is made, and the modeless one again whenever it is shown from hidden, so it never shows what
// another instance or the tree has changed since. Its placement is kept in
// controlPanelLeftCoord/TopCoord/RightCoord/BottomCoord under Interface when it is closed (not when it is cancelled
// with Escape); without them it opens in the bottom right corner of the screen, clear of the desktop's panels. It
// paints its background by the process-wide white style, as every window of the panel does. Window thread only.
#pragma once

#include <QDialog>
#include <vector>

#include "Tevrana/dialogs/preferences.h"

class QCheckBox;
class QCloseEvent;
class QHideEvent;
class QMoveEvent;
class QShowEvent;
class QLineEdit;
class QPushButton;
class QTreeWidget;

class CControlPanelDialog : public QDialog {
  Q_OBJECT
 public:
  // Over the real process: the services' switches and control, the plug-ins, the autostart entry, the main frame
  // set by setPreferencesMainFrame and the single-instance windows that follow the white style.
  explicit CControlPanelDialog(QWidget* parent = nullptr);
  // Over `hooks` (tests); the dialog itself follows the white style whatever setWhiteBackground does.
  CControlPanelDialog(QWidget* parent, PreferenceHooks hooks);

  const Preferences& preferences() const { return preferences_; }
  // Reads the options and the analyzers again into the controls (done when the dialog is made, and each time the
  // modeless instance is shown from hidden): the two analyzer boxes empty, nothing selected, Apply disabled.
  void reload();
  // What the controls hold now.
  PreferenceForm form() const;

  // The controls, for tests and screenshots.
  QLineEdit* intervalEdit() const { return interval_; }
  QLineEdit* tuningLevelEdit() const { return tuningLevel_; }
  QLineEdit* thresholdEdit() const { return threshold_; }
  QCheckBox* forceCheck() const { return force_; }
  QCheckBox* notCollectCheck() const { return notCollect_; }
  QCheckBox* notCheckCheck() const { return notCheck_; }
  QCheckBox* startWithSessionCheck() const { return startWithSession_; }
  QCheckBox* alwaysOnTopCheck() const { return alwaysOnTop_; }
  QCheckBox* whiteBackgroundCheck() const { return whiteBackground_; }
  QTreeWidget* analyzerList() const { return list_; }
  QPushButton* applyButton() const { return apply_; }
  QPushButton* okButton() const { return ok_; }

  void onApply();
  void onOk();

 protected:
  void closeEvent(QCloseEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void moveEvent(QMoveEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  void build();
  void fillList(const std::vector<AnalyzerRow>& rows);
  void onOptionChanged();
  void onChangeInterval(const QString& text);
  void onChangeTuningLevel(const QString& text);
  void onColumnClick(int column);
  void storePlacement();
  void placeAtStart();
  void moveToCorner();

  Preferences preferences_;
  bool placeInCorner_ = false;          // no stored placement: the first show puts it in the corner
  bool followFrameIntoCorner_ = false;  // shown in the corner: placed again once, when the desktop frames it
  QSize cornerFrameSize_;               // the frame's size the corner was found with
  std::vector<AnalyzerRow> rows_;
  QLineEdit* interval_ = nullptr;
  QCheckBox* force_ = nullptr;
  QCheckBox* notCollect_ = nullptr;
  QCheckBox* notCheck_ = nullptr;
  QTreeWidget* list_ = nullptr;
  QLineEdit* tuningLevel_ = nullptr;
  QLineEdit* threshold_ = nullptr;
  QCheckBox* showTip_ = nullptr;
  QCheckBox* startWithSession_ = nullptr;
  QCheckBox* alwaysOnTop_ = nullptr;
  QCheckBox* whiteBackground_ = nullptr;
  QPushButton* apply_ = nullptr;
  QPushButton* ok_ = nullptr;
};

// The main frame that "Always on top" re-orders and the modal instance runs over; until it is set (and after it
// is gone) nothing is re-ordered.
void setPreferencesMainFrame(QWidget* frame);
// The one modeless instance: made hidden, without a parent, on the first call; kept until the process ends.
CControlPanelDialog& getControlPanelDialog();
// Shows the modeless instance in its normal size and brings it to the front.
void showControlPanelDialog();
// Runs a new instance modally over the main frame; it is gone when this returns.
void runModalControlPanelDialog();
