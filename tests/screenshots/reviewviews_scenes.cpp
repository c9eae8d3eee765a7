// The alert messages view, the message description window and the notification dialog at a small size (640 by
// 400), to see that their layouts still hold on a small screen: nothing clipped, nothing overlapping.
#include <QMenu>
#include <QPushButton>
#include <QTreeWidget>
#include <filesystem>
#include <fstream>

#include "Pellora/profile_manager.h"
#include "PelloraDialog/filter_settings_dialog.h"
#include "PelloraDialog/notification_dialog.h"
#include "Tevrana/alerts/alert_view.h"
#include "Tevrana/alerts/message_description_dialog.h"
#include "shared/alert_message.h"
#include "ui/screenshot.h"

namespace {

namespace fs = std::filesystem;

// The scenes build on two helpers: smallView writes alerts and opens the messages view on them,
// and smallDialog writes a profile and opens the notification dialog on it. Both apply the size
// below, while the message description window gets a smaller one of its own. The fixture is
// written before the store or profile manager that uses it is set to work.
constexpr int kSmallWidth = 640;
constexpr int kSmallHeight = 400;

// A few alerts of two logs, oldest first.
void addAlerts(ui::SceneMachine& scene) {
  scene.addLog("Disks", {"PhysicalDisk::% Disk Time", "Memory::Pages/sec"});
  scene.addLog("Processor load", {"Processor::% Processor Time"});
  const std::int32_t start = 1733040000;
  for (int i = 0; i < 8; ++i) {
    // Levels climb by 7 from 30 to 79, and the alerts alternate between the logs, starting with
    // "Disks".
    AlertMessage m(static_cast<std::uint8_t>(30 + i * 7), i % 2 == 0 ? "Disks" : "Processor load",
                   i % 2 == 0 ? "Disk rules" : "CPU rules",
                   "Disk time is high while the queue is short, as never seen at this hour of the day");
    m.id = (std::uint64_t{0x77u + static_cast<std::uint32_t>(i)} << 32) | static_cast<std::uint32_t>(start + i);
    m.time = start + i * 600;
    scene.addAlert(m);
  }
}

AnalyzersMessagesForm* smallView(ui::SceneMachine& scene, bool withOptions) {
  addAlerts(scene);
  auto* view = new AnalyzersMessagesForm(AlertStore::instance(), nullptr);
  view->resize(kSmallWidth, kSmallHeight);
  view->initialize();
  // Clicks only while the button offers to show the options, so a panel that is already open is
  // not toggled shut. Without withOptions the panel stays as initialize() left it.
  if (withOptions && view->showOptionsButton()->text().startsWith(QStringLiteral("Show"))) {
    view->showOptionsButton()->click();
  }
  return view;
}

// The mail scene searches the tree for "administrator", the name given here; change both together,
// or that scene renders the dialog without the mail panel.
const char kProfile[] =
    "Warning system config\n3 600 60\n1\n1\n2\n4 1\n1\nDisk\n1\n"
    "MailDeliverySystem\nadministrator\n1000 0\n1 1 1 1\nadmin@example.org\ntevrana@example.org\nmail.example.org\n";

CNotificationDlg* smallDialog(ui::SceneMachine& scene) {
  const fs::path profiles = scene.folder() / "Pellora" / "Profiles";
  // An ofstream does not create missing folders, so they are made first. Each stream below is a
  // temporary that closes at the end of its statement, so both files are complete before the
  // manager is constructed.
  fs::create_directories(profiles);
  std::ofstream(profiles / "_default_.cfg") << "all:\nmain\ndefault:\nmain\n";
  std::ofstream(profiles / "main.cfg") << kProfile;
  auto* manager = new ProfileManager();
  auto* dialog = new CNotificationDlg(*manager);
  // Qt emits destroyed from QObject's destructor, after the dialog's own destructor has run, so
  // the manager outlives the dialog that was given it.
  QObject::connect(dialog, &QObject::destroyed, [manager] { delete manager; });
  dialog->resize(kSmallWidth, kSmallHeight);
  return dialog;
}

}  // namespace

TEVRANA_SCREENSHOT_SCENE(reviewviews_alert_view_small) {
  return smallView(scene, false);
}

TEVRANA_SCREENSHOT_SCENE(reviewviews_alert_view_filters_small) {
  return smallView(scene, true);
}

TEVRANA_SCREENSHOT_SCENE(reviewviews_message_description_small) {
  addAlerts(scene);
  AlertStore store;
  store.loadMessages();
  auto* dialog = MessageDescriptionDialog::instance();
  const auto& message = *store.loadedMessages().front();
  dialog->showMessage(message.analyzerTitle, message.description, {});
  dialog->resize(320, 200);
  return dialog;
}

TEVRANA_SCREENSHOT_SCENE(reviewviews_notify_profile_small) {
  return smallDialog(scene);
}

TEVRANA_SCREENSHOT_SCENE(reviewviews_notify_mail_small) {
  CNotificationDlg* dialog = smallDialog(scene);
  // Without MatchRecursive only top-level items would be searched. When nothing matches, the
  // dialog is returned with no panel opened.
  const auto found =
      dialog->profileTree()->findItems(QStringLiteral("administrator"), Qt::MatchExactly | Qt::MatchRecursive);
  if (!found.isEmpty()) dialog->runOnItem(kCmdSelectDelivery, found.front());
  return dialog;
}

TEVRANA_SCREENSHOT_SCENE(reviewviews_notify_filter_small) {
  CNotificationDlg* dialog = smallDialog(scene);
  const auto found = dialog->filterTree()->findItems(QStringLiteral("Filter"), Qt::MatchExactly | Qt::MatchRecursive);
  // Takes the first match if several items are called "Filter".
  if (!found.isEmpty()) dialog->runOnItem(kCmdFilterSettings, found.front());
  return dialog;
}
