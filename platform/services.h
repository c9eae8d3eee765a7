// The service manager, in place of the Windows service control manager: registers services, starts them as
// detached processes, delivers controls to them and reports their state. There is no daemon. A service is
// registered in the machine's registry under System\CurrentControlSet\Services\<name> as Windows keeps it, and a
// running service process serves its controls itself on services/<name>.sock in the machine directory, holding a
// lock on services/<name>.lock for its whole life so that a crash reads as STOPPED (exit code 1067). Its last
// reported status is kept in services/<name>.status, readable by every user, so that anyone may query while only
// administrators (platform::isAdministrator) may create, delete, start or control. The lock files are open to root
// (or the owner of a machine directory of its own) and the administrator group only, so that nobody else can hold a
// lock and stall a start; a caller who may not open them tells a live process from a dead one by its control
// socket, which is refused once nobody listens on it.
// A caller who is not root has its creates, deletes and starts carried out by the service broker
// (platform/service_broker.h) when one listens on the machine directory; without one they are refused
// (kAccessDenied) unless the caller owns the machine directory (a machine of its own, whose services run as it).
// The services folder is used only when it is no link and belongs to root or the caller (platform/service_files.h).
//
// Callers: tevrana-sc, the service skeleton (install, remove), the control panel, the notification library (user
// code 129) and the collector configuration tool. The service side (dispatcher, handler, status reports) is in
// platform/service_dispatcher.h. Every function may be called from any thread; each call stands alone.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/status.h"

namespace platform {

// Codes of this layer that platform/status.h does not list; they keep their Windows numbers.
enum ServiceErrorCode : int {
  kInvalidName = 123,
  kInvalidServiceControl = 1052,  // the control is not accepted, or the handler answered 120
};

// Service states (SERVICE_STATUS current state).
enum ServiceState : std::uint32_t {
  kServiceStopped = 1,
  kServiceStartPending = 2,
  kServiceStopPending = 3,
  kServiceRunning = 4,
  kServiceContinuePending = 5,
  kServicePausePending = 6,
  kServicePaused = 7,
};

// Control codes; 128 to 255 are the services' own.
enum ServiceControl : std::uint32_t {
  kServiceControlStop = 1,
  kServiceControlPause = 2,
  kServiceControlContinue = 3,
  kServiceControlInterrogate = 4,
  kServiceControlShutdown = 5,
};
inline constexpr std::uint32_t kFirstUserControl = 128;
inline constexpr std::uint32_t kLastUserControl = 255;

// Controls a service accepts (bits of ServiceStatus::controlsAccepted).
enum ServiceAccept : std::uint32_t {
  kServiceAcceptStop = 1,
  kServiceAcceptPauseContinue = 2,
  kServiceAcceptShutdown = 4,
};

inline constexpr std::uint32_t kServiceWin32OwnProcess = 0x10;

// Start types (registry value Start).
enum ServiceStartType : std::uint32_t {
  kServiceAutoStart = 2,
  kServiceDemandStart = 3,
  kServiceStartDisabled = 4,
};
// Error controls (registry value ErrorControl): ignore, normal, severe, critical.
inline constexpr std::uint32_t kServiceErrorIgnore = 0;
inline constexpr std::uint32_t kServiceErrorCritical = 3;

// How long a start waits for the new process's dispatcher, and then at most for every process it made to be gone
// when the dispatcher did not come up.
inline constexpr std::chrono::seconds kServiceStartWait{30};
inline constexpr std::chrono::seconds kServiceEndWait{5};

struct ServiceStatus {
  std::uint32_t serviceType = kServiceWin32OwnProcess;
  std::uint32_t currentState = kServiceStopped;
  std::uint32_t controlsAccepted = 0;
  std::uint32_t win32ExitCode = 0;
  std::uint32_t serviceSpecificExitCode = 0;
  std::uint32_t checkPoint = 0;
  std::uint32_t waitHint = 0;
  std::uint32_t processId = 0;  // 0 when no process runs
};

struct ServiceConfig {
  std::string displayName;  // empty: the service name
  std::string commandLine;  // ImagePath: the program and its arguments, as platform::splitCommandLine reads them
  std::string description;
  std::uint32_t startType = kServiceAutoStart;
  std::uint32_t errorControl = kServiceErrorIgnore;
  std::string account = "LocalSystem";
};

// "System\CurrentControlSet\Services": where every service's key lies.
extern const char kServicesKey[];
// The registry key of the service `name`.
std::string serviceKeyPath(const std::string& name);

// The manager's text for one of its codes ("the service does not exist" ...), for messages; "error N" otherwise.
std::string serviceErrorText(int code);
// "STOPPED", "RUNNING" ... for a state; "UNKNOWN" otherwise.
const char* serviceStateName(std::uint32_t state);

// Whether the manager can be used at all: kSuccess when the machine directory is there (it is made when missing
// and the caller may), kFileNotFound or kAccessDenied otherwise. What "connecting" was.
Status connectServiceManager();

// Registers a service. kAccessDenied for a caller that is not an administrator, kInvalidName for an empty name,
// "." or "..", one with "\" or "/" or a control character, one that is not UTF-8 or longer than 256 bytes,
// kInvalidParameter for an empty command line, a start type other than 2 to 4 or an error control above 3,
// kServiceExists (1073) when it is registered, kServiceMarkedForDelete when a deleted one still runs. Nothing is
// written when it fails.
Status createService(const std::string& name, const ServiceConfig& config);

// kSuccess when the service is registered (and not a deleted one that has stopped since), kServiceDoesNotExist
// (1060) otherwise. Needs no rights: when the registry cannot be read, the status files answer.
Status openService(const std::string& name);

// Reads a service's registration. kServiceDoesNotExist, or the registry's failure.
Status queryServiceConfig(const std::string& name, ServiceConfig* config);

// Changes the description of a registered service. kAccessDenied, kServiceDoesNotExist.
Status setServiceDescription(const std::string& name, const std::string& description);

// Marks a service for deletion; its key goes at once when it is stopped, else when its process ends (or a start
// under way has failed). Never waits for a start. kAccessDenied, kServiceDoesNotExist, kServiceMarkedForDelete
// when already marked.
Status deleteService(const std::string& name);

// Starts the service's process with `arguments` handed to its service entry, and returns once its dispatcher is
// up (usually START_PENDING). kAccessDenied, kServiceDoesNotExist, kServiceMarkedForDelete, kServiceDisabled,
// kServiceAlreadyRunning (1056) when a process of it runs or another start of it is under way (at once: a start
// never waits for another), kFileNotFound when the program cannot be run, kServiceRequestTimeout (1053) when the
// process ends before its dispatcher is up or it is not up within kServiceStartWait; then the process and every
// process it started in its session have been ended before the call returns.
Status startService(const std::string& name, const std::vector<std::string>& arguments = {});

// Delivers `control` to the running service and waits for its handler; `status` gets the status the service
// reported (also on kInvalidServiceControl). INTERROGATE is open to everyone, the others to administrators only
// (kAccessDenied). kServiceDoesNotExist, kServiceNotActive (1062) when it is not running,
// kServiceCannotAcceptControl (1061) while it is starting or stopping, kInvalidServiceControl (1052) when it does
// not accept the control or its handler answers 120, kInvalidParameter for a code that is none of 1-5 or 128-255,
// kServiceRequestTimeout when it does not answer within `timeout` (the control is then not carried out unless the
// handler already has it).
Status controlService(const std::string& name, std::uint32_t control, ServiceStatus* status,
                      std::chrono::milliseconds timeout = std::chrono::seconds(30));

// The service's current status: the last one its process reported while that process lives; STOPPED with the
// recorded exit codes once it has stopped, or with win32ExitCode 1067 when its process died without reporting
// STOPPED; START_PENDING while a start is under way (and STOPPED with 1067 once the start's own process died before
// the service's came up). Needs no rights: every caller reads the same. kServiceDoesNotExist.
Status queryServiceStatus(const std::string& name, ServiceStatus* status);

// The names of all registered services, in the order they were created. Needs no rights (the status files answer
// when the registry cannot be read, sorted by name then).
Status enumServices(std::vector<std::string>* names);

}  // namespace platform
