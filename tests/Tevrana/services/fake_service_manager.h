// A service manager for the control panel's tests: services with a scripted state, refusals, starts that take a
// number of queries to settle (or never do), a clock that moves only when the code under test sleeps, and a log of
// every call that changes something. Header-only; one test thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "Tevrana/services/service_control.h"
#include "shared/collector_key.h"
#include "shared/registry_store.h"

namespace panel_testing {

struct FakeService {
  int state = platform::kServiceStopped;  // -1: not installed
  int refuse = 0;                         // a code every start and control fails with
  int queriesToRun = 1;                   // after a start or continue: START_PENDING for this many queries; -1 never
};

class FakeServiceManager : public ServiceManagerPort {
 public:
  // "C" is the collector, "A" the analysis service, in the log as in the map.
  std::map<std::string, FakeService> services = {{"C", {}}, {"A", {}}};
  bool connectFails = false;
  std::vector<std::string> calls;
  std::chrono::milliseconds slept{0};

  static std::string shortName(const std::string& name) {
    if (name == kCollectorServiceName) return "C";
    if (name == kCheckerServiceName) return "A";
    return name;
  }

  platform::Status connect() override { return connectFails ? platform::Status(5, "refused") : platform::Status(); }
  platform::Status open(const std::string& name) override {
    auto it = services.find(shortName(name));
    if (it == services.end() || it->second.state < 0) return platform::Status(1060, "missing");
    return {};
  }
  platform::Status start(const std::string& name) override {
    FakeService& service = services[shortName(name)];
    calls.push_back("start " + shortName(name));
    if (service.refuse != 0) return platform::Status(service.refuse, "refused");
    if (service.state != platform::kServiceStopped) return platform::Status(1056, "running");
    service.state = platform::kServiceStartPending;
    pending_[shortName(name)] = service.queriesToRun;
    return {};
  }
  platform::Status control(const std::string& name, std::uint32_t code) override {
    const std::string who = shortName(name);
    FakeService& service = services[who];
    std::string call = "control " + who + " " + std::to_string(code);
    if (code == reloadControlCode) {
      // What a reloading service would read.
      std::uint32_t notification = 9;
      getDwordOption("", "userNotificationStatus", &notification);
      call += " (notification " + std::to_string(notification) + ")";
    }
    calls.push_back(call);
    if (service.refuse != 0) return platform::Status(service.refuse, "refused");
    if (service.state == platform::kServiceStopped) return platform::Status(1062, "not active");
    if (service.state == platform::kServiceStartPending) return platform::Status(1061, "cannot accept");
    switch (code) {
      case platform::kServiceControlStop:
        service.state = platform::kServiceStopped;
        break;
      case platform::kServiceControlPause:
        service.state = platform::kServicePaused;
        break;
      case platform::kServiceControlContinue:
        service.state = platform::kServiceRunning;
        break;
    }
    return {};
  }
  platform::Status query(const std::string& name, std::uint32_t* state) override {
    const std::string who = shortName(name);
    FakeService& service = services[who];
    if (service.state == platform::kServiceStartPending) {
      int& left = pending_[who];
      if (left == 0) service.state = platform::kServiceRunning;
      if (left > 0) --left;
    }
    *state = static_cast<std::uint32_t>(service.state);
    return {};
  }
  std::chrono::steady_clock::time_point now() override { return std::chrono::steady_clock::time_point() + slept; }
  void sleepFor(std::chrono::milliseconds pause) override { slept += pause; }

 private:
  std::map<std::string, int> pending_;
};

// Message boxes as texts, "!" before the ones with the error icon.
class RecordedNotices : public ServiceNotices {
 public:
  std::vector<std::string> shown;
  void error(const std::string& text, bool errorIcon) override { shown.push_back((errorIcon ? "!" : "") + text); }
};

}  // namespace panel_testing
