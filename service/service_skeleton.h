// The service skeleton that both services (the collector kestrun and the analysis service morvik) are built on:
// the command-line switches ("-install", "-remove", "-debug", "-service"), installing and removing the service,
// the service body that reports its state, loads its options and then alternates one wait and one cycle of work,
// the control handler that changes the run state, and the wait, which counts time on a monotonic clock and stops
// counting while the service is paused. What differs between the services (constants, options, opening step,
// start work, cycle, interval, wait, extra control codes, error reporter, usage text) is a ServiceBody.
//
// Threads: the dispatcher thread runs serviceControlHandler; the service thread runs serviceMain, the waits and
// the cycles. They share only the run state, under its one lock, which lives as long as the skeleton: the
// skeleton outlives the dispatcher, so no control can meet a destroyed lock.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/service_dispatcher.h"
#include "platform/services.h"
#include "platform/status.h"

enum class RunState { Running, Paused, Stopping, ReloadRequested };

// A service's run state under its one lock. Only the control handler changes it (and a wait that takes a reload
// request); everyone else reads it. Any thread.
class RunControl {
 public:
  struct Observation {
    RunState state;
    std::uint64_t generation;  // changes with every change of the state
  };

  RunState get() const;
  // Sets the state and wakes every sleep waiting for a change.
  void set(RunState state);
  // Runs `change` on the state under the lock (the handler's whole call holds it); wakes the sleepers when the
  // state changed. Returns what `change` returns.
  template <typename Change>
  auto update(Change&& change) {
    std::unique_lock lock(mutex_);
    const RunState before = state_;
    struct Notify {
      RunControl& control;
      RunState before;
      ~Notify() {
        if (control.state_ != before) {
          ++control.generation_;
          control.changed_.notify_all();
        }
      }
    } notify{*this, before};
    return change(state_);
  }
  // Reads the state for a wait. With `takeReload` a pending reload request is taken: the state goes back to
  // running and the observation says ReloadRequested.
  Observation observe(bool takeReload);
  // Sleeps for `duration`, or less when the state changes after the observation of `generation`.
  void waitForChange(std::uint64_t generation, std::chrono::milliseconds duration);

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  RunState state_ = RunState::Running;
  std::uint64_t generation_ = 0;
};

// The time a wait counts, and how it sleeps. The real one is steady (setting the wall clock changes nothing);
// tests drive a fake one.
class WaitClock {
 public:
  virtual ~WaitClock() = default;
  // Monotonic time.
  virtual std::chrono::milliseconds now() = 0;
  // Sleeps for `duration` (at most a second for waitFor, up to the whole interval for waitUntilDue), or less when
  // `runState` changes after the observation of `generation`.
  virtual void sleep(RunControl& runState, std::uint64_t generation, std::chrono::milliseconds duration) = 0;
};

// The steady clock of the process.
WaitClock& steadyWaitClock();

enum class WaitOutcome { Elapsed, Stop, Reload };

// Why the service body stops early: the service-specific exit code reported with STOPPED (Win32 exit code 1066)
// and the code handed to the service's reportError first (0: none).
struct ServiceStop {
  std::uint32_t serviceSpecificCode = 0;
  int errorCode = 0;
};

// Thread priorities of the service thread, as nice values (raising needs privilege; a refusal is ignored).
inline constexpr int kThreadPriorityAboveNormal = -5;
inline constexpr int kThreadPriorityHighest = -10;

// The constants of one service.
struct ServiceDefinition {
  std::string name;  // also the display name
  std::string description;
  int threadPriority = 0;
  // The code reportError gets when the dispatcher fails other than with 1063 (91), 13 or 1056 (92).
  int otherDispatcherError = 100;
};

class ServiceSkeleton;

// What a service plugs into the skeleton. Its functions run on the service thread, except handleControl (the
// dispatcher thread, under the run state's lock) and printUsage/reportError (whichever thread fails).
class ServiceBody {
 public:
  virtual ~ServiceBody() = default;

  // Loads the options. nullopt, or why the service stops.
  virtual std::optional<ServiceStop> loadOptions() = 0;
  // The opening step (the collector: open or create the buffer file). nullopt, or why the service stops.
  virtual std::optional<ServiceStop> openResources() { return std::nullopt; }
  // The start work, after RUNNING is reported. nullopt, or why the service stops.
  virtual std::optional<ServiceStop> startWork() { return std::nullopt; }
  // The interval of the next wait, in milliseconds.
  virtual std::int64_t intervalMilliseconds() = 0;
  // The wait before each cycle; by default the skeleton's.
  virtual WaitOutcome waitForNextCycle(std::int64_t milliseconds);
  // One cycle of work; `reload` says the wait ended on a reload request. nullopt, or why the service stops.
  virtual std::optional<ServiceStop> runCycle(bool reload) = 0;
  // A control code the skeleton does not handle itself (not 1 to 5), with the run state locked. The handler's
  // result (0 handled), or nullopt for 120.
  virtual std::optional<std::uint32_t> handleControl(std::uint32_t control, RunState* state);
  // Asked by every wait step while the service is neither paused nor stopping: whether a reload request the body
  // keeps itself is waiting, taking it when so (the body locks the run state for it). None by default.
  virtual bool takeReloadRequest() { return false; }
  // The service's error reporter: prints or stores the code; may end the process.
  virtual void reportError(int code, const std::string& programName) = 0;
  virtual void printUsage(const std::string& programName) = 0;

  // The skeleton running this body.
  ServiceSkeleton& host() const { return *host_; }

 private:
  friend class ServiceSkeleton;
  ServiceSkeleton* host_ = nullptr;
};

class ServiceSkeleton {
 public:
  ServiceSkeleton(ServiceDefinition definition, ServiceBody& body, WaitClock& clock = steadyWaitClock());
  virtual ~ServiceSkeleton() = default;
  ServiceSkeleton(const ServiceSkeleton&) = delete;
  ServiceSkeleton& operator=(const ServiceSkeleton&) = delete;

  // The program's main: runs each switch in the order given (others are ignored) and returns 0; without
  // arguments the body's reportError(1) (usage) and 1.
  int main(int argc, char** argv);

  // Registers the service (auto-start, own process, this program's path and " -service") with its description.
  // Nothing is checked or printed; the service manager shows whether it worked.
  virtual void installService();
  // Sends STOP, gives the service up to 2 seconds to stop, and deletes it. Nothing is checked or printed.
  virtual void removeService();

  // The service body: START_PENDING, options, opening step, RUNNING, start work, priority, then waits and cycles
  // until a stop, then STOPPED. A failed step (the start work included) stops the service with 1066 and the
  // step's code.
  void serviceMain(const std::vector<std::string>& arguments);

  // The control handler: STOP and SHUTDOWN stop, PAUSE pauses, CONTINUE runs, INTERROGATE reports the current
  // state; each reports its status. Returns 0, or 120 for a code neither it nor the body handles.
  std::uint32_t serviceControlHandler(std::uint32_t control, std::uint32_t eventType, void* eventData, void* context);

  // Reports STOPPED with 1066 and `serviceSpecificCode`, for a body that is about to end its process at once, so
  // that the manager shows why instead of a crash. Nothing without a registered handler (a "-debug" run, or a
  // dispatcher that failed).
  void reportStoppedBeforeExit(std::uint32_t serviceSpecificCode);

  // Waits whole seconds of `milliseconds` (below 1000: no wait), not counting time spent paused. Returns false
  // as soon as the service is stopping (noticed within a second), true when the time is up.
  bool waitInterval(std::int64_t milliseconds);
  // The same wait, also ending with Reload when a reload is requested (the request is taken): the ReloadRequested
  // state or a request the body keeps (takeReloadRequest), each seen at the wait's next step, within a second.
  // It lasts at least `minimum`, whatever `milliseconds` says.
  WaitOutcome waitFor(std::int64_t milliseconds, std::chrono::milliseconds minimum = std::chrono::milliseconds(0));
  // The same wait in one sleep: it ends at the same moment as waitFor, but sleeps until then and wakes early only
  // when the run state changes, so STOP, SHUTDOWN, PAUSE, CONTINUE and a ReloadRequested state are seen at once
  // and an undisturbed wait costs one wake-up instead of one a second. A request the body keeps outside the run
  // state (takeReloadRequest) is looked at only when the wait wakes: a body that keeps one waits with waitFor.
  WaitOutcome waitUntilDue(std::int64_t milliseconds);

  RunControl& runState() { return runState_; }
  const ServiceDefinition& definition() const { return definition_; }
  // argv[0] as given, for every message of the error reporter.
  const std::string& programName() const { return programName_; }
  // The status the body reported last.
  const platform::ServiceStatus& serviceStatus() const { return serviceStatus_; }

  // The code reportError gets for a failed dispatcher call.
  int dispatcherErrorCode(int lastError) const;

 protected:
  // "-debug": the service body on the calling thread, with no handler and no status reports.
  virtual void runDebug();
  // "-service": the service manager's dispatcher on the calling thread, until the service has stopped.
  virtual platform::Status runDispatcher();
  // Registers the control handler with the manager; false outside a dispatcher.
  virtual bool registerHandler();
  // Hands a status to the manager (nothing without a registered handler).
  virtual void publishStatus(const platform::ServiceStatus& status);
  // Raises the service thread to the service's priority.
  virtual void raisePriority();

 private:
  // The wait of waitFor and waitUntilDue: `step` bounds each sleep (nullopt: a sleep lasts until the deadline or a
  // change of the run state).
  WaitOutcome waitSteps(std::int64_t milliseconds, std::chrono::milliseconds minimum,
                        std::optional<std::chrono::milliseconds> step);
  void stopWith(const ServiceStop& stop);
  void reportStopped(std::uint32_t win32ExitCode, std::uint32_t serviceSpecificCode);

  ServiceDefinition definition_;
  ServiceBody& body_;
  WaitClock& clock_;
  RunControl runState_;
  std::string programName_;
  platform::ServiceStatus serviceStatus_;
  platform::ServiceStatusHandle handle_;
};

// Flushes the standard streams and ends the process at once with `code`, from any thread (no static destructor
// runs while the other thread still works).
[[noreturn]] void exitServiceProcess(int code);

// What both services print and store the same way in their error reporters.
// The usage text of a service program, on standard output.
void printServiceUsage(const std::string& programName);
// The one line for a dispatcher that cannot reach the service manager (code 91), on standard error.
void printControllerConnectError(const std::string& programName);
// Writes `code` as the REG_DWORD optErrNo of the service key `serviceKey`; nothing when the key is missing.
void storeServiceErrorCode(const std::string& serviceKey, int code);
