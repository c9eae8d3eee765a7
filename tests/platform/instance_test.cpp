/*
 * Tests the lock that gives a name one holder at a time, within a process and between processes.
 * The fixture keeps the machine directory in a scratch folder, where an acquired name shows up as
 * a file under machine/locks. Because names become files, later tests try names that cannot be
 * file names, a plain file in place of the machine directory, and a symbolic link waiting where
 * the lock file would go.
 */
#include "platform/instance.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "platform/machine.h"
#include "shared/test_support.h"

namespace {

namespace fs = std::filesystem;
using platform::InstanceLock;

const std::string kName = "Tevrana NotMoreThanOneInstance";

class InstanceTest : public ::testing::Test {
 protected:
  // Declared before dir_, which is initialized from it.
  testing_support::MachineScope machine_;
  const fs::path dir_ = machine_.scratch();
};

TEST_F(InstanceTest, OneHolderAtATime) {
  InstanceLock first, second, other;
  ASSERT_TRUE(first.acquire(kName).isOk());
  EXPECT_TRUE(first.held());
  EXPECT_TRUE(fs::exists(dir_ / "machine" / "locks" / (kName + ".lock")));
  EXPECT_EQ(second.acquire(kName).code(), platform::kAlreadyExists);
  EXPECT_FALSE(second.held());
  EXPECT_TRUE(other.acquire("another lock").isOk()) << "names are independent";
  first.release();
  EXPECT_TRUE(second.acquire(kName).isOk());
  // Moving keeps the lock held by exactly one object.
  InstanceLock moved = std::move(second);
  EXPECT_FALSE(second.held());
  EXPECT_TRUE(moved.held());
  EXPECT_EQ(first.acquire(kName).code(), platform::kAlreadyExists);
}

TEST_F(InstanceTest, HeldAcrossProcessesUntilTheHolderDies) {
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t holder = fork();
  ASSERT_GE(holder, 0);
  if (holder == 0) {
    InstanceLock lock;
    const char result = lock.acquire(kName).isOk() ? 'y' : 'n';
    if (write(ready[1], &result, 1) != 1) _exit(1);
    // The child must not return from the test body, or it would run on as a second copy of the
    // test program.
    for (;;) pause();
  }
  char result = 0;
  // Blocks until the child has tried the lock, so the parent's own attempt cannot come first.
  ASSERT_EQ(read(ready[0], &result, 1), 1);
  ASSERT_EQ(result, 'y');
  InstanceLock lock;
  EXPECT_EQ(lock.acquire(kName).code(), platform::kAlreadyExists);
  // A holder that dies without letting go (a crash) frees the lock all the same.
  kill(holder, SIGKILL);
  int status = 0;
  waitpid(holder, &status, 0);
  EXPECT_TRUE(lock.acquire(kName).isOk());
  close(ready[0]);
  close(ready[1]);
}

TEST_F(InstanceTest, NamesThatCannotBeFiles) {
  // The explicit length 8 (3 + 1 + 4) keeps the embedded NUL; without it the string would end at
  // "nul", an ordinary name.
  const std::string names[] = {"", ".", "..", "a/b", "../escape", std::string("nul\0name", 8)};
  for (const auto& name : names) {
    InstanceLock lock;
    EXPECT_EQ(lock.acquire(name).code(), platform::kInvalidParameter) << name;
    EXPECT_FALSE(lock.held());
  }
  EXPECT_FALSE(fs::exists(dir_ / "escape.lock"));
}

TEST_F(InstanceTest, UnusableMachineDirectoryFails) {
  std::ofstream(dir_ / "not-a-folder") << "x";
  ::setenv("TEVRANA_MACHINE_DIR", (dir_ / "not-a-folder").c_str(), 1);
  InstanceLock lock;
  EXPECT_FALSE(lock.acquire(kName).isOk());
  EXPECT_FALSE(lock.held());
}

TEST_F(InstanceTest, PlantedLinkIsRefused) {
  ASSERT_TRUE(platform::ensureMachineDirectory());
  fs::create_directories(dir_ / "machine" / "locks");
  // The link dangles on purpose: opening the lock file through it would create "target", which the
  // last check rules out.
  fs::create_symlink(dir_ / "target", dir_ / "machine" / "locks" / "linked.lock");
  InstanceLock lock;
  EXPECT_EQ(lock.acquire("linked").code(), platform::kAccessDenied);
  EXPECT_FALSE(fs::exists(dir_ / "target"));
}

}  // namespace
