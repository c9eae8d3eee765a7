// The autostart entry: where it lives, what it says, its Exec line quoted by the desktop entry rules, and that
// enabling and disabling it is what autostartConfigured then reports.
#include "platform/autostart.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include "shared/test_support.h"

namespace {

using testing_support::readFile;
using testing_support::TempDir;

class AutostartTest : public ::testing::Test {
 protected:
  void SetUp() override { platform::setAutostartFolder(dir_.path() / "autostart"); }
  void TearDown() override { platform::setAutostartFolder({}); }
  TempDir dir_;
};

TEST(AutostartFolder, FollowsTheBaseDirectoryRules) {
  platform::setAutostartFolder({});
  ::setenv("HOME", "/home/someone", 1);
  ::setenv("XDG_CONFIG_HOME", "/elsewhere/config", 1);
  EXPECT_EQ(platform::autostartEntryPath(), "/elsewhere/config/autostart/tevrana.desktop");
  // A relative or empty XDG_CONFIG_HOME does not count.
  ::setenv("XDG_CONFIG_HOME", "relative", 1);
  EXPECT_EQ(platform::autostartFolder(), "/home/someone/.config/autostart");
  ::unsetenv("XDG_CONFIG_HOME");
  EXPECT_EQ(platform::autostartFolder(), "/home/someone/.config/autostart");
  platform::setAutostartFolder("/set/folder");
  EXPECT_EQ(platform::autostartEntryPath(), "/set/folder/tevrana.desktop");
  platform::setAutostartFolder({});
}

TEST(AutostartQuoting, ExecArguments) {
  struct Case {
    const char* argument;
    const char* written;
  };
  const Case cases[] = {
      {"/opt/tevrana/Tevrana/Tevrana", "/opt/tevrana/Tevrana/Tevrana"},
      {"/opt/my programs/Tevrana", "\"/opt/my programs/Tevrana\""},
      {"/opt/100%/Tevrana", "/opt/100%%/Tevrana"},
      {"/opt/a$b/Tevrana", "\"/opt/a\\\\$b/Tevrana\""},      // \$ inside quotes, its backslash escaped
      {"/opt/a\\b/Tevrana", "\"/opt/a\\\\\\\\b/Tevrana\""},  // a literal backslash takes four
      {"/opt/say \"hi\"/Tevrana", "\"/opt/say \\\\\"hi\\\\\"/Tevrana\""},
      {"/opt/a`b", "\"/opt/a\\\\`b\""},
      {"/opt/x;y(z)", "\"/opt/x;y(z)\""},
      {"/opt/line\nend", "\"/opt/line\\nend\""},
      {"", "\"\""},
  };
  for (const auto& c : cases) EXPECT_EQ(platform::quoteExecArgument(c.argument), c.written) << c.argument;
}

TEST_F(AutostartTest, EnableWritesTheEntryAndDisableRemovesIt) {
  EXPECT_FALSE(platform::autostartConfigured());
  ASSERT_TRUE(platform::enableAutostart("/opt/my programs/Tevrana").isOk());
  EXPECT_TRUE(platform::autostartConfigured());
  const std::string text = readFile(dir_.path() / "autostart" / "tevrana.desktop");
  EXPECT_EQ(text.rfind("[Desktop Entry]\n", 0), 0u) << text;
  EXPECT_NE(text.find("\nType=Application\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\nExec=\"/opt/my programs/Tevrana\"\n"), std::string::npos) << text;
  // Writing again replaces the entry whole, leaving no temporary file behind.
  ASSERT_TRUE(platform::enableAutostart("/usr/bin/Tevrana").isOk());
  EXPECT_NE(readFile(platform::autostartEntryPath()).find("\nExec=/usr/bin/Tevrana\n"), std::string::npos);
  int files = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir_.path() / "autostart")) ++files;
  EXPECT_EQ(files, 1);

  EXPECT_TRUE(platform::disableAutostart().isOk());
  EXPECT_FALSE(platform::autostartConfigured());
  EXPECT_TRUE(platform::disableAutostart().isOk());  // nothing there is no failure
}

TEST_F(AutostartTest, RefusalsAndFailures) {
  EXPECT_EQ(platform::enableAutostart("").code(), platform::kInvalidParameter);
  EXPECT_EQ(platform::enableAutostart("bin/Tevrana").code(), platform::kInvalidParameter);
  EXPECT_FALSE(platform::autostartConfigured());
  // A folder that cannot be made (a file is in its way) is a write fault, and nothing counts as configured.
  testing_support::writeFile(dir_.path() / "blocked", "x");
  platform::setAutostartFolder(dir_.path() / "blocked");
  EXPECT_EQ(platform::enableAutostart("/usr/bin/Tevrana").code(), platform::kWriteFault);
  EXPECT_FALSE(platform::autostartConfigured());
  // A folder named like the entry is not an entry.
  platform::setAutostartFolder(dir_.path() / "autostart");
  std::filesystem::create_directories(dir_.path() / "autostart" / "tevrana.desktop");
  EXPECT_FALSE(platform::autostartConfigured());
}

}  // namespace
