// The tray under a real X server, which the offscreen platform cannot show: Xvfb as the display, trayer as the
// tray, xdotool to look and click. With a tray, the first start after a boot (autostart configured, launched
// before) keeps the frame hidden in the tray, and clicks on the tray icon show and hide it; the very first launch
// and a start without a tray show the frame. Skipped when Xvfb, trayer or xdotool is missing.
#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>
#include <optional>
#include <sstream>

#include "platform/registry.h"
#include "shared/registry_store.h"
#include "shared/test_support.h"
#include "shared/x11_session.h"

namespace {

class X11Tray : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* tool : {"Xvfb", "trayer", "xdotool"}) {
      if (!testing_support::onPath(tool)) GTEST_SKIP() << tool << " is not installed";
    }
    desktop_ = std::make_unique<testing_support::X11Session>(machine_.scratch(), 1280, 800);
    ASSERT_TRUE(desktop_->ready());
    root_ = machine_.scratch() / "root";
    std::filesystem::create_directories(root_ / "Temporary");
    std::filesystem::create_directories(machine_.scratch() / "config" / "autostart");
    testing_support::writeFile(machine_.scratch() / "config" / "autostart" / "tevrana.desktop", "[Desktop Entry]\n");
    setStringOption("", "rootDirectory", root_.string());
    setDwordOption("Interface", "launchNumber", 1);
  }

  // xdotool's output, or nullopt when it failed (or found nothing).
  std::optional<std::string> xdotool(std::vector<std::string> words) const {
    words.insert(words.begin(), "xdotool");
    return desktop_->tool(words);
  }

  void startTray() {
    ASSERT_TRUE(desktop_->startTray(
        {"--edge", "top", "--align", "right", "--widthtype", "pixel", "--width", "100", "--height", "24"}))
        << "trayer does not start on " << desktop_->display();
  }

  void startPanel() {
    panel_ = desktop_->start({std::string(TEVRANA_ROOT_OUTPUT) + "/Tevrana"},
                             {"XDG_CONFIG_HOME=" + (machine_.scratch() / "config").string(),
                              "TEVRANA_MACHINE_DIR=" + (machine_.scratch() / "machine").string()});
    ASSERT_NE(panel_, nullptr);
  }

  bool frameVisible() const { return xdotool({"search", "--onlyvisible", "--name", "^Tevrana$"}).has_value(); }

  // The tray icon: the panel's small window embedded in the tray.
  std::optional<std::string> trayIcon() const {
    const auto windows = xdotool({"search", "--class", "^Tevrana$"});
    if (!windows) return std::nullopt;
    std::istringstream ids(*windows);
    for (std::string id; ids >> id;) {
      const auto geometry = xdotool({"getwindowgeometry", id});
      if (geometry && geometry->find("Geometry: 22x22") != std::string::npos) return id;
    }
    return std::nullopt;
  }

  // Clicks the tray icon until the frame's visibility is `visible`. A click that reaches the icon while the tray
  // is still embedding it is lost, so a click that changed nothing within a few seconds is made again.
  bool clickUntil(const std::string& icon, bool visible) const {
    for (int attempt = 0; attempt < 5; ++attempt) {
      if (!xdotool({"mousemove", "--window", icon, "11", "11", "click", "1"})) continue;
      for (int poll = 0; poll < 300; ++poll) {
        if (frameVisible() == visible) return true;
        ::usleep(10000);
      }
    }
    return false;
  }

  testing_support::MachineScope machine_;
  std::unique_ptr<testing_support::X11Session> desktop_;
  std::filesystem::path root_;
  platform::ChildProcess* panel_ = nullptr;
};

TEST_F(X11Tray, StartsHiddenInTheTrayAndClicksShowAndHideTheFrame) {
  startTray();
  startPanel();
  std::optional<std::string> icon;
  ASSERT_TRUE(testing_support::eventually([&] { return (icon = trayIcon()).has_value(); }));
  EXPECT_FALSE(frameVisible());
  EXPECT_TRUE(clickUntil(*icon, true));
  EXPECT_TRUE(clickUntil(*icon, false));
  EXPECT_TRUE(panel_->running());
}

TEST_F(X11Tray, TheVeryFirstStartShowsTheFrameThoughTheTrayIsThere) {
  ASSERT_TRUE(platform::Registry::local().deleteValue("SOFTWARE\\Tevrana\\Interface", "launchNumber").isOk());
  startTray();
  startPanel();
  ASSERT_TRUE(testing_support::eventually([&] { return trayIcon().has_value(); }));
  EXPECT_TRUE(testing_support::eventually([&] { return frameVisible(); }));
}

TEST_F(X11Tray, WithoutATrayTheSameStartShowsTheFrame) {
  startPanel();
  EXPECT_TRUE(testing_support::eventually([&] { return frameVisible(); }));
}

}  // namespace
