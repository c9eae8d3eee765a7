// A named machine-wide lock, in place of a named mutex that keeps a program to one instance per machine (the
// control panel's "Tevrana NotMoreThanOneInstance"). The lock is an flock on a file named after it in the machine
// directory's locks/ folder, which nothing of the system ever empties; the kernel drops it when its holder's
// process ends however it ends, so a crashed instance never blocks the next one. Children started by the holder do
// not inherit it. One InstanceLock is used by one thread at a time.
#pragma once

#include <string>

#include "platform/status.h"
#include "platform/unique_fd.h"

namespace platform {

class InstanceLock {
 public:
  InstanceLock() = default;
  InstanceLock(InstanceLock&& other) noexcept;
  InstanceLock& operator=(InstanceLock&& other) noexcept;

  // Takes the lock `name` without waiting, letting go of any lock this object held. Returns kSuccess;
  // kAlreadyExists when another holder (another process, or another InstanceLock of this one) has it;
  // kInvalidParameter for a name that cannot be a file name (empty, ".", "..", holding '/' or NUL); kAccessDenied
  // or kWriteFault when the lock file cannot be made.
  Status acquire(const std::string& name);
  // Lets go of the lock; nothing when none is held.
  void release();
  bool held() const { return fd_.valid(); }
  const std::string& name() const { return name_; }

 private:
  UniqueFd fd_;
  std::string name_;
};

}  // namespace platform
