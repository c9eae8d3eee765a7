#include "platform/machine.h"

#include <unistd.h>

#include <cstdlib>
#include <system_error>

namespace platform {

std::filesystem::path machineDirectory() {
  if (const char* dir = std::getenv("TEVRANA_MACHINE_DIR"); dir != nullptr && *dir != '\0') return dir;
  if (geteuid() == 0) return "/var/lib/tevrana";
  if (const char* state = std::getenv("XDG_STATE_HOME"); state != nullptr && *state == '/') {
    return std::filesystem::path(state) / "tevrana";
  }
  const char* home = std::getenv("HOME");
  return std::filesystem::path(home != nullptr && *home != '\0' ? home : "/tmp") / ".local/state/tevrana";
}

bool ensureMachineDirectory() {
  std::error_code ec;
  const auto dir = machineDirectory();
  // Only a folder made here gets our mode: an administrator's own choice on an existing one stands. Others may
  // pass through (but not list) it, so that anyone can query a service's status file; the registry database in it
  // stays closed to them by its own mode.
  if (std::filesystem::create_directories(dir, ec)) {
    using std::filesystem::perms;
    std::filesystem::permissions(dir, perms::owner_all | perms::group_all | perms::others_exec,
                                 std::filesystem::perm_options::replace, ec);
  }
  return std::filesystem::is_directory(dir, ec);
}

}  // namespace platform
