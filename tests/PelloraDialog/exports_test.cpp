// The dialog library in a host that has no window application: LaunchUpdaterDialog finds and loads it from the
// root folder, and it reports failure instead of making an application of its own behind the host's back.
#include <gtest/gtest.h>

#include "Pellora/pellora_test_support.h"
#include "platform/library.h"

namespace {

namespace fs = std::filesystem;
using pellora_test::TempMachine;

TEST(DialogExports, HostWithoutWindowApplicationGetsFailure) {
  TempMachine machine;
  fs::copy_file(PELLORA_LIBRARY, machine.root() / "Pellora.so");
  fs::copy_file(PELLORA_DIALOG_LIBRARY, machine.root() / "PelloraDialog.so");
  platform::Library pellora;
  ASSERT_TRUE(pellora.load(machine.root() / "Pellora.so").isOk());
  const auto launch = pellora.function<int (*)()>("LaunchUpdaterDialog");
  ASSERT_NE(launch, nullptr);
  EXPECT_EQ(launch(), -1);
  EXPECT_TRUE(platform::Library::isLoaded(machine.root() / "PelloraDialog.so"));
}

}  // namespace
