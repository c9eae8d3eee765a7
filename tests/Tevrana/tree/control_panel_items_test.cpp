/*
 * Drives the control panel's switch commands over a fake service manager and checks the colours of
 * the three switch items, the notices shown and the hooks called. A command acts on the services
 * through the service control, a hook repaints the tree from the control's switches, and the test
 * compares the colours. When a service changes outside the commands, the test synchronises and
 * repaints by hand, because no hook runs for it.
 */
#include "Tevrana/tree/control_panel_items.h"

#include <gtest/gtest.h>

#include "Tevrana/services/fake_service_manager.h"
#include "shared/test_support.h"

namespace {

using panel_testing::FakeServiceManager;
using panel_testing::RecordedNotices;
using Item = ControlPanelItem;

class ControlPanelItemsTest : public ::testing::Test {
 protected:
  ControlPanelItemsTest() {
    auto fake = std::make_unique<FakeServiceManager>();
    // The raw pointer is taken before the move and stays usable for as long as control owns the
    // fake.
    services = fake.get();
    control = std::make_unique<ServiceControl>(std::move(fake), &notices);
    commands = std::make_unique<SwitchCommands>(
        *control, SwitchCommands::Hooks{[this] { colourSwitches(tree, control->switches()); },
                                        [this] { done.push_back("root selected"); },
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
  PanelTreeModel tree;
  // Declared after control and tree, so it is destroyed before both: it is built on the one and
  // its first hook paints the other.
  std::unique_ptr<SwitchCommands> commands;
  std::vector<std::string> done;
};

TEST_F(ControlPanelItemsTest, SwitchesFollowTheServicesAndTheirColoursFollowTheSwitches) {
  setDwordOption("Interface", "launchNumber", 2);
  services->services["C"].state = platform::kServiceStopped;
  services->services["A"].state = platform::kServiceRunning;
  // The states are set beforehand because the sync reads them: a stopped C gives a grey collecting
  // switch, a running A leaves the other two black.
  control->startupSync();
  colourSwitches(tree, control->switches());
  EXPECT_EQ(colours(), (std::vector<std::int64_t>{greyedColor, blackColor, blackColor}));

  commands->enable(Item::Collecting);
  EXPECT_EQ(colours(), (std::vector<std::int64_t>{blackColor, blackColor, blackColor}));
  commands->disable(Item::Notification);
  EXPECT_EQ(colours(), (std::vector<std::int64_t>{blackColor, blackColor, greyedColor}));
  commands->enable(Item::Notification);
  // Switching analysis off takes notification with it.
  commands->disable(Item::Analysis);
  EXPECT_EQ(colours(), (std::vector<std::int64_t>{blackColor, greyedColor, greyedColor}));
  // A refused stop leaves the switch on; the root itself switches nothing.
  services->services["C"].refuse = 5;
  commands->disable(Item::Collecting);
  commands->disable(Item::Root);
  EXPECT_EQ(colours(), (std::vector<std::int64_t>{blackColor, greyedColor, greyedColor}));
  EXPECT_EQ(notices.shown, std::vector<std::string>{"!Can't stop service \"Tevrana buffer creator\""});
  // Six commands ran, the refused stop and the root's disable among them: the selection hook fires
  // even when nothing was switched.
  EXPECT_EQ(done, std::vector<std::string>(6, "root selected"));

  // The collector stopped from outside: selecting the root shows it.
  services->services["C"].state = platform::kServiceStopped;
  control->selectionSync();
  colourSwitches(tree, control->switches());
  EXPECT_EQ(colours(), (std::vector<std::int64_t>{greyedColor, greyedColor, greyedColor}));
}

TEST_F(ControlPanelItemsTest, PropertiesOpenWhatConfiguresTheFirstSelectedItem) {
  SelectionSummary both;
  both.analysisSelected = both.collectingSelected = 1;
  EXPECT_EQ(firstControlPanelItem(both), Item::Collecting);
  EXPECT_EQ(firstControlPanelItem({}), std::nullopt);
  for (auto item : {std::optional<Item>(Item::Root), std::optional<Item>(Item::Collecting),
                    std::optional<Item>(Item::Analysis), std::optional<Item>(Item::Notification),
                    std::optional<Item>()}) {
    commands->properties(item);
  }
  // Five calls leave two entries: the root opens the preferences and collecting its tool, while
  // analysis, notification and no item reach none of the recording hooks.
  EXPECT_EQ(done, (std::vector<std::string>{"preferences", "collector tool"}));
}

}  // namespace
