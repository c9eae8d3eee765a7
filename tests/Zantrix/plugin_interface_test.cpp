/*
 * Trains, tunes and scores through the plugin's free functions, with real state files in a
 * temporary folder. The fixture writes one table; most tests train a state file from it and then
 * address that file by path alone. The library also remembers paths inside the process, so what a
 * call returns depends on the calls made before it for the same path, and deleting a file does not
 * make its path new again. Failures are therefore checked twice: by the value returned, and by
 * whether the path can still be trained or read afterwards.
 */
#include "Zantrix/plugin_interface.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>
#include <thread>

#include "Zantrix/load_data_exception.h"
#include "Zantrix/rule_analyzer.h"
#include "Zantrix/state_file.h"
#include "zantrix_test_support.h"

namespace {

using namespace zantrix_testing;
using Zantrix::LoadDataException;
namespace fs = std::filesystem;

// NaN compares false with everything, so a range check written as "reject if below 0 or above 1"
// would let it through.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

class PluginInterface : public ::testing::Test {
 protected:
  // GoogleTest builds a new fixture for each test, so the table is written afresh each time. It
  // holds 1440 rows, one per minute of a day, with a time column and three counters, which is why
  // a complete row to score has four values.
  PluginInterface() {
    table_ = (dir_.path() / "log.csv").string();
    writeFile(table_, tableText(dayRows(1440, 3, 4), 3));
  }
  std::string state(const std::string& name) const { return (dir_.path() / name).string(); }
  // The profile's defaults with a few eras, so training is quick.
  static std::vector<Parameter> quickParameters() {
    // A copy, not a reference: the function hands out one shared list that its next call rebuilds,
    // and the change below must stay out of it.
    auto params = Zantrix::getModuleDefaultParameters("", nullptr);
    // The braces with an explicit type pick the integer form of setValue, since this parameter is
    // an integer and others are floating point or text.
    params[2].setValue(std::int32_t{20});
    return params;
  }
  // Returns the result of install unjudged, because tests also expect refusals: 0 is trained, 1 is
  // a path already taken, -1 is a failure.
  int train(const std::string& stateFile) {
    ProgressIndicator progress;
    return Zantrix::install(stateFile, quickParameters(), table_, progress);
  }
  // Reads the level from the file with a separate analyzer, so it shows what was stored and not
  // what the library holds in memory. The analyzer keeps odds: a level of 0.2 is odds of 0.25, and
  // 0.25 / 1.25 gives 0.2 back. An unreadable file gives -1, which no level can be.
  static double level(const std::string& stateFile) {
    Zantrix::RuleAnalyzer analyzer;
    if (!Zantrix::readStateFile(stateFile, &analyzer)) return -1;
    return analyzer.odds() / (analyzer.odds() + 1);
  }

  TempDir dir_;
  std::string table_;
};

TEST_F(PluginInterface, DescribesItself) {
  EXPECT_EQ(Zantrix::getModuleTitle(), "Zantrix");
  EXPECT_NE(Zantrix::getModuleInfo().find('\n'), std::string::npos);
  EXPECT_TRUE(Zantrix::getLogRequiredCountersTitles().empty());
  const std::vector<std::string> names = {"Combined logs, various counters", "Single log, oscillating counters",
                                          "Single log, integral counters"};
  EXPECT_EQ(Zantrix::getParametersProfiles(), names);
  // The second call catches a list that is appended to on each call: it would then hold six names.
  EXPECT_EQ(Zantrix::getParametersProfiles(), names);
}

TEST_F(PluginInterface, ProfilesPresetTheFourParameters) {
  struct Case {
    const char* profile;
    double probability, probabilitySecond, fisher, fisherSecond;
    int eras, erasSecond;
    double rate;
  };
  // The last two rows are names outside the profile list. The lower-case one differs from a real
  // profile in a single letter and gets 10000 eras instead of 20000, so names are matched with
  // regard to case and an unmatched name falls back to the defaults.
  const Case cases[] = {
      {"Combined logs, various counters", 0.99, 0.95, 1.0, 0.01, 10000, 10000, 0.15},
      {"Single log, oscillating counters", 0.99, 0.95, 1.0, 0.01, 10000, 10000, 0.3},
      {"Single log, integral counters", 0.95, 0.95, 0.01, 0.01, 20000, 10000, 0.2},
      {"", 0.95, 0.95, 0.01, 0.01, 10000, 10000, 0.2},
      {"single log, integral counters", 0.95, 0.95, 0.01, 0.01, 10000, 10000, 0.2},
  };
  for (const auto& c : cases) {
    double rate = -1;
    const auto& list = Zantrix::getModuleDefaultParameters(c.profile, &rate);
    // Stops the test here on a wrong count, since the lines below index the list without a check.
    ASSERT_EQ(list.size(), 4u);
    EXPECT_EQ(rate, c.rate) << c.profile;
    EXPECT_STREQ(list[0].getTitle(), "probability threshold");
    EXPECT_EQ(list[0].getType(), FLOAT);
    EXPECT_EQ(list[0].getFloatValue(), c.probability) << c.profile;
    EXPECT_EQ(list[0].getFloatSecondValue(), c.probabilitySecond);
    EXPECT_EQ(list[0].getFloatMinimum(), 0.0);
    EXPECT_EQ(list[0].getFloatMaximum(), 1.0);
    EXPECT_STREQ(list[1].getTitle(), "fischer threshold");
    EXPECT_EQ(list[1].getFloatValue(), c.fisher) << c.profile;
    EXPECT_EQ(list[1].getFloatSecondValue(), c.fisherSecond);
    EXPECT_STREQ(list[2].getTitle(), "number of eras");
    EXPECT_EQ(list[2].getType(), INT);
    EXPECT_EQ(list[2].getIntValue(), c.eras) << c.profile;
    EXPECT_EQ(list[2].getIntSecondValue(), c.erasSecond);
    EXPECT_EQ(list[2].getIntMaximum(), 2147483647);
    EXPECT_EQ(list[2].getIntStep(), 1);
    EXPECT_STREQ(list[3].getTitle(), "file with rules");
    EXPECT_EQ(list[3].getType(), STRING);
    EXPECT_STREQ(list[3].getStringValue(), "");
    // The space at the end belongs to the expected text.
    EXPECT_STREQ(list[3].getDescription(), "file to which discovered rules will be dumped in readable format ");
  }
  // A reference taken earlier sees the newest list; a null rate still rebuilds it.
  const auto& earlier = Zantrix::getModuleDefaultParameters("Single log, integral counters", nullptr);
  EXPECT_EQ(earlier[2].getIntValue(), 20000);
  Zantrix::getModuleDefaultParameters("Combined logs, various counters", nullptr);
  EXPECT_EQ(earlier.size(), 4u);
  // The profile asked for first has 0.01 here and the later one 1.0, so this value can only come
  // from the rebuilt list. A caller that wants to keep a profile has to copy it.
  EXPECT_EQ(earlier[1].getFloatValue(), 1.0);
}

TEST_F(PluginInterface, TrainsTunesAndScores) {
  const auto stateFile = state("a.state");
  RecordingProgress progress;
  ASSERT_EQ(Zantrix::install(stateFile, quickParameters(), table_, progress), 0);
  EXPECT_TRUE(fs::exists(stateFile));
  EXPECT_EQ(progress.values().back(), 1.0);
  // A rate of exactly -1 is a question: it returns the current level and changes nothing. Training
  // leaves the level at 0.5.
  EXPECT_EQ(Zantrix::tune(stateFile, -1), 0.5);
  // Setting a level returns the odds that were in force before, not a success flag: the old level
  // 0.5 gives 0.5 / 0.5 = 1.
  EXPECT_EQ(Zantrix::tune(stateFile, 0.2), 1.0);
  EXPECT_DOUBLE_EQ(level(stateFile), 0.2);
  // Each write replaced the file whole and left no temporary file beside it.
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir_.path())) names.push_back(entry.path().filename().string());
  // Directory iteration has no specified order, so the names are sorted before they are compared.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"a.state", "log.csv"}));

  char message[1024];
  const std::vector<RuleColumnSet>* violated = nullptr;
  // An ordinary night minute.
  EXPECT_EQ(Zantrix::check(stateFile, {100, 8, 16, 210}, message, sizeof message, &violated), 0);
  // The list pointer is set even when nothing is violated; callers tell the cases apart by the
  // list being empty.
  ASSERT_NE(violated, nullptr);
  EXPECT_TRUE(violated->empty());
  // Day-time load at night, and the second counter far from the first.
  const int score = Zantrix::check(stateFile, {100, 80, 16, 210}, message, sizeof message, &violated);
  EXPECT_GT(score, 0);
  EXPECT_FALSE(violated->empty());
  // Searching backwards from position 0 can match only at the very start, so this tests for a
  // prefix.
  EXPECT_EQ(std::string(message).rfind(" Zantrix: ", 0), 0u) << message;
  const std::string whole = message;
  // The fill makes every byte that check leaves alone recognisable. With a size of 1 there is room
  // for the terminator only, and the next byte must still be an x; with a size of 6 the message is
  // cut to five characters and a terminator.
  std::memset(message, 'x', sizeof message);
  Zantrix::check(stateFile, {100, 80, 16, 210}, message, 1, &violated);
  EXPECT_EQ(message[0], '\0');
  EXPECT_EQ(message[1], 'x');
  Zantrix::check(stateFile, {100, 80, 16, 210}, message, 6, &violated);
  EXPECT_STREQ(message, whole.substr(0, 5).c_str());
  // The rules of the last check do not outlive a check that fails, whichever way it fails.
  ASSERT_FALSE(violated->empty());
  EXPECT_EQ(Zantrix::check(stateFile, {100, 80}, message, sizeof message, &violated), -1);
  EXPECT_TRUE(violated->empty());
  Zantrix::check(stateFile, {100, 80, 16, 210}, message, sizeof message, &violated);
  ASSERT_FALSE(violated->empty());
  EXPECT_EQ(Zantrix::check(state("missing.state"), {100, 80, 16, 210}, message, sizeof message, &violated), -1);
  EXPECT_TRUE(violated->empty());
}

TEST_F(PluginInterface, TuneEdges) {
  const auto stateFile = state("t.state");
  ASSERT_EQ(train(stateFile), 0);
  const auto before = readFile(stateFile);
  // An empty path asks for the default level and touches nothing, whatever the rate.
  for (const double rate : {0.3, 7.0, -3.0, kNaN}) EXPECT_EQ(Zantrix::tune("", rate), 0.5);
  EXPECT_EQ(Zantrix::tune(stateFile, -1), 0.5);
  // The value just below -1 shows that the question is recognised by exact equality and not by
  // being negative.
  for (const double rate : {1.5, -0.5, -1.0000001, kNaN, std::numeric_limits<double>::infinity()}) {
    EXPECT_EQ(Zantrix::tune(stateFile, rate), -1.0) << rate;
  }
  EXPECT_EQ(readFile(stateFile), before);
  // The ends are pulled in to 0.0001 and 0.9999. A level of 1 would need a division by zero to
  // become odds, and a level of 0 would give odds of 0.
  EXPECT_EQ(Zantrix::tune(stateFile, 0), 1.0);
  EXPECT_DOUBLE_EQ(level(stateFile), 0.0001);
  // Again the previous odds come back, here those of the level 0.0001 that the call before had
  // set.
  EXPECT_DOUBLE_EQ(Zantrix::tune(stateFile, 1), 0.0001 / (1 - 0.0001));
  EXPECT_DOUBLE_EQ(level(stateFile), 0.9999);
  EXPECT_EQ(Zantrix::tune(state("missing.state"), 0.5), -1.0);
  EXPECT_EQ(Zantrix::tune(state("missing.state"), -1), -1.0);
}

TEST_F(PluginInterface, TuneThatCannotStoreFailsAndKeepsTheLevel) {
  fs::create_directories(dir_.path() / "States");
  const auto stateFile = (dir_.path() / "States" / "s.state").string();
  ASSERT_EQ(train(stateFile), 0);
  ASSERT_EQ(Zantrix::tune(stateFile, 0.25), 1.0);
  // The folder becomes a file: no state file can be written there any more (whoever runs the test).
  fs::remove_all(dir_.path() / "States");
  writeFile(dir_.path() / "States", "not a folder");
  EXPECT_EQ(Zantrix::tune(stateFile, 0.75), -1.0);
  // The file is gone by now, so this answer comes from memory: the failed call must leave the old
  // level in force there, not the 0.75 it could not store.
  EXPECT_DOUBLE_EQ(Zantrix::tune(stateFile, -1), 0.25);
}

TEST_F(PluginInterface, SecondInstallOfAPathDoesNothing) {
  const auto stateFile = state("twice.state");
  ASSERT_EQ(train(stateFile), 0);
  // With the file removed, a result of 1 and a file that stays absent show that the path is
  // remembered in the process and that the second call writes nothing.
  fs::remove(stateFile);
  EXPECT_EQ(train(stateFile), 1);
  EXPECT_FALSE(fs::exists(stateFile));
}

TEST_F(PluginInterface, RejectedParametersCreateNothing) {
  const auto stateFile = state("p.state");
  std::vector<std::vector<Parameter>> bad;
  auto negativeProbability = quickParameters();
  negativeProbability[0].setValue(-0.1);
  bad.push_back(negativeProbability);
  auto negativeFisher = quickParameters();
  negativeFisher[1].setValue(-1.0);
  bad.push_back(negativeFisher);
  auto negativeEras = quickParameters();
  negativeEras[2].setValue(std::int32_t{-1});
  bad.push_back(negativeEras);
  auto notANumber = quickParameters();
  notANumber[0].setValue(kNaN);
  bad.push_back(notANumber);
  auto tooFew = quickParameters();
  tooFew.pop_back();
  bad.push_back(tooFew);
  auto swapped = quickParameters();
  // The count stays right but a text now stands where the number of eras belongs, so types have to
  // be checked by position.
  std::swap(swapped[2], swapped[3]);
  bad.push_back(swapped);
  for (std::size_t i = 0; i < bad.size(); ++i) {
    ProgressIndicator progress;
    EXPECT_EQ(Zantrix::install(stateFile, bad[i], table_, progress), -1) << i;
    EXPECT_FALSE(fs::exists(stateFile)) << i;
  }
  // Nothing was cached: the path can still be trained.
  EXPECT_EQ(train(stateFile), 0);
}

TEST_F(PluginInterface, ATableThatGivesNoRuleIsAFailedTraining) {
  // A few minutes of a day: too few rows for any rule to be significant.
  for (const int minutes : {1, 5}) {
    const auto table = state("few.csv");
    writeFile(table, tableText(dayRows(minutes, 3, 4), 3));
    // Each round needs its own state path: the round ends by training it successfully, and a
    // further install of the same path would return 1 before looking at the table.
    const auto stateFile = state("few" + std::to_string(minutes) + ".state");
    const auto rulesFile = state("few.rules");
    auto params = quickParameters();
    params[3].setValue(std::string_view(rulesFile));
    ProgressIndicator progress;
    EXPECT_EQ(Zantrix::install(stateFile, params, table, progress), kInstallNoRuleLearned) << minutes;
    EXPECT_EQ(readFile(rulesFile), "") << minutes;
    EXPECT_FALSE(fs::exists(stateFile)) << minutes;
    char message[64] = "untouched";
    const std::vector<RuleColumnSet>* violated = nullptr;
    EXPECT_EQ(Zantrix::check(stateFile, {1, 2, 3}, message, sizeof message, &violated), -1) << minutes;
    EXPECT_EQ(Zantrix::tune(stateFile, 0.5), -1.0) << minutes;
    // Nothing was cached: the path trains once a table with rules is given.
    EXPECT_EQ(Zantrix::install(stateFile, quickParameters(), table_, progress), 0) << minutes;
    EXPECT_TRUE(fs::exists(stateFile)) << minutes;
  }
}

TEST_F(PluginInterface, FailedTrainingLeavesNoAnalyzerBehind) {
  const auto stateFile = state("f.state");
  ProgressIndicator progress;
  const auto badTable = state("bad.csv");
  // The last row has two cells where the header has three, which makes loading throw.
  writeFile(badTable, "time;A;B\nTime;a;b\n10;1;2\n20;1\n");
  EXPECT_THROW(Zantrix::install(stateFile, quickParameters(), badTable, progress), LoadDataException);
  EXPECT_THROW(Zantrix::install(stateFile, quickParameters(), state("missing.csv"), progress), LoadDataException);
  EXPECT_FALSE(fs::exists(stateFile));
  char message[64] = "untouched";
  const std::vector<RuleColumnSet>* violated = nullptr;
  EXPECT_EQ(Zantrix::check(stateFile, {1, 2, 3}, message, sizeof message, &violated), -1);
  // A state file that cannot be written fails the install, and the path stays free.
  const auto unwritable = (dir_.path() / "nowhere" / "u.state").string();
  // The folder does not exist yet, so learning succeeds and only the writing of the state fails.
  // Once the folder is there, the same path must train with 0 and not be refused with 1.
  EXPECT_EQ(train(unwritable), -1);
  fs::create_directories(dir_.path() / "nowhere");
  EXPECT_EQ(train(unwritable), 0);
  EXPECT_EQ(train(stateFile), 0);
}

TEST_F(PluginInterface, CheckOfAMissingOrDamagedStateFileFails) {
  char message[64] = "untouched";
  const std::vector<RuleColumnSet>* violated = nullptr;
  EXPECT_EQ(Zantrix::check(state("missing.state"), {1, 2, 3, 4}, message, sizeof message, &violated), -1);
  EXPECT_STREQ(message, "untouched");
  ASSERT_NE(violated, nullptr);
  EXPECT_TRUE(violated->empty());

  const auto good = state("good.state");
  ASSERT_EQ(train(good), 0);
  const std::string bytes = readFile(good);
  // Tries every proper prefix of a good file, from empty to one byte short, so no cut may pass for
  // a complete state. Each gets its own name because the library remembers state by path.
  for (std::size_t cut = 0; cut < bytes.size(); ++cut) {
    const auto damaged = state("cut" + std::to_string(cut) + ".state");
    writeFile(damaged, bytes.substr(0, cut));
    EXPECT_EQ(Zantrix::check(damaged, {100, 80, 16, 210}, message, sizeof message, &violated), -1) << cut;
    EXPECT_EQ(Zantrix::tune(damaged, -1), -1.0) << cut;
  }
  EXPECT_STREQ(message, "untouched");
  // Nothing damaged was cached: a good file put in its place is read.
  const auto replaced = state("cut10.state");
  writeFile(replaced, bytes);
  EXPECT_EQ(Zantrix::tune(replaced, -1), 0.5);
  // Fewer values than columns cannot be scored.
  EXPECT_EQ(Zantrix::check(good, {100, 80}, message, sizeof message, &violated), -1);
}

TEST_F(PluginInterface, TuneAndCheckWhileAnotherThreadTrains) {
  const auto trained = state("trained.state");
  ASSERT_EQ(train(trained), 0);
  const auto learning = state("learning.state");
  ProgressIndicator progress;
  // The closed gate parks the training thread inside a progress report, which holds the install
  // half done for as long as the checks below need.
  progress.closeGate();
  std::atomic<int> installResult{-2};
  std::thread trainer([&] { installResult = Zantrix::install(learning, quickParameters(), table_, progress); });
  // Without this wait the checks could run before the other thread has claimed the path, and the
  // install expected to return 1 would train it instead.
  ASSERT_TRUE(eventually([&] { return progress.parkedThreads() == 1; }));

  // The training holds no lock of the library while it is paused in learning.
  EXPECT_EQ(Zantrix::tune(learning, -1), -1.0);
  char message[256];
  const std::vector<RuleColumnSet>* violated = nullptr;
  EXPECT_EQ(Zantrix::check(learning, {100, 8, 16, 210}, message, sizeof message, &violated), -1);
  // The path is claimed from the start of training, not from its end, so a second install is
  // turned away while tune and check still find nothing to use.
  EXPECT_EQ(train(learning), 1);
  EXPECT_EQ(Zantrix::tune(trained, 0.4), 1.0);
  EXPECT_EQ(Zantrix::check(trained, {100, 8, 16, 210}, message, sizeof message, &violated), 0);

  std::atomic<bool> stop{false};
  // This thread has its own buffer and list pointer, as the main thread's must not be written from
  // two threads.
  std::thread checker([&] {
    char own[256];
    const std::vector<RuleColumnSet>* list = nullptr;
    while (!stop) Zantrix::check(trained, {100, 80, 16, 210}, own, sizeof own, &list);
  });
  // Opened only once the checker has been started, so that learning and storing the new state
  // overlap with checks and with 25 level changes and 25 questions on the other path.
  progress.openGate();
  for (int i = 0; i < 50; ++i) Zantrix::tune(trained, i % 2 == 0 ? 0.3 : -1);
  trainer.join();
  stop = true;
  checker.join();
  // Read after the join, when the result is sure to have been stored; the starting value of -2
  // would show that it was not.
  EXPECT_EQ(installResult, 0);
  // The new path has the fresh level of 0.5, untouched by the 0.3 set repeatedly on the other one.
  EXPECT_EQ(Zantrix::tune(learning, -1), 0.5);
}

}  // namespace
