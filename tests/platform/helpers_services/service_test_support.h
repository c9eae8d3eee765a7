// Helpers for the tests that start real services: a private machine directory (so the registry and the services
// folder are the test's own), an administrator's rights for a caller that is not root, polling with a generous
// deadline, the pause and continue every service must answer, and cleanup that stops, or else kills, every
// service the test started, even when the test fails. Header-only; used from a test's main thread.
#pragma once

#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/process.h"
#include "platform/services.h"
#include "shared/test_support.h"

namespace service_testing {

// Polls `condition` every 20 ms until it holds or `deadline` passes. Returns whether it held.
inline bool eventually(const std::function<bool()>& condition,
                       std::chrono::milliseconds deadline = std::chrono::seconds(20)) {
  const auto end = std::chrono::steady_clock::now() + deadline;
  for (;;) {
    if (condition()) return true;
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

inline std::uint32_t stateOf(const std::string& name) {
  platform::ServiceStatus status;
  if (!platform::queryServiceStatus(name, &status)) return 0;
  return status.currentState;
}

// PAUSE, a query, INTERROGATE and CONTINUE to the running service `name`: each answer and the query must show
// the state the service is in (PAUSED until CONTINUE, then RUNNING).
inline void expectPauseAndContinue(const std::string& name) {
  platform::ServiceStatus status;
  EXPECT_EQ(platform::controlService(name, platform::kServiceControlPause, &status).code(), 0) << name;
  EXPECT_EQ(status.currentState, platform::kServicePaused) << name;
  EXPECT_EQ(stateOf(name), platform::kServicePaused) << name;
  EXPECT_EQ(platform::controlService(name, platform::kServiceControlInterrogate, &status).code(), 0) << name;
  EXPECT_EQ(status.currentState, platform::kServicePaused) << name;
  EXPECT_EQ(platform::controlService(name, platform::kServiceControlContinue, &status).code(), 0) << name;
  EXPECT_EQ(status.currentState, platform::kServiceRunning) << name;
  EXPECT_EQ(stateOf(name), platform::kServiceRunning) << name;
}

// A machine directory of the test's own for as long as it lives; services named with watch() are stopped (or
// killed) when it goes.
class ServiceMachine {
 public:
  ServiceMachine() {
    if (::geteuid() != 0) {
      // A developer who is no administrator runs the tests with rights through the group the test names.
      if (group* g = ::getgrgid(::getegid()); g != nullptr) ::setenv("TEVRANA_ADMIN_GROUP", g->gr_name, 1);
    }
  }
  ~ServiceMachine() {
    for (const auto& name : watched_) stopOrKill(name);
  }
  ServiceMachine(const ServiceMachine&) = delete;
  ServiceMachine& operator=(const ServiceMachine&) = delete;

  const std::filesystem::path& scratch() const { return machine_.scratch(); }
  std::filesystem::path directory() const { return scratch() / "machine"; }
  void watch(const std::string& name) { watched_.push_back(name); }

  static void stopOrKill(const std::string& name) {
    platform::ServiceStatus status;
    if (!platform::queryServiceStatus(name, &status) || status.currentState == platform::kServiceStopped) return;
    const auto gone = [&] { return stateOf(name) == platform::kServiceStopped || stateOf(name) == 0; };
    if (platform::controlService(name, platform::kServiceControlStop, &status) &&
        eventually(gone, std::chrono::seconds(10))) {
      return;
    }
    if (platform::queryServiceStatus(name, &status) && status.processId != 0) {
      ::kill(static_cast<pid_t>(status.processId), SIGKILL);
      eventually(gone);
    }
  }

 private:
  testing_support::MachineScope machine_;
  std::vector<std::string> watched_;
};

}  // namespace service_testing
