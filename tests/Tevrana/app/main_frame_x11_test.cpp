// The tray under a real X server, which the offscreen platform cannot show: Xvfb as the display, trayer as the
// tray, xdotool to look and click. With a tray, the first start after a boot (autostart configured, launched
// before) keeps the frame hidden in the tray, and clicks on the tray icon show and hide it; the very first launch
// and a start without a tray show the frame. Skipped when Xvfb, trayer or xdotool is missing.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <optional>
#include <sstream>

#include "platform/process.h"
#include "platform/registry.h"
#include "shared/registry_store.h"
#include "shared/test_support.h"

namespace {

bool onPath(const std::string& program) {
  int code = -1;
  platform::ProcessOptions options;
  return platform::runProcess({"sh", "-c", "command -v " + program}, options, &code).isOk() && code == 0;
}

class X11Tray : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* tool : {"Xvfb", "trayer", "xdotool"}) {
      if (!onPath(tool)) GTEST_SKIP() << tool << " is not installed";
    }
    // The server picks a free display itself and writes its number, since other tests run servers at the same time.
    const auto numberFile = machine_.scratch() / "display";
    ASSERT_TRUE(
        platform::startProcess(
            {"sh", "-c", "exec Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>'" + numberFile.string() + "'"},
            {}, &xvfb_)
            .isOk());
    ASSERT_TRUE(testing_support::eventually([&] {
      const std::string text = testing_support::readFile(numberFile);
      if (text.empty() || text.back() != '\n') return false;
      display_ = ":" + text.substr(0, text.size() - 1);
      return true;
    }));
    ASSERT_TRUE(testing_support::eventually([this] { return xdotool({"getdisplaygeometry"}).has_value(); }));
    root_ = machine_.scratch() / "root";
    std::filesystem::create_directories(root_ / "Temporary");
    std::filesystem::create_directories(machine_.scratch() / "config" / "autostart");
    testing_support::writeFile(machine_.scratch() / "config" / "autostart" / "tevrana.desktop", "[Desktop Entry]\n");
    setStringOption("", "rootDirectory", root_.string());
    setDwordOption("Interface", "launchNumber", 1);
  }

  void TearDown() override {
    // Terminated rather than killed, so the server removes its lock and socket files.
    for (platform::ChildProcess* child : {&panel_, &trayer_, &xvfb_}) {
      if (child->pid() > 0 && child->running()) ::kill(child->pid(), SIGTERM);
      if (child->pid() > 0) child->wait();
    }
  }

  platform::ProcessOptions displayOptions() const {
    platform::ProcessOptions options;
    options.environment = {"DISPLAY=" + display_, "QT_QPA_PLATFORM=xcb",
                           "XDG_CONFIG_HOME=" + (machine_.scratch() / "config").string(),
                           "TEVRANA_MACHINE_DIR=" + (machine_.scratch() / "machine").string()};
    return options;
  }

  // xdotool's output, or nullopt when it failed (or found nothing).
  std::optional<std::string> xdotool(std::vector<std::string> words) const {
    words.insert(words.begin(), "xdotool");
    int code = -1;
    std::string output;
    const auto status = platform::runProcess(words, displayOptions(), &code, std::chrono::seconds(20), &output);
    if (!status.isOk() || code != 0) return std::nullopt;
    return output;
  }

  void startTray() {
    platform::ProcessOptions options = displayOptions();
    options.inheritOutput = true;
    // trayer now and then fails to open a display that has just come up; a second start finds it.
    for (int attempt = 0; attempt < 3; ++attempt) {
      ASSERT_TRUE(platform::startProcess({"trayer", "--edge", "top", "--align", "right", "--widthtype", "pixel",
                                          "--width", "100", "--height", "24"},
                                         options, &trayer_)
                      .isOk());
      ASSERT_TRUE(testing_support::eventually([this] {
        return trayer_.wait(std::chrono::milliseconds(0)).isOk() ||
               xdotool({"search", "--class", "trayer"}).has_value();
      }));
      if (trayer_.running()) return;
    }
    FAIL() << "trayer does not start on " << display_;
  }

  void startPanel() {
    ASSERT_TRUE(
        platform::startProcess({std::string(TEVRANA_ROOT_OUTPUT) + "/Tevrana"}, displayOptions(), &panel_).isOk());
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
  std::filesystem::path root_;
  std::string display_;
  platform::ChildProcess xvfb_, trayer_, panel_;
};

TEST_F(X11Tray, StartsHiddenInTheTrayAndClicksShowAndHideTheFrame) {
  startTray();
  startPanel();
  std::optional<std::string> icon;
  ASSERT_TRUE(testing_support::eventually([&] { return (icon = trayIcon()).has_value(); }));
  EXPECT_FALSE(frameVisible());
  EXPECT_TRUE(clickUntil(*icon, true));
  EXPECT_TRUE(clickUntil(*icon, false));
  EXPECT_TRUE(panel_.running());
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
