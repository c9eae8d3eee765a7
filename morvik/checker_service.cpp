/*
 * Fits the check cycle into the service skeleton's callbacks. Loading the options comes first,
 * because it supplies the counter paths and starting interval that the waits and cycles use. A
 * reload request travels from handleControl, which raises a flag, through takeReloadRequest, which
 * lowers it, to the argument of runCycle. The flag is touched only under the run state's lock,
 * since controls arrive on another thread than the one running the cycles.
 */
#include "morvik/checker_service.h"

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

// The cycle starts with no run state, which it treats as never paused or stopping, until
// loadOptions hands it the host's.
CheckerService::CheckerService(std::ostream& console) : console_(console), cycle_(nullptr, console) {}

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
  // Only a starting value: a configuration reload replaces it when an interval is stored in the
  // registry.
  cycle_.setCheckInterval(options_.checkInterval());
  return std::nullopt;
}

std::int64_t CheckerService::intervalMilliseconds() {
  return cycle_.checkInterval();
}

WaitOutcome CheckerService::waitForNextCycle(std::int64_t milliseconds) {
  console_ << "\n";
  const CheckWait wait = waitForNextCheck(milliseconds);
  return wait == CheckWait::Stop     ? WaitOutcome::Stop
         : wait == CheckWait::Reload ? WaitOutcome::Reload
                                     : WaitOutcome::Elapsed;
}

std::optional<ServiceStop> CheckerService::runCycle(bool reload) {
  // False means only that the alert file could not be opened; a pause, a priming collection or a
  // missing root folder returns true and keeps the service running.
  if (!cycle_.runCheckCycle(options_.counterPaths(), reload)) return ServiceStop{kStopAlertFileNotOpenable, 0};
  return std::nullopt;
}

std::optional<std::uint32_t> CheckerService::handleControl(std::uint32_t control, RunState* state) {
  if (control != reloadControlCode) return std::nullopt;
  // Kept through PAUSE and CONTINUE, so a configuration change made while the service was paused is not lost.
  if (*state != RunState::Stopping) reloadRequested_ = true;
  // Code 129 is answered with success even while stopping, when the request itself is dropped.
  return 0;
}

bool CheckerService::reloadRequested() {
  // Changes nothing; update is used here for its lock.
  return host().runState().update([this](RunState&) { return reloadRequested_; });
}

bool CheckerService::takeReloadRequest() {
  // Testing and clearing happen in one locked step, so a request arriving just afterwards raises
  // the flag again and is not lost. Several requests made before a wait takes them lead to one
  // reload.
  return host().runState().update([this](RunState& state) {
    if (state == RunState::Paused || state == RunState::Stopping || !reloadRequested_) return false;
    reloadRequested_ = false;
    return true;
  });
}

CheckWait CheckerService::waitForNextCheck(std::int64_t interval) {
  // Whole seconds, as the interval has always been counted, but never so little that the service spins.
  const WaitOutcome outcome =
      host().waitFor(interval, std::chrono::milliseconds(CheckCycle::kMinimumPauseMilliseconds));
  return outcome == WaitOutcome::Stop     ? CheckWait::Stop
         : outcome == WaitOutcome::Reload ? CheckWait::Reload
                                          : CheckWait::CheckDue;
}

void CheckerService::reportError(int code, const std::string& programName) {
  // Kept as a lambda so that case 1 can end the process without storing a code.
  const auto store = [code] { storeServiceErrorCode(checkerKeyPath(), code); };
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
      printControllerConnectError(programName);
      store();
      return;
    default:
      std::cerr << programName << ": error " << code << std::endl;
      store();
      return;
  }
}

void CheckerService::printUsage(const std::string& programName) {
  printServiceUsage(programName);
}
