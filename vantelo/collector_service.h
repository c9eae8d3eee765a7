// The collector service "Tevrana buffer creator" as the configuration tool drives it through the platform's
// service layer (platform/services.h, which hands what needs root to the service broker): install and remove by
// running the collector program itself with "-install" and "-remove", start, stop and the state the dialog's
// buttons follow. The collector program is run by its absolute path, never looked up through PATH or the working
// folder. Every call connects, acts and lets go; no handle is kept between calls. Calls block the caller (a start
// or a stop waits a bounded time for the service to settle); one thread at a time.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

inline constexpr char kNoServiceManagerText[] = "Couldn't connect to SCManager";
inline constexpr char kServiceNotOpenedText[] = "Couldn't open service (possibly it isn't installed)";

enum class CollectorState {
  NotInstalled,
  Stopped,  // stopped or stopping
  Running,  // any other state: starting, running, paused
};

struct ServiceResult {
  enum class Outcome {
    Done,
    AlreadyRunning,  // a start found the service running
    NotActive,       // a stop found the service stopped
    Busy,            // a stop was refused (no right, or the service is starting or stopping)
    Failed,
  } outcome = Outcome::Done;
  std::vector<std::string> messages;  // what to show, in order; none when Done
  bool ok() const { return outcome == Outcome::Done; }
};

// Where the collector program of this installation is: kestrun beside the tool's own program.
std::filesystem::path collectorProgram(const std::filesystem::path& moduleDirectory);

// Done when the service manager can be used, else Failed with "Couldn't connect to SCManager".
ServiceResult connectCollectorManager();

// The collector's state; NotInstalled when it is not registered (or the manager cannot tell).
CollectorState queryCollectorState();

// Runs `kestrun` "-install" and waits for it, then checks that the service is registered.
ServiceResult installCollector(const std::filesystem::path& kestrun);

// Runs `kestrun` "-remove" and waits for it, then checks by querying the manager (never by starting the
// service, which would lay a new buffer) that the service is gone or marked for deletion.
ServiceResult removeCollector(const std::filesystem::path& kestrun);

// Done when the service can be opened for a start, else Failed with the manager's or the opening's text.
ServiceResult openCollectorForStart();

// Clears the collector's optErrNo (so an old code never explains this start), starts the service and waits, up to
// 30 seconds, until it has left START_PENDING (one still starting after that is a time-out), then asks it with
// INTERROGATE whether it runs. A service that is not running is explained as startCheckTexts says.
ServiceResult startCollector();

// Sends STOP and waits, up to 10 seconds, until the service has stopped.
ServiceResult stopCollector();

// The text for an error of the start call, as the dialog shows it.
std::string startErrorText(int code);
// The texts, in order, for a start call that succeeded, from the INTERROGATE that follows it: nothing when it was
// answered with RUNNING or START_PENDING (the start worked). Answered with another state: the text of optErrNo 21
// or 32, else "wow". Not answered (the service has already ended): "Couldn't start service: whats are?", followed
// by the text of optErrNo 21 or 32. `optErrNo` 0: none was left.
std::vector<std::string> startCheckTexts(bool answered, std::uint32_t state, std::uint32_t optErrNo);
