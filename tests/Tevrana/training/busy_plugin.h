// A training that keeps a plug-in busy, for the tests of the windows that call the plug-in's tune: another
// thread's install of that library parks at its first progress report behind a closed gate, holding the library's
// lock, until the object goes. Header-only; made and destroyed on the test's thread.
#pragma once

#include <filesystem>
#include <string>
#include <thread>

#include "shared/plugin_library.h"
#include "shared/progress_indicator.h"
#include "shared/test_support.h"

namespace training_testing {

class BusyPlugin {
 public:
  // Starts the install of `plugin`, writing its state file into `scratch`.
  BusyPlugin(const std::filesystem::path& plugin, const std::filesystem::path& scratch) {
    progress_.closeGate();
    if (!library_.load(plugin).isOk()) return;
    thread_ = std::thread([this, scratch] {
      int result = 0;
      library_.install((scratch / "busy.state").string(), {}, (scratch / "busy.csv").string(), progress_, &result);
    });
  }
  BusyPlugin(const BusyPlugin&) = delete;
  BusyPlugin& operator=(const BusyPlugin&) = delete;
  // Lets the install end and waits for it.
  ~BusyPlugin() {
    progress_.openGate();
    if (thread_.joinable()) thread_.join();
  }

  // True once the install holds the library (it has parked at the gate).
  bool holding() {
    return thread_.joinable() && testing_support::eventually([this] { return progress_.parkedThreads() == 1; });
  }

 private:
  PluginLibrary library_;
  ProgressIndicator progress_;
  std::thread thread_;
};

}  // namespace training_testing
