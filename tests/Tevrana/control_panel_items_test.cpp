/*
 * Drives the control panel's tree commands against a fake service manager and checks the item
 * colours, the notices and the hook calls that result. The fixture gives the fake to
 * ServiceControl and gives that control and the tree to the commands, and it keeps a raw pointer
 * to the fake so that a test can change service states without the commands knowing. The hooks
 * append their texts to one list, which therefore shows both which hooks ran and in what order.
 */
#include "Tevrana/control_panel_items.h"

#include <gtest/gtest.h>

#include "Tevrana/fake_service_manager.h"
#include "shared/test_support.h"

namespace {

using panel_testing::FakeServiceManager;
using panel_testing::RecordedNotices;

class ControlPanelItemsTest : public ::testing::Test {
 protected:
  ControlPanelItemsTest() {
    auto fake = std::make_unique<FakeServiceManager>();
    // Taken before the move, which leaves fake null; the pointer is usable only while the object
    // that took over the manager lives.
    services = fake.get();
    control = std::make_unique<ServiceControl>(std::move(fake), &notices);
    commands = std::make_unique<ControlPanelItemCommands>(
        tree, *control,
        ControlPanelItemCommands::Hooks{[this] { done.push_back("root selected"); },
                                        [this] { done.push_back("preferences"); },
                                        [this] { done.push_back("collector tool"); }});
  }
  std::vector<std::int64_t> colours() const {
    return {tree.itemColor(tree.collectingItem()), tree.itemColor(tree.analysisItem()),
            tree.itemColor(tree.notificationItem())};
  }

  testing_support::MachineScope machine;
  RecordedNotices notices;
  FakeServiceManager* services = nullptr;
  std::unique_ptr<ServiceControl> control;
  // Members are destroyed in reverse order, so commands goes before the tree and the control it
  // refers to, and control before the notices whose address it holds.
  PanelTreeModel tree;
  std::unique_ptr<ControlPanelItemCommands> commands;
  std::vector<std::string> done;
};

TEST_F(ControlPanelItemsTest, SwitchesFollowTheServicesAndTheirColoursFollowTheSwitches) {
  setDwordOption("Interface", "launchNumber", 2);
  services->services["C"].state = platform::kServiceStopped;
  services->services["A"].state = platform::kServiceRunning;
  commands->startupSync();
  EXPECT_EQ(colours(), (std::vector<std::int64_t>{greyedColor, blackColor, blackColor}));

  commands->enable(tree.collectingItem());
  EXPECT_EQ(colours(), (std::vector<std::int64_t>{blackColor, blackColor, blackColor}));
  commands->disable(tree.notificationItem());
  EXPECT_EQ(colours(), (std::vector<std::int64_t>{blackColor, blackColor, greyedColor}));
  commands->enable(tree.notificationItem());
  // Switching analysis off takes notification with it.
  commands->disable(tree.analysisItem());
  EXPECT_EQ(colours(), (std::vector<std::int64_t>{blackColor, greyedColor, greyedColor}));
  // A refused stop leaves the switch on.
  services->services["C"].refuse = 5;
  // The fake still has the service running after the refusal, so the item stays black and one
  // notice is shown; the four switches before it raised none.
  commands->disable(tree.collectingItem());
  EXPECT_EQ(colours(), (std::vector<std::int64_t>{blackColor, greyedColor, greyedColor}));
  EXPECT_EQ(notices.shown, std::vector<std::string>{"!Can't stop service \"Tevrana buffer creator\""});
  // Three disables and two enables make five entries; the refused one counts too, and
  // startupSync() adds none.
  EXPECT_EQ(done, std::vector<std::string>(5, "root selected"));

  // The collector stopped from outside: selecting the root shows it.
  services->services["C"].state = platform::kServiceStopped;
  // The state was changed directly in the fake, so the collecting item stays black until this call
  // reads the services again.
  commands->selectionSync();
  EXPECT_EQ(colours(), (std::vector<std::int64_t>{greyedColor, greyedColor, greyedColor}));
}

TEST_F(ControlPanelItemsTest, PropertiesOpenWhatConfiguresTheItem) {
  for (TreeItemId item : {tree.controlPanelRoot(), tree.collectingItem(), tree.analysisItem(), tree.notificationItem(),
                          tree.logsRoot()}) {
    commands->properties(item);
  }
  // Five items are asked but only two hooks answer; the other three items add nothing to the list.
  EXPECT_EQ(done, (std::vector<std::string>{"preferences", "collector tool"}));
}

}  // namespace
