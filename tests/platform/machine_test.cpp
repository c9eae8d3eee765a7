#include "platform/machine.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include "platform/status.h"

namespace {

TEST(MachineDirectory, OverrideWins) {
  ::setenv("TEVRANA_MACHINE_DIR", "/tmp/tevrana-machine-test", 1);
  EXPECT_EQ(platform::machineDirectory(), "/tmp/tevrana-machine-test");
  ::unsetenv("TEVRANA_MACHINE_DIR");
  EXPECT_NE(platform::machineDirectory(), "/tmp/tevrana-machine-test");
}

TEST(Status, TextForm) {
  EXPECT_EQ(platform::Status().toString(), "0");
  EXPECT_EQ(platform::Status(platform::kFileNotFound, "no such key").toString(), "2: no such key");
  EXPECT_FALSE(platform::Status(platform::kAccessDenied, "x").isOk());
}

}  // namespace
