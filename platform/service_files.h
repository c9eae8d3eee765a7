// The service manager's files in <machine dir>/services/, shared by its two sides (the manager calls in
// services.cpp and the dispatcher inside a service process): for each service a life lock (<name>.lock, held by
// the service process for its whole life), a start lock (<name>.start, held by a start until the new process is
// up), the last reported status (<name>.status, a small text file replaced atomically, readable by everyone) and
// the control socket (<name>.sock). Locks are open-file-description record locks, so they can be tested without
// being taken and the kernel drops them when their holder dies. Also the environment that a start hands to the
// service process. Internal to platform/. Any thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>

#include "platform/services.h"
#include "platform/status.h"
#include "platform/unique_fd.h"

namespace platform {

// The environment a start hands to the service process: its name (whose presence marks a process started by
// the manager), the start's token (echoed in the status so the start knows its own process is up) and the start
// arguments as one command line.
inline constexpr char kServiceNameVariable[] = "TEVRANA_SERVICE_NAME";
inline constexpr char kServiceTokenVariable[] = "TEVRANA_SERVICE_TOKEN";
inline constexpr char kServiceArgumentsVariable[] = "TEVRANA_SERVICE_ARGS";

// kSuccess for a name that can be a service name and a file name part, kInvalidName otherwise.
Status checkServiceName(const std::string& name);

// <machine dir>/services.
std::filesystem::path servicesDirectory();
// Creates the folder when missing, readable and searchable by everyone (0755). kSuccess or why not.
Status ensureServicesDirectory();

// What the service's file names start with: the name itself, or for a name too long to be part of a file name, its
// first 200 bytes, a backslash (which no name holds) and 16 hexadecimal digits of a hash of the whole name.
std::string serviceFileStem(const std::string& name);
std::filesystem::path serviceLockFile(const std::string& name);
std::filesystem::path serviceStartFile(const std::string& name);
std::filesystem::path serviceStatusFile(const std::string& name);
std::filesystem::path serviceSocketFile(const std::string& name);

// A status as the status file keeps it: the status and the token of the start that made the process.
struct StoredServiceStatus {
  ServiceStatus status;
  std::string token;
};

// Replaces the status file (temporary file and rename, 0644). kSuccess or why it could not be written.
Status writeServiceStatusFile(const std::string& name, const StoredServiceStatus& stored);
// kSuccess, kFileNotFound when there is no status file, kInvalidData when it does not read as one.
Status readServiceStatusFile(const std::string& name, StoredServiceStatus* stored);
// The same for the status file `file` of the services folder, whichever service it belongs to; *name, when given,
// gets the service name the file records.
Status readServiceStatusFileAt(const std::filesystem::path& file, StoredServiceStatus* stored,
                               std::string* name = nullptr);
void removeServiceStatusFile(const std::string& name);

// An exclusive lock on a whole file, held until the object goes or release() is called. Never inherited by
// child processes.
class ServiceFileLock {
 public:
  ServiceFileLock() = default;
  ServiceFileLock(ServiceFileLock&&) noexcept = default;
  ServiceFileLock& operator=(ServiceFileLock&&) noexcept = default;

  // Takes the lock on `file` (created 0644 when missing), waiting for it when `wait`. kSuccess,
  // kServiceAlreadyRunning when it is held elsewhere and not `wait`, or why the file cannot be used.
  Status acquire(const std::filesystem::path& file, bool wait);
  void release();
  bool held() const { return fd_.valid(); }

 private:
  UniqueFd fd_;
};

// True while some process holds a lock on `file`; false when nobody does or the file is missing. Takes nothing,
// so it needs only the right to read the file.
bool isServiceFileLocked(const std::filesystem::path& file);

// Removes the registration of a service marked for deletion (key and status file). Called by a service's
// dispatcher as its process ends, and by the manager once it finds such a service stopped. Implemented with the
// manager in services.cpp.
void removeMarkedService(const std::string& name);

// How long startService waits for the new process's dispatcher before it ends the process with 1053: 30
// seconds, which tests shorten to see a start time out. Implemented with the manager in services.cpp.
void setServiceStartTimeout(std::chrono::milliseconds timeout);

// A fresh random token for a start.
std::string makeServiceStartToken();

}  // namespace platform
