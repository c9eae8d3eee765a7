// The check cycle against a fixture counter tree, a temporary root folder and a registry of the test's own: a real
// Zantrix analyzer trained by the test, a scripted plug-in that does what its state file says and writes down what
// it was given, and a notification library that records its calls.
#include "morvik/check_cycle.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <charconv>
#include <set>
#include <sstream>
#include <utility>

#include "morvik_test_support.h"
#include "platform/library.h"
#include "shared/byte_codec.h"

namespace {

using morvik_testing::kMemoryIds;
using morvik_testing::kMemoryPaths;
using morvik_testing::kMemoryTitles;
using morvik_testing::kZantrix;
using morvik_testing::memoryBytes;
using morvik_testing::MorvikMachine;
using morvik_testing::normalMemoryKiB;
using morvik_testing::readFile;

// The tm fields count years from 1900 and months from 0, so 124, 2 and 5 make 5 March 2024, the
// date the console line is compared with further down. Fields not set here stay zero.
std::tm at(int hour, int minute, int second) {
  std::tm time{};
  time.tm_year = 124;
  time.tm_mon = 2;
  time.tm_mday = 5;
  time.tm_hour = hour;
  time.tm_min = minute;
  time.tm_sec = second;
  return time;
}

// The order of the members matters. runState and console go into cycle's constructor, so they have
// to be built before it, and machine, declared first, is destroyed last, after the cycle that
// works in its folders.
class CheckCycleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    machine.setRootOption();
    cycle.setPerfRoots({machine.proc(), machine.scratch() / "sys"});
    // The lambda reads now at each call, so a test moves the cycle's clock just by assigning to
    // now between two runs.
    cycle.setLocalClock([this] { return now; });
  }

  // False means the alert file could not be opened, which tells the service to stop. A cycle that
  // only primes the counters, is paused or has no usable root folder still gives true.
  bool run(bool reload = false) { return cycle.runCheckCycle(paths, reload); }
  // A reload, whose collection only primes the counters, and the cycle after it, which checks.
  void reloadAndCheck() {
    // An ASSERT inside a helper leaves the helper and not the test: a failed run is recorded here,
    // and the calling test goes on to its own expectations.
    ASSERT_TRUE(run(true));
    ASSERT_TRUE(run());
  }

  std::filesystem::path state(const std::string& name) const { return machine.root() / "States" / name; }

  // A scripted analyzer of `log` with its state file.
  std::filesystem::path scripted(const std::string& log, const std::string& title, const std::string& score,
                                 const std::string& message, int threshold, bool usesTime = false,
                                 const std::string& rules = "") {
    // The title names the state file as well, so analyzers of one test need different titles, or
    // they would share one script and one record of calls.
    const auto file = state(title);
    MorvikMachine::script(file, score, message, rules);
    MorvikMachine::addAnalyzer(log, title, SCRIPTED_PLUGIN_A, file, threshold, usesTime);
    return file;
  }

  // The set drops repeats, so it tells who alerted but not how often; tests that care about the
  // number count machine.alerts() instead.
  std::set<std::string> alertingAnalyzers() const {
    std::set<std::string> titles;
    for (const auto& alert : machine.alerts()) titles.insert(alert.analyzerTitle);
    return titles;
  }

  MorvikMachine machine;
  std::vector<std::string> paths = kMemoryPaths;
  RunControl runState;
  std::ostringstream console;
  CheckCycle cycle{&runState, console};
  std::tm now = at(12, 0, 0);
};

// The expected alert is not written out. The test puts the same values and state file to the same
// plug-in and compares the answer with what the cycle recorded, so it holds for whatever rules the
// training yields, provided the score reaches the threshold.
TEST_F(CheckCycleTest, TrainedAnalyzerRecordsAnomalousValuesAndNothingElse) {
  const auto memoryState = state("memory.state");
  MorvikMachine::trainZantrix(memoryState, machine.scratch() / "memory.csv");
  MorvikMachine::addMemoryLog("Memory");
  MorvikMachine::addAnalyzer("Memory", "Rules", kZantrix, memoryState, 50);

  // The first collection primes the counters and checks nothing, so it must come before the
  // levels, or level 1 would go unchecked.
  ASSERT_TRUE(run());
  for (int level = 1; level <= 4; ++level) {
    machine.setMeminfo(normalMemoryKiB(level));
    ASSERT_TRUE(run()) << level;
  }
  // The file is there although no level raised an alert: a checking cycle opens it before it knows
  // whether it has anything to append.
  ASSERT_TRUE(std::filesystem::exists(machine.alertFile()));
  EXPECT_EQ(readFile(machine.alertFile()), "");

  // Committed memory as high as at the highest level while the rest stays at the lowest.
  const std::vector<double> anomalous = {1000, 12000, 100};
  machine.setMeminfo(anomalous);
  ASSERT_TRUE(run());

  // What the analyzer itself makes of these values.
  const std::vector<double> bytes = memoryBytes(anomalous[0], anomalous[1], anomalous[2]);
  PluginLibrary zantrix;
  ASSERT_TRUE(zantrix.load(kZantrix));
  // The buffer starts as zeros, so the string built from message.data() below ends at the first
  // zero after whatever the plug-in wrote.
  std::vector<char> message(1024, '\0');
  const std::vector<RuleColumnSet>* violated = nullptr;
  // Starting at -1 makes a call that leaves the score alone fail the check against 50 below.
  int score = -1;
  ASSERT_EQ(zantrix.check(memoryState.string(), bytes, message, &violated, &score), PluginLibrary::Call::kDone);
  // This guards the test itself: under the analyzer's threshold of 50 no alert would be recorded,
  // and the later failures would wrongly point at the cycle.
  ASSERT_GE(score, 50);
  ASSERT_NE(violated, nullptr);
  std::vector<AlertCounterSet> sets;
  // The rules speak of columns and an alert of counter ids. This analyzer gets no time column, so
  // column n is simply the nth memory counter, with no shift by one.
  for (const RuleColumnSet& rule : *violated) {
    AlertCounterSet set;
    for (int column : rule.conditions) set.conditionIds.push_back(kMemoryIds.at(column));
    for (int column : rule.results) set.anomalousIds.push_back(kMemoryIds.at(column));
    sets.push_back(set);
  }
  // Without this, an alert that lost its rules would still match, as two empty lists compare
  // equal.
  ASSERT_FALSE(sets.empty());

  const std::vector<AlertMessage> alerts = machine.alerts();
  ASSERT_EQ(alerts.size(), 1u);
  const AlertMessage& alert = alerts[0];
  EXPECT_EQ(alert.logTitle, "Memory");
  EXPECT_EQ(alert.analyzerTitle, "Rules");
  EXPECT_EQ(alert.level, score);
  EXPECT_EQ(alert.description, std::string(message.data()));
  EXPECT_EQ(alert.counterSets, sets);
  EXPECT_EQ(alert.counterValues,
            (std::map<std::uint64_t, double>{{1001, bytes[0]}, {1002, bytes[1]}, {1003, bytes[2]}}));
  // The single record takes eight bytes beyond its serialized size, so a stray or doubled write
  // would show in the length.
  EXPECT_EQ(std::filesystem::file_size(machine.alertFile()), alert.serializedSize() + 8);
  EXPECT_NE(console.str().find("03/05/2024 12:00:00   Memory:Rules   " + alert.description + "\n"), std::string::npos)
      << console.str();

  // Back inside the rules: nothing more is recorded.
  machine.setMeminfo(normalMemoryKiB(3));
  // Alerts are appended and machine.alerts() reads the whole file, so a count that stays at 1
  // means this cycle added nothing.
  ASSERT_TRUE(run());
  EXPECT_EQ(machine.alerts().size(), 1u);
}

// The analyzer that uses the time stands between two that do not. If the extra column stayed in
// the shared values after its turn, the third would show it.
TEST_F(CheckCycleTest, TimeOfDayGoesInFrontOnlyForAnalyzersThatUseIt) {
  paths.push_back("\\Nothing\\Here");
  const std::vector<std::string> titles = {
      "Memory::Cache Bytes", "Memory::Available Bytes", "Nothing::Here", "Other::Counter", "Time", "time::Time"};
  int result = 0;
  addLog("Mixed", titles, &result);
  ASSERT_EQ(result, 1);
  // The ids run against the order of the titles, 1003 for the first and 1001 for the second, so
  // mixing up columns and ids cannot go unnoticed. The other four titles get no id.
  MorvikMachine::setCounterId("Memory::Cache Bytes", 1003);
  MorvikMachine::setCounterId("Memory::Available Bytes", 1001);
  const auto first = scripted("Mixed", "first", "0", "", 0);
  // In the rules string a semicolon parts the sets, and > parts a set's condition columns from its
  // result columns. So this is conditions 0 and 2 with results 1 and 9, then a set with no
  // conditions and result 0.
  const auto timed = scripted("Mixed", "timed", "50", "timed alert", 50, true, "0,2>1,9;>0");
  const auto third = scripted("Mixed", "third", "0", "", 0);
  // The minute of the day is 10 * 60 + 15 = 615; the 30 seconds are dropped.
  now = at(10, 15, 30);

  ASSERT_TRUE(run());
  EXPECT_TRUE(MorvikMachine::calls(first).empty()) << "the first collection only primes the counters";
  ASSERT_TRUE(run());
  // Counter values in log order; a counter that could not be added reads 0, as does a title no counter has; the
  // titles "Time" and "time::Time" (the time column's own) stand for the minute of the day.
  const std::string counters = " 102400 1024000 0 0 615 615";
  EXPECT_EQ(MorvikMachine::calls(first), std::vector<std::string>{"A:" + counters});
  EXPECT_EQ(MorvikMachine::calls(timed), std::vector<std::string>{"A: 615" + counters});
  EXPECT_EQ(MorvikMachine::calls(third), std::vector<std::string>{"A:" + counters});

  const std::vector<AlertMessage> alerts = machine.alerts();
  // The two neighbours score 0 against a threshold of 0, which is no alert, so the one record is
  // the timed analyzer's.
  ASSERT_EQ(alerts.size(), 1u);
  EXPECT_EQ(alerts[0].level, 50);
  // Column 0 is the time, which has no id; column 2 the log's second title; a column past the titles gives 0.
  EXPECT_EQ(alerts[0].counterSets, (std::vector<AlertCounterSet>{{{0, 1001}, {1003, 0}}, {{}, {0}}}));
  // Each title's own value; the titles without an id share the all-ones id, the last of them winning.
  EXPECT_EQ(alerts[0].counterValues,
            (std::map<std::uint64_t, double>{{1001, 1024000}, {1003, 102400}, {~std::uint64_t{0}, 615}}));
}

// The frames of the alert file, each as it is stored and as the record it holds.
std::vector<std::pair<std::vector<std::uint8_t>, AlertMessage>> storedFrames(const std::filesystem::path& file) {
  const std::string text = readFile(file);
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  std::vector<std::pair<std::vector<std::uint8_t>, AlertMessage>> frames;
  for (std::size_t at = 0; at + 8 <= text.size();) {
    const std::size_t length = loadU32LE(bytes + at);
    if (at + 8 + length > text.size()) break;
    AlertMessage record;
    EXPECT_EQ(record.deserialize(bytes + at + 4, length), 0);
    frames.emplace_back(std::vector<std::uint8_t>(bytes + at, bytes + at + 8 + length), std::move(record));
    at += 8 + length;
  }
  return frames;
}

// The values a scripted analyzer was given at each of its calls.
std::vector<std::vector<double>> givenValues(const std::filesystem::path& state) {
  std::vector<std::vector<double>> calls;
  for (const std::string& line : MorvikMachine::calls(state)) {
    std::vector<double> values;
    std::istringstream words(line.substr(line.find(':') + 1));
    for (std::string word; words >> word;) {
      double value = 0;
      std::from_chars(word.data(), word.data() + word.size(), value);
      values.push_back(value);
    }
    calls.push_back(std::move(values));
  }
  return calls;
}

// The rules in the scripted plug-in's text form.
std::string rulesText(const std::vector<RuleColumnSet>& rules) {
  const auto list = [](const std::vector<int>& columns) {
    std::string text;
    for (int column : columns) text += (text.empty() ? "" : ",") + std::to_string(column);
    return text;
  };
  std::string text;
  for (const RuleColumnSet& rule : rules)
    text += (text.empty() ? "" : ";") + list(rule.conditions) + ">" + list(rule.results);
  return text;
}

// The record an alert must be, built the plain way: every counter title looked up in the store as it stands, the
// ids of titles that have none being all ones among the values and 0 in the rules. Time, id, machine and address
// are taken from the record written, the rest from what the analyzer was given and reported.
AlertMessage expectedAlert(const AlertMessage& written, const std::string& log, const std::vector<std::string>& titles,
                           const std::string& analyzer, bool usesTime, int level, const std::string& message,
                           const std::vector<double>& given, const std::vector<RuleColumnSet>& rules) {
  const auto lookup = [](const std::string& title, std::uint64_t missing) {
    int result = 0;
    const std::uint64_t id = getCounterIdByTitle(title, &result);
    return result == 0 ? id : missing;
  };
  AlertMessage alert;
  alert.time = written.time;
  alert.id = written.id;
  alert.machine = written.machine;
  alert.ip = written.ip;
  alert.level = static_cast<std::uint8_t>(level);
  alert.logTitle = log;
  alert.analyzerTitle = analyzer;
  alert.description = message;
  for (std::size_t j = 0; j < titles.size(); ++j) {
    alert.counterValues[lookup(titles[j], ~std::uint64_t{0})] = given.at(j + (usesTime ? 1 : 0));
  }
  const auto columnId = [&](int column) -> std::uint64_t {
    if (usesTime && column == 0) return lookup("time::Time", 0);
    const int index = usesTime ? column - 1 : column;
    return index >= 0 && index < static_cast<int>(titles.size()) ? lookup(titles[index], 0) : 0;
  };
  for (const RuleColumnSet& rule : rules) {
    AlertCounterSet set;
    for (int column : rule.conditions) set.conditionIds.push_back(columnId(column));
    for (int column : rule.results) set.anomalousIds.push_back(columnId(column));
    alert.counterSets.push_back(std::move(set));
  }
  return alert;
}

TEST_F(CheckCycleTest, AlertRecordsAreTheOnesTheStoreNamesByteForByte) {
  // Titles with and without stored ids, one of them twice, and the time column's own title.
  const std::vector<std::string> titles = {
      "Memory::Cache Bytes", "No::Id",    "Memory::Available Bytes", "Memory::Committed Bytes", "Other::Gap",
      "Memory::Cache Bytes", "time::Time"};
  int result = 0;
  addLog("Mixed", titles, &result);
  ASSERT_EQ(result, 1);
  for (std::size_t i = 0; i < kMemoryTitles.size(); ++i) MorvikMachine::setCounterId(kMemoryTitles[i], kMemoryIds[i]);
  MorvikMachine::addMemoryLog("Memory");
  const struct {
    const char* log;
    const char* title;
    bool usesTime;
    int score;
    std::vector<RuleColumnSet> rules;
  } analyzers[] = {
      {"Mixed", "plain", false, 60, {{{0, 3}, {1}}, {{2}, {5, 9}}, {{}, {6}}}},
      {"Mixed", "timed", true, 70, {{{0, 1}, {2}}, {{}, {0, 7, 8}}, {{4, 3}, {}}}},
      {"Mixed", "no rules", false, 55, {}},
      {"Memory", "memory", true, 90, {{{1, 2}, {3}}, {{0}, {1, 2, 3, 4}}}},
  };
  for (const auto& a : analyzers) {
    MorvikMachine::script(state(a.title), std::to_string(a.score), std::string("says ") + a.title, rulesText(a.rules));
    MorvikMachine::addAnalyzer(a.log, a.title, SCRIPTED_PLUGIN_A, state(a.title), 50, a.usesTime);
  }
  reloadAndCheck();
  machine.setMeminfo(normalMemoryKiB(3));
  ASSERT_TRUE(run());

  const auto frames = storedFrames(machine.alertFile());
  ASSERT_EQ(frames.size(), 2 * std::size(analyzers));
  std::size_t frame = 0;
  for (int cycle = 0; cycle < 2; ++cycle) {
    for (const auto& a : analyzers) {
      const std::vector<std::vector<double>> given = givenValues(state(a.title));
      ASSERT_EQ(given.size(), 2u) << a.title;
      const std::vector<std::string> logTitles = std::string(a.log) == "Memory" ? kMemoryTitles : titles;
      const AlertMessage expected = expectedAlert(frames[frame].second, a.log, logTitles, a.title, a.usesTime, a.score,
                                                  std::string("says ") + a.title, given[cycle], a.rules);
      std::vector<std::uint8_t> bytes;
      ASSERT_EQ(encodeAlertFrame(expected, &bytes), 0);
      EXPECT_EQ(frames[frame].first, bytes) << a.title << " in cycle " << cycle;
      ++frame;
    }
  }
}

TEST_F(CheckCycleTest, CounterIdsStoredMeanwhileAreNamedFromTheNextReloadOn) {
  MorvikMachine::addMemoryLog("Memory");
  ASSERT_TRUE(platform::Registry::local().deleteTree(counterByTitleKey("Memory::Cache Bytes")));
  scripted("Memory", "scored", "70", "alert", 50, false, "2>0");
  reloadAndCheck();
  // The title gained its id after the reload: the cycles until the next reload still find it without one.
  MorvikMachine::setCounterId("Memory::Cache Bytes", 1003);
  ASSERT_TRUE(run());
  ASSERT_TRUE(run(true));
  ASSERT_TRUE(run());
  const std::vector<AlertMessage> alerts = machine.alerts();
  ASSERT_EQ(alerts.size(), 3u);
  const std::vector<AlertCounterSet> unnamed = {{{0}, {1001}}};
  const std::vector<AlertCounterSet> named = {{{1003}, {1001}}};
  EXPECT_EQ(alerts[0].counterSets, unnamed);
  EXPECT_EQ(alerts[1].counterSets, unnamed);
  EXPECT_EQ(alerts[2].counterSets, named);
  EXPECT_EQ(alerts[1].counterValues.count(1003), 0u);
  EXPECT_EQ(alerts[1].counterValues.count(~std::uint64_t{0}), 1u);
  EXPECT_EQ(alerts[2].counterValues.count(1003), 1u);
  EXPECT_EQ(alerts[2].counterValues.count(~std::uint64_t{0}), 0u);
}

// Two conditions must both hold: the score is above 0 and not below the threshold. Hence 0 against
// 0 gives nothing, while 1 against 0 alerts.
TEST_F(CheckCycleTest, ScoreMustBePositiveAndReachTheThreshold) {
  MorvikMachine::addMemoryLog("Memory");
  const struct {
    const char* score;
    int threshold;
    bool alert;
  } cases[] = {{"50", 50, true}, {"49", 50, false},  {"0", 0, false},    {"-1", 0, false},
               {"1", 0, true},   {"100", 100, true}, {"99", 100, false}, {"300", 100, true}};
  std::set<std::string> expected;
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    // The index in the title ties each alert to its row; the rows expected here are 0, 4, 5 and 7.
    const std::string title = "case " + std::to_string(i);
    scripted("Memory", title, cases[i].score, "scored", cases[i].threshold);
    if (cases[i].alert) expected.insert(title);
  }
  reloadAndCheck();
  EXPECT_EQ(alertingAnalyzers(), expected);
  // A plug-in that scores beyond 100 gives the highest level, not a wrapped one.
  EXPECT_EQ(machine.alerts().back().level, 100);
}

// Window ends are seconds since midnight, 28800 and 61200 for the day analyzer. 17:00:00 is 61200
// and still inside, 17:00:01 is one too many, and 7:59:59 is 28799, one too few. A window whose
// start lies after its end is not taken as running over midnight: at 17:00:01 the backwards
// analyzer is left alone.
TEST_F(CheckCycleTest, DailyWindowIncludesBothEnds) {
  MorvikMachine::addMemoryLog("Memory");
  for (const auto& [title, from, till] :
       {std::tuple{"day", 8 * 3600, 17 * 3600}, std::tuple{"backwards", 17 * 3600, 8 * 3600}}) {
    AnalyzerConfig config(title);
    config.pluginFileName = SCRIPTED_PLUGIN_A;
    config.stateFileName = state(title).string();
    config.dayTimeIntervalFrom = from;
    config.dayTimeIntervalTill = till;
    // A score of 0 keeps alerts out of the way; the test looks at whether the plug-in was called
    // at all.
    MorvikMachine::script(state(title), "0", "");
    int result = 0;
    addTevranaRecord("Memory", config, &result);
    ASSERT_GT(result, 0);
  }
  ASSERT_TRUE(run());
  const struct {
    std::tm time;
    // A missing option counts as 1, so windows are kept unless it is explicitly 0, and then even
    // the backwards analyzer runs.
    std::optional<std::uint32_t> force;  // nullopt: the option is missing
    bool day;
    bool backwards;
  } cases[] = {
      {at(17, 0, 0), 1, true, false},
      {at(17, 0, 1), 1, false, false},
      {at(8, 0, 0), 1, true, false},
      {at(7, 59, 59), 1, false, false},
      {at(12, 0, 0), 1, true, false},
      {at(17, 0, 1), 0, true, true},
      {at(17, 0, 1), std::nullopt, false, false},
  };
  // The recorded calls pile up over the whole test, so the expected numbers are running totals:
  // after the first row the day analyzer stands at 1, after the second still at 1, after the third
  // at 2.
  std::size_t dayCalls = 0, backwardsCalls = 0;
  for (const auto& c : cases) {
    if (c.force) {
      ASSERT_EQ(setDwordOption("", "forceTrainingTimeIntervals", *c.force), 0);
    } else {
      // The option outlives a row, so a row that wants it missing has to remove what the row
      // before stored.
      platform::Registry::local().deleteValue(optionsRootKey, "forceTrainingTimeIntervals");
    }
    now = c.time;
    ASSERT_TRUE(run());
    dayCalls += c.day;
    backwardsCalls += c.backwards;
    const std::string what = std::to_string(c.time.tm_hour) + ":" + std::to_string(c.time.tm_min) + ":" +
                             std::to_string(c.time.tm_sec) + " force " + (c.force ? std::to_string(*c.force) : "-");
    EXPECT_EQ(MorvikMachine::calls(state("day")).size(), dayCalls) << what;
    EXPECT_EQ(MorvikMachine::calls(state("backwards")).size(), backwardsCalls) << what;
  }
}

TEST_F(CheckCycleTest, ReloadReadsTheStoreAgain) {
  MorvikMachine::addMemoryLog("Memory");
  const auto kept = scripted("Memory", "kept", "0", "", 0);
  const auto dropped = scripted("Memory", "dropped", "0", "", 0);
  // A log whose counters cannot be read is left out; the others keep theirs.
  MorvikMachine::addMemoryLog("Broken");
  // Taking away the titles makes this log unreadable while its key remains, so the reload has to
  // skip it and not give up on the rest.
  ASSERT_TRUE(platform::Registry::local().deleteValue(logKey("Broken"), "countersTitles"));
  reloadAndCheck();
  ASSERT_EQ(cycle.monitoredLogs().size(), 1u);
  EXPECT_EQ(cycle.monitoredLogs()[0].title, "Memory");
  // No interval is stored yet, so this is the default.
  EXPECT_EQ(cycle.checkInterval(), 1000);

  int result = 0;
  setAnalyzerStatus("Memory", "dropped", analyzerDeactivated, &result);
  ASSERT_EQ(result, 0);
  const auto added = scripted("Memory", "added", "0", "", 0);
  ASSERT_EQ(setDwordOption("", "intervalBetweenCheckings", 0), 0);
  // Nothing of it is seen until the reload.
  ASSERT_TRUE(run());
  // One check came from reloadAndCheck and one from the run just above. The deactivated analyzer
  // is still called, because the cycle works from what it read at the last reload.
  EXPECT_EQ(MorvikMachine::calls(dropped).size(), 2u);
  EXPECT_TRUE(MorvikMachine::calls(added).empty());
  EXPECT_EQ(cycle.checkInterval(), 1000);

  ASSERT_TRUE(run(true));
  // The stored 0 is handed back as it is; the default of 1000 does not take its place here.
  EXPECT_EQ(cycle.checkInterval(), 0);
  ASSERT_TRUE(run());
  // kept was checked in all three checking cycles, dropped in the first two and added in the last;
  // the reload itself calls no plug-in.
  EXPECT_EQ(MorvikMachine::calls(kept).size(), 3u);
  EXPECT_EQ(MorvikMachine::calls(dropped).size(), 2u);
  EXPECT_EQ(MorvikMachine::calls(added).size(), 1u);
}

TEST_F(CheckCycleTest, PluginReplacedOnDiskIsLoadedAnewAtTheReload) {
  MorvikMachine::addMemoryLog("Memory");
  const auto plugin = machine.root() / "Plugins" / "Scripted.so";
  std::filesystem::create_directories(plugin.parent_path());
  // The plug-in is copied under the test's root so that the test can replace it without touching
  // the built library.
  std::filesystem::copy_file(SCRIPTED_PLUGIN_A, plugin);
  const auto file = state("scripted");
  MorvikMachine::script(file, "0", "");
  MorvikMachine::addAnalyzer("Memory", "scripted", plugin, file, 0);
  reloadAndCheck();

  // Replaced the way an installer does it: the new file takes the old one's name, the old one lives on while loaded.
  std::filesystem::copy_file(SCRIPTED_PLUGIN_B, plugin.string() + ".new");
  // Renaming puts a new file under the old name and leaves the loaded one intact. Copying over it
  // would change the very file that is mapped into the process.
  std::filesystem::rename(plugin.string() + ".new", plugin);
  ASSERT_TRUE(run());
  ASSERT_TRUE(run(true));
  ASSERT_TRUE(run());
  const std::vector<std::string> calls = MorvikMachine::calls(file);
  // Both plug-ins write to the same state file's record, so the order of the letters shows when
  // the switch happened: A before the replacement, A after it but before the reload, then B.
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[0].substr(0, 2), "A:");
  EXPECT_EQ(calls[1].substr(0, 2), "A:");
  EXPECT_EQ(calls[2].substr(0, 2), "B:");
}

TEST_F(CheckCycleTest, MessageBufferStartsClearAndAlwaysEnds) {
  MorvikMachine::addMemoryLog("Memory");
  // This analyzer has to come first. It leaves the buffer full of x, and the silent one after it,
  // which writes no message, would show those letters if the buffer were not cleared between
  // calls.
  scripted("Memory", "overflowing", "60", "<fill x>", 50);
  scripted("Memory", "silent", "60", "<none>", 50);
  reloadAndCheck();
  const std::vector<AlertMessage> alerts = machine.alerts();
  ASSERT_EQ(alerts.size(), 2u);
  // One byte of the buffer is kept for the terminating zero, so the longest description is
  // kMessageSize - 1 characters.
  EXPECT_EQ(alerts[0].description, std::string(CheckCycle::kMessageSize - 1, 'x'));
  EXPECT_EQ(alerts[1].description, "");
}

TEST_F(CheckCycleTest, PluginExceptionIsReportedAndTheCycleGoesOn) {
  MorvikMachine::addMemoryLog("Memory");
  // The thrower is placed ahead of the others, so the alert of the next analyzer proves that the
  // loop went on.
  scripted("Memory", "thrower", "throw", "", 0);
  scripted("Memory", "next", "70", "after the exception", 50);
  scripted("Memory", "missing state", "70", "", 0);
  // Its score of 70 would have alerted at threshold 0, but the scripted plug-in takes its orders
  // from the state file, which is now gone.
  std::filesystem::remove(state("missing state"));
  reloadAndCheck();
  EXPECT_NE(console.str().find("exception has come from check method of analyzer thrower\n"), std::string::npos)
      << console.str();
  EXPECT_EQ(alertingAnalyzers(), std::set<std::string>{"next"});
}

// The unusable analyzers all point at the good state file, so the plug-in is the one thing that
// can rule them out. Each fails in its own way: no file, a file that is no library, and a library
// that lacks the function.
TEST_F(CheckCycleTest, AnalyzersWithoutAUsablePluginAreLeftOut) {
  MorvikMachine::addMemoryLog("Memory");
  scripted("Memory", "good", "0", "", 0);
  MorvikMachine::addAnalyzer("Memory", "no such file", machine.scratch() / "missing.so", state("good"), 0);
  MorvikMachine::addAnalyzer("Memory", "not a plug-in", machine.proc() / "meminfo", state("good"), 0);
  // A library without `check`: the notification stand-in.
  MorvikMachine::addAnalyzer("Memory", "no check", RECORDING_NOTIFIER, state("good"), 0);
  reloadAndCheck();
  ASSERT_EQ(cycle.monitoredLogs().size(), 1u);
  ASSERT_EQ(cycle.monitoredLogs()[0].analyzers.size(), 1u);
  EXPECT_EQ(cycle.monitoredLogs()[0].analyzers[0].config.title, "good");
  // This library does load before it is found to have no check, so leaving the analyzer out must
  // also unload it again.
  EXPECT_FALSE(platform::Library::isLoaded(RECORDING_NOTIFIER));
}

TEST_F(CheckCycleTest, PauseOrStopEndsTheCycleBeforeTheNextAnalyzer) {
  MorvikMachine::addMemoryLog("Memory");
  const auto file = scripted("Memory", "scored", "70", "alert", 50);
  // The counters are primed while running, so that the cycles below would check if the state let
  // them.
  ASSERT_TRUE(run());
  for (const RunState state : {RunState::Paused, RunState::Stopping}) {
    runState.set(state);
    console.str("");
    // Being paused or stopping is no failure, so the result is true, but the closing console line
    // is missing because the cycle ended early.
    EXPECT_TRUE(run());
    EXPECT_EQ(console.str().find("returning from check()"), std::string::npos);
  }
  EXPECT_TRUE(MorvikMachine::calls(file).empty());
  runState.set(RunState::Running);
  // The interrupted cycles have not undone the priming: the first run after the pause already
  // checks.
  ASSERT_TRUE(run());
  EXPECT_EQ(MorvikMachine::calls(file).size(), 1u);
}

TEST_F(CheckCycleTest, NoLogsStillOpensTheFileAndAppendsNothing) {
  ASSERT_TRUE(run());
  // A priming cycle does not get as far as the alert file; the second run creates it.
  EXPECT_FALSE(std::filesystem::exists(machine.alertFile()));
  ASSERT_TRUE(run());
  ASSERT_TRUE(std::filesystem::exists(machine.alertFile()));
  EXPECT_EQ(std::filesystem::file_size(machine.alertFile()), 0u);
  EXPECT_EQ(console.str(), "returning from check()\n");
}

TEST_F(CheckCycleTest, FifoInThePlaceOfTheAlertFileStopsTheCycleAtOnce) {
  // Nobody reads the FIFO, so an open that waited for a reader would hold the service beyond any stop.
  ASSERT_TRUE(run());
  // The FIFO is made after the priming run, which does not open the file. A non-blocking open for
  // writing fails at once when a FIFO has no reader, and the cycle treats that like any other
  // failed open.
  ASSERT_EQ(::mkfifo(machine.alertFile().c_str(), 0644), 0);
  console.str("");
  EXPECT_FALSE(run());
  EXPECT_EQ(console.str(), "can't open \"alertmessages\" file for appending\n");
}

// An unset, empty or relative root makes the cycle skip its checks yet return true, so the service
// lives on and recovers at a later reload. A well-formed root whose folder is missing returns
// false and ends the service.
TEST_F(CheckCycleTest, RootDirectoryMustBeAnAbsoluteFolder) {
  MorvikMachine::addMemoryLog("Memory");
  const auto file = scripted("Memory", "scored", "70", "alert", 50);
  // A relative root would be resolved against this folder, so this is where stray files would turn
  // up.
  const std::filesystem::path cwd = std::filesystem::current_path();
  const struct {
    std::optional<std::string> root;
    const char* said;
  } cases[] = {{std::nullopt, "rootDirectory is not set"},
               {"", "rootDirectory is not set"},
               {"morvik-relative-root", "rootDirectory \"morvik-relative-root\" is not an absolute path"}};
  for (const auto& c : cases) {
    if (c.root) {
      ASSERT_EQ(setStringOption("", "rootDirectory", *c.root), 0);
    } else {
      platform::Registry::local().deleteValue(optionsRootKey, "rootDirectory");
    }
    console.str("");
    reloadAndCheck();
    EXPECT_NE(console.str().find(c.said), std::string::npos) << console.str();
    EXPECT_FALSE(cycle.rootDirectory().has_value());
  }
  // Nothing was checked or written anywhere meanwhile, the service's folder included.
  EXPECT_TRUE(MorvikMachine::calls(file).empty());
  EXPECT_FALSE(std::filesystem::exists(cwd / "morvik-relative-root"));
  EXPECT_FALSE(std::filesystem::exists(cwd / "alertmessages"));
  EXPECT_FALSE(std::filesystem::exists(machine.alertFile()));

  // The root is read at a reload, so putting the option right takes effect only with the reload
  // that follows.
  machine.setRootOption();
  reloadAndCheck();
  EXPECT_EQ(machine.alerts().size(), 1u);

  // An absolute folder that is not there: the file cannot be opened, and the service is told to stop.
  std::filesystem::remove_all(machine.root());
  console.str("");
  EXPECT_FALSE(run());
  EXPECT_EQ(console.str(), "can't open \"alertmessages\" file for appending\n");
}

// Each reload destroys the dispatcher in use and gets a new one, numbered 0, 1 and 2 in the log.
// The last has no destroy line because the cycle still holds it when the log is read.
TEST_F(CheckCycleTest, NotificationLibraryGetsEachAlertAndANewDispatcherAtEveryReload) {
  std::filesystem::copy_file(RECORDING_NOTIFIER, machine.root() / kNotificationLibraryName);
  MorvikMachine::addMemoryLog("Memory");
  scripted("Memory", "scored", "70", "notify me", 50);
  reloadAndCheck();
  ASSERT_TRUE(run(true));
  ASSERT_TRUE(run());
  // A record too long to be stored is neither notified nor written.
  const std::string longTitle(AlertMessage::kMaxTextLength + 1, 'n');
  scripted("Memory", longTitle, "70", "never", 50);
  reloadAndCheck();

  const std::string log = readFile(machine.root() / "notifications.log");
  EXPECT_EQ(log,
            "get 0\nprocess 0 Memory|scored|70|notify me\ndestroy 0\nget 1\nprocess 1 Memory|scored|70|notify me\n"
            "destroy 1\nget 2\nprocess 2 Memory|scored|70|notify me\n");
  EXPECT_EQ(alertingAnalyzers(), std::set<std::string>{"scored"});
  // Three checking cycles gave one stored alert each; the analyzer with the overlong title took
  // part in the third and added none.
  EXPECT_EQ(machine.alerts().size(), 3u);
}

TEST_F(CheckCycleTest, NotificationLibraryInstalledLaterIsLoadedAtTheNextReload) {
  MorvikMachine::addMemoryLog("Memory");
  scripted("Memory", "scored", "70", "notify me", 50);
  // Without the library the alert is only recorded.
  reloadAndCheck();
  // A missing library is not an error: the alert is stored all the same.
  EXPECT_EQ(machine.alerts().size(), 1u);

  std::filesystem::copy_file(RECORDING_NOTIFIER, machine.root() / kNotificationLibraryName);
  ASSERT_TRUE(run());
  // The library is already in place during this run, but it is looked for at a reload, so the
  // alert is stored without a notification.
  EXPECT_FALSE(std::filesystem::exists(machine.root() / "notifications.log"));
  reloadAndCheck();
  EXPECT_EQ(readFile(machine.root() / "notifications.log"), "get 0\nprocess 0 Memory|scored|70|notify me\n");
  // All three checks stored an alert, though only the last one was notified.
  EXPECT_EQ(machine.alerts().size(), 3u);
}

}  // namespace
