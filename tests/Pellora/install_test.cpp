// The tree `cmake --install` lays out in an empty prefix, before anything has run on it: every folder the system
// writes into is there, so the notification dialog saves on a fresh install, not only after scripts/run.
#include <gtest/gtest.h>

#include "Pellora/profile_manager.h"
#include "pellora_test_support.h"
#include "platform/process.h"

namespace {

namespace fs = std::filesystem;
using pellora_test::readFile;
using pellora_test::TempMachine;

TEST(InstalledTree, HoldsEveryFolderTheSystemWritesInto) {
  TempMachine machine;
  const fs::path prefix = machine.base() / "prefix";
  int exitCode = -1;
  std::string output;
  const platform::Status installed =
      platform::runProcess({TEVRANA_CMAKE_COMMAND, "--install", TEVRANA_BUILD_DIR, "--prefix", prefix.string()}, {},
                           &exitCode, std::nullopt, &output);
  ASSERT_TRUE(installed.isOk()) << installed.toString();
  ASSERT_EQ(exitCode, 0) << output;
  EXPECT_TRUE(fs::exists(prefix / "Tevrana" / "Pellora.so"));
  for (const char* folder : {"Pellora/Profiles", "Tevrana/States", "Tevrana/Temporary"}) {
    EXPECT_TRUE(fs::is_directory(prefix / folder)) << folder;
  }

  // The notification dialog's save, on the installed root folder.
  ASSERT_EQ(setStringOption("", "rootDirectory", (prefix / "Tevrana").string()), 0);
  ProfileManager manager;
  ASSERT_EQ(manager.addProfile("main"), 0);
  ASSERT_EQ(manager.setDefaultProfile("main"), 0);
  EXPECT_EQ(manager.saveAllProfiles(), 0);
  EXPECT_EQ(readFile(prefix / "Pellora" / "Profiles" / "_default_.cfg"), "all:\nmain\ndefault:\nmain\n");
  EXPECT_EQ(readFile(prefix / "Pellora" / "Profiles" / "main.cfg"), "Warning system config\n0 0 0\n0\n0\n0\n");
}

}  // namespace
