// The dialog as a user drives it, on the offscreen platform: a new profile with a mail delivery and a filter made
// through the trees, the menus and the panels' boxes, saved with OK; then the notification library, loaded as the
// analysis service loads it, mails the next alert that passes the filter to a real SMTP server.
#include "PelloraDialog/notification_dialog.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include "Pellora/profile_manager.h"
#include "Pellora/smtp_test_server.h"
#include "PelloraDialog/filter_settings_dialog.h"
#include "PelloraDialog/settings_panels.h"
#include "dialog_test_support.h"
#include "platform/library.h"

namespace {

namespace fs = std::filesystem;
using pellora_test::makeAlert;
using pellora_test::TempMachine;

// The item of the profile tree with that text, or nullptr.
QTreeWidgetItem* findItem(QTreeWidget* tree, const QString& text) {
  const QList<QTreeWidgetItem*> found = tree->findItems(text, Qt::MatchExactly | Qt::MatchRecursive);
  return found.isEmpty() ? nullptr : found.front();
}

// Clicks an item as the user would, and lets the dialog catch up.
void click(QTreeWidget* tree, QTreeWidgetItem* item) {
  ASSERT_NE(item, nullptr);
  tree->scrollToItem(item);
  QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualItemRect(item).center());
  QApplication::processEvents();
}

// The line edit whose label (its buddy) reads `label` in the open panel.
QLineEdit* boxLabelled(QWidget* panel, const QString& label) {
  for (QLabel* candidate : panel->findChildren<QLabel*>()) {
    if (candidate->text() == label) return qobject_cast<QLineEdit*>(candidate->buddy());
  }
  return nullptr;
}

void type(QLineEdit* box, const QString& text) {
  ASSERT_NE(box, nullptr);
  box->selectAll();
  QTest::keyClicks(box, text);
}

TEST(NotificationDialog, ProfileMadeInTheDialogMailsTheNextAlert) {
  int argc = 1;
  char name[] = "notification_dialog_test";
  char* argv[] = {name, nullptr};
  QApplication app(argc, argv);
  TempMachine machine;
  pellora_test::RealSmtpServer server(machine.base() / "smtp");
  machine.setLimit("mailPort", server.port());
  pellora_test::writeFile(machine.profiles() / "_default_.cfg", "all:\ndefault:\n");

  {
    ProfileManager manager;
    CNotificationDlg dialog(manager);
    dialog.show();
    QApplication::processEvents();
    QTreeWidget* profiles = dialog.profileTree();
    dialog.runCommand(kCmdNewProfile);
    click(profiles, findItem(profiles, "profile1"));
    ASSERT_EQ(dialog.editor().selectedProfile(), manager.findProfile("profile1"));
    dialog.runCommand(kCmdActivate);
    dialog.runCommand(kCmdAddMail);

    click(profiles, findItem(profiles, "transporter1"));
    ASSERT_NE(dialog.panel(), nullptr);
    type(boxLabelled(dialog.panel(), "&Name:"), "admin mail");
    type(boxLabelled(dialog.panel(), "&Mail to:"), "admin@example.org");
    type(boxLabelled(dialog.panel(), "F&rom:"), "tevrana@example.org");
    type(boxLabelled(dialog.panel(), "Use mail &server:"), "localhost");

    // "Add filter" on the root gate: the small dialog asks for a level filter above 30.
    click(profiles, findItem(profiles, "profile1"));
    QTreeWidget* filters = dialog.filterTree();
    ASSERT_TRUE(filters->isEnabled());
    QTimer::singleShot(0, [] {
      auto* ask = qobject_cast<CFilterSettingsDlg*>(QApplication::activeModalWidget());
      ASSERT_NE(ask, nullptr);
      auto& settings = const_cast<FilterSettings&>(ask->settings());
      settings.chooseType("Warning level");
      settings.chooseMethod("More (>)");
      ask->panel()->reload();
      type(boxLabelled(ask->panel(), "Matching &value:"), "30");
      ask->accept();
    });
    dialog.runOnItem(kCmdAddFilter, filters->topLevelItem(0));
    dialog.runCommand(kCmdSwitchOnAll);
    ASSERT_EQ(filters->topLevelItem(0)->childCount(), 1);

    dialog.accept();  // OK
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
  }
  EXPECT_EQ(testing_support::readFile(machine.profiles() / "_default_.cfg"), "all:\nprofile1\ndefault:\nprofile1\n");

  fs::copy_file(PELLORA_LIBRARY, machine.root() / "Pellora.so");
  platform::Library pellora;
  ASSERT_TRUE(pellora.load(machine.root() / "Pellora.so").isOk());
  const auto create = pellora.function<void* (*)()>("GetNewDispather");
  const auto process = pellora.function<int (*)(void*, const AlertMessage*)>("ProcessAlertMessage");
  const auto destroy = pellora.function<void (*)(void*)>("DestroyDispather");
  void* dispatcher = create();
  ASSERT_NE(dispatcher, nullptr);
  const AlertMessage low = makeAlert(20, "Disk", "Rules", "hardly worth it");
  const AlertMessage high = makeAlert(80, "Disk", "Rules", "free space fell");
  EXPECT_EQ(process(dispatcher, &low), 0);
  EXPECT_EQ(process(dispatcher, &high), 0);
  std::string envelope;
  EXPECT_EQ(server.message(1, &envelope),
            "From: Tevrana\r\nTo: Administrator\r\nSubject: Alert\r\n\r\nWarning Level: 80\r\nDetails:\r\nAnalyzer: "
            "Rules, Log: Disk\r\nfree space fell, warning level: 80.\r\n\r\n");
  EXPECT_NE(envelope.find("admin@example.org"), std::string::npos);
  destroy(dispatcher);
}

}  // namespace
