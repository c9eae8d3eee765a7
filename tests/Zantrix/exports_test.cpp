// Zantrix.so loaded the way the control panel and the analysis service load it: by path, exports bound by name.
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/library.h"
#include "platform/process.h"
#include "platform/registry.h"
#include "shared/collector_key.h"
#include "shared/plugin_library.h"
#include "tallox/test_buffer.h"
#include "zantrix_test_support.h"

namespace {

using namespace zantrix_testing;
namespace fs = std::filesystem;

const fs::path kPlugin = fs::path(TEVRANA_ROOT_OUTPUT) / "Plugins" / "Zantrix.so";

// Without the built plug-in the tests are skipped, not failed. State files and tables live in a
// temporary directory made anew for each test.
class ZantrixExports : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fs::exists(kPlugin)) GTEST_SKIP() << "Zantrix.so is not built";
    table_ = (dir_.path() / "log.csv").string();
    writeFile(table_, tableText(dayRows(1440, 3, 4), 3));
  }
  std::string state(const std::string& name) const { return (dir_.path() / name).string(); }
  // Needs a loaded plug-in, because the defaults come from its exports. The parameter at index 2
  // is replaced with 20, and it must be set as a 32-bit integer.
  static std::vector<Parameter> quickParameters(const PluginLibrary& plugin) {
    auto params = plugin.exports().getModuleDefaultParameters("Single log, integral counters", nullptr);
    params[2].setValue(std::int32_t{20});
    return params;
  }

  TempDir dir_;
  std::string table_;
};

TEST_F(ZantrixExports, AHostListsTrainsTunesAndScores) {
  PluginLibrary plugin;
  // The second load in the message runs only if the first one failed, to get at its error text.
  ASSERT_TRUE(plugin.load(kPlugin)) << plugin.load(kPlugin).message();
  const PluginExports& e = plugin.exports();
  // The exports are function pointers found by name, so they are checked before the first call;
  // calling a missing one would crash the whole test program.
  ASSERT_NE(e.getModuleTitle, nullptr);
  ASSERT_NE(e.getModuleInfo, nullptr);
  ASSERT_NE(e.getParametersProfiles, nullptr);
  ASSERT_NE(e.getModuleDefaultParameters, nullptr);
  ASSERT_NE(e.getLogRequiredCountersTitles, nullptr);
  ASSERT_NE(e.install, nullptr);
  ASSERT_NE(e.tune, nullptr);
  ASSERT_NE(e.check, nullptr);
  EXPECT_EQ(e.getModuleTitle(), "Zantrix");
  EXPECT_EQ(e.getParametersProfiles().size(), 3u);
  EXPECT_TRUE(e.getLogRequiredCountersTitles().empty());
  double rate = 0;
  EXPECT_EQ(e.getModuleDefaultParameters("Single log, oscillating counters", &rate).size(), 4u);
  EXPECT_EQ(rate, 0.3);
  EXPECT_EQ(e.tune("", -1), 0.5);

  const auto stateFile = state("a.state");
  ProgressIndicator progress;
  // -2 is a start value that no expected answer uses, so a result left unwritten cannot pass for
  // success. kDone says that the call came back; the plug-in's own answer is in the separate
  // result.
  int installed = -2;
  ASSERT_EQ(plugin.install(stateFile, quickParameters(plugin), table_, progress, &installed),
            PluginLibrary::Call::kDone);
  EXPECT_EQ(installed, 0);
  double before = 0;
  ASSERT_EQ(plugin.tune(stateFile, 0.35, &before), PluginLibrary::Call::kDone);
  EXPECT_EQ(before, 1.0);

  std::vector<char> message(1024);
  const std::vector<RuleColumnSet>* violated = nullptr;
  int score = -2;
  // The values follow the table's columns, the time first. The rule sets come back as a pointer
  // and not as a copy, so they are read while the plug-in is still loaded.
  ASSERT_EQ(plugin.check(stateFile, {100, 80, 16, 210}, message, &violated, &score), PluginLibrary::Call::kDone);
  EXPECT_GT(score, 0);
  ASSERT_NE(violated, nullptr);
  EXPECT_FALSE(violated->empty());
  EXPECT_NE(std::string(message.data()).find(" rules is anomal. "), std::string::npos);
}

TEST_F(ZantrixExports, UnloadingDropsTheCachesWithTheLibrary) {
  const auto stateFile = state("u.state");
  std::string trained;
  {
    PluginLibrary plugin;
    ASSERT_TRUE(plugin.load(kPlugin));
    ProgressIndicator progress;
    int installed = -2;
    ASSERT_EQ(plugin.install(stateFile, quickParameters(plugin), table_, progress, &installed),
              PluginLibrary::Call::kDone);
    ASSERT_EQ(installed, 0);
    // The bytes are taken before tuning, so that they hold the state as training left it.
    trained = readFile(stateFile);
    double result = 0;
    ASSERT_EQ(plugin.tune(stateFile, 0.3, &result), PluginLibrary::Call::kDone);
    // Checked inside the block so that the opposite answer after it proves something: leaving the
    // block destroys the PluginLibrary, and that must unload the library.
    ASSERT_TRUE(platform::Library::isLoaded(kPlugin));
  }
  EXPECT_FALSE(platform::Library::isLoaded(kPlugin));

  // Another process put back the file as training left it; a library loaded afresh reads it, where the old one
  // would have answered from its cache.
  writeFile(stateFile, trained);
  PluginLibrary plugin;
  ASSERT_TRUE(plugin.load(kPlugin));
  double level = 0;
  ASSERT_EQ(plugin.tune(stateFile, -1, &level), PluginLibrary::Call::kDone);
  EXPECT_EQ(level, 0.5);
  int again = -2;
  ProgressIndicator progress;
  ASSERT_EQ(plugin.install(stateFile, quickParameters(plugin), table_, progress, &again), PluginLibrary::Call::kDone);
  // Training onto a state file that already exists answers 1, where the first training answered 0.
  EXPECT_EQ(again, 1);
  // An explicit unload must have the same effect as the destructor had above, with the object
  // still alive.
  plugin.unload();
  EXPECT_FALSE(platform::Library::isLoaded(kPlugin));
}

TEST_F(ZantrixExports, AReadingErrorReachesTheHostAsAnException) {
  PluginLibrary plugin;
  ASSERT_TRUE(plugin.load(kPlugin));
  const auto badTable = state("bad.csv");
  writeFile(badTable, "time;A\nTime;a\n");
  ProgressIndicator progress;
  int result = -2;
  EXPECT_EQ(plugin.install(state("b.state"), quickParameters(plugin), badTable, progress, &result),
            PluginLibrary::Call::kThrew);
  // The same plug-in object and state path are used after the exception. The answer 0 instead of 1
  // shows that the failed attempt left nothing that counts as a trained state.
  EXPECT_EQ(plugin.install(state("b.state"), quickParameters(plugin), table_, progress, &result),
            PluginLibrary::Call::kDone);
  EXPECT_EQ(result, 0);
}

// The road a training takes: the collector's buffer, the parser's table of it, the plug-in trained on that table.
TEST_F(ZantrixExports, TrainsOnATableTheParserWrote) {
  const fs::path tallox = fs::path(TEVRANA_ROOT_OUTPUT) / "tallox";
  // tallox runs as a separate program and must be built as well; the fixture looks for the plug-in
  // only, and here a missing program is a failure, not a skip.
  ASSERT_TRUE(fs::exists(tallox)) << tallox;
  const testing_support::MachineScope machine;
  // A day of one-minute samples: the processor is busy from 8:00 to 18:00, and memory follows it.
  tallox_test::TestBuffer buffer(1);
  for (int m = 0; m < 1440; ++m) {
    // Minutes 480 to 1079 are 8:00 to 17:59. At m = 480 the processor is 70 + 4 = 74 and memory
    // 148 + 0; outside these hours they are 5 and 10 to 12.
    const double processor = m >= 480 && m < 1080 ? 70 + m % 7 : 5;
    buffer.put(3, 1, m / 60, m % 60, {processor, processor * 2 + m % 3});
  }
  const fs::path file = dir_.path() / "cbuffer";
  buffer.write(file);
  platform::Registry& registry = platform::Registry::local();
  const std::string key = collectorKeyPath();
  // The key must exist before its values are set. tallox finds the buffer through them, so the
  // offset and the count come from the buffer object that wrote the file.
  ASSERT_TRUE(registry.createKey(key).isOk());
  ASSERT_TRUE(registry.setDword(key, "notFirstStartFlag", 1).isOk());
  ASSERT_TRUE(registry.setDword(key, "optTimeInt", 1).isOk());
  ASSERT_TRUE(registry.setString(key, "optBufferName", file.string()).isOk());
  ASSERT_TRUE(registry.setDword(key, "optHeadGrpOffset", static_cast<std::uint32_t>(buffer.headGrpOffset())).isOk());
  ASSERT_TRUE(registry.setDword(key, "optCollsCount", static_cast<std::uint32_t>(buffer.collsCount())).isOk());
  const std::string table = (dir_.path() / "day.csv").string();
  int exitCode = -1;
  // Month and day match the samples put into the buffer. A started process can still fail, so its
  // exit code is checked separately.
  ASSERT_TRUE(platform::runProcess({tallox.string(), "-month", "3", "-day", "1", "-of", table}, {}, &exitCode).isOk());
  ASSERT_EQ(exitCode, 0);
  // Searching backwards from position 0 finds the header only at the very start of the table.
  ASSERT_EQ(readFile(table).rfind(tallox_test::kDefaultTableHeader, 0), 0u);

  PluginLibrary plugin;
  ASSERT_TRUE(plugin.load(kPlugin));
  const auto& profiles = plugin.exports().getParametersProfiles();
  ASSERT_EQ(profiles.size(), 3u);
  double rate = 0;
  auto params = plugin.exports().getModuleDefaultParameters(profiles[2], &rate);
  EXPECT_EQ(rate, 0.2);
  params[2].setValue(std::int32_t{20});
  const auto stateFile = state("parsed.state");
  ProgressIndicator progress;
  int installed = -2;
  ASSERT_EQ(plugin.install(stateFile, params, table, progress, &installed), PluginLibrary::Call::kDone);
  ASSERT_EQ(installed, 0);
  double before = 0;
  // The rate is the one this profile suggested, 0.2, passed on as the level to tune to.
  ASSERT_EQ(plugin.tune(stateFile, rate, &before), PluginLibrary::Call::kDone);
  EXPECT_EQ(before, 1.0);

  std::vector<char> message(1024);
  const std::vector<RuleColumnSet>* violated = nullptr;
  int score = -2;
  // The time first, then the table's counters in its order.
  ASSERT_EQ(plugin.check(stateFile, {100, 5, 11}, message, &violated, &score), PluginLibrary::Call::kDone);
  EXPECT_EQ(score, 0) << message.data();
  // 75 and 150 fit each other and occur during the busy hours, but not at this time of day; the
  // alarm has to come from the link with the time.
  ASSERT_EQ(plugin.check(stateFile, {100, 75, 150}, message, &violated, &score), PluginLibrary::Call::kDone);
  EXPECT_GT(score, 0);
  ASSERT_NE(violated, nullptr);
  EXPECT_FALSE(violated->empty());
}

}  // namespace
