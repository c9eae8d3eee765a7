// The service manager's files in <machine dir>/services/, shared by its two sides (the manager calls in
// services.cpp and the dispatcher inside a service process): for each service a life lock (<name>.lock, held by
// the service process for its whole life), a start lock (<name>.start, held by a start until the new process is
// up), the last reported status (<name>.status, readable by everyone) and the control socket (<name>.sock). A lock
// needs no more than a descriptor of its file, so the lock files are open to their writers and the administrator
// group only: nobody else can hold one and have every start refused; those others tell from the status record and
// the control socket whether a process of the service lives. The
// status file is made at its full size when the service is created and then rewritten in place, so that a full disk
// never stops a report; each record is whole in one of its two slots while the other is rewritten. Locks are
// open-file-description record locks, so they can be tested without being taken and the kernel drops them when their
// holder dies. Also the environment that a start hands to the service process. The machine directory is writable by the
// administrator group, so a member could put a link, or a folder of its own, in place of services/: every file is
// reached through a descriptor of the folder, opened without following a link and trusted only when it belongs to root
// or to the caller and nobody else may write in it. Internal to platform/. Any thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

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
// Creates the folder when missing, readable and searchable by everyone (0755). kSuccess, or as
// ServicesFolder::open.
Status ensureServicesDirectory();

// The services folder, opened for one use: every file of it is reached relative to this descriptor, never by a
// path that could lead elsewhere.
class ServicesFolder {
 public:
  // Opens the folder, making it (0755) when it is missing and `create`. kSuccess; kFileNotFound when it is missing
  // (and not `create`); kAccessDenied when something other than a folder (a symbolic link) stands in its place, when
  // it belongs to neither root nor this user or when others may write in it, since what it holds could then have
  // been put there by someone else; or why it cannot be opened.
  Status open(bool create);
  bool isOpen() const { return fd_.valid(); }
  int fd() const { return fd_.get(); }
  // A path to the folder's file `file` that goes through this descriptor (/proc/self/fd/N/file), for the calls that
  // take only a path (bind, connect). Valid while the folder is open.
  std::string pathOf(const std::string& file) const;

 private:
  UniqueFd fd_;
};

// What the service's file names start with: the name itself, or for a name too long to be part of a file name, its
// first 200 bytes, a backslash (which no name holds) and 16 hexadecimal digits of a hash of the whole name.
std::string serviceFileStem(const std::string& name);
// The names of the service's files in the services folder.
std::string serviceLockName(const std::string& name);
std::string serviceStartName(const std::string& name);
std::string serviceStatusName(const std::string& name);
std::string serviceSocketName(const std::string& name);
// The same as paths, for messages and tests.
std::filesystem::path serviceLockFile(const std::string& name);
std::filesystem::path serviceStartFile(const std::string& name);
std::filesystem::path serviceStatusFile(const std::string& name);
std::filesystem::path serviceSocketFile(const std::string& name);

// A status as the status file keeps it: the status and the token of the start that made the process, and the
// process that wrote it (filled in by writeServiceStatusFile; 0 in a record of an earlier version).
struct StoredServiceStatus {
  ServiceStatus status;
  std::string token;
  std::uint32_t writerPid = 0;
  std::uint64_t writerStartTime = 0;  // when that process started, in clock ticks after boot (/proc/<pid>/stat)
};

// Records `stored` in the service's status file, with this process as its writer: in place, in the slot that does
// not hold the newest record, or, when there is no status file of this kind yet, in a new one made at its full size
// (temporary file and rename, 0644), which needs room on the disk. kSuccess, or why it could not be written
// (kDiskFull, ...).
Status writeServiceStatusFile(const std::string& name, const StoredServiceStatus& stored);
// The newest whole record of the status file (a file of the older kind, one record replaced whole, is read too).
// kSuccess, kFileNotFound when there is no status file, kInvalidData when it does not read as one, or why the
// services folder cannot be used.
Status readServiceStatusFile(const std::string& name, StoredServiceStatus* stored);
// Whether the service has a status file (every registered service has one).
bool serviceStatusFileExists(const std::string& name);
// The names of the services that have a status file, as their files record them, sorted. kSuccess, or why the
// services folder cannot be listed.
Status listServiceStatusFiles(std::vector<std::string>* names);
void removeServiceStatusFile(const std::string& name);
// Whether the process that wrote `stored` still runs: a live process with its id that started when it did, so that
// a process that got the id of a writer that died is not taken for it. False for a record without a writer.
bool statusWriterRuns(const StoredServiceStatus& stored);

// An exclusive lock on a whole file, held until the object goes or release() is called. Never inherited by
// child processes.
class ServiceFileLock {
 public:
  ServiceFileLock() = default;
  ServiceFileLock(ServiceFileLock&&) noexcept = default;
  ServiceFileLock& operator=(ServiceFileLock&&) noexcept = default;

  // Takes the lock on the services folder's file `fileName`, waiting for it when `wait`. The file is made when
  // missing, 0660 for root and the administrator group when root makes it (0600 when there is no such group, or for
  // the owner of a machine directory of its own). A lock file that others may open, as earlier versions made them,
  // is first replaced by one of that mode (a lock someone holds on the old one then holds nothing). kSuccess,
  // kServiceAlreadyRunning when it is held elsewhere and not `wait`, kAccessDenied when no plain file (a link) stands
  // in its place, or why the file cannot be used.
  Status acquire(const std::string& fileName, bool wait);
  void release();
  bool held() const { return fd_.valid(); }

 private:
  UniqueFd fd_;
};

// What a look at the lock on the services folder's file `fileName` tells, taking nothing: held, free (also when the
// file is missing or the folder cannot be used), or unknown when this caller may not open the file, or the file is
// one that others may open (an earlier version's), on which anyone could have taken the lock.
enum class LockState { free, held, unknown };
LockState probeServiceLock(const std::string& fileName);
// True while some process holds a lock on the file given by its path (a file of the services folder, such as
// serviceLockFile()), for the tests; false when nobody does or the file cannot be opened.
bool isServiceFileLocked(const std::filesystem::path& file);

// Removes the registration of a service marked for deletion (key and status file). Called by a service's
// dispatcher as its process ends, and by the manager once it finds such a service stopped. Implemented with the
// manager in services.cpp.
void removeMarkedService(const std::string& name);

// startService without the broker, for the broker itself: also ends the start, as one that timed out (1053), as
// soon as `callerWaits` (when given) says that the caller it starts for has gone. Implemented with the manager in
// services.cpp.
Status startServiceForCaller(const std::string& name, const std::vector<std::string>& arguments,
                             const std::function<bool()>& callerWaits);

// How long startService waits for the new process's dispatcher before it ends the process with 1053: 30
// seconds, which tests shorten to see a start time out. Implemented with the manager in services.cpp.
void setServiceStartTimeout(std::chrono::milliseconds timeout);

// A fresh random token for a start.
std::string makeServiceStartToken();

}  // namespace platform
