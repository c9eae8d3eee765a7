#include "platform/machine.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <system_error>
#include <vector>

#include "platform/security.h"

namespace platform {
namespace {

// What "~" means for this user: $HOME, else the password database's entry, so that a process started without
// HOME (env -i, some service managers) finds the same state as the user's other processes.
std::filesystem::path homeDirectory() {
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') return home;
  passwd entry{};
  passwd* found = nullptr;
  std::vector<char> buffer(16384);
  if (getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
      found->pw_dir != nullptr && *found->pw_dir != '\0') {
    return found->pw_dir;
  }
  return "/tmp";
}

}  // namespace

std::filesystem::path machineDirectory() {
  if (const char* dir = std::getenv("TEVRANA_MACHINE_DIR"); dir != nullptr && *dir != '\0') return dir;
  if (geteuid() == 0) return "/var/lib/tevrana";
  if (const char* state = std::getenv("XDG_STATE_HOME"); state != nullptr && *state == '/') {
    return std::filesystem::path(state) / "tevrana";
  }
  return homeDirectory() / ".local/state/tevrana";
}

bool ensureMachineDirectory() {
  std::error_code ec;
  const auto dir = machineDirectory();
  // Only a folder made here gets our mode: an administrator's own choice on an existing one stands. Others may
  // pass through (but not list) it, so that anyone can query a service's status file; the registry database in it
  // stays closed to them by its own mode.
  if (std::filesystem::create_directories(dir, ec)) {
    // Root shares the machine's state with the administrator group, as it shares the registry file: the folder
    // goes to that group, and its set-group-id bit hands the group on to what is made in it later (the
    // registry's journal files an administrator's process creates, the service and lock folders).
    mode_t mode = 0771;
    if (geteuid() == 0) {
      if (const auto admins = administratorGroupId(); admins && ::chown(dir.c_str(), 0, *admins) == 0) mode = 02771;
    }
    ::chmod(dir.c_str(), mode);
  }
  return std::filesystem::is_directory(dir, ec);
}

}  // namespace platform
