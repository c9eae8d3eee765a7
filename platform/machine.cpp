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
  // Only a folder made here gets our mode: an administrator's own choice on an existing one stands.
  if (std::filesystem::create_directories(dir, ec)) {
    std::filesystem::permissions(dir, std::filesystem::perms::owner_all | std::filesystem::perms::group_all,
                                 std::filesystem::perm_options::replace, ec);
  }
  return std::filesystem::is_directory(dir, ec);
}

}  // namespace platform
