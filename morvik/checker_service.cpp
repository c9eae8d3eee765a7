#include "morvik/checker_service.h"

#include <algorithm>
#include <chrono>
#include <iostream>
#include <new>

#include "platform/registry.h"
#include "shared/collector_key.h"

ServiceDefinition checkerDefinition() {
  ServiceDefinition definition;
  definition.name = kCheckerServiceName;
  definition.description = "current stat collection checker";
  definition.threadPriority = kThreadPriorityAboveNormal;
  definition.otherDispatcherError = kErrorDispatcherFailed;
  return definition;
}

CheckerService::CheckerService(std::ostream& console, WaitClock& clock)
    : console_(console), clock_(clock), cycle_(nullptr, console) {}

std::optional<ServiceStop> CheckerService::loadOptions() {
  cycle_.setRunState(&host().runState());
  try {
    options_.readOptions(true);
  } catch (const ChOptNoBCOptionsException&) {
    return ServiceStop{kStopOptionsNotLoaded, kErrorNoCollectorOptions};
  } catch (const ChOptBadBCOptionsException&) {
    return ServiceStop{kStopOptionsNotLoaded, kErrorBadCollectorOptions};
  } catch (const ChNotEnoughMemoryException&) {
    return ServiceStop{kStopOptionsNotLoaded, kErrorNotEnoughMemory};
  } catch (const std::bad_alloc&) {
    return ServiceStop{kStopOptionsNotLoaded, kErrorNotEnoughMemory};
  } catch (const ChNoOptionsChException&) {
    return ServiceStop{kStopOptionsNotLoaded, kErrorNoProductOptions};
  }
  cycle_.setCheckInterval(options_.checkInterval());
  return std::nullopt;
}

std::int64_t CheckerService::intervalMilliseconds() {
  return cycle_.checkInterval();
}

WaitOutcome CheckerService::waitForNextCycle(std::int64_t milliseconds) {
  console_ << "\n";
  switch (waitForNextCheck(milliseconds)) {
    case CheckWait::Stop:
      return WaitOutcome::Stop;
    case CheckWait::Reload:
      return WaitOutcome::Reload;
    case CheckWait::CheckDue:
      break;
  }
  return WaitOutcome::Elapsed;
}

std::optional<ServiceStop> CheckerService::runCycle(bool reload) {
  if (!cycle_.runCheckCycle(options_.counterPaths(), reload)) return ServiceStop{kStopAlertFileNotOpenable, 0};
  return std::nullopt;
}

std::optional<std::uint32_t> CheckerService::handleControl(std::uint32_t control, RunState* state) {
  if (control != reloadControlCode) return std::nullopt;
  // Kept through PAUSE and CONTINUE, so a configuration change made while the service was paused is not lost.
  if (*state != RunState::Stopping) reloadRequested_ = true;
  return 0;
}

bool CheckerService::reloadRequested() {
  return host().runState().update([this](RunState&) { return reloadRequested_; });
}

CheckWait CheckerService::waitForNextCheck(std::int64_t interval) {
  using std::chrono::milliseconds;
  constexpr milliseconds kStep(1000);
  RunControl& runState = host().runState();
  // Whole seconds, as the interval has always been counted, but never so little that the service spins.
  const milliseconds pause = std::max<milliseconds>(std::chrono::seconds(interval > 0 ? interval / 1000 : 0),
                                                    milliseconds(CheckCycle::kMinimumPauseMilliseconds));
  milliseconds last = clock_.now();
  milliseconds deadline = last + pause;
  const auto takeReload = [&] {
    return runState.update([this](RunState& state) {
      if (state == RunState::Paused || state == RunState::Stopping || !reloadRequested_) return false;
      reloadRequested_ = false;
      return true;
    });
  };
  for (;;) {
    const milliseconds now = clock_.now();
    const RunControl::Observation seen = runState.observe(false);
    if (seen.state == RunState::Stopping) return CheckWait::Stop;
    if (seen.state == RunState::Paused) {
      // The clock stops while paused: the time spent paused moves the deadline along.
      deadline += now - last;
      last = now;
      clock_.sleep(runState, seen.generation, kStep);
      continue;
    }
    if (takeReload()) return CheckWait::Reload;
    last = now;
    if (now >= deadline) return CheckWait::CheckDue;
    clock_.sleep(runState, seen.generation, std::min(kStep, deadline - now));
  }
}

void CheckerService::reportError(int code, const std::string& programName) {
  const auto store = [code] {
    // Nothing is stored when the service's key is missing: there is nowhere to store it.
    platform::Registry::local().setDword(checkerKeyPath(), "optErrNo", static_cast<std::uint32_t>(code));
  };
  switch (code) {
    case 1:
      printUsage(programName);
      exitServiceProcess(1);
    case kErrorNoCollectorOptions:
    case kErrorBadCollectorOptions:
    case kErrorNotEnoughMemory:
    case kErrorNoProductOptions:
    case kErrorDispatcherFailed:
    case 92:
      store();
      return;
    case 91:
      std::cerr << programName << ": error 91 failed service controller connect (possibly because of console "
                << "running attempt, use SCM to run service)" << std::endl;
      store();
      return;
    default:
      std::cerr << programName << ": error " << code << std::endl;
      store();
      return;
  }
}

void CheckerService::printUsage(const std::string& programName) {
  std::cout << "usage: " << programName << " [options]\n"
            << "options:\n"
            << "-install\tinstalls the service in SCM database\n"
            << "-remove\tremoves the service from SCM database\n"
            << "-debug\truns the service as normal process\n"
            << "-service\truns the process as a service\n"
            << std::flush;
}
