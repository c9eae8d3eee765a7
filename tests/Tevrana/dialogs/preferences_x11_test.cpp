// The preferences' first placement on a real desktop: Xvfb of a laptop's 1366 x 768, openbox framing the windows
// and a trayer panel along the bottom that reserves no room on the screen. Opened from the frame's Control Panel
// menu with the keyboard, as a user would, the dialog lies in the bottom right corner, frame and all, on the
// screen and above the panel, under its own caption. Skipped when Xvfb, openbox, trayer, xdotool, xprop or
// xwininfo is missing.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <thread>

#include "shared/registry_store.h"
#include "shared/test_support.h"
#include "shared/x11_session.h"

namespace {

struct Rect {
  int left = 0, top = 0, right = 0, bottom = 0;
};

// Polls `condition` for a few seconds.
bool within(int seconds, const std::function<bool()>& condition) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (std::chrono::steady_clock::now() < deadline) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return condition();
}

class PreferencesOnADesktop : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* tool : {"Xvfb", "openbox", "trayer", "xdotool", "xprop", "xwininfo"}) {
      if (!testing_support::onPath(tool)) GTEST_SKIP() << tool << " is not installed";
    }
    desktop_ = std::make_unique<testing_support::X11Session>(machine_.scratch(), 1366, 768);
    ASSERT_TRUE(desktop_->ready());
    ASSERT_TRUE(desktop_->startWindowManager());
    ASSERT_TRUE(desktop_->startTray(
        {"--edge", "bottom", "--align", "right", "--widthtype", "percent", "--width", "100", "--height", "28"}));
    const auto root = machine_.scratch() / "root";
    std::filesystem::create_directories(root / "Temporary");
    setStringOption("", "rootDirectory", root.string());
    setDwordOption("Interface", "launchNumber", 3);
  }

  std::optional<std::string> xdotool(std::vector<std::string> words) const {
    words.insert(words.begin(), "xdotool");
    return desktop_->tool(words);
  }

  // The first window whose name matches `pattern` exactly, when one is shown.
  std::optional<std::string> window(const std::string& pattern) const {
    const auto found = xdotool({"search", "--onlyvisible", "--name", "^" + pattern + "$"});
    if (!found) return std::nullopt;
    std::istringstream ids(*found);
    std::string id;
    ids >> id;
    return id.empty() ? std::nullopt : std::optional<std::string>(id);
  }

  // A window's client area on the screen, as xwininfo tells it (xdotool's position is off by the frame).
  std::optional<Rect> clientRect(const std::string& id) const {
    const auto info = desktop_->tool({"xwininfo", "-id", id});
    if (!info) return std::nullopt;
    const auto number = [&](const char* label) -> std::optional<int> {
      const auto at = info->find(label);
      int value = 0;
      if (at == std::string::npos || std::sscanf(info->c_str() + at + std::strlen(label), " %d", &value) != 1) {
        return std::nullopt;
      }
      return value;
    };
    const auto x = number("Absolute upper-left X:"), y = number("Absolute upper-left Y:");
    const auto width = number("Width:"), height = number("Height:");
    if (!x || !y || !width || !height) return std::nullopt;
    return Rect{*x, *y, *x + *width, *y + *height};
  }

  // The window's rectangle on the screen: its client area grown by the frame the window manager gave it.
  std::optional<Rect> framedRect(const std::string& id) const {
    const auto client = clientRect(id);
    const auto extents = desktop_->tool({"xprop", "-id", id, "_NET_FRAME_EXTENTS"});
    if (!client || !extents) return std::nullopt;
    const auto equals = extents->find('=');
    int left = 0, right = 0, top = 0, bottom = 0;
    if (equals == std::string::npos ||
        std::sscanf(extents->c_str() + equals + 1, " %d, %d, %d, %d", &left, &right, &top, &bottom) != 4) {
      return std::nullopt;
    }
    return Rect{client->left - left, client->top - top, client->right + right, client->bottom + bottom};
  }

  // The top of the tray's panel: the widest of trayer's shown windows.
  std::optional<int> panelTop() const {
    const auto panels = xdotool({"search", "--onlyvisible", "--class", "trayer"});
    if (!panels) return std::nullopt;
    std::istringstream ids(*panels);
    std::optional<Rect> widest;
    for (std::string id; ids >> id;) {
      const auto rect = clientRect(id);
      if (rect && (!widest || rect->right - rect->left > widest->right - widest->left)) widest = rect;
    }
    if (!widest) return std::nullopt;
    return widest->top;
  }

  testing_support::MachineScope machine_;
  std::unique_ptr<testing_support::X11Session> desktop_;
};

TEST_F(PreferencesOnADesktop, FirstOpensInTheCornerAboveAPanelThatReservesNoRoom) {
  ASSERT_NE(desktop_->start({std::string(TEVRANA_ROOT_OUTPUT) + "/Tevrana"},
                            {"TEVRANA_MACHINE_DIR=" + (machine_.scratch() / "machine").string(),
                             "XDG_CONFIG_HOME=" + (machine_.scratch() / "config").string()}),
            nullptr);
  std::optional<std::string> frame;
  ASSERT_TRUE(testing_support::eventually([&] { return (frame = window("Tevrana")).has_value(); }));
  const auto top = panelTop();
  ASSERT_TRUE(top.has_value());
  ASSERT_LT(*top, 768);

  // Control Panel, then its last item, "Preferences...".
  std::optional<std::string> dialog;
  for (int attempt = 0; attempt < 5 && !dialog; ++attempt) {
    ASSERT_TRUE(xdotool({"windowactivate", "--sync", *frame}));
    ASSERT_TRUE(xdotool({"key", "--clearmodifiers", "alt+c"}));
    ASSERT_TRUE(xdotool({"key", "Up", "Return"}));
    within(5, [&] { return (dialog = window("Tevrana Preferences")).has_value(); });
  }
  ASSERT_TRUE(dialog.has_value()) << "no window captioned \"Tevrana Preferences\"";

  // The window manager frames the dialog after it was shown; the dialog settles in the corner once it has.
  Rect placed;
  const bool inCorner = testing_support::eventually([&] {
    const auto rect = framedRect(*dialog);
    if (!rect) return false;
    placed = *rect;
    return placed.right == 1366 && placed.bottom == *top && placed.left >= 0 && placed.top >= 0;
  });
  EXPECT_TRUE(inCorner) << "framed at " << placed.left << "," << placed.top << " - " << placed.right << ","
                        << placed.bottom << "; the panel starts at " << *top;
}

}  // namespace
