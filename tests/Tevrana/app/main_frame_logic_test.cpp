#include "Tevrana/app/main_frame_logic.h"

#include <gtest/gtest.h>

namespace {

struct TipCase {
  bool quiet, noAlertsTip, hiddenInTray;
  int count;
  TrayLook look;
};

const TipCase kTips[] = {
    {true, false, false, 0, {TrayImage::Normal, "Tevrana"}},
    {true, false, false, 5, {TrayImage::Normal, "Tevrana"}},
    {true, false, true, 0, {TrayImage::Normal, "Tevrana : no alert messages"}},
    {true, true, false, 0, {TrayImage::Normal, "Tevrana : no alert messages"}},
    {false, false, false, 0, {TrayImage::Alert, "Tevrana : 0 alert message(s)"}},
    {false, true, true, 1, {TrayImage::Alert, "Tevrana : 1 alert message(s)"}},
    {false, false, false, 2147483647, {TrayImage::Alert, "Tevrana : 2147483647 alert message(s)"}},
};

TEST(MainFrameTray, TipsAndImages) {
  for (const auto& c : kTips) {
    EXPECT_EQ(trayLook(c.quiet, c.noAlertsTip, c.hiddenInTray, c.count), c.look)
        << c.quiet << c.noAlertsTip << c.hiddenInTray << " " << c.count;
  }
}

struct BootCase {
  const char* what;
  bool autostart, launchReadable;
  std::optional<std::uint32_t> lastBoot;
  std::uint64_t now, uptime;
  bool first;
};

const BootCase kBoots[] = {
    {"not started with the session", false, true, std::nullopt, 100000, 50, false},
    {"never launched before", true, false, std::nullopt, 100000, 50, false},
    {"no stored start time", true, true, std::nullopt, 100000, 50, true},
    {"last start before this boot", true, true, 90000, 100000, 50, true},
    {"last start after this boot", true, true, 99990, 100000, 50, false},
    {"last start at the boot second", true, true, 99950, 100000, 50, false},
};

TEST(MainFrameTray, FirstStartSinceBoot) {
  for (const auto& c : kBoots) {
    EXPECT_EQ(firstStartSinceBoot(c.autostart, c.launchReadable, c.lastBoot, c.now, c.uptime), c.first) << c.what;
  }
}

TEST(MainFrameTray, ClickNeverHidesIntoAMissingTray) {
  EXPECT_EQ(trayClickAction(false, false, true), TrayClick::HideIntoTray);
  EXPECT_EQ(trayClickAction(false, false, false), TrayClick::Nothing);
  EXPECT_EQ(trayClickAction(true, false, true), TrayClick::Restore);
  EXPECT_EQ(trayClickAction(false, true, true), TrayClick::Restore);
  EXPECT_EQ(trayClickAction(false, true, false), TrayClick::Restore);
}

}  // namespace
