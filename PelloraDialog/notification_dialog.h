// The notification configuration dialog ("User notification"): the tree of profiles and their delivery systems on
// the left, the filter tree of one profile on the right with the settings panel of the object being edited below
// it, a menu bar and the trees' pop-up menus. What each command does lives in NotificationEditor; this window
// shows its state, asks the questions and shows the messages (through the ui/ message-box interface), and nothing
// is written to disk until the user saves. Run modally on the host's window thread by LaunchUpdaterDialog.
#pragma once

#include <QDialog>
#include <cstdint>
#include <map>
#include <memory>
#include <set>

#include "PelloraDialog/notification_editor.h"

class QAction;
class QLabel;
class QMenu;
class QTreeWidget;
class QTreeWidgetItem;
class QVBoxLayout;
class SettingsPanel;

// The dialog's command ids, as its menus carry them.
enum NotificationCommand : int {
  kCmdSelectProfile = 32776,
  kCmdDeleteProfile = 32779,
  kCmdDeleteDelivery = 32782,
  kCmdSelectDelivery = 32783,
  kCmdSaveAll = 32790,
  kCmdNewProfile = 32791,
  kCmdClose = 32793,
  kCmdActivate = 32796,
  kCmdAddProgram = 32802,
  kCmdAddMail = 32803,
  kCmdSwitchOn = 32811,
  kCmdSwitchOff = 32812,
  kCmdDeleteNode = 32813,
  kCmdAddFilter = 32814,
  kCmdAddAnd = 32815,
  kCmdAddOr = 32816,
  kCmdAddNot = 32817,
  kCmdFilterSettings = 32824,
  kCmdHowToUse = 32840,
  kCmdSwitchOnAll = 32843,
  kCmdSwitchOffAll = 32845,
  kCmdAbout = 32847,
  kCmdAddNetSend = 32849,
};

class CNotificationDlg : public QDialog {
  Q_OBJECT
 public:
  // The dialog over `manager` (which must outlive it); it reads every profile at once.
  explicit CNotificationDlg(ProfileManager& manager, QWidget* parent = nullptr);
  ~CNotificationDlg() override;

  NotificationEditor& editor() { return editor_; }
  QTreeWidget* profileTree() const { return profileTree_; }
  QTreeWidget* filterTree() const { return filterTree_; }
  SettingsPanel* panel() const { return panel_; }
  // The menu bar's action of a command id, or nullptr for one only the pop-up menus have.
  QAction* action(int id) const;
  // The pop-up menu an item would show (built anew; the caller owns it), or nullptr for none.
  std::unique_ptr<QMenu> popupMenuFor(QTreeWidgetItem* item);

  // Runs a pop-up menu's command on `item`, as a choice in its menu would.
  void runOnItem(int id, QTreeWidgetItem* item);
  // Runs a menu bar's command.
  void runCommand(int id);

  // OK: leaves the open panel and saves; closes only when that worked.
  void accept() override;
  // Cancel, Escape and the close box: close without saving and without a question.
  void reject() override;

 private:
  // What an item of either tree stands for.
  struct ItemObject {
    NotificationProfile* profile = nullptr;
    DeliverySystem* delivery = nullptr;
    FilterNode* node = nullptr;
  };

  void buildMenus();
  void refresh();
  // A refresh after the tree's own signal has returned: its items must not go while it still uses them.
  void scheduleRefresh();
  void fillProfileTree();
  void fillFilterTree();
  void showOpenPanel();
  void applyMenuStates();
  ItemObject objectOf(QTreeWidgetItem* item) const;

  // Whether the panel of what `item` stands for is the one open.
  bool isOpenPanelOf(QTreeWidgetItem* item) const;
  void onProfileTreeCurrent(QTreeWidgetItem* item);
  void onFilterTreeCurrent(QTreeWidgetItem* item);
  void showTreeMenu(QTreeWidget* tree, const QPoint& pos);
  // Shows a refusal of the open panel and puts the focus on its box.
  void reportRefusal(const InputError& error);
  // The command on what the context item stands for.
  void run(int id, const ItemObject& target);
  // "Close": asks whether to save; true when the dialog may close.
  bool closeAskingToSave();
  // Saves as "Save all" does after its question; true when everything was written.
  bool save();

  NotificationEditor editor_;
  QTreeWidget* profileTree_;
  QTreeWidget* filterTree_;
  QWidget* panelArea_;
  QVBoxLayout* panelLayout_;
  SettingsPanel* panel_ = nullptr;
  QLabel* placeholder_;            // in the panel area while no panel is open
  std::uint64_t panelSerial_ = 0;  // the editor's panelSerial when the shown panel was made
  QMenu* profileMenu_ = nullptr;
  std::map<int, QAction*> actions_;
  std::map<QTreeWidgetItem*, ItemObject> objects_;
  QTreeWidgetItem* profilesRoot_ = nullptr;
  // The profile-tree items that are expanded, by the objects they stand for, so that a refill keeps them.
  std::set<const void*> expanded_;
  bool rootExpanded_ = true;
  bool refreshing_ = false;
};
