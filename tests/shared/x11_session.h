// A desktop of its own for the tests that need a real X server (what the offscreen platform cannot show: the
// tray, window frames, the desktop's panels): Xvfb on a display it picks itself, and on request the openbox
// window manager and a trayer panel; X tools (xdotool, xprop) and programs run against it. Everything it started
// is terminated, newest first, when the object goes. Header-only; used from a test's main thread.
#pragma once

#include <signal.h>

#include <chrono>
#include <filesystem>
#include <list>
#include <optional>
#include <string>
#include <vector>

#include "platform/process.h"
#include "shared/test_support.h"

namespace testing_support {

// Whether `program` is on the PATH.
inline bool onPath(const std::string& program) {
  int code = -1;
  platform::ProcessOptions options;
  return platform::runProcess({"sh", "-c", "command -v " + program}, options, &code).isOk() && code == 0;
}

class X11Session {
 public:
  // Starts Xvfb with one screen of `width` x `height`; ready() tells whether it came up. `scratch` is a folder of
  // the test's own.
  X11Session(const std::filesystem::path& scratch, int width, int height) {
    // The server picks a free display itself and writes its number, since other tests run servers at the same time.
    const auto numberFile = scratch / "display";
    const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
    if (start({"sh", "-c",
               "exec Xvfb -displayfd 3 -screen 0 " + screen + " -nolisten tcp 3>'" + numberFile.string() + "'"}) ==
        nullptr) {
      return;
    }
    const bool numbered = eventually([&] {
      const std::string text = readFile(numberFile);
      if (text.empty() || text.back() != '\n') return false;
      display_ = ":" + text.substr(0, text.size() - 1);
      return true;
    });
    ready_ = numbered && eventually([this] { return tool({"xdotool", "getdisplaygeometry"}).has_value(); });
  }
  ~X11Session() {
    // Terminated rather than killed, so the server removes its lock and socket files.
    for (auto child = children_.rbegin(); child != children_.rend(); ++child) {
      if (child->pid() > 0 && child->running()) ::kill(child->pid(), SIGTERM);
      if (child->pid() > 0) child->wait();
    }
  }
  X11Session(const X11Session&) = delete;
  X11Session& operator=(const X11Session&) = delete;

  bool ready() const { return ready_; }
  const std::string& display() const { return display_; }

  // What a program of the desktop runs with: the display and the xcb platform, and `extra` ("NAME=value").
  platform::ProcessOptions options(const std::vector<std::string>& extra = {}) const {
    platform::ProcessOptions options;
    options.environment = {"DISPLAY=" + display_, "QT_QPA_PLATFORM=xcb"};
    options.environment.insert(options.environment.end(), extra.begin(), extra.end());
    return options;
  }

  // Starts a program on the desktop, kept until the session ends; nullptr when it cannot start.
  platform::ChildProcess* start(const std::vector<std::string>& argv, const std::vector<std::string>& extra = {},
                                bool inheritOutput = false) {
    platform::ProcessOptions options = this->options(extra);
    options.inheritOutput = inheritOutput;
    children_.emplace_back();
    if (!platform::startProcess(argv, options, &children_.back()).isOk()) {
      children_.pop_back();
      return nullptr;
    }
    return &children_.back();
  }

  // An X tool's standard output, or nullopt when it failed (or, for xdotool, found nothing).
  std::optional<std::string> tool(const std::vector<std::string>& words) const {
    int code = -1;
    std::string output;
    const auto status = platform::runProcess(words, options(), &code, std::chrono::seconds(20), &output);
    if (!status.isOk() || code != 0) return std::nullopt;
    return output;
  }

  // Starts openbox and waits until it manages the desktop.
  bool startWindowManager() {
    if (start({"openbox"}) == nullptr) return false;
    return eventually([this] {
      const auto supporting = tool({"xprop", "-root", "_NET_SUPPORTING_WM_CHECK"});
      return supporting && supporting->find("window id") != std::string::npos;
    });
  }

  // Starts trayer with `arguments` and waits until its panel is there.
  bool startTray(const std::vector<std::string>& arguments) {
    std::vector<std::string> argv{"trayer"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    // trayer now and then fails to open a display that has just come up; a second start finds it.
    for (int attempt = 0; attempt < 3; ++attempt) {
      platform::ChildProcess* tray = start(argv, {}, true);
      if (tray == nullptr) return false;
      const bool settled = eventually([&] {
        return tray->wait(std::chrono::milliseconds(0)).isOk() || tool({"xdotool", "search", "--class", "trayer"});
      });
      if (settled && tray->running()) return true;
    }
    return false;
  }

 private:
  bool ready_ = false;
  std::string display_;
  std::list<platform::ChildProcess> children_;  // a list: started children never move
};

}  // namespace testing_support
