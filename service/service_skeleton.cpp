#include "service/service_skeleton.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <thread>

#include "platform/process.h"
#include "platform/registry.h"

namespace {

constexpr std::uint32_t kAcceptedControls =
    platform::kServiceAcceptStop | platform::kServiceAcceptPauseContinue | platform::kServiceAcceptShutdown;

// How long removeService gives the service to stop before it deletes it.
constexpr auto kRemoveStopWait = std::chrono::milliseconds(2000);

// The program's path in double quotes, as a service's command line has always begun, whatever the path holds;
// platform::splitCommandLine reads it back unchanged.
std::string quotedPath(const std::string& path) {
  // Quotes and backslashes inside the path get a backslash in front, so a"b becomes "a\"b" and the
  // inner quote does not end the argument early.
  std::string quoted = "\"";
  for (const char c : path) {
    if (c == '"' || c == '\\') quoted += '\\';
    quoted += c;
  }
  return quoted + "\"";
}

// What the service body reports first, at every start.
platform::ServiceStatus initialStatus() {
  platform::ServiceStatus status;
  status.serviceType = platform::kServiceWin32OwnProcess;
  status.currentState = platform::kServiceStartPending;
  status.controlsAccepted = kAcceptedControls;
  status.checkPoint = 1;
  status.waitHint = 2000;
  return status;
}

class SteadyWaitClock : public WaitClock {
 public:
  std::chrono::milliseconds now() override {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch());
  }
  void sleep(RunControl& runState, std::uint64_t generation, std::chrono::milliseconds duration) override {
    // Sleeping on the run state's condition variable, not with a plain sleep, lets a stop or pause
    // end the wait at once.
    runState.waitForChange(generation, duration);
  }
};

}  // namespace

RunState RunControl::get() const {
  std::lock_guard lock(mutex_);
  return state_;
}

void RunControl::set(RunState state) {
  // Going through update gives this the same generation count and wake-up as a control; setting
  // the state it already has wakes nobody.
  update([state](RunState& current) { current = state; });
}

RunControl::Observation RunControl::observe(bool takeReload) {
  std::lock_guard lock(mutex_);
  // Copied before the request is taken, so the caller still sees ReloadRequested while the next
  // observation finds Running. One request therefore ends one wait.
  const Observation seen{state_, generation_};
  if (takeReload && state_ == RunState::ReloadRequested) {
    state_ = RunState::Running;
    ++generation_;
  }
  return seen;
}

void RunControl::waitForChange(std::uint64_t generation, std::chrono::milliseconds duration) {
  std::unique_lock lock(mutex_);
  // The predicate covers both a spurious wake-up and a change made between observe and this call:
  // the generation then already differs and the wait returns without sleeping.
  changed_.wait_for(lock, duration, [&] { return generation_ != generation; });
}

WaitClock& steadyWaitClock() {
  static SteadyWaitClock clock;
  return clock;
}

WaitOutcome ServiceBody::waitForNextCycle(std::int64_t milliseconds) {
  return host().waitFor(milliseconds);
}

std::optional<std::uint32_t> ServiceBody::handleControl(std::uint32_t, RunState*) {
  return std::nullopt;
}

// The body is held by reference and must outlive the skeleton's use of it. programName_ copies
// from the member definition_, since the parameter has been moved from by then; this relies on
// definition_ being declared first.
ServiceSkeleton::ServiceSkeleton(ServiceDefinition definition, ServiceBody& body, WaitClock& clock)
    : definition_(std::move(definition)),
      body_(body),
      clock_(clock),
      programName_(definition_.name),
      serviceStatus_(initialStatus()) {
  body_.host_ = this;
}

int ServiceSkeleton::main(int argc, char** argv) {
  if (argc > 0 && argv[0] != nullptr) programName_ = argv[0];
  if (argc < 2) {
    body_.reportError(1, programName_);
    return 1;
  }
  for (int i = 1; i < argc; ++i) {
    // A string_view must not be built from a null pointer, so a null argument becomes an empty
    // one, which matches no switch.
    const std::string_view argument = argv[i] != nullptr ? argv[i] : "";
    if (argument == "-install") {
      installService();
    } else if (argument == "-remove") {
      removeService();
    } else if (argument == "-debug") {
      runDebug();
    } else if (argument == "-service") {
      // A dispatcher failure is reported through the body only; if reportError returns, the loop
      // goes on and main still ends with 0.
      if (platform::Status dispatched = runDispatcher(); !dispatched) {
        body_.reportError(dispatcherErrorCode(dispatched.code()), programName_);
      }
    }
  }
  return 0;
}

int ServiceSkeleton::dispatcherErrorCode(int lastError) const {
  switch (lastError) {
    case platform::kFailedServiceControllerConnect:
      return 91;
    case platform::kInvalidData:
    case platform::kServiceAlreadyRunning:
      return 92;
    default:
      return definition_.otherDispatcherError;
  }
}

void ServiceSkeleton::installService() {
  platform::ServiceConfig config;
  config.displayName = definition_.name;
  // The switch stays outside the quotes, so it is split off as a separate argument and main takes
  // the -service branch when the manager starts the program.
  config.commandLine = quotedPath(platform::selfExecutablePath().string()) + " -service";
  config.description = definition_.description;
  config.startType = platform::kServiceAutoStart;
  config.errorControl = platform::kServiceErrorIgnore;
  config.account = "LocalSystem";
  platform::createService(definition_.name, config);
}

void ServiceSkeleton::removeService() {
  platform::ServiceStatus status;
  if (platform::controlService(definition_.name, platform::kServiceControlStop, &status)) {
    // Give the service the time it needs to stop, but no longer than it was always given.
    const auto deadline = std::chrono::steady_clock::now() + kRemoveStopWait;
    while (std::chrono::steady_clock::now() < deadline) {
      // A failed query ends the wait as well, since nothing more can be learned by polling.
      // Deletion follows in either case, also when the stop control itself was refused.
      if (!platform::queryServiceStatus(definition_.name, &status) ||
          status.currentState == platform::kServiceStopped) {
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }
  platform::deleteService(definition_.name);
}

void ServiceSkeleton::runDebug() {
  // Outside a dispatcher no handler gets registered, so handle_ stays empty and publishStatus
  // drops each report while the body runs as usual.
  serviceMain({definition_.name});
}

platform::Status ServiceSkeleton::runDispatcher() {
  return platform::startServiceCtrlDispatcher(definition_.name,
                                              [this](const std::vector<std::string>& args) { serviceMain(args); });
}

bool ServiceSkeleton::registerHandler() {
  handle_ = platform::registerServiceCtrlHandler(
      definition_.name, [this](std::uint32_t control, std::uint32_t eventType, void* eventData) {
        return serviceControlHandler(control, eventType, eventData, nullptr);
      });
  return static_cast<bool>(handle_);
}

void ServiceSkeleton::publishStatus(const platform::ServiceStatus& status) {
  if (handle_) platform::setServiceStatus(handle_, status);
}

void ServiceSkeleton::raisePriority() {
  // On Linux a thread id given with PRIO_PROCESS changes the nice value of that thread alone, not
  // of the whole process.
  setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), definition_.threadPriority);
}

void ServiceSkeleton::serviceMain(const std::vector<std::string>&) {
  // Must come before registerHandler: once the handler is registered a stop can arrive, and
  // setting Running after that would erase it.
  runState_.set(RunState::Running);
  serviceStatus_ = initialStatus();
  registerHandler();
  publishStatus(serviceStatus_);

  if (auto stop = body_.loadOptions()) return stopWith(*stop);
  if (auto stop = body_.openResources()) return stopWith(*stop);

  serviceStatus_.currentState = platform::kServiceRunning;
  serviceStatus_.checkPoint = 2;
  serviceStatus_.waitHint = 0;
  publishStatus(serviceStatus_);

  // Runs after RUNNING is published, so long start work does not keep the service in START_PENDING
  // beyond the 2000 ms hint.
  if (auto stop = body_.startWork()) return stopWith(*stop);
  raisePriority();

  for (;;) {
    // The wait comes first, so the first cycle runs only after a full interval or a reload. Unless
    // the body checks the run state itself, a stop that arrives during runCycle is noticed here,
    // after that cycle has finished.
    const WaitOutcome outcome = body_.waitForNextCycle(body_.intervalMilliseconds());
    if (outcome == WaitOutcome::Stop) break;
    if (auto stop = body_.runCycle(outcome == WaitOutcome::Reload)) return stopWith(*stop);
  }

  reportStopped(0, 0);
}

void ServiceSkeleton::stopWith(const ServiceStop& stop) {
  // The code is stored before STOPPED is reported, so whoever sees the service stopped finds why.
  if (stop.errorCode != 0) body_.reportError(stop.errorCode, programName_);
  // Reached only if reportError returns. The Win32 code is 1066 even when errorCode is 0, because
  // the manager reads the service-specific code only together with 1066.
  reportStopped(platform::kServiceSpecificError, stop.serviceSpecificCode);
}

void ServiceSkeleton::reportStoppedBeforeExit(std::uint32_t serviceSpecificCode) {
  reportStopped(platform::kServiceSpecificError, serviceSpecificCode);
}

void ServiceSkeleton::reportStopped(std::uint32_t win32ExitCode, std::uint32_t serviceSpecificCode) {
  serviceStatus_.currentState = platform::kServiceStopped;
  serviceStatus_.win32ExitCode = win32ExitCode;
  serviceStatus_.serviceSpecificExitCode = serviceSpecificCode;
  // STOPPED is a final state, so no progress or remaining time is announced.
  serviceStatus_.checkPoint = 0;
  serviceStatus_.waitHint = 0;
  publishStatus(serviceStatus_);
}

std::uint32_t ServiceSkeleton::serviceControlHandler(std::uint32_t control, std::uint32_t, void*, void*) {
  platform::ServiceStatus status;
  status.serviceType = platform::kServiceWin32OwnProcess;
  status.controlsAccepted = kAcceptedControls;
  // The return type is spelled out because the branches return different integer types. The lock
  // is held for the whole call and is not recursive: code called from here must not use get, set
  // or update on runState_.
  return runState_.update([&](RunState& state) -> std::uint32_t {
    switch (control) {
      case platform::kServiceControlStop:
      case platform::kServiceControlShutdown:
        status.currentState = platform::kServiceStopPending;
        status.checkPoint = 4;
        state = RunState::Stopping;
        break;
      case platform::kServiceControlPause:
        status.currentState = platform::kServicePaused;
        status.checkPoint = 6;
        state = RunState::Paused;
        break;
      case platform::kServiceControlContinue:
        status.currentState = platform::kServiceRunning;
        status.checkPoint = 6;
        state = RunState::Running;
        break;
      case platform::kServiceControlInterrogate:
        // The true current state: a paused or stopping service must not be shown as running.
        status.currentState = state == RunState::Paused     ? platform::kServicePaused
                              : state == RunState::Stopping ? platform::kServiceStopPending
                                                            : platform::kServiceRunning;
        status.checkPoint = 5;
        break;
      default: {
        // The body changes the state through the pointer; update compares it afterwards and wakes
        // the waiting thread if it differs. This branch returns without publishing a status.
        const auto handled = body_.handleControl(control, &state);
        return handled ? *handled : static_cast<std::uint32_t>(platform::kCallNotImplemented);
      }
    }
    // Reported inside the lock, so two controls cannot publish their states out of order.
    publishStatus(status);
    return 0;
  });
}

WaitOutcome ServiceSkeleton::waitFor(std::int64_t interval, std::chrono::milliseconds minimum) {
  return waitSteps(interval, minimum, std::chrono::seconds(1));
}

WaitOutcome ServiceSkeleton::waitUntilDue(std::int64_t interval) {
  return waitSteps(interval, std::chrono::milliseconds(0), std::nullopt);
}

WaitOutcome ServiceSkeleton::waitSteps(std::int64_t interval, std::chrono::milliseconds minimum,
                                       std::optional<std::chrono::milliseconds> step) {
  using std::chrono::milliseconds;
  // A paused wait without steps sleeps until a control changes the state; the bound only keeps the number sane.
  const milliseconds pausedSleep = step.value_or(std::chrono::hours(24));
  // Whole seconds, as the interval was always counted; below one second there is no pause beyond `minimum`.
  milliseconds deadline =
      clock_.now() + std::max<milliseconds>(std::chrono::seconds(interval > 0 ? interval / 1000 : 0), minimum);
  std::optional<milliseconds> pausedSince;
  for (;;) {
    const milliseconds now = clock_.now();
    const RunControl::Observation seen = runState_.observe(true);
    if (seen.state == RunState::Stopping) return WaitOutcome::Stop;
    if (seen.state == RunState::ReloadRequested) return WaitOutcome::Reload;
    if (seen.state == RunState::Paused) {
      if (!pausedSince) pausedSince = now;
      clock_.sleep(runState_, seen.generation, pausedSleep);
      continue;
    }
    // The clock stops while paused: the time from the pause to the continue moves the deadline along (a sleep
    // wakes at each of them, so neither the time before the pause nor the time after the continue counts).
    if (pausedSince) {
      deadline += now - *pausedSince;
      pausedSince.reset();
    }
    if (body_.takeReloadRequest()) return WaitOutcome::Reload;
    if (now >= deadline) return WaitOutcome::Elapsed;
    const milliseconds left = deadline - now;
    clock_.sleep(runState_, seen.generation, step ? std::min(*step, left) : left);
  }
}

bool ServiceSkeleton::waitInterval(std::int64_t interval) {
  return waitFor(interval) != WaitOutcome::Stop;
}

void exitServiceProcess(int code) {
  // _Exit need not flush stdio buffers and runs no exit handlers, so pending output has to be
  // written first.
  std::fflush(nullptr);
  std::_Exit(code);
}

void printServiceUsage(const std::string& programName) {
  std::cout << "usage: " << programName << " [options]\n"
            << "options:\n"
            << "-install\tinstalls the service in SCM database\n"
            << "-remove\tremoves the service from SCM database\n"
            << "-debug\truns the service as normal process\n"
            << "-service\truns the process as a service\n"
            << std::flush;
}

void printControllerConnectError(const std::string& programName) {
  std::cerr << programName << ": error 91 failed service controller connect (possibly because of console "
            << "running attempt, use SCM to run service)" << std::endl;
}

void storeServiceErrorCode(const std::string& serviceKey, int code) {
  // setDword writes only into an existing key, so a missing service key stays missing.
  platform::Registry::local().setDword(serviceKey, "optErrNo", static_cast<std::uint32_t>(code));
}
