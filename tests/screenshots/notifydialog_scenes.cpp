// Scenes of the notification configuration dialog: the dialog on a fixture profile set with each kind of settings
// panel open (profile, mail, net send, program, a text filter, a counter filter), the small dialog for a new
// filter, and the pop-up menus of both trees.
#include <QMenu>
#include <QTreeWidget>
#include <filesystem>
#include <fstream>

#include "Pellora/profile_manager.h"
#include "PelloraDialog/filter_settings_dialog.h"
#include "PelloraDialog/notification_dialog.h"
#include "platform/registry.h"
#include "shared/byte_codec.h"
#include "shared/logs_store.h"
#include "ui/screenshot.h"

namespace {

namespace fs = std::filesystem;

// The profiles of the fixture: "night" (no file yet, so its defaults), and "main", the default, with a filter
// tree of a log-title filter and an OR gate (a level filter, off, and a counter filter) and one delivery of each
// kind.
const char kMainProfile[] =
    "Warning system config\n3 600 60\n"
    "1\n2\n"
    "2\n4 1\n1\nDisk\n"
    "1\n2\n1\n2\n"
    "2\n3 4\n0\n60\n"
    "2\n2 2\n1\n90001\n"
    "3\n"
    "MailDeliverySystem\nadministrator\n1000 0\n1 1 1 1\nadmin@example.org\ntevrana@example.org\nmail.example.org\n"
    "NetSendDeliverySystem\nduty desk\n1024 300\n0 1 1 0\nDESK01\n"
    "ShellDeliverySystem\npager\n500 0\n1 0 1 0\n/usr/local/bin/page-on-call\n";

void storeCounter(const std::string& title, std::uint64_t id) {
  auto& registry = platform::Registry::local();
  std::vector<std::uint8_t> bytes(8);
  storeU64LE(bytes.data(), id);
  registry.createKey(counterByTitleKey(title));
  registry.setBinary(counterByTitleKey(title), "id", bytes);
  registry.createKey(counterByIdKey(id));
  registry.setString(counterByIdKey(id), "title", title);
}

// The fixture's logs, counters and profile files.
void fillMachine(ui::SceneMachine& scene) {
  scene.addLog("Disks", {"PhysicalDisk::% Disk Time", "PhysicalDisk::Disk Reads/sec"});
  scene.addLog("Memory", {"Memory::Available MBytes", "Memory::Pages/sec"});
  storeCounter("PhysicalDisk::% Disk Time", 90001);
  storeCounter("PhysicalDisk::Disk Reads/sec", 90002);
  storeCounter("Memory::Available MBytes", 90003);
  storeCounter("Memory::Pages/sec", 90004);
  const fs::path profiles = scene.folder() / "Pellora" / "Profiles";
  fs::create_directories(profiles);
  std::ofstream(profiles / "_default_.cfg") << "all:\nnight\nmain\ndefault:\nmain\n";
  std::ofstream(profiles / "main.cfg") << kMainProfile;
}

// The dialog on the fixture; its profile manager goes with it.
CNotificationDlg* makeDialog(ui::SceneMachine& scene) {
  fillMachine(scene);
  auto* manager = new ProfileManager();
  auto* dialog = new CNotificationDlg(*manager);
  QObject::connect(dialog, &QObject::destroyed, [manager] { delete manager; });
  return dialog;
}

QTreeWidgetItem* item(QTreeWidget* tree, const char* text, int nth = 0) {
  const auto found = tree->findItems(QString::fromLatin1(text), Qt::MatchExactly | Qt::MatchRecursive);
  return found.size() > nth ? found[nth] : nullptr;
}

// The dialog with the panel of the profile-tree item `text` open.
QWidget* withDelivery(ui::SceneMachine& scene, const char* text) {
  CNotificationDlg* dialog = makeDialog(scene);
  dialog->runOnItem(kCmdSelectDelivery, item(dialog->profileTree(), text));
  return dialog;
}

// The dialog with the panel of the nth filter open.
QWidget* withFilter(ui::SceneMachine& scene, int nth) {
  CNotificationDlg* dialog = makeDialog(scene);
  dialog->runOnItem(kCmdFilterSettings, item(dialog->filterTree(), "Filter", nth));
  return dialog;
}

// A pop-up menu of an item; the dialog goes with the menu.
QWidget* popup(ui::SceneMachine& scene, bool profileTree, const char* text, int nth = 0) {
  CNotificationDlg* dialog = makeDialog(scene);
  QTreeWidget* tree = profileTree ? dialog->profileTree() : dialog->filterTree();
  QMenu* menu = dialog->popupMenuFor(item(tree, text, nth)).release();
  if (menu == nullptr) return nullptr;
  menu->setParent(nullptr, Qt::Popup);
  QObject::connect(menu, &QObject::destroyed, dialog, &QObject::deleteLater);
  return menu;
}

}  // namespace

TEVRANA_SCREENSHOT_SCENE(notify_dialog_profile) {
  return makeDialog(scene);
}

TEVRANA_SCREENSHOT_SCENE(notify_dialog_mail) {
  return withDelivery(scene, "administrator");
}

TEVRANA_SCREENSHOT_SCENE(notify_dialog_net_send) {
  return withDelivery(scene, "duty desk");
}

TEVRANA_SCREENSHOT_SCENE(notify_dialog_program) {
  return withDelivery(scene, "pager");
}

TEVRANA_SCREENSHOT_SCENE(notify_dialog_text_filter) {
  return withFilter(scene, 0);
}

TEVRANA_SCREENSHOT_SCENE(notify_dialog_counter_filter) {
  return withFilter(scene, 2);
}

TEVRANA_SCREENSHOT_SCENE(notify_dialog_empty) {
  // No list file yet: only "Profiles:", and the "Profile" menu stays grey.
  auto* manager = new ProfileManager();
  auto* dialog = new CNotificationDlg(*manager);
  QObject::connect(dialog, &QObject::destroyed, [manager] { delete manager; });
  return dialog;
}

TEVRANA_SCREENSHOT_SCENE(notify_new_filter_dialog) {
  fillMachine(scene);
  return new CFilterSettingsDlg();
}

TEVRANA_SCREENSHOT_SCENE(notify_menu_profile) {
  return popup(scene, true, "main");
}

TEVRANA_SCREENSHOT_SCENE(notify_menu_delivery) {
  return popup(scene, true, "pager");
}

TEVRANA_SCREENSHOT_SCENE(notify_menu_gate) {
  return popup(scene, false, "Gate", 1);
}

TEVRANA_SCREENSHOT_SCENE(notify_menu_filter_off) {
  return popup(scene, false, "Filter", 1);
}
