// Runs a piece of a test in a child process as another user, so that file modes bind even when the test runs as
// root (who passes every mode check). Header-only; used from a test's main thread.
#pragma once

#include <grp.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <vector>

namespace platform_testing {

constexpr uid_t kNobody = 65534;
constexpr gid_t kNogroup = 65534;

// Runs `body` in a child as `uid` with primary group nogroup and the supplementary `groups` when the test runs as
// root (as the test's own user otherwise, or for uid 0) and returns what it returned: 0..99 from `body`, 100 when
// the user could not be switched, 200 when the child did not end normally.
inline int runInChildAs(uid_t uid, const std::vector<gid_t>& groups, const std::function<int()>& body) {
  const pid_t pid = fork();
  if (pid == 0) {
    if (geteuid() == 0 && uid != 0 &&
        (setgroups(groups.size(), groups.data()) != 0 || setgid(kNogroup) != 0 || setuid(uid) != 0)) {
      _exit(100);
    }
    _exit(body());
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 200;
}

}  // namespace platform_testing
