// The analysis service's link to the real notification library: when the link goes, as it does when the service
// stops, the programs that the library's program deliveries started go with it instead of running on unwatched.
#include "morvik/notification_link.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>

#include "Pellora/pellora_test_support.h"

namespace {

namespace fs = std::filesystem;
using pellora_test::childProcesses;
using pellora_test::records;
using pellora_test::waitFor;

TEST(NotificationLink, ProgramsOfDeliveriesEndWhenTheLinkGoes) {
  pellora_test::TempMachine machine;
  const fs::path recordFolder = machine.base() / "records";
  fs::create_directories(recordFolder);
  ::setenv("PELLORA_RECORD_DIR", recordFolder.c_str(), 1);
  ::setenv("PELLORA_RECORD_HANG", "1", 1);  // the program would wait as long as the test's folder is there
  pellora_test::writeFile(machine.profiles() / "_default_.cfg", "all:\nmain\ndefault:\nmain\n");
  pellora_test::writeFile(
      machine.profiles() / "main.cfg",
      "Warning system config\n0 0 0\n0\n0\n1\nShellDeliverySystem\nprogram\n1000 0\n0 0 1 0\n" PELLORA_RECORDER "\n");
  fs::copy_file(PELLORA_LIBRARY, machine.root() / kNotificationLibraryName);

  {
    NotificationLink link;
    ASSERT_TRUE(link.load(machine.root() / kNotificationLibraryName));
    link.renewDispatcher();
    ASSERT_TRUE(link.hasDispatcher());
    link.processAlert(pellora_test::makeAlert(80, "Disk", "Rules", "free space fell"));
    ASSERT_TRUE(waitFor([&] { return records(recordFolder).size() == 1; }));
    // A reload renews the dispatcher and leaves the program alone.
    link.renewDispatcher();
    ASSERT_EQ(childProcesses().size(), 1u);
  }
  EXPECT_TRUE(waitFor([] { return childProcesses().empty(); }));
  ::unsetenv("PELLORA_RECORD_HANG");
}

}  // namespace
