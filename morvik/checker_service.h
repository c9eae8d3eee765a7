// The analysis service "Tevrana stat checker": the service body that morvik runs on the service skeleton. It reads
// its options (ChOptions), then waits the check interval and runs one check cycle (morvik/check_cycle.h), again
// and again until it is stopped. Besides the skeleton's controls it takes the user control code 129, a request to
// reload the configuration before the next check, kept as a flag of its own: a pause or a continue does not clear
// it, so a request made while paused is carried out after CONTINUE. Its error reporter stores its codes as
// optErrNo under the service's own key.
//
// Threads: handleControl runs on the dispatcher thread under the run state's lock, which also guards the reload
// flag; everything else runs on the service thread (reportError and printUsage also on the main thread).
#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>

#include "morvik/ch_options.h"
#include "morvik/check_cycle.h"
#include "service/service_skeleton.h"

// Service-specific exit codes reported with STOPPED (Win32 exit code 1066).
inline constexpr std::uint32_t kStopOptionsNotLoaded = 128;
inline constexpr std::uint32_t kStopAlertFileNotOpenable = 130;

// The user control code that asks the service to reload its configuration.
inline constexpr std::uint32_t reloadControlCode = 129;

// Error codes of the service's reportError.
inline constexpr int kErrorNoCollectorOptions = 11;   // the collector key or its notFirstStartFlag is missing
inline constexpr int kErrorBadCollectorOptions = 12;  // the collector's counter list cannot be read
inline constexpr int kErrorNotEnoughMemory = 13;
inline constexpr int kErrorNoProductOptions = 14;  // the product key is missing
inline constexpr int kErrorDispatcherFailed = 90;

// What waitForNextCheck reports.
enum class CheckWait : int { Stop = 0, CheckDue = 1, Reload = 3 };

// The analysis service's constants for the skeleton.
ServiceDefinition checkerDefinition();

class CheckerService : public ServiceBody {
 public:
  // Console lines go to `console`.
  explicit CheckerService(std::ostream& console);

  // Reads ChOptions. A failure stops the service with 128 and the code of its exception (11 to 14).
  std::optional<ServiceStop> loadOptions() override;
  // The check interval; at least 100 ms pass between two cycles whatever it is (see waitForNextCheck).
  std::int64_t intervalMilliseconds() override;
  // An empty console line, then waitForNextCheck.
  WaitOutcome waitForNextCycle(std::int64_t milliseconds) override;
  // One check cycle; a reload first when the wait ended on a reload request. Stops the service with 130 when
  // the alert message file cannot be opened.
  std::optional<ServiceStop> runCycle(bool reload) override;
  // 129: a reload request, kept until a wait takes it; none is taken once the service is stopping. Returns 0 for
  // 129, nullopt (120) for any other code.
  std::optional<std::uint32_t> handleControl(std::uint32_t control, RunState* state) override;
  // Takes the reload request, when there is one and the service is neither paused nor stopping.
  bool takeReloadRequest() override;

  // The skeleton's wait of `interval` milliseconds counted in whole seconds (and never less than 100 ms), not
  // counting the time spent paused. Stop: the service is stopping (seen within a second); Reload: a reload was
  // requested (the request is taken; seen within a second, at once when it was already there, and never while
  // paused); CheckDue otherwise.
  CheckWait waitForNextCheck(std::int64_t interval);

  // Stores 11 to 14, 90 and 92 as optErrNo under the service's key (nothing when the key is missing); 91 is
  // printed on standard error as well. 1 prints the usage text and ends the process with exit code 1; any other
  // code is printed and stored.
  void reportError(int code, const std::string& programName) override;
  // The usage text on standard output.
  void printUsage(const std::string& programName) override;

  // Whether a reload request is waiting, read under the run state's lock.
  bool reloadRequested();
  const ChOptions& options() const { return options_; }
  CheckCycle& cycle() { return cycle_; }

 private:
  std::ostream& console_;
  ChOptions options_;
  // Guarded by the skeleton's run state lock: only touched inside RunControl::update.
  bool reloadRequested_ = false;
  CheckCycle cycle_;
};
