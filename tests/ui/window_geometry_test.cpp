#include "ui/window_geometry.h"

#include <gtest/gtest.h>

#include "shared/registry_store.h"
#include "shared/test_support.h"

namespace {

using ui::StoredRect;

struct ClampCase {
  const char* what;
  StoredRect rect;
  std::vector<StoredRect> screens;
  StoredRect expected;
};

const StoredRect kScreen{0, 0, 1920, 1050};
const StoredRect kRightScreen{1920, 0, 3200, 1000};

// A rectangle is moved with its size kept, and shrunk only if it can't fit. 1800 to 2600 is 800
// wide and ends 680 past 1920, so it becomes 1120 to 1920. With two screens, 1800 to 2400 has 120
// on the first and 480 on the second, so it moves to the second and starts at 1920.
const ClampCase kClamps[] = {
    {"inside stays", {100, 100, 900, 700}, {kScreen}, {100, 100, 900, 700}},
    {"off the right edge moves back", {1800, 100, 2600, 700}, {kScreen}, {1120, 100, 1920, 700}},
    {"above and left moves in", {-500, -300, 300, 300}, {kScreen}, {0, 0, 800, 600}},
    // What a frame closed while minimised used to store on Windows.
    {"the minimised position comes back", {-32000, -32000, -31840, -31969}, {kScreen}, {0, 0, 160, 31}},
    {"larger than the screen shrinks", {-10, -10, 4000, 3000}, {kScreen}, {0, 0, 1920, 1050}},
    {"a screen that has gone: onto the first", {4000, 100, 4800, 700}, {kScreen}, {1120, 100, 1920, 700}},
    {"the screen holding most of it", {1800, 100, 2400, 600}, {kScreen, kRightScreen}, {1920, 100, 2520, 600}},
    {"no screens known: as it is", {5, 6, 7, 8}, {}, {5, 6, 7, 8}},
};

TEST(WindowGeometry, ClampToTheVisibleScreen) {
  for (const auto& c : kClamps) EXPECT_EQ(ui::clampToScreens(c.rect, c.screens), c.expected) << c.what;
}

struct PanelCase {
  const char* what;
  std::vector<StoredRect> panels;
  StoredRect expected;
};

const StoredRect kLaptop{0, 0, 1366, 768};

const PanelCase kPanels[] = {
    {"no panel", {}, kLaptop},
    {"a task bar along the bottom", {{0, 740, 1366, 768}}, {0, 0, 1366, 740}},
    {"a tray at the bottom right only", {{1266, 744, 1366, 768}}, {0, 0, 1366, 744}},
    {"a panel along the top", {{0, 0, 1366, 24}}, {0, 24, 1366, 768}},
    {"a dock at the left", {{0, 100, 48, 600}}, {48, 0, 1366, 768}},
    {"a dock at the right", {{1318, 0, 1366, 768}}, {0, 0, 1318, 768}},
    {"top and bottom panels", {{0, 0, 1366, 24}, {0, 740, 1366, 768}}, {0, 24, 1366, 740}},
    {"a panel on another screen", {{1366, 740, 2000, 768}}, kLaptop},
    {"a panel that would leave nothing", {{0, 0, 1366, 768}}, kLaptop},
};

TEST(WindowGeometry, TheDesktopsPanelsAreLeftFree) {
  for (const auto& c : kPanels) EXPECT_EQ(ui::areaClearOfPanels(kLaptop, c.panels), c.expected) << c.what;
}

const ui::GeometryValueNames kNames{"frameLeftCoord", "frameTopCoord", "frameRightCoord", "frameBottomCoord"};

TEST(WindowGeometry, StoredRectRoundTripsWithNegativeCoordinates) {
  testing_support::MachineScope machine;
  EXPECT_FALSE(ui::loadStoredRect(kNames).has_value());
  ASSERT_TRUE(ui::storeRect(kNames, {-1280, -20, 400, 700}));
  EXPECT_EQ(ui::loadStoredRect(kNames), (StoredRect{-1280, -20, 400, 700}));
}

TEST(WindowGeometry, AppliedOnlyWhenAllFourValuesRead) {
  struct Case {
    const char* what;
    std::function<void()> spoil;
  };
  const Case cases[] = {
      {"one value missing",
       [] { platform::Registry::local().deleteValue("SOFTWARE\\Tevrana\\Interface", "frameTopCoord"); }},
      {"one value of another type", [] { setStringOption("Interface", "frameRightCoord", "800"); }},
      {"an empty rectangle", [] { setDwordOption("Interface", "frameRightCoord", 10); }},
  };
  for (const auto& c : cases) {
    testing_support::MachineScope machine;
    // A full, valid rectangle is stored on a new machine for each case, so the one value that
    // spoil() touches is the only reason for the load to fail. In the last case right becomes 10,
    // equal to left, which leaves no width.
    ASSERT_TRUE(ui::storeRect(kNames, {10, 20, 810, 620}));
    c.spoil();
    EXPECT_FALSE(ui::loadStoredRect(kNames).has_value()) << c.what;
  }
}

}  // namespace
