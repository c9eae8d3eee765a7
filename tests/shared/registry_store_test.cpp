/*
 * Checks the option functions, which keep typed values in the registry under SOFTWARE\Tevrana and
 * its subkeys. setOption and getOption work on raw bytes and report through a result argument: 0
 * for a write, the byte count for a read, a negative code for a refusal. The typed forms return 0
 * or the same codes. The root directory functions are built on one such option, rootDirectory.
 */
#include "shared/registry_store.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/process.h"
#include "test_support.h"

namespace {

using platform::ValueType;

// gtest makes a new fixture, and so a new machine_, for each test. EmptyNameTouchesNothing relies
// on this: it expects the Interface key to be absent, though WritesAndReadsEachType creates it.
class OptionTest : public ::testing::Test {
 protected:
  testing_support::MachineScope machine_;
};

TEST_F(OptionTest, WritesAndReadsEachType) {
  struct Case {
    const char* subkey;
    const char* name;
    ValueType type;
    // Lengths are given explicitly so that zero bytes count: the two strings a and b take 5 bytes
    // with their terminators and the closing zero.
    std::string bytes;
  };
  const Case cases[] = {
      {"", "whiteBackgroundStyle", ValueType::Dword, std::string("\x01\x00\x00\x00", 4)},
      {"", "rootDirectory", ValueType::String, std::string("/opt/tevrana\0", 13)},
      {"Interface", "frameLeft", ValueType::Dword, std::string("\xff\xff\xff\xff", 4)},
      {"Interface\\Wizard", "pages", ValueType::MultiString, std::string("a\0b\0\0", 5)},
      {"Interface", "blob", ValueType::Binary, std::string("\x00\x01\x02", 3)},
  };
  for (const auto& c : cases) {
    int result = 99;
    setOption(c.subkey, c.name, c.type, c.bytes.data(), c.bytes.size(), &result);
    ASSERT_EQ(result, 0) << c.name;
    std::vector<char> buffer(c.bytes.size());
    getOption(c.subkey, c.name, c.type, buffer.data(), buffer.size(), &result);
    EXPECT_EQ(result, static_cast<int>(c.bytes.size())) << c.name;
    EXPECT_EQ(std::string(buffer.begin(), buffer.end()), c.bytes) << c.name;
  }
  EXPECT_TRUE(platform::Registry::local().keyExists("SOFTWARE\\Tevrana\\Interface\\Wizard"));
}

// Code -16 covers a value of another type, one too long for the buffer and a missing one; -15 is a
// missing key and -14 an empty name.
TEST_F(OptionTest, ReadFailures) {
  std::uint32_t level = 5;
  int result = 0;
  setOption("", "alwaysOnTop", ValueType::Dword, &level, 4, &result);
  ASSERT_EQ(result, 0);
  const std::string text(299, 't');
  ASSERT_EQ(setStringOption("", "longText", text), 0);

  char buffer[260];
  std::memset(buffer, 'x', sizeof buffer);
  getOption("", "alwaysOnTop", ValueType::String, buffer, sizeof buffer, &result);
  EXPECT_EQ(result, -16);
  getOption("", "longText", ValueType::String, buffer, sizeof buffer, &result);
  EXPECT_EQ(result, -16);
  EXPECT_EQ(buffer[0], 'x');  // a refused read leaves the buffer alone
  getOption("", "missing", ValueType::Dword, buffer, sizeof buffer, &result);
  EXPECT_EQ(result, -16);
  getOption("NoSuchKey", "alwaysOnTop", ValueType::Dword, buffer, sizeof buffer, &result);
  EXPECT_EQ(result, -15);
  getOption("", "", ValueType::Dword, buffer, sizeof buffer, &result);
  EXPECT_EQ(result, -14);

  // The typed forms read text whole, whatever its length.
  std::string back;
  EXPECT_EQ(getStringOption("", "longText", &back), 0);
  EXPECT_EQ(back, text);
  std::uint32_t dword = 0;
  EXPECT_EQ(getDwordOption("", "alwaysOnTop", &dword), 0);
  EXPECT_EQ(dword, 5u);
  EXPECT_EQ(getDwordOption("", "longText", &dword), -16);
  EXPECT_EQ(getStringOption("", "alwaysOnTop", &back), -16);
  EXPECT_EQ(getStringOption("Nowhere", "x", &back), -15);
}

TEST_F(OptionTest, EmptyNameTouchesNothing) {
  int result = 0;
  std::uint32_t one = 1;
  setOption("Interface", "", ValueType::Dword, &one, 4, &result);
  EXPECT_EQ(result, -14);
  // The name is refused before the subkey gets created.
  EXPECT_FALSE(platform::Registry::local().keyExists("SOFTWARE\\Tevrana\\Interface"));
  EXPECT_EQ(setDwordOption("", "", 1), -14);
}

TEST_F(OptionTest, StringsAreStoredWithTheirNul) {
  ASSERT_EQ(setStringOption("", "rootDirectory", "/srv/t"), 0);
  char buffer[16] = {};
  int result = 0;
  getOption("", "rootDirectory", ValueType::String, buffer, sizeof buffer, &result);
  // Six characters and the terminating zero.
  EXPECT_EQ(result, 7);
  EXPECT_STREQ(buffer, "/srv/t");
}

TEST_F(OptionTest, RootDirectoryFallsBackToTheProgramFolder) {
  EXPECT_EQ(storedRootDirectory(), platform::selfExecutablePath().parent_path());
  ASSERT_EQ(setStringOption("", "rootDirectory", "/srv/tevrana"), 0);
  EXPECT_EQ(storedRootDirectory(), "/srv/tevrana");
  EXPECT_EQ(configuredRootDirectory(), "/srv/tevrana");
  // A relative folder would be another one for every working folder: it counts as missing.
  ASSERT_EQ(setStringOption("", "rootDirectory", "srv/tevrana"), 0);
  EXPECT_EQ(storedRootDirectory(), platform::selfExecutablePath().parent_path());
  // Without a usable option this one returns an empty path instead of the program folder, so a
  // caller can tell the two cases apart.
  EXPECT_EQ(configuredRootDirectory(), std::filesystem::path());
}

}  // namespace
