/*
 * Checks where the machine directory is, how a new one is set up for administrators, and the text
 * form of a status. The location cases run in child processes, which can change user and
 * environment without touching the test program, and report back through their exit codes. The
 * creation test then follows the folder from its first making, through use by an administrator who
 * is not root, to a second call that must leave it alone.
 */
#include "platform/machine.h"

#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/registry.h"
#include "platform/status.h"
#include "platform/unprivileged_child.h"
#include "shared/test_support.h"

namespace {

namespace fs = std::filesystem;

using platform_testing::kNobody;
using platform_testing::runInChildAs;

// Null removes the variable and "" sets it to empty; the cases below need both, since either may
// lead to a fallback.
void setOrUnset(const char* name, const char* value) {
  if (value != nullptr) {
    ::setenv(name, value, 1);
  } else {
    ::unsetenv(name);
  }
}

TEST(MachineDirectory, FollowsTheEnvironment) {
  struct Case {
    bool root;  // as root, or as an unprivileged user
    const char* machine;
    const char* state;
    const char* home;
    std::string expected;  // "~" stands for the user's home in the password database
  };
  // TEVRANA_MACHINE_DIR wins for both kinds of user. Without it root gets the fixed system folder,
  // whatever the other variables say, and a user goes from XDG_STATE_HOME to HOME to the password
  // database. A relative XDG_STATE_HOME is passed over: "relative" with home "/h" gives
  // /h/.local/state/tevrana.
  const Case cases[] = {
      {true, "/srv/tevrana-machine", nullptr, nullptr, "/srv/tevrana-machine"},
      {false, "/srv/tevrana-machine", "/s", "/h", "/srv/tevrana-machine"},
      {true, "", "/s", "/h", "/var/lib/tevrana"},
      {false, nullptr, "/s", "/h", "/s/tevrana"},
      {false, nullptr, "relative", "/h", "/h/.local/state/tevrana"},
      {false, nullptr, nullptr, "/h", "/h/.local/state/tevrana"},
      {false, nullptr, nullptr, nullptr, "~/.local/state/tevrana"},
      {false, nullptr, nullptr, "", "~/.local/state/tevrana"},
  };
  for (const auto& c : cases) {
    // A child can run as root only if the test program does, so these cases are passed over
    // otherwise.
    if (c.root && geteuid() != 0) continue;
    const int code = runInChildAs(c.root ? 0 : kNobody, {}, [&] {
      setOrUnset("TEVRANA_MACHINE_DIR", c.machine);
      setOrUnset("XDG_STATE_HOME", c.state);
      setOrUnset("HOME", c.home);
      std::string expected = c.expected;
      if (expected[0] == '~') {
        const passwd* user = getpwuid(geteuid());
        if (user == nullptr) return 3;
        // Only the tilde is dropped: a home of /home/a gives /home/a/.local/state/tevrana.
        expected = user->pw_dir + expected.substr(1);
      }
      const auto got = platform::machineDirectory();
      if (got == expected) return 0;
      std::fprintf(stderr, "got %s, expected %s\n", got.c_str(), expected.c_str());
      return 1;
    });
    EXPECT_EQ(code, 0) << c.expected << " " << (c.machine ? c.machine : "-") << " " << (c.state ? c.state : "-") << " "
                       << (c.home ? c.home : "-");
  }
}

class MachineDirectoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Execute permission for others lets the child running as another user pass through this
    // folder to machine_ without being able to list it.
    fs::permissions(dir_, fs::perms::owner_all | fs::perms::others_exec);
    ::setenv("TEVRANA_MACHINE_DIR", machine_.c_str(), 1);
  }
  // The order of these three members matters, as each later one is built from the one before.
  testing_support::TempDir temp_;
  const fs::path dir_ = temp_.path();
  const fs::path machine_ = dir_ / "machine";  // not made beforehand: making it is what is tested
};

TEST_F(MachineDirectoryTest, ANewOneIsOpenToAdministrators) {
  // An administrator group other than root's shows whose the folder became.
  const group* g = getgrgid(1);
  ASSERT_NE(g, nullptr);
  const gid_t admins = g->gr_gid;
  ::setenv("TEVRANA_ADMIN_GROUP", g->gr_name, 1);
  ASSERT_TRUE(platform::ensureMachineDirectory());
  struct stat st {};
  ASSERT_EQ(stat(machine_.c_str(), &st), 0);
  if (geteuid() != 0) {
    // The mask drops the file type bits. Owner and group may do everything, and others may only
    // pass through.
    EXPECT_EQ(st.st_mode & 07777, 0771u);
    GTEST_SKIP() << "only root can give the folder to the administrators";
  }
  EXPECT_EQ(st.st_uid, 0u);
  EXPECT_EQ(st.st_gid, admins);
  // The leading 2 is the set-group-ID bit: files made inside take the folder's group, not their
  // maker's, which the child below relies on.
  EXPECT_EQ(st.st_mode & 07777, 02771u);

  // An administrator who is not root makes the registry in it, and its files stay the group's.
  const int code = runInChildAs(kNobody, {admins}, [&] {
    platform::Registry& registry = platform::Registry::local();
    if (!registry.createKey("SOFTWARE\\Tevrana") || !registry.setDword("SOFTWARE\\Tevrana", "launchNumber", 1)) {
      std::fprintf(stderr, "%s\n", registry.openStatus().toString().c_str());
      return 1;
    }
    struct stat wal {};
    // Code 2 tells a file with the wrong group, or none at all, from code 1, a refused write.
    if (stat((machine_ / "registry.db-wal").c_str(), &wal) != 0 || wal.st_gid != admins) return 2;
    return 0;
  });
  EXPECT_EQ(code, 0);
  // An existing folder keeps what its administrator made of it.
  ASSERT_EQ(chmod(machine_.c_str(), 0700), 0);
  ASSERT_TRUE(platform::ensureMachineDirectory());
  ASSERT_EQ(stat(machine_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0700u);
  ::unsetenv("TEVRANA_ADMIN_GROUP");
}

TEST(Status, TextForm) {
  // Success prints the bare code, with no colon or message.
  EXPECT_EQ(platform::Status().toString(), "0");
  EXPECT_EQ(platform::Status(platform::kFileNotFound, "no such key").toString(), "2: no such key");
  EXPECT_FALSE(platform::Status(platform::kAccessDenied, "x").isOk());
}

}  // namespace
