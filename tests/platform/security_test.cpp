#include "platform/security.h"

#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace {

std::optional<gid_t> groupId(const char* name) {
  const group* g = getgrnam(name);
  if (g == nullptr) return std::nullopt;
  return g->gr_gid;
}

std::optional<uid_t> userId(const char* name) {
  const passwd* p = getpwnam(name);
  if (p == nullptr) return std::nullopt;
  return p->pw_uid;
}

// A uid that no user of the machine has.
uid_t unknownUid() {
  uid_t uid = 3999999;
  while (getpwuid(uid) != nullptr) ++uid;
  return uid;
}

gid_t unknownGid() {
  gid_t gid = 3999999;
  while (getgrgid(gid) != nullptr) ++gid;
  return gid;
}

class SecurityTest : public ::testing::Test {
 protected:
  void SetUp() override { ::unsetenv("TEVRANA_ADMIN_GROUP"); }
  void TearDown() override { ::unsetenv("TEVRANA_ADMIN_GROUP"); }
};

TEST_F(SecurityTest, PeerCredentials) {
  const auto nobody = userId("nobody");
  const auto nogroup = groupId("nogroup");
  const auto sudo = groupId("sudo");
  if (!nobody || !nogroup) GTEST_SKIP() << "no nobody/nogroup on this machine";
  struct Case {
    const char* adminGroup;  // $TEVRANA_ADMIN_GROUP, or nullptr
    uid_t uid;
    gid_t gid;
    bool administrator;
  };
  std::vector<Case> cases = {
      {nullptr, 0, *nogroup, true},
      {nullptr, *nobody, *nogroup, false},
      {nullptr, unknownUid(), unknownGid(), false},
      {"nogroup", *nobody, *nogroup, true},
      {"nogroup", unknownUid(), *nogroup, true},
      {"tevrana-no-such-group", *nobody, *nogroup, false},
      {"", *nobody, *nogroup, false},
  };
  if (sudo) cases.push_back({nullptr, unknownUid(), *sudo, true});
  for (const auto& c : cases) {
    if (c.adminGroup != nullptr) {
      ::setenv("TEVRANA_ADMIN_GROUP", c.adminGroup, 1);
    } else {
      ::unsetenv("TEVRANA_ADMIN_GROUP");
    }
    EXPECT_EQ(platform::isAdministratorPeer(c.uid, c.gid), c.administrator)
        << (c.adminGroup ? c.adminGroup : "-") << " uid " << c.uid << " gid " << c.gid;
  }
}

TEST_F(SecurityTest, PeerIsAdministratorThroughTheGroupDatabase) {
  // A user listed as a member of a group, asked with a primary gid nobody has: only the group file can make them
  // an administrator, once that group is named one.
  const gid_t other = unknownGid();
  std::vector<std::pair<std::string, std::string>> listed;  // group name, member name
  setgrent();
  while (const group* g = getgrent()) {
    for (char** name = g->gr_mem; name != nullptr && *name != nullptr; ++name) listed.emplace_back(g->gr_name, *name);
  }
  endgrent();
  std::optional<std::pair<std::string, uid_t>> member;  // group name, member's uid
  for (const auto& [groupName, userName] : listed) {
    const auto uid = userId(userName.c_str());
    if (uid && !platform::isAdministratorPeer(*uid, other)) {
      member = {groupName, *uid};
      break;
    }
  }
  if (!member) GTEST_SKIP() << "no group on this machine lists a member who is not an administrator";
  ::setenv("TEVRANA_ADMIN_GROUP", member->first.c_str(), 1);
  EXPECT_TRUE(platform::isAdministratorPeer(member->second, other)) << member->first;
}

// Runs `check` in a child that dropped to nobody/nogroup with the supplementary groups `groups`, and returns
// its answer.
bool asNobody(const std::vector<gid_t>& groups, const std::function<bool()>& check) {
  const pid_t pid = fork();
  if (pid == 0) {
    if (setgroups(groups.size(), groups.data()) != 0) _exit(3);
    if (setgid(getgrnam("nogroup")->gr_gid) != 0 || setuid(getpwnam("nobody")->pw_uid) != 0) _exit(3);
    _exit(check() ? 1 : 0);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) != 3) << "the child could not drop its rights";
  return WIFEXITED(status) && WEXITSTATUS(status) == 1;
}

TEST_F(SecurityTest, ThisProcess) {
  if (geteuid() != 0) {
    // Whoever runs the tests, naming their own group makes them an administrator.
    const group* own = getgrgid(getegid());
    ASSERT_NE(own, nullptr);
    ::setenv("TEVRANA_ADMIN_GROUP", own->gr_name, 1);
    EXPECT_TRUE(platform::isAdministrator());
    GTEST_SKIP() << "dropping to another user needs root";
  }
  if (!userId("nobody") || !groupId("nogroup")) GTEST_SKIP() << "no nobody/nogroup on this machine";
  EXPECT_TRUE(platform::isAdministrator());
  EXPECT_FALSE(asNobody({}, [] { return platform::isAdministrator(); }));
  EXPECT_TRUE(asNobody({}, [] {
    ::setenv("TEVRANA_ADMIN_GROUP", "nogroup", 1);
    return platform::isAdministrator();
  }));
  if (const auto sudo = groupId("sudo")) {
    // A supplementary group counts as much as the primary one.
    EXPECT_TRUE(asNobody({*sudo}, [] { return platform::isAdministrator(); }));
  }
}

}  // namespace
