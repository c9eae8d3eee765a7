#include "PelloraDialog/notification_editor.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Pellora/profile_manager.h"
#include "PelloraDialog/dialog_trees.h"
#include "dialog_test_support.h"

namespace {

namespace fs = std::filesystem;
using pellora_test::readFile;
using pellora_test::TempMachine;
using pellora_test::writeFile;

// Also the expected output of a save: EditAndSaveRoundTrip compares main.cfg with this text byte
// for byte, so it must stay exactly as the writer lays it out. The second line holds the alert
// threshold, time span and minimal wait, here 2, 60 and 0.
const char kMainProfile[] =
    "Warning system config\n2 60 0\n"
    "1\n1\n2\n4 1\n1\nDisks\n"
    "1\n"
    "MailDeliverySystem\nadmin\n1000 0\n1 1 1 1\nadmin@example.org\ntevrana@example.org\nlocalhost\n";

// The member order matters: the editor is built on the manager, so the manager is declared first
// and destroyed last of the two, and the temporary machine outlives both.
class EditorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    writeFile(machine.profiles() / "_default_.cfg", "all:\nquiet\nmain\ndefault:\nmain\n");
    writeFile(machine.profiles() / "main.cfg", kMainProfile);
    editor.loadProfiles();
    // Borrowed pointers into the manager. They stay good through renames and saves, but a test
    // must not use one after deleting its profile.
    main = manager.findProfile("main");
    quiet = manager.findProfile("quiet");
    ASSERT_NE(main, nullptr);
    ASSERT_NE(quiet, nullptr);
  }
  std::string file(const std::string& name) const { return readFile(machine.profiles() / name); }

  TempMachine machine;
  ProfileManager manager;
  NotificationEditor editor{manager};
  NotificationProfile* main = nullptr;
  NotificationProfile* quiet = nullptr;
};

TEST_F(EditorTest, OpensOnTheDefaultProfile) {
  EXPECT_EQ(editor.panel(), NotificationEditor::Panel::Profile);
  EXPECT_EQ(editor.selectedProfile(), main);
  EXPECT_EQ(editor.shownProfile(), main);
  EXPECT_TRUE(editor.profileMenuEnabled());
  const auto rows = profileTreeRows(manager);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].image, kProfileImage);
  EXPECT_EQ(rows[1].image, kDefaultProfileImage);
  ASSERT_EQ(rows[1].deliveries.size(), 1u);
  EXPECT_EQ(rows[1].deliveries[0].text, "admin");
  EXPECT_EQ(rows[1].deliveries[0].image, kMailImage);
  const FilterRow tree = filterTreeRows(main->rootGate);
  EXPECT_EQ(tree.image, kAndOnImage);
  ASSERT_EQ(tree.children.size(), 1u);
  EXPECT_EQ(tree.children[0].text, "Filter");
  EXPECT_EQ(tree.children[0].image, kFilterOnImage);
}

TEST_F(EditorTest, EditAndSaveRoundTrip) {
  NotificationProfile* added = editor.newProfile();
  ASSERT_NE(added, nullptr);
  EXPECT_EQ(added->name, "profile1");
  DeliverySystem* program = editor.addDelivery(added, DeliverySystem::Kind::Shell);
  ASSERT_NE(program, nullptr);
  EXPECT_EQ(program->name, "transporter1");
  EXPECT_EQ(editor.addDelivery(added, DeliverySystem::Kind::NetSend)->name, "transporter2");

  ASSERT_TRUE(editor.selectDelivery(added, program, nullptr));
  EXPECT_FALSE(editor.filterTreeEnabled());
  editor.deliveryPanel()->texts[0] = "/usr/local/bin/page admin";
  ASSERT_TRUE(editor.selectProfile(added, nullptr));
  FilterSettings level;
  level.chooseType("Warning level");
  level.chooseMethod("More (>)");
  level.value = "30";
  FilterGate* orGate = editor.addGate(&added->rootGate, FilterGate::kOr);
  ASSERT_NE(orGate, nullptr);
  ASSERT_NE(editor.addFilter(orGate, level, nullptr), nullptr);
  EXPECT_TRUE(editor.switchAllOn());
  EXPECT_TRUE(editor.activate(added));

  ASSERT_EQ(editor.saveAll(nullptr), NotificationEditor::kSaved);
  EXPECT_EQ(file("_default_.cfg"), "all:\nquiet\nmain\nprofile1\ndefault:\nprofile1\n");
  EXPECT_EQ(file("profile1.cfg"),
            "Warning system config\n0 0 0\n"
            "1\n1\n1\n2\n1\n1\n2\n3 4\n1\n30\n"
            "2\n"
            "ShellDeliverySystem\ntransporter1\n1000 0\n1 1 1 1\n/usr/local/bin/page admin\n"
            "NetSendDeliverySystem\ntransporter2\n1000 0\n1 1 1 1\n-\n");
  EXPECT_EQ(file("main.cfg"), kMainProfile);

  // What was saved reads back as it was edited.
  ProfileManager again;
  ASSERT_EQ(again.loadAllProfiles(), 0);
  EXPECT_EQ(again.getDefaultProfile()->name, "profile1");
  EXPECT_EQ(again.getDefaultProfile()->deliverySystems.size(), 2u);
}

TEST_F(EditorTest, RenameThenSaveAllKeepsThePanelOnTheProfile) {
  // Only the panel's text changes here. The save renames the profile in place, so the pointer in
  // main keeps working and the panel can go on using it.
  editor.profilePanel()->name = "primary";
  ASSERT_EQ(editor.saveAll(nullptr), NotificationEditor::kSaved);
  EXPECT_EQ(main->name, "primary");
  EXPECT_EQ(editor.selectedProfile(), main);

  // The panel still works on the renamed profile: no "This profile already deleted!".
  editor.profilePanel()->minWait = "45";
  InputError error;
  ASSERT_EQ(editor.saveAll(&error), NotificationEditor::kSaved) << error.message;
  EXPECT_EQ(file("_default_.cfg"), "all:\nquiet\nprimary\ndefault:\nprimary\n");
  // The line was "2 60 0"; only the wait was edited, so the other two numbers must come through
  // unchanged.
  EXPECT_NE(file("primary.cfg").find("2 60 45\n"), std::string::npos);
  EXPECT_TRUE(fs::exists(machine.profiles() / "main.cfg"));  // the old file stays, unread

  // The same for a delivery system renamed while its panel is open.
  ASSERT_TRUE(editor.selectDelivery(main, main->deliverySystems[0].get(), nullptr));
  editor.deliveryPanel()->name = "on call";
  ASSERT_EQ(editor.saveAll(nullptr), NotificationEditor::kSaved);
  editor.deliveryPanel()->minWait = "5";
  ASSERT_EQ(editor.saveAll(&error), NotificationEditor::kSaved) << error.message;
  EXPECT_EQ(main->deliverySystems[0]->name, "on call");
  EXPECT_EQ(main->deliverySystems[0]->minWaitSec, 5);
}

// The underscore makes the name invalid. Both saving and selecting another profile apply the panel
// first, so both stop there: nothing is written, the selection stays on main and the profile keeps
// its old name.
TEST_F(EditorTest, RefusedPanelStopsTheCommandAndSavesNothing) {
  const std::string before = file("_default_.cfg");
  editor.profilePanel()->name = "bad_name";
  InputError error;
  EXPECT_EQ(editor.saveAll(&error), NotificationEditor::kPanelRefused);
  EXPECT_EQ(error.message, kNameCharactersMessage);
  EXPECT_FALSE(editor.selectProfile(quiet, &error));
  EXPECT_EQ(editor.selectedProfile(), main);
  EXPECT_EQ(main->name, "main");
  EXPECT_EQ(file("_default_.cfg"), before);
}

TEST_F(EditorTest, FailedSaveKeepsEveryEdit) {
  editor.profilePanel()->alertThreshold = "9";
  NotificationProfile* added = editor.newProfile();
  const fs::path folder = machine.profiles();
  ::chmod(folder.c_str(), 0555);
  // Permissions do not bind root: there the folder is taken away instead.
  const fs::path moved = machine.base() / "moved";
  if (::access(folder.c_str(), W_OK) == 0) fs::rename(folder, moved);

  InputError error;
  EXPECT_EQ(editor.saveAll(&error), NotificationEditor::kSaveFailed);
  EXPECT_EQ(error.message, kSaveFailedMessage);
  EXPECT_EQ(main->alertThreshold, 9);
  EXPECT_EQ(manager.findProfile("profile1"), added);
  EXPECT_EQ(editor.selectedProfile(), main);

  if (fs::exists(moved)) fs::rename(moved, folder);
  ::chmod(folder.c_str(), 0755);
  ASSERT_EQ(editor.saveAll(nullptr), NotificationEditor::kSaved);
  EXPECT_NE(file("main.cfg").find("9 60 0\n"), std::string::npos);
}

TEST_F(EditorTest, DeletingMarksTheNewDefaultAndClosesPanelsOfIt) {
  // main is both the default and the profile on show, so one deletion has to close the panel,
  // empty the filter tree's profile and pass the default on to quiet.
  ASSERT_TRUE(editor.deleteProfile(main));
  EXPECT_EQ(editor.panel(), NotificationEditor::Panel::None);
  EXPECT_EQ(editor.shownProfile(), nullptr);
  EXPECT_FALSE(editor.profileMenuEnabled());
  const auto rows = profileTreeRows(manager);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].image, kDefaultProfileImage);  // the first one left, marked at once

  // A delivery's panel closes with its delivery system.
  DeliverySystem* mail = editor.addDelivery(quiet, DeliverySystem::Kind::Mail);
  ASSERT_TRUE(editor.selectDelivery(quiet, mail, nullptr));
  ASSERT_TRUE(editor.deleteDelivery(quiet, mail));
  EXPECT_EQ(editor.panel(), NotificationEditor::Panel::None);
  EXPECT_TRUE(quiet->deliverySystems.empty());
}

TEST_F(EditorTest, NewProfilesTakeTheFirstFreeNames) {
  // The fixture's editor has already loaded its profiles, so this test needs its own pair, loaded
  // after the list file is removed.
  ProfileManager empty;
  NotificationEditor fresh(empty);
  ::unlink((machine.profiles() / "_default_.cfg").c_str());
  // A missing list is reported as -1, yet the editor stays usable with no profiles and no panel.
  EXPECT_EQ(fresh.loadProfiles(), -1);
  EXPECT_EQ(fresh.panel(), NotificationEditor::Panel::None);
  for (const char* name : {"profile1", "profile2", "profile3"}) EXPECT_EQ(fresh.newProfile()->name, name);
  ASSERT_EQ(fresh.saveAll(nullptr), NotificationEditor::kSaved);
  // Nothing follows "default:" because adding profiles does not choose a default; that takes
  // activate.
  EXPECT_EQ(file("_default_.cfg"), "all:\nprofile1\nprofile2\nprofile3\ndefault:\n");
}

TEST_F(EditorTest, FilterTreeCommands) {
  FilterGate& root = main->rootGate;
  // The cast relies on kMainProfile, whose root gate has a single filter as its first child.
  auto* filter = static_cast<MessageFilter*>(root.childAt(0));
  FilterGate* notGate = editor.addGate(&root, FilterGate::kNot);
  ASSERT_NE(notGate, nullptr);
  EXPECT_FALSE(notGate->active());
  EXPECT_EQ(filterImage(*notGate), kNotOffImage);
  FilterSettings settings;
  settings.value = "Memory";
  MessageFilter* inner = editor.addFilter(notGate, settings, nullptr);
  ASSERT_NE(inner, nullptr);
  EXPECT_EQ(filterImage(*inner), kFilterOffImage);                   // added below a gate that is off
  EXPECT_EQ(editor.addFilter(notGate, settings, nullptr), nullptr);  // a NOT gate takes one child
  EXPECT_FALSE(filterMenuFor(*notGate, false).addEnabled);
  // The gate can be switched on now that it has a filter below it, even though that filter is off.
  EXPECT_TRUE(filterMenuFor(*notGate, false).switchOnEnabled);
  EXPECT_FALSE(filterMenuFor(root, true).hasDelete);
  EXPECT_FALSE(filterMenuFor(*filter, false).hasAdd);
  EXPECT_FALSE(filterMenuFor(*filter, false).switchOnEnabled);  // shown as on: "Switch off" only

  // Switching a gate on carries its filters along. The root then has two children on, so switching
  // off the first filter still leaves it on through the NOT gate.
  ASSERT_TRUE(editor.switchOn(notGate));
  EXPECT_TRUE(inner->active());
  ASSERT_TRUE(editor.switchOff(filter));
  EXPECT_TRUE(root.active());  // the NOT gate is still on below it

  // Deleting the gate that holds the filter whose panel is open closes the panel first.
  ASSERT_TRUE(editor.selectFilter(inner, nullptr));
  ASSERT_TRUE(editor.deleteNode(notGate));
  EXPECT_EQ(editor.panel(), NotificationEditor::Panel::None);
  // Only the filter switched off earlier is left below the root, so the root's own state falls to
  // off with it.
  EXPECT_FALSE(root.active());  // no child left on
  EXPECT_FALSE(editor.deleteNode(&root));

  // "Switch on all filters" needs the profile's panel; a gate with no filter below cannot be switched on.
  ASSERT_TRUE(editor.selectProfile(main, nullptr));
  // Everything is off at this point, so there is something to switch on and nothing to switch off.
  EXPECT_TRUE(switchAllStateFor(*main).switchOnAll);
  EXPECT_FALSE(switchAllStateFor(*main).switchOffAll);
  ASSERT_TRUE(editor.switchAllOn());
  EXPECT_TRUE(filter->active());
  FilterGate* emptyAnd = editor.addGate(&root, FilterGate::kAnd);
  EXPECT_FALSE(editor.switchOn(emptyAnd));
  EXPECT_FALSE(filterMenuFor(*emptyAnd, false).switchOnEnabled);
}

TEST_F(EditorTest, FilterPanelAppliesWhenLeft) {
  auto* filter = static_cast<MessageFilter*>(main->rootGate.childAt(0));
  ASSERT_TRUE(editor.selectFilter(filter, nullptr));
  EXPECT_EQ(editor.filterPanel()->value, "Disks");
  editor.filterPanel()->value = "Network";
  ASSERT_TRUE(editor.selectProfile(quiet, nullptr));
  EXPECT_EQ(filter->pattern(), "Network");
  EXPECT_TRUE(filter->active());
}

}  // namespace
