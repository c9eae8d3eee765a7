#include "platform/services.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <system_error>
#include <thread>

#include "platform/machine.h"
#include "platform/process.h"
#include "platform/registry.h"
#include "platform/security.h"
#include "platform/service_broker.h"
#include "platform/service_channel.h"
#include "platform/service_files.h"

namespace platform {

const char kServicesKey[] = "System\\CurrentControlSet\\Services";

namespace {

constexpr auto kStartPoll = std::chrono::milliseconds(5);

// How long a start waits for the new process's dispatcher; only the tests change it.
std::atomic<std::chrono::milliseconds::rep> startTimeout{std::chrono::milliseconds(kServiceStartWait).count()};

enum class Presence { Registered, Missing, Unreadable };

struct Registration {
  Presence presence = Presence::Missing;
  Status failure;  // why, when Unreadable
  bool markedForDelete = false;
  std::uint32_t startType = kServiceDemandStart;
  std::string imagePath;
};

bool isMissing(const Status& status) {
  return status.code() == kFileNotFound || status.code() == kUnsupportedType;
}

// A service exists exactly when its key holds Type and ImagePath.
// Takes the registry from the caller, so that a caller inside a Transaction never asks Registry::local() (and its
// lock) while holding the registry's own.
Registration readRegistration(Registry& registry, const std::string& name) {
  Registration result;
  const std::string key = serviceKeyPath(name);
  std::uint32_t type = 0;
  Status status = registry.getDword(key, "Type", &type);
  if (status) status = registry.getString(key, "ImagePath", &result.imagePath);
  if (!status) {
    result.presence = isMissing(status) ? Presence::Missing : Presence::Unreadable;
    result.failure = status;
    return result;
  }
  result.presence = Presence::Registered;
  std::uint32_t flag = 0;
  result.markedForDelete = registry.getDword(key, "DeleteFlag", &flag).isOk() && flag != 0;
  std::uint32_t start = 0;
  if (registry.getDword(key, "Start", &start)) result.startType = start;
  return result;
}

// What the service's files tell of its processes: whether a process of it lives, and whether a start of it is under
// way. The locks tell it to whoever may open their files. Anyone else (and everyone while a lock file of an earlier
// version, on which anyone could have taken the lock, is still in place) reads it from the status record: a process
// that reported a state other than STOPPED lives while its control socket is listened on, and the start that wrote
// START_PENDING before its process existed is under way while the process that wrote it runs. `stored` is the
// service's record, read here when it is needed and not given.
struct Liveness {
  bool process = false;
  bool starting = false;
};

Liveness readLiveness(const std::string& name, const StoredServiceStatus* stored = nullptr) {
  StoredServiceStatus read;
  const auto record = [&]() -> const StoredServiceStatus* {
    if (stored == nullptr && readServiceStatusFile(name, &read).isOk()) stored = &read;
    return stored;
  };
  Liveness result;
  switch (probeServiceLock(serviceLockName(name))) {
    case LockState::held:
      result.process = true;
      return result;
    case LockState::free:
      break;
    case LockState::unknown:
      if (const StoredServiceStatus* r = record();
          r != nullptr && r->status.currentState != kServiceStopped && r->status.processId != 0) {
        result.process = serviceControlSocketListens(name);
      }
      break;
  }
  switch (probeServiceLock(serviceStartName(name))) {
    case LockState::held:
      result.starting = true;
      break;
    case LockState::free:
      break;
    case LockState::unknown:
      if (const StoredServiceStatus* r = record();
          r != nullptr && r->status.currentState == kServiceStartPending && r->status.processId == 0) {
        result.starting = statusWriterRuns(*r);
      }
      break;
  }
  return result;
}

// Whether a process of the service is alive, or (with `countStart`) one is being started.
bool serviceProcessAlive(const std::string& name, bool countStart) {
  const Liveness now = readLiveness(name);
  return now.process || (countStart && now.starting);
}

// A service deleted while it ran goes once nothing of it runs; whoever meets it first removes it. True when it
// was removed (so it no longer exists).
bool reapDeleted(const std::string& name, const Registration& registration, bool countStart) {
  if (registration.presence != Presence::Registered || !registration.markedForDelete) return false;
  if (serviceProcessAlive(name, countStart)) return false;
  removeMarkedService(name);
  return !Registry::local().keyExists(serviceKeyPath(name));
}

ServiceStatus stoppedStatus(std::uint32_t win32ExitCode = 0) {
  ServiceStatus status;
  status.currentState = kServiceStopped;
  status.win32ExitCode = win32ExitCode;
  return status;
}

ServiceStatus startPendingStatus() {
  ServiceStatus status;
  status.currentState = kServiceStartPending;
  return status;
}

// The status as the service's files tell it.
ServiceStatus currentStatus(const std::string& name) {
  StoredServiceStatus stored;
  const bool have = readServiceStatusFile(name, &stored).isOk();
  const Liveness now = readLiveness(name, have ? &stored : nullptr);
  if (now.process) {
    if (!have) return startPendingStatus();
    ServiceStatus status = stored.status;
    if (status.currentState == kServiceStopped) status.processId = 0;
    return status;
  }
  if (now.starting) return startPendingStatus();
  if (!have) return stoppedStatus();
  if (stored.status.currentState == kServiceStopped) {
    ServiceStatus status = stored.status;
    status.processId = 0;
    status.checkPoint = 0;
    status.waitHint = 0;
    return status;
  }
  // Its process ended without reporting STOPPED: the kernel dropped the life lock of a crashed service.
  return stoppedStatus(kProcessAborted);
}

Status failure(int code) {
  return Status(code, serviceErrorText(code));
}

Status requireAdministrator() {
  if (isAdministrator()) return Status::ok();
  return failure(kAccessDenied);
}

// Creating, deleting and starting decide what runs as the machine's services, so an administrator reaches them
// through the broker, and without it only root may do them, or the owner of a machine directory of its own, whose
// services run as that owner.
Status requireServiceOwner() {
  if (::geteuid() == 0) return Status::ok();
  struct stat st {};
  if (::stat(machineDirectory().c_str(), &st) == 0 && st.st_uid == ::geteuid()) return Status::ok();
  const std::string why = "only root or the service broker may create, delete and start services; no broker listens";
  return Status(kAccessDenied, why + " on " + serviceBrokerSocketFile().string());
}

// Existence for callers that may not read the registry: a registered service always has a status file.
Status existsByStatusFile(const std::string& name) {
  if (serviceStatusFileExists(name)) return Status::ok();
  return failure(kServiceDoesNotExist);
}

// Reads the registration of a service that a start or a delete may act on. kSuccess for a registered service that
// is not marked for deletion; kServiceDoesNotExist, kServiceMarkedForDelete, or why the registry cannot be read.
Status readLiveRegistration(const std::string& name, Registration* registration) {
  *registration = readRegistration(Registry::local(), name);
  if (registration->presence == Presence::Unreadable) return registration->failure;
  if (registration->presence == Presence::Missing || reapDeleted(name, *registration, false)) {
    return failure(kServiceDoesNotExist);
  }
  if (registration->markedForDelete) return failure(kServiceMarkedForDelete);
  return Status::ok();
}

// What a start does first: check the name, the caller and the registration, and only then take the service's start
// lock into *starting and read the registration again under it. So a start of a service that does not exist leaves
// no file behind, and a start under way answers a second one at once, as a service that is starting already runs.
// Results as readLiveRegistration, and kAccessDenied, kServiceAlreadyRunning, or why the files cannot be used.
Status lockLiveRegistration(const std::string& name, ServiceFileLock* starting, Registration* registration) {
  if (Status valid = checkServiceName(name); !valid) return failure(kServiceDoesNotExist);
  if (Status admin = requireAdministrator(); !admin) return admin;
  if (Status owner = requireServiceOwner(); !owner) return owner;
  if (Status live = readLiveRegistration(name, registration); !live) return live;
  if (Status dir = ensureServicesDirectory(); !dir) return dir;
  if (Status locked = starting->acquire(serviceStartName(name), false); !locked) {
    if (locked.code() == kServiceAlreadyRunning) return Status(kServiceAlreadyRunning, "the service is being started");
    return locked;
  }
  return readLiveRegistration(name, registration);
}

}  // namespace

std::string serviceKeyPath(const std::string& name) {
  return joinKey(kServicesKey, name);
}

std::string serviceErrorText(int code) {
  switch (code) {
    case kSuccess:
      return "the operation completed successfully";
    case kFileNotFound:
      return "the program of the service cannot be run";
    case kAccessDenied:
      return "access is denied (only an administrator may do this)";
    case kInvalidHandle:
      return "the handle is invalid";
    case kInvalidParameter:
      return "the parameter is incorrect";
    case kDiskFull:
      return "there is not enough space on the disk";
    case kCallNotImplemented:
      return "the service does not handle this control";
    case kInvalidName:
      return "the service name is not valid";
    case kInvalidServiceControl:
      return "the service does not accept this control";
    case kServiceRequestTimeout:
      return "the service did not respond to the start or control request in a timely fashion";
    case kServiceAlreadyRunning:
      return "an instance of the service is already running";
    case kServiceDisabled:
      return "the service is disabled";
    case kServiceDoesNotExist:
      return "the specified service does not exist as an installed service";
    case kServiceCannotAcceptControl:
      return "the service cannot accept control messages at this time";
    case kServiceNotActive:
      return "the service has not been started";
    case kFailedServiceControllerConnect:
      return "the service process could not connect to the service controller";
    case kServiceSpecificError:
      return "the service has returned a service-specific error code";
    case kProcessAborted:
      return "the process terminated unexpectedly";
    case kServiceMarkedForDelete:
      return "the specified service has been marked for deletion";
    case kServiceExists:
      return "the specified service already exists";
    default:
      return "error " + std::to_string(code);
  }
}

const char* serviceStateName(std::uint32_t state) {
  switch (state) {
    case kServiceStopped:
      return "STOPPED";
    case kServiceStartPending:
      return "START_PENDING";
    case kServiceStopPending:
      return "STOP_PENDING";
    case kServiceRunning:
      return "RUNNING";
    case kServiceContinuePending:
      return "CONTINUE_PENDING";
    case kServicePausePending:
      return "PAUSE_PENDING";
    case kServicePaused:
      return "PAUSED";
    default:
      return "UNKNOWN";
  }
}

Status connectServiceManager() {
  std::error_code ec;
  if (std::filesystem::is_directory(machineDirectory(), ec)) return Status::ok();
  if (ensureMachineDirectory()) return Status::ok();
  return Status(kFileNotFound, "the machine directory " + machineDirectory().string() + " cannot be made");
}

void setServiceStartTimeout(std::chrono::milliseconds timeout) {
  startTimeout.store(timeout.count());
}

void removeMarkedService(const std::string& name) {
  Registry& registry = Registry::local();
  const std::string key = serviceKeyPath(name);
  std::uint32_t flag = 0;
  if (!registry.getDword(key, "DeleteFlag", &flag) || flag == 0) return;
  if (registry.deleteTree(key)) removeServiceStatusFile(name);
}

Status createService(const std::string& name, const ServiceConfig& config) {
  if (auto brokered = brokerCreateService(name, config)) return *brokered;
  if (Status valid = checkServiceName(name); !valid) return valid;
  if (Status admin = requireAdministrator(); !admin) return admin;
  if (Status owner = requireServiceOwner(); !owner) return owner;
  if (config.commandLine.find_first_not_of(" \t\r\n") == std::string::npos) {
    return Status(kInvalidParameter, "a service needs a command line");
  }
  // Boot and system start are for drivers, which a program is not.
  if (config.startType < kServiceAutoStart || config.startType > kServiceStartDisabled) {
    return Status(kInvalidParameter, "the start type of a service is 2 (automatic), 3 (on demand) or 4 (disabled)");
  }
  if (config.errorControl > kServiceErrorCritical) {
    return Status(kInvalidParameter, "the error control of a service is 0 (ignore) to 3 (critical)");
  }
  Registry& registry = Registry::local();
  if (Status open = registry.openStatus(); !open) return open;
  const Registration before = readRegistration(registry, name);
  if (before.presence == Presence::Unreadable) return before.failure;
  if (before.presence == Presence::Registered && !reapDeleted(name, before, true)) {
    return failure(before.markedForDelete ? kServiceMarkedForDelete : kServiceExists);
  }

  const std::string key = serviceKeyPath(name);
  Transaction transaction(registry);
  if (Status begun = transaction.beginStatus(); !begun) return begun;
  // Checked again inside the transaction: two creators at once must not both succeed.
  if (readRegistration(registry, name).presence == Presence::Registered) return failure(kServiceExists);
  Status status = registry.createKey(key);
  registry.deleteValue(key, "DeleteFlag");
  if (status) status = registry.setDword(key, "Type", kServiceWin32OwnProcess);
  if (status) status = registry.setDword(key, "Start", config.startType);
  if (status) status = registry.setDword(key, "ErrorControl", config.errorControl);
  if (status) status = registry.setString(key, "ImagePath", config.commandLine);
  if (status) status = registry.setString(key, "DisplayName", config.displayName.empty() ? name : config.displayName);
  if (status) status = registry.setString(key, "ObjectName", config.account);
  if (status && !config.description.empty()) status = registry.setString(key, "Description", config.description);
  if (!status) return status;
  // A fresh status file: it answers queries of users who may not read the registry, and clears what a deleted
  // service of the same name left. Made before the registration is committed, so that a service that cannot have
  // one (a full disk, a services folder that is not used) is not registered either.
  StoredServiceStatus stored;
  stored.status = stoppedStatus();
  if (Status written = writeServiceStatusFile(name, stored); !written) return written;
  if (Status committed = transaction.commit(); !committed) {
    removeServiceStatusFile(name);
    return committed;
  }
  return Status::ok();
}

Status openService(const std::string& name) {
  if (Status valid = checkServiceName(name); !valid) return failure(kServiceDoesNotExist);
  const Registration registration = readRegistration(Registry::local(), name);
  switch (registration.presence) {
    case Presence::Registered:
      if (reapDeleted(name, registration, true)) return failure(kServiceDoesNotExist);
      return Status::ok();
    case Presence::Missing:
      return failure(kServiceDoesNotExist);
    case Presence::Unreadable:
      break;
  }
  return existsByStatusFile(name);
}

Status queryServiceConfig(const std::string& name, ServiceConfig* config) {
  if (Status exists = openService(name); !exists) return exists;
  Registry& registry = Registry::local();
  const std::string key = serviceKeyPath(name);
  ServiceConfig result;
  if (Status read = registry.getString(key, "ImagePath", &result.commandLine); !read) return read;
  registry.getString(key, "DisplayName", &result.displayName);
  registry.getString(key, "Description", &result.description);
  registry.getString(key, "ObjectName", &result.account);
  registry.getDword(key, "Start", &result.startType);
  registry.getDword(key, "ErrorControl", &result.errorControl);
  *config = std::move(result);
  return Status::ok();
}

Status setServiceDescription(const std::string& name, const std::string& description) {
  if (Status admin = requireAdministrator(); !admin) return admin;
  if (Status exists = openService(name); !exists) return exists;
  return Registry::local().setString(serviceKeyPath(name), "Description", description);
}

Status deleteService(const std::string& name) {
  if (auto brokered = brokerDeleteService(name)) return *brokered;
  if (Status valid = checkServiceName(name); !valid) return failure(kServiceDoesNotExist);
  if (Status admin = requireAdministrator(); !admin) return admin;
  if (Status owner = requireServiceOwner(); !owner) return owner;
  Registration registration;
  if (Status live = readLiveRegistration(name, &registration); !live) return live;
  if (Status marked = Registry::local().setDword(serviceKeyPath(name), "DeleteFlag", 1); !marked) return marked;
  // A service that runs goes when its process ends (its dispatcher removes it, or the next caller that finds it
  // stopped). A start reads the mark under its lock, so while one is under way it either refuses or makes the
  // process that removes the service; once the lock is ours, no start can come between the check and the removal.
  ServiceFileLock starting;
  if (!serviceProcessAlive(name, false) && starting.acquire(serviceStartName(name), false).isOk() &&
      !serviceProcessAlive(name, false)) {
    removeMarkedService(name);
  }
  return Status::ok();
}

Status startService(const std::string& name, const std::vector<std::string>& arguments) {
  if (auto brokered = brokerStartService(name, arguments)) return *brokered;
  return startServiceForCaller(name, arguments, nullptr);
}

Status startServiceForCaller(const std::string& name, const std::vector<std::string>& arguments,
                             const std::function<bool()>& callerWaits) {
  // One start at a time: a second one is answered 1056 at once rather than queued behind a start that may take
  // its whole wait, so no caller is answered long after it gave up.
  ServiceFileLock starting;
  Registration registration;
  if (Status ready = lockLiveRegistration(name, &starting, &registration); !ready) return ready;
  if (registration.startType == kServiceStartDisabled) return failure(kServiceDisabled);
  if (serviceProcessAlive(name, false)) return failure(kServiceAlreadyRunning);

  std::vector<std::string> argv = splitCommandLine(registration.imagePath);
  if (argv.empty()) return failure(kFileNotFound);
  std::string joined;
  for (const auto& word : arguments) {
    if (!joined.empty()) joined.push_back(' ');
    joined += quoteArgument(word);
  }
  std::error_code ec;
  const auto machine = std::filesystem::absolute(machineDirectory(), ec);

  StoredServiceStatus stored;
  stored.status = startPendingStatus();
  stored.token = makeServiceStartToken();
  // Written before the process exists, so that no query can see an older run's status while it comes up; a start
  // whose status cannot be recorded is not made at all.
  if (Status written = writeServiceStatusFile(name, stored); !written) return written;

  ProcessOptions options;
  options.workingDirectory = "/";
  options.newSession = true;
  options.environment = {std::string(kServiceNameVariable) + "=" + name,
                         std::string(kServiceTokenVariable) + "=" + stored.token,
                         std::string(kServiceArgumentsVariable) + "=" + joined,
                         "TEVRANA_MACHINE_DIR=" + (ec ? machineDirectory() : machine).string()};
  ChildProcess child;
  if (Status started = startProcess(argv, options, &child); !started) {
    writeServiceStatusFile(name, {stoppedStatus(static_cast<std::uint32_t>(started.code())), stored.token});
    return started;
  }

  // The dispatcher is up once the status file carries this start's token and a process id.
  const auto isUp = [&] {
    StoredServiceStatus now;
    return readServiceStatusFile(name, &now).isOk() && now.token == stored.token && now.status.processId != 0;
  };
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(startTimeout.load());
  for (;;) {
    if (isUp()) return Status::ok();
    if (child.wait(std::chrono::milliseconds(0)).isOk()) {
      if (isUp()) return Status::ok();
      break;
    }
    if (std::chrono::steady_clock::now() >= deadline) break;
    // A caller that has gone was told the start failed; the service must not come up behind its back.
    if (callerWaits && !callerWaits()) break;
    std::this_thread::sleep_for(kStartPoll);
  }
  // Nothing this start made may outlive it: a process the program started could still reach the dispatcher later
  // and run beside the process of the next start. STOPPED is reported only once they are all gone.
  child.endSession(kServiceEndWait);
  child.wait();
  writeServiceStatusFile(name, {stoppedStatus(kServiceRequestTimeout), stored.token});
  return failure(kServiceRequestTimeout);
}

Status controlService(const std::string& name, std::uint32_t control, ServiceStatus* status,
                      std::chrono::milliseconds timeout) {
  const bool validControl = (control >= kServiceControlStop && control <= kServiceControlShutdown) ||
                            (control >= kFirstUserControl && control <= kLastUserControl);
  if (!validControl) return failure(kInvalidParameter);
  if (Status exists = openService(name); !exists) return exists;
  // The service checks its caller again from the socket; this only spares a refused caller the trip.
  if (control != kServiceControlInterrogate) {
    if (Status admin = requireAdministrator(); !admin) return admin;
  }
  ServiceStatus now = currentStatus(name);
  if (status != nullptr) *status = now;
  if (now.currentState == kServiceStopped) return failure(kServiceNotActive);
  if (now.currentState == kServiceStartPending || now.currentState == kServiceStopPending) {
    return failure(kServiceCannotAcceptControl);
  }
  ServiceStatus reported;
  Status sent = sendServiceControl(name, control, &reported, timeout);
  if (sent.code() == kServiceNotActive) {
    // The process went between the check and the call, or is still coming up.
    now = currentStatus(name);
    if (status != nullptr) *status = now;
    return failure(now.currentState == kServiceStopped ? kServiceNotActive : kServiceCannotAcceptControl);
  }
  if (status != nullptr && (sent.isOk() || sent.code() != kServiceRequestTimeout)) *status = reported;
  return sent;
}

Status queryServiceStatus(const std::string& name, ServiceStatus* status) {
  if (Status exists = openService(name); !exists) return exists;
  *status = currentStatus(name);
  return Status::ok();
}

Status enumServices(std::vector<std::string>* names) {
  names->clear();
  std::vector<std::string> keys;
  Status listed = Registry::local().enumSubkeys(kServicesKey, &keys);
  if (listed) {
    for (const auto& key : keys) {
      if (checkServiceName(key) && openService(key)) names->push_back(key);
    }
    return Status::ok();
  }
  if (listed.code() == kFileNotFound) return Status::ok();
  // The registry is closed to this caller: the status files name every registered service.
  return listServiceStatusFiles(names);
}

}  // namespace platform
