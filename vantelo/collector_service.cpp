#include "vantelo/collector_service.h"

#include <chrono>
#include <cstdio>
#include <thread>

#include "platform/process.h"
#include "platform/registry.h"
#include "platform/services.h"
#include "shared/collector_key.h"

namespace {

using Outcome = ServiceResult::Outcome;
using std::chrono::milliseconds;

// The collector program's "-install" and "-remove" runs end within seconds ("-remove" gives the service two
// seconds to stop); one that hangs is not waited for without end.
constexpr milliseconds kProgramTimeout(60000);
// How long a start may take to show the service running or stopped, and a stop to show it stopped.
constexpr milliseconds kStartSettleTimeout(30000);
constexpr milliseconds kStopSettleTimeout(10000);
constexpr milliseconds kPollStep(50);
// How long a run that reported STOPPED may take to let its process go.
constexpr milliseconds kEndingRunTimeout(5000);

ServiceResult failed(std::string message, Outcome outcome = Outcome::Failed) {
  return {outcome, {std::move(message)}};
}

// Runs the collector program with one switch. False when it cannot be run: a program path that is not absolute is
// never run, so nothing is looked up through PATH or the working folder.
bool runCollectorProgram(const std::filesystem::path& kestrun, const char* option) {
  if (!kestrun.is_absolute()) return false;
  int exitCode = 0;
  return platform::runProcess({kestrun.string(), option}, {}, &exitCode, kProgramTimeout).isOk();
}

bool isStopped(std::uint32_t state) {
  return state == platform::kServiceStopped || state == platform::kServiceStopPending;
}

// Polls the collector's status until `settled` holds for it or `timeout` passes. Returns the last status read;
// *known is false when the manager could not be asked at all.
template <typename Settled>
platform::ServiceStatus waitForCollector(Settled settled, milliseconds timeout, bool* known) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  platform::ServiceStatus status;
  for (;;) {
    *known = platform::queryServiceStatus(kCollectorServiceName, &status).isOk();
    if (!*known || settled(status.currentState) || std::chrono::steady_clock::now() >= deadline) return status;
    std::this_thread::sleep_for(kPollStep);
  }
}

// The explanation of a code the collector leaves in optErrNo when its start fails, or nullptr for a code it is
// not explained by.
const char* optErrNoText(std::uint32_t optErrNo) {
  switch (optErrNo) {
    case 21:
      return "Couldn't start service: service couldn't load settings from registry";
    case 32:
      return "Couldn't start service: bad buffer name";
    default:
      return nullptr;
  }
}

}  // namespace

std::filesystem::path collectorProgram(const std::filesystem::path& moduleDirectory) {
  return moduleDirectory / "kestrun";
}

ServiceResult connectCollectorManager() {
  if (!platform::connectServiceManager()) return failed(kNoServiceManagerText);
  return {};
}

CollectorState queryCollectorState() {
  platform::ServiceStatus status;
  if (!platform::queryServiceStatus(kCollectorServiceName, &status)) return CollectorState::NotInstalled;
  return isStopped(status.currentState) ? CollectorState::Stopped : CollectorState::Running;
}

ServiceResult installCollector(const std::filesystem::path& kestrun) {
  if (!runCollectorProgram(kestrun, "-install")) return failed("Couldn't install (file kestrun isn't found)");
  if (!platform::connectServiceManager()) return failed(kNoServiceManagerText);
  if (!platform::openService(kCollectorServiceName)) return failed("Couldn't install service");
  return {};
}

ServiceResult removeCollector(const std::filesystem::path& kestrun) {
  if (!runCollectorProgram(kestrun, "-remove")) return failed("Couldn't remove");
  if (!platform::connectServiceManager()) return failed(kNoServiceManagerText);
  const platform::Status open = platform::openService(kCollectorServiceName);
  if (open.code() == platform::kServiceDoesNotExist) return {};
  if (!open) return failed("Couldn't remove service (possibly couldn't exec kestrun)");
  // Still registered: a service that did not stop in time is only marked, and goes when its process ends. The
  // manager keeps the mark where Windows does, as DeleteFlag in the service's key.
  std::uint32_t deleteFlag = 0;
  if (platform::Registry::local().getDword(collectorKeyPath(), "DeleteFlag", &deleteFlag) && deleteFlag != 0) {
    return {};
  }
  return failed("Couldn't remove service");
}

ServiceResult openCollectorForStart() {
  if (!platform::connectServiceManager()) return failed(kNoServiceManagerText);
  if (!platform::openService(kCollectorServiceName)) return failed(kServiceNotOpenedText);
  return {};
}

std::string startErrorText(int code) {
  switch (code) {
    case platform::kFileNotFound:
    case 3:  // the path of the program
      return "Couldn't start service: invalid expected binary file";
    case platform::kAccessDenied:
      return "Couldn't start service: access denied";
    case 86:
      return "Couldn't start service (error 86): the specified network password is not correct";
    case platform::kServiceRequestTimeout:
      return "Couldn't start service: service request time out";
    case platform::kServiceDatabaseLocked:
      return "Couldn't start service: service database locked";
    case platform::kServiceAlreadyRunning:
      return "Couldn't start service: it is already running";
    case platform::kServiceDisabled:
      return "Couldn't start service: service is disabled";
    case 1069:
      return "Couldn't start service: logon failed";
    case platform::kServiceMarkedForDelete:
      return "Couldn't start service: service is marked for delete";
    default:
      return "Couldn't start service: error number " + std::to_string(code);
  }
}

std::vector<std::string> startCheckTexts(bool answered, std::uint32_t state, std::uint32_t optErrNo) {
  const char* explained = optErrNoText(optErrNo);
  if (answered) {
    if (state == platform::kServiceRunning || state == platform::kServiceStartPending) return {};
    return {explained != nullptr ? explained : "wow"};
  }
  std::vector<std::string> texts = {"Couldn't start service: whats are?"};
  if (explained != nullptr) texts.emplace_back(explained);
  return texts;
}

ServiceResult startCollector() {
  platform::Registry& registry = platform::Registry::local();
  const std::string key = collectorKeyPath();
  // A code left by an earlier failed start must not explain this one.
  registry.deleteValue(key, "optErrNo");

  platform::Status started = platform::startService(kCollectorServiceName);
  // A run that has just reported STOPPED may hold its process a moment longer, and the manager counts it as
  // running until it has gone: that is no running collector, so the start is tried again for a short while.
  const auto retryUntil = std::chrono::steady_clock::now() + kEndingRunTimeout;
  while (started.code() == platform::kServiceAlreadyRunning && std::chrono::steady_clock::now() < retryUntil) {
    platform::ServiceStatus status;
    if (!platform::queryServiceStatus(kCollectorServiceName, &status) ||
        status.currentState != platform::kServiceStopped) {
      break;
    }
    std::this_thread::sleep_for(kPollStep);
    started = platform::startService(kCollectorServiceName);
  }
  if (!started) {
    return failed(startErrorText(started.code()),
                  started.code() == platform::kServiceAlreadyRunning ? Outcome::AlreadyRunning : Outcome::Failed);
  }
  // In place of a fixed pause: a collector that cannot start stops within moments, one that can reports RUNNING.
  bool known = false;
  const platform::ServiceStatus settled = waitForCollector(
      [](std::uint32_t state) { return state != platform::kServiceStartPending; }, kStartSettleTimeout, &known);
  if (known && settled.currentState == platform::kServiceStartPending) {
    return failed(startErrorText(platform::kServiceRequestTimeout));
  }
  platform::ServiceStatus status;
  const bool answered =
      platform::controlService(kCollectorServiceName, platform::kServiceControlInterrogate, &status).isOk();
  std::uint32_t code = 0;
  registry.getDword(key, "optErrNo", &code);
  std::vector<std::string> texts = startCheckTexts(answered, status.currentState, code);
  if (texts.empty()) return {};
  return {Outcome::Failed, std::move(texts)};
}

ServiceResult stopCollector() {
  if (!platform::connectServiceManager()) return failed(kNoServiceManagerText);
  if (!platform::openService(kCollectorServiceName)) return failed(kServiceNotOpenedText);
  platform::ServiceStatus status;
  const platform::Status sent = platform::controlService(kCollectorServiceName, platform::kServiceControlStop, &status);
  switch (sent.code()) {
    case platform::kSuccess: {
      // Settled before the buttons say "stopped", so that a start right after does not meet it still running.
      bool known = false;
      waitForCollector([](std::uint32_t state) { return state == platform::kServiceStopped; }, kStopSettleTimeout,
                       &known);
      return {};
    }
    case platform::kAccessDenied:
      return failed("Couldn't stop service: access denied", Outcome::Busy);
    case platform::kServiceCannotAcceptControl:
      return failed("Couldn't stop service (couse service is startting, stop pending or stopped)", Outcome::Busy);
    case platform::kServiceNotActive:
      return failed("Couldn't stop service: it has not been started", Outcome::NotActive);
    default: {
      char text[96];
      std::snprintf(text, sizeof text, "Couldn't stop service: error number 0x%X, dec: %d",
                    static_cast<unsigned>(sent.code()), sent.code());
      return failed(text);
    }
  }
}
