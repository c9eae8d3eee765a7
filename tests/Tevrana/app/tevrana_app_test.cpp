#include "Tevrana/app/tevrana_app.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "platform/instance.h"
#include "platform/process.h"
#include "platform/registry.h"
#include "shared/registry_store.h"
#include "shared/test_support.h"

namespace {

class FakeEnvironment : public StartupEnvironment {
 public:
  FakeEnvironment(bool admin, bool lockFree) : admin_(admin), lockFree_(lockFree) {}
  bool isAdministrator() override { return admin_; }
  bool acquireInstanceLock() override {
    lockAsked = true;
    return lockFree_;
  }
  bool lockAsked = false;

 private:
  bool admin_, lockFree_;
};

const char kProduct[] = "SOFTWARE\\Tevrana";

struct StartCase {
  const char* what;
  bool admin, lockFree;
  std::function<void()> registry;  // what the machine holds before the start
  int exitCode;
  const char* messagePart;  // in the message shown; "" for a start that goes on
  const char* rootAfter;    // rootDirectory the panel uses and the registry holds afterwards ("" = untouched)
};

void setRoot(const std::string& text) {
  setStringOption("", "rootDirectory", text);
}

const StartCase kStarts[] = {
    {"not an administrator", false, true, [] {}, kNotAdministrator,
     "You must have administrative privileges to run Tevrana.", ""},
    {"the lock is held by another instance", true, false, [] {}, kAnotherInstance,
     "Another instance of Tevrana is already running.", ""},
    {"root missing: the default is used and written", true, true, [] {}, kStartupOk, "", "/opt/default/Tevrana"},
    {"root empty: the default is used and written", true, true, [] { setRoot(""); }, kStartupOk, "",
     "/opt/default/Tevrana"},
    {"root there: kept", true, true, [] { setRoot("/srv/tevrana"); }, kStartupOk, "", "/srv/tevrana"},
    {"root relative: counts as missing, the default is used and written", true, true, [] { setRoot("srv/tevrana"); },
     kStartupOk, "", "/opt/default/Tevrana"},
    {"root of 259 characters: kept", true, true, [] { setRoot("/" + std::string(258, 'r')); }, kStartupOk, "", nullptr},
    {"root too long: refused, not overwritten", true, true, [] { setRoot("/" + std::string(259, 'r')); }, kSetupFailed,
     "longer than 259 characters", nullptr},
    {"root of another type: refused, not overwritten", true, true, [] { setDwordOption("", "rootDirectory", 7); },
     kSetupFailed, "is not a text value", nullptr},
};

TEST(TevranaStartup, RefusedAndAcceptedStarts) {
  for (const auto& c : kStarts) {
    testing_support::MachineScope machine;
    c.registry();
    const std::string before = testing_support::registrySnapshot(kProduct);
    FakeEnvironment environment(c.admin, c.lockFree);
    const StartupOutcome outcome = prepareStartup(environment, "/opt/default/Tevrana");
    EXPECT_EQ(outcome.exitCode, c.exitCode) << c.what;
    if (*c.messagePart != '\0') {
      EXPECT_NE(outcome.message.find(c.messagePart), std::string::npos) << c.what << ": " << outcome.message;
    } else {
      EXPECT_EQ(outcome.message, "") << c.what;
    }
    // The lock is asked for only once the user is known to be an administrator.
    EXPECT_EQ(environment.lockAsked, c.admin) << c.what;
    if (c.exitCode != kStartupOk) {
      EXPECT_EQ(testing_support::registrySnapshot(kProduct), before) << c.what << ": a refused start writes nothing";
      continue;
    }
    std::string stored;
    ASSERT_EQ(getStringOption("", "rootDirectory", &stored), 0) << c.what;
    if (c.rootAfter != nullptr) {
      EXPECT_EQ(outcome.settings.rootDirectory, c.rootAfter) << c.what;
      EXPECT_EQ(stored, c.rootAfter) << c.what;
    } else {
      EXPECT_EQ(outcome.settings.rootDirectory.string(), stored) << c.what;
    }
  }
}

TEST(TevranaStartup, WhiteBackgroundStyleDefaultsOnAndReadsItsLowByte) {
  struct Case {
    const char* what;
    std::function<void()> registry;
    bool on;
    std::uint32_t storedAfter;
  };
  const Case cases[] = {
      {"missing: on, 1 written", [] {}, true, 1},
      {"0: off", [] { setDwordOption("", "whiteBackgroundStyle", 0); }, false, 0},
      {"1: on", [] { setDwordOption("", "whiteBackgroundStyle", 1); }, true, 1},
      {"only high bytes: off", [] { setDwordOption("", "whiteBackgroundStyle", 0x100); }, false, 0x100},
      {"text: on, 1 written", [] { setStringOption("", "whiteBackgroundStyle", "0"); }, true, 1},
  };
  for (const auto& c : cases) {
    testing_support::MachineScope machine;
    c.registry();
    FakeEnvironment environment(true, true);
    const StartupOutcome outcome = prepareStartup(environment, "/opt/t");
    EXPECT_EQ(outcome.settings.whiteBackgroundStyle, c.on) << c.what;
    std::uint32_t stored = 99;
    EXPECT_EQ(getDwordOption("", "whiteBackgroundStyle", &stored), 0) << c.what;
    EXPECT_EQ(stored, c.storedAfter) << c.what;
  }
}

TEST(TevranaStartup, TemporaryIsEmptiedWithoutFollowingLinks) {
  testing_support::TempDir dir;
  const auto root = dir.path() / "root";
  const auto temporary = root / "Temporary";
  const auto outside = dir.path() / "outside";
  std::filesystem::create_directories(temporary / "kept-folder");
  std::filesystem::create_directories(outside);
  testing_support::writeFile(temporary / "table.txt", "x");
  testing_support::writeFile(temporary / ".hidden", "x");
  testing_support::writeFile(temporary / "kept-folder" / "inner", "x");
  testing_support::writeFile(outside / "precious", "x");
  std::filesystem::create_symlink(outside / "precious", temporary / "link-to-file");
  std::filesystem::create_directory_symlink(outside, temporary / "link-to-folder");

  EXPECT_EQ(emptyTemporaryFolder(root), 4);
  EXPECT_FALSE(std::filesystem::exists(temporary / "table.txt"));
  EXPECT_FALSE(std::filesystem::exists(temporary / ".hidden"));
  EXPECT_FALSE(std::filesystem::is_symlink(temporary / "link-to-file"));
  EXPECT_FALSE(std::filesystem::is_symlink(temporary / "link-to-folder"));
  EXPECT_TRUE(std::filesystem::exists(temporary / "kept-folder" / "inner"));
  EXPECT_TRUE(std::filesystem::exists(outside / "precious"));

  // A Temporary that is itself a link is not a folder of ours: nothing behind it goes.
  const auto root2 = dir.path() / "root2";
  std::filesystem::create_directories(root2);
  std::filesystem::create_directory_symlink(outside, root2 / "Temporary");
  EXPECT_EQ(emptyTemporaryFolder(root2), 0);
  EXPECT_TRUE(std::filesystem::exists(outside / "precious"));

  // A relative root names no folder for sure: nothing is deleted.
  EXPECT_EQ(emptyTemporaryFolder("Temporary/.."), 0);
}

// The program itself, offscreen: a start that goes on empties Temporary and writes its defaults; a second start
// while one holds the lock ends with 2.
class TevranaProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = machine_.scratch() / "root";
    std::filesystem::create_directories(root_ / "Temporary");
    setRoot(root_.string());
  }
  int run(std::vector<std::string> environment = {}) {
    platform::ProcessOptions options;
    options.environment = {"QT_QPA_PLATFORM=offscreen", "TEVRANA_QUIT_AFTER_SHOWN=1",
                           "TEVRANA_MACHINE_DIR=" + (machine_.scratch() / "machine").string()};
    for (auto& e : environment) options.environment.push_back(e);
    int exitCode = -1;
    const auto status = platform::runProcess({std::string(TEVRANA_ROOT_OUTPUT) + "/Tevrana"}, options, &exitCode);
    EXPECT_TRUE(status.isOk()) << status.toString();
    return exitCode;
  }
  testing_support::MachineScope machine_;
  std::filesystem::path root_;
};

TEST_F(TevranaProgram, StartsEmptiesTemporaryAndRefusesASecondInstance) {
  testing_support::writeFile(root_ / "Temporary" / "stale.txt", "x");
  EXPECT_EQ(run(), 0);
  EXPECT_FALSE(std::filesystem::exists(root_ / "Temporary" / "stale.txt"));
  std::uint32_t white = 0;
  EXPECT_EQ(getDwordOption("", "whiteBackgroundStyle", &white), 0);
  EXPECT_EQ(white, 1u);

  platform::InstanceLock lock;
  ASSERT_TRUE(lock.acquire("Tevrana NotMoreThanOneInstance").isOk());
  EXPECT_EQ(run(), kAnotherInstance);
  lock.release();
  EXPECT_EQ(run(), 0);
}

TEST_F(TevranaProgram, ABadRootEndsTheStartWithThree) {
  setDwordOption("", "rootDirectory", 1);
  EXPECT_EQ(run(), kSetupFailed);
  std::uint32_t stillThere = 0;
  EXPECT_EQ(getDwordOption("", "rootDirectory", &stillThere), 0);
}

}  // namespace
