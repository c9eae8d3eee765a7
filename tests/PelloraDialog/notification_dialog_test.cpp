// The dialog as a user drives it, on the offscreen platform: a new profile with a mail delivery and a filter made
// through the trees, the menus and the panels' boxes, saved with OK; then the notification library, loaded as the
// analysis service loads it, mails the next alert that passes the filter to a real SMTP server.
#include "PelloraDialog/notification_dialog.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QContextMenuEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>

#include "Pellora/profile_manager.h"
#include "Pellora/smtp_test_server.h"
#include "PelloraDialog/dialog_icons.h"
#include "PelloraDialog/dialog_trees.h"
#include "PelloraDialog/filter_settings_dialog.h"
#include "PelloraDialog/settings_panels.h"
#include "dialog_test_support.h"
#include "platform/library.h"
#include "shared/mnemonic_support.h"
#include "ui/message_box.h"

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

// The control whose label (its buddy) reads `label` in the open panel, or nullptr.
QWidget* buddyLabelled(QWidget* panel, const QString& label) {
  for (QLabel* candidate : panel->findChildren<QLabel*>()) {
    if (candidate->text() == label) return candidate->buddy();
  }
  return nullptr;
}

// The line edit whose label (its buddy) reads `label` in the open panel.
QLineEdit* boxLabelled(QWidget* panel, const QString& label) {
  return qobject_cast<QLineEdit*>(buddyLabelled(panel, label));
}

void type(QLineEdit* box, const QString& text) {
  ASSERT_NE(box, nullptr);
  box->selectAll();
  QTest::keyClicks(box, text);
}

// Types into the number box whose label reads `label`, replacing its text.
void typeNumber(QWidget* panel, const QString& label, const QString& text) {
  QWidget* box = buddyLabelled(panel, label);
  ASSERT_NE(box, nullptr);
  box->setFocus();
  QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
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

// A dialog on a small profile set ("quiet", and "main" with a filter and a mail delivery, the default), shown, with
// message boxes answered from a script.
class DialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    pellora_test::writeFile(machine.profiles() / "_default_.cfg", "all:\nquiet\nmain\ndefault:\nmain\n");
    pellora_test::writeFile(machine.profiles() / "main.cfg",
                            "Warning system config\n0 0 0\n1\n1\n2\n4 1\n1\nDisk\n1\n"
                            "MailDeliverySystem\nadmin\n1000 0\n1 1 1 1\n-\n-\n-\n");
    script({});
    dialog = std::make_unique<CNotificationDlg>(manager);
    dialog->show();
    QApplication::processEvents();
  }
  void TearDown() override {
    dialog.reset();
    ui::setMessageBoxes(nullptr);
  }
  // Boxes from now on answered by `answers`, then by their defaults.
  void script(std::vector<ui::MessageAnswer> answers) {
    scripted = std::make_unique<ui::ScriptedMessageBoxes>(std::move(answers));
    ui::setMessageBoxes(scripted.get());
  }
  ui::ScriptedMessageBoxes& boxes() { return *scripted; }
  // The texts of the boxes asked so far.
  std::vector<std::string> asked() {
    std::vector<std::string> texts;
    for (const auto& request : boxes().requests()) texts.push_back(request.text);
    return texts;
  }
  QTreeWidgetItem* profileItem(const char* text) { return findItem(dialog->profileTree(), text); }

  int argc = 1;
  char name[12] = "dialog_test";
  char* argv[2] = {name, nullptr};
  QApplication app{argc, argv};
  TempMachine machine;
  std::unique_ptr<ui::ScriptedMessageBoxes> scripted;
  ProfileManager manager;
  std::unique_ptr<CNotificationDlg> dialog;
};

TEST_F(DialogTest, FailedSaveKeepsTheDialogOpenWithItsEdits) {
  typeNumber(dialog->panel(), "&Minimal wait time between notifications (sec).", "7");
  fs::rename(machine.profiles(), machine.base() / "away");
  dialog->accept();  // OK
  EXPECT_EQ(asked(), std::vector<std::string>{"Saving operation not completed!"});
  EXPECT_TRUE(dialog->isVisible());
  EXPECT_EQ(manager.findProfile("main")->minWaitSec, 7);

  fs::rename(machine.base() / "away", machine.profiles());
  dialog->accept();
  EXPECT_FALSE(dialog->isVisible());
  EXPECT_EQ(dialog->result(), QDialog::Accepted);
}

// Cancel, Escape and the close box leave at once, whatever was edited: no question whose default could save what
// the user chose to throw away, and nothing written.
TEST_F(DialogTest, CancelEscapeAndTheCloseBoxLeaveWithoutAQuestionOrASave) {
  const std::string list = testing_support::readFile(machine.profiles() / "_default_.cfg");
  const std::string main = testing_support::readFile(machine.profiles() / "main.cfg");
  const auto edit = [](CNotificationDlg& opened) {
    opened.show();
    QApplication::processEvents();
    opened.runCommand(kCmdNewProfile);
    type(boxLabelled(opened.panel(), "&Name:"), "primary");
  };

  edit(*dialog);
  QTest::keyClick(dialog.get(), Qt::Key_Escape);
  EXPECT_FALSE(dialog->isVisible());
  EXPECT_EQ(dialog->result(), QDialog::Rejected);

  ProfileManager second;
  CNotificationDlg cancelled(second);
  edit(cancelled);
  QPushButton* cancel = nullptr;
  for (QPushButton* button : cancelled.findChildren<QPushButton*>()) {
    if (button->text().remove(QLatin1Char('&')) == "Cancel") cancel = button;
  }
  ASSERT_NE(cancel, nullptr);
  QTest::mouseClick(cancel, Qt::LeftButton);
  EXPECT_FALSE(cancelled.isVisible());

  ProfileManager third;
  CNotificationDlg closed(third);
  edit(closed);
  closed.close();  // the close box
  EXPECT_FALSE(closed.isVisible());

  EXPECT_TRUE(boxes().requests().empty()) << asked().front();
  EXPECT_EQ(testing_support::readFile(machine.profiles() / "_default_.cfg"), list);
  EXPECT_EQ(testing_support::readFile(machine.profiles() / "main.cfg"), main);
  EXPECT_FALSE(fs::exists(machine.profiles() / "primary.cfg"));
  EXPECT_FALSE(fs::exists(machine.profiles() / "profile1.cfg"));
}

TEST_F(DialogTest, CloseCommandSavesAfterBothQuestions) {
  dialog->runCommand(kCmdNewProfile);
  script({ui::MessageAnswer::Yes, ui::MessageAnswer::Ok});
  dialog->runCommand(kCmdClose);
  EXPECT_EQ(asked(), (std::vector<std::string>{"Save changes?", "Do you realy want to save?"}));
  EXPECT_FALSE(dialog->isVisible());
  EXPECT_EQ(testing_support::readFile(machine.profiles() / "_default_.cfg"),
            "all:\nquiet\nmain\nprofile1\ndefault:\nmain\n");
}

TEST_F(DialogTest, DeletingAProfileAsksNothingAndMarksTheNewDefault) {
  dialog->runOnItem(kCmdDeleteProfile, profileItem("main"));
  EXPECT_TRUE(boxes().requests().empty());
  EXPECT_EQ(manager.findProfile("main"), nullptr);
  EXPECT_EQ(profileItem("main"), nullptr);
  EXPECT_EQ(dialog->panel(), nullptr);
  EXPECT_EQ(dialog->filterTree()->topLevelItemCount(), 0);
  EXPECT_FALSE(qobject_cast<QWidget*>(dialog->action(kCmdActivate)->parent())->isEnabled());  // the "Profile" menu
  const QImage shown = profileItem("quiet")->icon(0).pixmap(16, 16).toImage();
  EXPECT_EQ(shown, profileTreeIcon(kDefaultProfileImage).pixmap(16, 16).toImage());
}

// Going from one object's panel straight to another's of the same kind shows the other's values, never the first
// one's boxes over the second one's settings.
TEST_F(DialogTest, EachSelectionShowsThePanelOfItsOwnObject) {
  dialog->runOnItem(kCmdAddMail, profileItem("main"));
  dialog->runOnItem(kCmdSelectDelivery, profileItem("admin"));
  type(boxLabelled(dialog->panel(), "&Mail to:"), "admin@example.org");
  type(boxLabelled(dialog->panel(), "&Name:"), "on call");
  dialog->runOnItem(kCmdSelectDelivery, profileItem("transporter1"));
  ASSERT_EQ(dialog->editor().deliveryPanel()->system()->name, "transporter1");
  EXPECT_EQ(boxLabelled(dialog->panel(), "&Name:")->text(), "transporter1");
  EXPECT_EQ(boxLabelled(dialog->panel(), "&Mail to:")->text(), "");
  dialog->runOnItem(kCmdSelectDelivery, profileItem("on call"));
  EXPECT_EQ(boxLabelled(dialog->panel(), "&Mail to:")->text(), "admin@example.org");

  dialog->runOnItem(kCmdSelectProfile, profileItem("main"));
  type(boxLabelled(dialog->panel(), "&Name:"), "primary");
  dialog->runOnItem(kCmdSelectProfile, profileItem("quiet"));
  EXPECT_EQ(boxLabelled(dialog->panel(), "&Name:")->text(), "quiet");
  EXPECT_TRUE(boxes().requests().empty()) << asked().front();
}

// A screen reader hears what a number box holds and what it may hold, as for any spin box, and can set it.
TEST_F(DialogTest, NumberBoxesReportTheirValueAndLimitsToAccessibility) {
  struct Expected {
    const char* label;
    QVariant value;
    int maximum;
  };
  const auto check = [this](const std::vector<Expected>& boxes) {
    for (const Expected& expected : boxes) {
      QWidget* box = buddyLabelled(dialog->panel(), expected.label);
      ASSERT_NE(box, nullptr) << expected.label;
      QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(box);
      ASSERT_NE(accessible, nullptr) << expected.label;
      QAccessibleValueInterface* numbers = accessible->valueInterface();
      ASSERT_NE(numbers, nullptr) << expected.label;
      EXPECT_EQ(numbers->currentValue(), expected.value) << expected.label;
      EXPECT_EQ(numbers->minimumValue(), QVariant(0)) << expected.label;
      EXPECT_EQ(numbers->maximumValue(), QVariant(expected.maximum)) << expected.label;
    }
  };
  // The default profile's panel: main has a threshold of 0, a time span of 0 and a minimal wait of 0.
  check({{"&Alert threshold: Tevrana message count.", 0, 9999},
         {"&Time in which message count determine (sec).", 0, 9999},
         {"&Minimal wait time between notifications (sec).", 0, 9999}});
  typeNumber(dialog->panel(), "&Minimal wait time between notifications (sec).", "75");
  check({{"&Minimal wait time between notifications (sec).", 75, 9999}});
  typeNumber(dialog->panel(), "&Minimal wait time between notifications (sec).", "");
  QTest::keyClick(buddyLabelled(dialog->panel(), "&Minimal wait time between notifications (sec)."), Qt::Key_Backspace);
  check({{"&Minimal wait time between notifications (sec).", QVariant(), 9999}});

  // Set through the interface, the number reaches the panel as if typed, within the box's limits.
  QWidget* wait = buddyLabelled(dialog->panel(), "&Time in which message count determine (sec).");
  QAccessible::queryAccessibleInterface(wait)->valueInterface()->setCurrentValue(120000);
  EXPECT_EQ(dialog->editor().profilePanel()->timeSpan, "9999");

  typeNumber(dialog->panel(), "&Minimal wait time between notifications (sec).", "0");
  dialog->runOnItem(kCmdSelectDelivery, profileItem("admin"));
  ASSERT_EQ(dialog->editor().panel(), NotificationEditor::Panel::Delivery);
  check({{"Minimal &wait time (sec).", 0, 9999}, {"Maximum message &length.", 1000, 9999}});
  dialog->runOnItem(kCmdAddNetSend, profileItem("main"));
  dialog->runOnItem(kCmdSelectDelivery, profileItem("transporter1"));
  ASSERT_NE(dialog->editor().deliveryPanel(), nullptr);
  ASSERT_EQ(dialog->editor().deliveryPanel()->system()->name, "transporter1");
  check({{"Maximum message &length.", 1000, 1024}});
}

TEST_F(DialogTest, RenameShowsInTheRefilledTreeAndRefusalsTurnTheSelectionBack) {
  type(boxLabelled(dialog->panel(), "&Name:"), "primary");
  click(dialog->profileTree(), profileItem("quiet"));
  QApplication::processEvents();
  ASSERT_NE(profileItem("primary"), nullptr);
  EXPECT_TRUE(profileItem("primary")->isExpanded());
  EXPECT_EQ(dialog->editor().selectedProfile(), manager.findProfile("quiet"));

  type(boxLabelled(dialog->panel(), "&Name:"), "bad_name");
  click(dialog->profileTree(), profileItem("primary"));
  QApplication::processEvents();
  EXPECT_EQ(asked(), std::vector<std::string>{kNameCharactersMessage});
  EXPECT_EQ(dialog->profileTree()->currentItem(), profileItem("quiet"));
  EXPECT_EQ(dialog->editor().selectedProfile(), manager.findProfile("quiet"));
}

TEST_F(DialogTest, FilterMenuOffersWhatTheNodeAllows) {
  QTreeWidget* filters = dialog->filterTree();
  QTreeWidgetItem* filter = filters->topLevelItem(0)->child(0);
  const std::unique_ptr<QMenu> menu = dialog->popupMenuFor(filter);
  ASSERT_NE(menu, nullptr);
  std::map<int, bool> enabled;
  for (QAction* action : menu->actions()) enabled[action->data().toInt()] = action->isEnabled();
  EXPECT_FALSE(enabled.at(kCmdSwitchOn));
  EXPECT_TRUE(enabled.at(kCmdSwitchOff));
  EXPECT_TRUE(enabled.count(kCmdFilterSettings));
  EXPECT_FALSE(enabled.count(kCmdAddFilter));

  // The filter's panel, then a click on its profile, whose item stayed current: the profile's panel again.
  dialog->runOnItem(kCmdFilterSettings, filter);
  ASSERT_EQ(dialog->editor().panel(), NotificationEditor::Panel::Filter);
  click(dialog->profileTree(), profileItem("main"));
  EXPECT_EQ(dialog->editor().panel(), NotificationEditor::Panel::Profile);
  QApplication::processEvents();

  filter = filters->topLevelItem(0)->child(0);
  dialog->runOnItem(kCmdSwitchOff, filter);
  QTreeWidgetItem* root = filters->topLevelItem(0);
  EXPECT_EQ(root->icon(0).pixmap(24, 16).toImage(), filterTreeIcon(kAndOffImage).pixmap(24, 16).toImage());
  EXPECT_FALSE(dialog->popupMenuFor(root)->actions().back()->data().toInt() == kCmdDeleteNode);
}

TEST_F(DialogTest, MenuKeyOpensTheMenuOfTheCurrentItem) {
  dialog->runOnItem(kCmdAddOr, dialog->filterTree()->topLevelItem(0));
  QTreeWidget* filters = dialog->filterTree();
  QTreeWidgetItem* gate = filters->topLevelItem(0)->child(1);
  ASSERT_EQ(gate->text(0), "Gate");
  filters->setFocus();
  filters->setCurrentItem(gate);  // as the arrow keys would; a gate opens no panel, so it stays current
  QApplication::processEvents();
  ASSERT_EQ(filters->currentItem(), gate);

  std::vector<int> offered;
  QTimer::singleShot(0, [&] {
    if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
      for (QAction* action : menu->actions()) offered.push_back(action->data().toInt());
      menu->close();
    }
  });
  // The menu key's request, far from the item, as a keyboard request comes.
  QContextMenuEvent request(QContextMenuEvent::Keyboard, QPoint(1, 1), filters->mapToGlobal(QPoint(1, 1)));
  QApplication::sendEvent(filters, &request);
  EXPECT_EQ(offered, (std::vector<int>{kCmdSwitchOn, kCmdSwitchOff, 0, kCmdAddFilter, kCmdDeleteNode}));
}

// Profile files that were edited by hand or cut short open with what can be read, every item opens its panel, and
// OK saves: nothing crashes or hangs.
TEST_F(DialogTest, OddProfileFilesOpenAndSaveWithoutHarm) {
  dialog.reset();
  pellora_test::writeFile(machine.profiles() / "_default_.cfg",
                          "all:\nmain\n\nmain\nbad/name\n\x01\x7f\nshort\ndefault:\nnobody\n");
  pellora_test::writeFile(machine.profiles() / "main.cfg",
                          "Warning system config\n-5 99999999999 x\n1\n3\n1000000\n9 9\n"
                          "MailDeliverySystem\n\n-1 -1\n7 7\n");
  pellora_test::writeFile(machine.profiles() / "short.cfg", "Warning system config\n1 2");
  ProfileManager odd;
  CNotificationDlg opened(odd);
  opened.show();
  QApplication::processEvents();
  // Every command refills the trees: the nth item is looked up afresh each time.
  const auto nth = [](QTreeWidget* tree, int n) {
    QTreeWidgetItemIterator it(tree);
    for (int i = 0; i < n && *it != nullptr; ++i) ++it;
    return *it;
  };
  for (int n = 0; nth(opened.profileTree(), n) != nullptr; ++n) {
    opened.runOnItem(kCmdSelectProfile, nth(opened.profileTree(), n));
    if (QTreeWidgetItem* item = nth(opened.profileTree(), n)) opened.runOnItem(kCmdSelectDelivery, item);
    QApplication::processEvents();
  }
  for (int n = 0; nth(opened.filterTree(), n) != nullptr; ++n) {
    opened.runOnItem(kCmdFilterSettings, nth(opened.filterTree(), n));
  }
  opened.accept();
  QApplication::processEvents();
  EXPECT_TRUE(fs::exists(machine.profiles() / "_default_.cfg"));
}

// The menu bar's titles and every panel's boxes share the dialog's Alt+letters: none may be taken twice, or
// neither opens from the keyboard.
TEST_F(DialogTest, EveryPanelKeepsItsMnemonicsApartFromTheMenus) {
  const auto clashes = [this] {
    return test_mnemonics::clashes(test_mnemonics::mnemonicTexts(dialog.get())).join("; ").toStdString();
  };
  EXPECT_EQ(clashes(), "");  // the default profile's panel
  dialog->runOnItem(kCmdSelectDelivery, profileItem("admin"));
  ASSERT_EQ(dialog->editor().panel(), NotificationEditor::Panel::Delivery);
  EXPECT_EQ(clashes(), "");
  dialog->runOnItem(kCmdSelectProfile, profileItem("main"));
  dialog->runOnItem(kCmdFilterSettings, dialog->filterTree()->topLevelItem(0)->child(0));
  ASSERT_EQ(dialog->editor().panel(), NotificationEditor::Panel::Filter);
  EXPECT_EQ(clashes(), "");
}

TEST_F(DialogTest, EveryMenuKeepsItsItemsMnemonicsApart) {
  const auto clashes = [](const QMenu& menu) {
    return test_mnemonics::clashes(test_mnemonics::menuTexts(menu)).join("; ").toStdString();
  };
  for (QAction* title : dialog->findChild<QMenuBar*>()->actions()) {
    ASSERT_NE(title->menu(), nullptr);
    EXPECT_EQ(clashes(*title->menu()), "") << title->text().toStdString();
  }
  QTreeWidgetItem* root = dialog->filterTree()->topLevelItem(0);
  for (QTreeWidgetItem* item :
       {profileItem("Profiles:"), profileItem("main"), profileItem("admin"), root, root->child(0)}) {
    const std::unique_ptr<QMenu> menu = dialog->popupMenuFor(item);
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(clashes(*menu), "") << item->text(0).toStdString();
  }
}

}  // namespace
