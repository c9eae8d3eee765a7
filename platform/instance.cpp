#include "platform/instance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <system_error>
#include <utility>

#include "platform/machine.h"

namespace platform {

InstanceLock::InstanceLock(InstanceLock&& other) noexcept
    : fd_(std::move(other.fd_)), name_(std::exchange(other.name_, std::string())) {}

InstanceLock& InstanceLock::operator=(InstanceLock&& other) noexcept {
  if (this != &other) {
    fd_ = std::move(other.fd_);
    name_ = std::exchange(other.name_, std::string());
  }
  return *this;
}

Status InstanceLock::acquire(const std::string& name) {
  release();
  if (name.empty() || name == "." || name == ".." || name.find_first_of(std::string("/\0", 2)) != std::string::npos) {
    return Status(kInvalidParameter, "not a lock name: " + name);
  }
  if (!ensureMachineDirectory()) return Status(kAccessDenied, "cannot create the machine directory");
  const auto folder = machineDirectory() / "locks";
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) return Status(kAccessDenied, "cannot create " + folder.string() + ": " + ec.message());
  // As open to the machine directory's group as the directory itself, so any administrator can add a lock.
  std::filesystem::permissions(folder, std::filesystem::perms::owner_all | std::filesystem::perms::group_all,
                               std::filesystem::perm_options::replace, ec);
  const auto file = folder / (name + ".lock");
  // flock needs no write access, so other administrators can take a lock file that root made. O_NOFOLLOW keeps a
  // planted link from making us create or lock another file.
  UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0664));
  if (!fd.valid()) {
    const int error = errno;
    const std::string why = std::generic_category().message(error);
    if (error == EACCES || error == EPERM || error == ELOOP) {
      return Status(kAccessDenied, "cannot open " + file.string() + ": " + why);
    }
    return Status(kWriteFault, "cannot open " + file.string() + ": " + why);
  }
  int r;
  do {
    r = ::flock(fd.get(), LOCK_EX | LOCK_NB);
  } while (r != 0 && errno == EINTR);
  if (r != 0) {
    const int error = errno;
    if (error == EWOULDBLOCK) return Status(kAlreadyExists, "the lock " + name + " is held");
    return Status(kWriteFault, "cannot lock " + file.string() + ": " + std::generic_category().message(error));
  }
  fd_ = std::move(fd);
  name_ = name;
  return Status::ok();
}

void InstanceLock::release() {
  fd_.reset();
  name_.clear();
}

}  // namespace platform
