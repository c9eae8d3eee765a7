/*
 * Checks how statistics runs are built, started and turned into logs, and how per-log tables are
 * cut from the combined table. PeriodsTable covers the parser's command line without starting
 * anything. RunTest puts a fake parser at root_/tallox and steers it through fake_tallox.* files
 * in the same folder; the code under test finds it through the rootDirectory option, so both must
 * be in place before a run. CutTest needs no parser: it writes a combined table and compares the
 * cut with fixed text or with lineByLineCut, a plain reference version.
 */
#include "shared/statistics_runs.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/process.h"
#include "platform/registry.h"
#include "shared/collector_key.h"
#include "shared/logs_store.h"
#include "shared/registry_store.h"
#include "test_support.h"

namespace {

using platform::Registry;
using testing_support::eventually;
using testing_support::readFile;
using testing_support::registrySnapshot;
using testing_support::writeFile;

// Noon is the default hour, for cases where only the day matters. struct tm counts years from 1900
// and months from 0, so March 2024 is tm_year 124 and tm_mon 2. timegm ignores the local zone, so
// the constants below do not depend on TZ, which is set only later.
std::time_t utc(int year, int month, int day, int hour = 12, int minute = 0) {
  std::tm t{};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = minute;
  return timegm(&t);
}

// from and till pick the days, fromSeconds and tillSeconds the window within a day, and interval
// is in seconds. When result is not 0, argv is left empty here and is not compared.
struct CommandCase {
  const char* name;
  std::time_t now, from, till;
  int fromSeconds, tillSeconds, interval;
  int result;
  std::vector<std::string> argv;  // after the parser and before nothing: the whole argv but argv[0]
};

const std::time_t kMarch15 = utc(2024, 3, 15);

// A window start of 8 * 3600 + 30 * 60 = 30600 seconds becomes 08:30, and an interval of 61
// seconds becomes 2 minutes. One day gives -day, several give -e and -days. A range such as 28-3
// runs over a month end and is accepted only when it ends in the month of now; a period within an
// earlier month gets -month instead. Since -month carries no year, March 2023 seen from March 2024
// is refused, while April 2023 is still unambiguous.
const CommandCase kCommands[] = {
    {"one day",
     kMarch15,
     utc(2024, 3, 5, 0),
     utc(2024, 3, 5, 23),
     8 * 3600 + 30 * 60,
     17 * 3600 + 45 * 60,
     600,
     0,
     {"-of", "OUT", "-i", "10", "-day", "5", "-starttime", "08:30", "-endtime", "17:45"}},
    {"over the month end into this month",
     kMarch15,
     utc(2024, 2, 28),
     utc(2024, 3, 3),
     0,
     86400,
     60,
     0,
     {"-e", "-of", "OUT", "-i", "1", "-days", "28-3", "-starttime", "00:00", "-endtime", "24:00"}},
    {"seconds round up to minutes",
     kMarch15,
     utc(2024, 3, 1),
     utc(2024, 3, 10),
     0,
     3600,
     61,
     0,
     {"-e", "-of", "OUT", "-i", "2", "-days", "1-10", "-starttime", "00:00", "-endtime", "01:00"}},
    {"inside an earlier month",
     kMarch15,
     utc(2024, 2, 5),
     utc(2024, 2, 10),
     0,
     86400,
     600,
     0,
     {"-e", "-of", "OUT", "-i", "10", "-days", "5-10", "-starttime", "00:00", "-endtime", "24:00", "-month", "2"}},
    {"one day of an earlier month",
     kMarch15,
     utc(2024, 1, 31),
     utc(2024, 1, 31),
     0,
     86400,
     60,
     0,
     {"-of", "OUT", "-i", "1", "-day", "31", "-starttime", "00:00", "-endtime", "24:00", "-month", "1"}},
    {"over the year end",
     utc(2024, 1, 10),
     utc(2023, 12, 28),
     utc(2024, 1, 3),
     0,
     86400,
     60,
     0,
     {"-e", "-of", "OUT", "-i", "1", "-days", "28-3", "-starttime", "00:00", "-endtime", "24:00"}},
    {"the 5th to the 5th of the next month holds day 5 twice",
     kMarch15,
     utc(2024, 2, 5),
     utc(2024, 3, 5),
     0,
     86400,
     60,
     -10,
     {}},
    {"a month end not into this month", kMarch15, utc(2024, 1, 28), utc(2024, 2, 3), 0, 86400, 60, -10, {}},
    {"three months", kMarch15, utc(2024, 1, 1), utc(2024, 3, 1), 0, 86400, 60, -10, {}},
    {"eleven months back",
     kMarch15,
     utc(2023, 4, 30),
     utc(2023, 4, 30),
     0,
     86400,
     60,
     0,
     {"-of", "OUT", "-i", "1", "-day", "30", "-starttime", "00:00", "-endtime", "24:00", "-month", "4"}},
    // "-month 3" would hand out this March's records for last year's.
    {"the same month a year back", kMarch15, utc(2023, 3, 1), utc(2023, 3, 10), 0, 86400, 60, -10, {}},
    {"a month still to come", kMarch15, utc(2024, 4, 2), utc(2024, 4, 3), 0, 86400, 60, -10, {}},
    {"till before from", kMarch15, utc(2024, 3, 5), utc(2024, 3, 4), 0, 86400, 60, -10, {}},
    {"interval 0", kMarch15, utc(2024, 3, 5), utc(2024, 3, 5), 0, 86400, 0, -10, {}},
    {"negative interval", kMarch15, utc(2024, 3, 5), utc(2024, 3, 5), 0, 86400, -60, -10, {}},
    {"window past midnight", kMarch15, utc(2024, 3, 5), utc(2024, 3, 5), 0, 90000, 60, -10, {}},
    {"negative window", kMarch15, utc(2024, 3, 5), utc(2024, 3, 5), -1, 3600, 60, -10, {}},
};

// The cases are instants built in UTC, so local time has to be UTC too. Two hours further east the
// one-day case, which ends at 23:00 on the 5th, would already end on the 6th.
TEST(StatisticsCommandLine, PeriodsTable) {
  ::setenv("TZ", "UTC", 1);
  ::tzset();
  for (const auto& c : kCommands) {
    const StatisticsPeriod period{static_cast<std::int32_t>(c.from), static_cast<std::int32_t>(c.till), c.fromSeconds,
                                  c.tillSeconds};
    std::vector<std::string> argv = {"untouched"};
    ASSERT_EQ(statisticsCommandLine(period, c.interval, "/root dir/tallox", "OUT", c.now, &argv), c.result) << c.name;
    if (c.result != 0) {
      EXPECT_EQ(argv, std::vector<std::string>{"untouched"}) << c.name;
      continue;
    }
    ASSERT_FALSE(argv.empty());
    EXPECT_EQ(argv[0], "/root dir/tallox") << c.name;
    EXPECT_EQ(std::vector<std::string>(argv.begin() + 1, argv.end()), c.argv) << c.name;
  }
}

// The first line holds the objects and the second the counters, column by column. A title joins
// the two, so the third column is Processor(_Total)::% Idle Time.
const char kHeader[] =
    "time;Processor(_Total);Processor(_Total);Memory\n"
    "Time;% Processor Time;% Idle Time;Available Bytes\n";

// Runs against a fake parser. It writes what fake_tallox.output holds, exits with the code in
// fake_tallox.exit and notes its arguments in fake_tallox.argv; other fake_tallox files switch on
// special behaviour for single tests.
class RunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = machine_.scratch() / "root";
    std::filesystem::create_directories(root_);
    ASSERT_EQ(setStringOption("", "rootDirectory", root_.string()), 0);
    std::filesystem::copy_file(FAKE_TALLOX_PATH, root_ / "tallox");
  }

  void parserWrites(const std::string& output, int exitCode = 0) {
    writeFile(root_ / "fake_tallox.output", output);
    writeFile(root_ / "fake_tallox.exit", std::to_string(exitCode));
  }

  // One line per run, without the program name. Tabs separate the arguments, so a path with a
  // space such as job 1.csv stays one word.
  std::vector<std::vector<std::string>> runs() const {
    std::vector<std::vector<std::string>> all;
    std::istringstream lines(readFile(root_ / "fake_tallox.argv"));
    std::string line;
    while (std::getline(lines, line)) {
      std::vector<std::string> words;
      std::istringstream fields(line);
      std::string word;
      while (std::getline(fields, word, '\t')) words.push_back(word);
      all.push_back(words);
    }
    return all;
  }

  static int defaultLogs() {
    int result = 1;
    createDefaultLogs(&result);
    return result;
  }

  static std::vector<std::string> logs() {
    int result = 0;
    return getLogsTitles(&result);
  }

  static std::vector<std::string> counters(const std::string& log) {
    int result = 0;
    return getLogCountersTitles(log, &result);
  }

  testing_support::MachineScope machine_;
  std::filesystem::path root_;
};

TEST_F(RunTest, DefaultLogsFromTheHeader) {
  parserWrites(kHeader);
  ASSERT_EQ(defaultLogs(), 0);
  // A window that starts at 24:00 has no time left in the day, and none is needed: the logs come
  // from the two header lines alone, and kHeader has no rows.
  EXPECT_EQ(runs(), (std::vector<std::vector<std::string>>{
                        {"-day", "1", "-starttime", "24:00", "-of", (root_ / "Temporary" / "temporary").string()}}));
  EXPECT_FALSE(std::filesystem::exists(root_ / "Temporary" / "temporary"));
  EXPECT_TRUE(std::filesystem::is_directory(root_ / "States"));

  // Logs come in the order in which their objects first appear, not sorted by name.
  EXPECT_EQ(logs(), (std::vector<std::string>{"Processor(_Total)", "Memory"}));
  EXPECT_EQ(counters("Processor(_Total)"),
            (std::vector<std::string>{"Processor(_Total)::% Processor Time", "Processor(_Total)::% Idle Time"}));
  EXPECT_EQ(counters("Memory"), (std::vector<std::string>{"Memory::Available Bytes"}));
  for (const char* title :
       {"Processor(_Total)::% Processor Time", "Processor(_Total)::% Idle Time", "Memory::Available Bytes"}) {
    int result = 1;
    const std::uint64_t id = getCounterIdByTitle(title, &result);
    ASSERT_EQ(result, 0) << title;
    EXPECT_EQ(getCounterTitleById(id, &result), title);
    getCounterExplanation(title, &result);
    EXPECT_EQ(result, 0);
  }
}

// A second run replaces what the first one made: the default logs with the analyzers attached to
// them, and the ids of the counters. Logs added by hand and the titles of old ids survive.
TEST_F(RunTest, RunningAgainRenewsIdsAndDefaultLogsButKeepsOtherLogs) {
  parserWrites(kHeader);
  ASSERT_EQ(defaultLogs(), 0);
  int result = 0;
  const std::uint64_t firstId = getCounterIdByTitle("Memory::Available Bytes", &result);
  addLog("Mine", {"Memory::Available Bytes"}, &result);
  ASSERT_EQ(result, 3);
  AnalyzerConfig analyzer("rules");
  analyzer.pluginFileName = "/p/Zantrix.so";
  analyzer.stateFileName = (root_ / "States" / "rules").string();
  addTevranaRecord("Memory", analyzer, &result);
  ASSERT_EQ(result, 1);

  ASSERT_EQ(defaultLogs(), 0);
  const std::uint64_t secondId = getCounterIdByTitle("Memory::Available Bytes", &result);
  EXPECT_NE(secondId, firstId);
  // Older alerts still name their counters.
  EXPECT_EQ(getCounterTitleById(firstId, &result), "Memory::Available Bytes");
  EXPECT_EQ(logs(), (std::vector<std::string>{"Processor(_Total)", "Memory", "Mine"}));
  EXPECT_FALSE(Registry::local().keyExists(analyzerKey("Memory", "rules")));
  EXPECT_EQ(counters("Mine"), (std::vector<std::string>{"Memory::Available Bytes"}));
}

TEST_F(RunTest, FailedRunsLeaveTheStoreAsItWas) {
  parserWrites(kHeader);
  ASSERT_EQ(defaultLogs(), 0);
  int result = 0;
  addLog("Mine", {"Memory::Available Bytes"}, &result);
  // Taken while default logs and an added log exist, so that a run which clears the old logs
  // before it has checked the new header shows up as a difference.
  const std::string before = registrySnapshot(dataRootKey);

  struct Failure {
    const char* name;
    std::string output;
    int exitCode;
  };
  // The first two fail by exit code, the second despite a usable header. The others exit with 0,
  // so the output itself has to be refused. time;Memory;Memory names three objects against two
  // counters, and the backslash in Mem\ory would split the title into two key levels.
  const Failure failures[] = {
      {"missing buffer", "", 81},
      {"a good header but a failed run", kHeader, 81},
      {"no output", "", 0},
      {"only one header line", "time;Memory\n", 0},
      {"more objects than counters", "time;Memory;Memory\nTime;Available Bytes\n", 0},
      {"no counters", "time\nTime\n", 0},
      {"not a statistics table", "hello;Memory\nworld;Available Bytes\n", 0},
      {"an empty counter name", "time;Memory\nTime;\n", 0},
      {"a title that would name a deeper key", "time;Mem\\ory\nTime;Available Bytes\n", 0},
  };
  for (const auto& f : failures) {
    parserWrites(f.output, f.exitCode);
    EXPECT_EQ(defaultLogs(), -1) << f.name;
    EXPECT_EQ(registrySnapshot(dataRootKey), before) << f.name;
    EXPECT_FALSE(std::filesystem::exists(root_ / "Temporary" / "temporary")) << f.name;
  }
  std::filesystem::remove(root_ / "tallox");
  EXPECT_EQ(defaultLogs(), -1);
  EXPECT_EQ(registrySnapshot(dataRootKey), before);
}

TEST_F(RunTest, HeaderShapes) {
  // A buffer-name line before the header, CR LF line ends, and an object whose columns stand apart.
  parserWrites("cbuffer\r\ntime;A;B;A\r\nTime;x;y;z\r\n");
  // A appears in columns 2 and 4 with B between them, and still makes one log with both counters.
  // The cbuffer line is skipped, and no carriage return ends up in z.
  ASSERT_EQ(defaultLogs(), 0);
  EXPECT_EQ(logs(), (std::vector<std::string>{"A", "B"}));
  EXPECT_EQ(counters("A"), (std::vector<std::string>{"A::x", "A::z"}));
  EXPECT_EQ(counters("B"), (std::vector<std::string>{"B::y"}));
}

TEST_F(RunTest, AvailableCountersTitles) {
  parserWrites(kHeader);
  int result = 0;
  EXPECT_EQ(getAvailableCountersTitles(&result),
            (std::vector<std::string>{"Processor(_Total)::% Processor Time", "Processor(_Total)::% Idle Time",
                                      "Memory::Available Bytes"}));
  EXPECT_EQ(result, 3);
  parserWrites("time;A;B\nTime;x\n");
  EXPECT_TRUE(getAvailableCountersTitles(&result).empty());
  EXPECT_EQ(result, -1);
  // Listing the titles stores nothing; no default logs were made in this test, so the key is still
  // empty.
  EXPECT_EQ(registrySnapshot(dataRootKey), "");
}

TEST_F(RunTest, MakeStatisticsChecksTheRunAndItsOutput) {
  const auto output = root_ / "Temporary" / "job 1.csv";
  std::filesystem::create_directories(output.parent_path());
  const std::time_t now = std::time(nullptr);
  const StatisticsPeriod today{static_cast<std::int32_t>(now), static_cast<std::int32_t>(now), 0, 86400};

  parserWrites("time;Memory\nTime;Available Bytes\n0;1\n");
  int result = 1;
  makeStatistics(today, 600, output, &result);
  EXPECT_EQ(result, 0);
  EXPECT_EQ(readFile(output), "time;Memory\nTime;Available Bytes\n0;1\n");
  std::vector<std::string> expected;
  ASSERT_EQ(statisticsCommandLine(today, 600, root_ / "tallox", output, std::time(nullptr), &expected), 0);
  ASSERT_EQ(runs().size(), 1u);
  EXPECT_EQ(runs()[0], std::vector<std::string>(expected.begin() + 1, expected.end()));

  // A failed run is a failure even though it left a table behind.
  parserWrites("time;Memory\nTime;Available Bytes\n", 81);
  makeStatistics(today, 600, output, &result);
  EXPECT_EQ(result, -1);

  // An old table in the output's place does not pass for the output of a run that wrote none.
  parserWrites("", 0);
  // With this file the fake parser succeeds but writes no table. The old table must be gone
  // afterwards, since its presence would look like output.
  writeFile(root_ / "fake_tallox.nooutput", "");
  writeFile(output, "an old table");
  makeStatistics(today, 600, output, &result);
  EXPECT_EQ(result, -1);
  EXPECT_FALSE(std::filesystem::exists(output));

  makeStatistics(today, 0, output, &result);
  // -10 is the refusal of statisticsCommandLine, passed on; -1 stands for a run that was tried and
  // failed.
  EXPECT_EQ(result, -10);
  std::filesystem::remove(root_ / "tallox");
  makeStatistics(today, 600, output, &result);
  EXPECT_EQ(result, -1);
}

// The per-log tables are cut while the parser writes its output in pieces, and come out as a cut of the finished
// table would; a failed run's cut does not count.
TEST_F(RunTest, MakeStatisticsCutsTheTablesWhileTheParserWrites) {
  const auto output = root_ / "Temporary" / "job 1.csv";
  std::filesystem::create_directories(output.parent_path());
  const std::time_t now = std::time(nullptr);
  const StatisticsPeriod today{static_cast<std::int32_t>(now), static_cast<std::int32_t>(now), 0, 86400};
  std::string table = "time;Memory;Memory\nTime;Available Bytes;Cache Bytes\n";
  for (int row = 0; row < 2000; ++row) {
    table += std::to_string(row) + ";" + std::to_string(row * 4096) + ";" + std::to_string(row % 7) + "\n";
  }
  parserWrites(table);
  // Output in pieces can end in the middle of a row, so the cutter must keep the unfinished part
  // until the rest arrives.
  writeFile(root_ / "fake_tallox.pieces", "997");
  // The third cut names a counter the table lacks. It has to fail alone, without spoiling the
  // other two.
  const std::vector<LogTableCut> cuts = {{{"time::Time", "Memory::Cache Bytes"}, root_ / "Temporary" / "a.csv"},
                                         {{"Memory::Available Bytes"}, root_ / "Temporary" / "b.csv"},
                                         {{"Memory::Nope"}, root_ / "Temporary" / "c.csv"}};
  TableCutter cutter(cuts);
  int result = 1;
  makeStatistics(today, 60, output, &result, nullptr, &cutter);
  ASSERT_EQ(result, 0);
  EXPECT_EQ(readFile(output), table);
  const auto results = cutter.finish();
  ASSERT_EQ(results.size(), cuts.size());
  for (std::size_t i = 0; i < cuts.size(); ++i) {
    const auto alone = root_ / "alone.csv";
    int expected = 0;
    getCountersStatisticsFile(cuts[i].countersTitles, output, alone, &expected);
    EXPECT_EQ(results[i], expected) << i;
    // Compared inside EXPECT_TRUE so that a mismatch does not print two whole tables.
    EXPECT_TRUE(readFile(cuts[i].perLogFile) == readFile(alone)) << i << ": the per-log tables differ";
  }
  // 2000 rows and the two header lines, which count as lines written.
  EXPECT_EQ(results[0], 2002);

  parserWrites(table, 81);
  TableCutter failed(cuts);
  makeStatistics(today, 60, output, &result, nullptr, &failed);
  EXPECT_EQ(result, -1);
}

// The state letter comes after the command name, which stands in parentheses and may itself hold
// spaces or a closing parenthesis. Searching for the last one is therefore needed: in 42 (a) b) T
// 1 the letter two places after it is T. Gives ? when the text is too short.
char processState(const std::string& pid) {
  const std::string stat = testing_support::readFile("/proc/" + pid + "/stat");
  const auto close = stat.rfind(')');
  return close == std::string::npos || close + 2 >= stat.size() ? '?' : stat[close + 2];
}

// makeStatistics blocks, so it runs in its own thread while the test steers the gate. The hold
// file keeps the fake parser alive until fake_tallox.release appears, so it cannot finish before
// its state is looked at.
TEST_F(RunTest, ClosedGateKeepsTheParserStoppedAndCancelKillsIt) {
  const auto output = root_ / "table.csv";
  const std::time_t now = std::time(nullptr);
  const StatisticsPeriod today{static_cast<std::int32_t>(now), static_cast<std::int32_t>(now), 0, 86400};
  parserWrites("time;Memory\nTime;Available Bytes\n");
  writeFile(root_ / "fake_tallox.hold", "");

  ProgressIndicator gate;
  gate.closeGate();
  std::atomic<int> result{1};
  std::atomic<bool> done{false};
  std::thread job([&] {
    int r = 1;
    makeStatistics(today, 60, output, &r, &gate);
    // Stored before done, so whoever sees done set also sees the final result.
    result = r;
    done = true;
  });
  ASSERT_TRUE(eventually([&] { return std::filesystem::exists(root_ / "fake_tallox.pid"); }));
  const std::string pid = readFile(root_ / "fake_tallox.pid");
  // T is the state of a process stopped by a signal.
  EXPECT_TRUE(eventually([&] { return processState(pid) == 'T'; }));
  writeFile(root_ / "fake_tallox.release", "");
  gate.openGate();
  ASSERT_TRUE(eventually([&] { return done.load(); }));
  job.join();
  EXPECT_EQ(result, 0);

  // A cancelled job does not wait for its parser.
  std::filesystem::remove(root_ / "fake_tallox.release");
  // Without the release file the second parser would not end by itself, so only cancel can finish
  // the job. The old pid file has to go as well, or the wait below would pass before the new
  // parser has started.
  std::filesystem::remove(root_ / "fake_tallox.pid");
  ProgressIndicator cancelled;
  done = false;
  std::thread second([&] {
    int r = 1;
    makeStatistics(today, 60, output, &r, &cancelled);
    result = r;
    done = true;
  });
  ASSERT_TRUE(eventually([&] { return std::filesystem::exists(root_ / "fake_tallox.pid"); }));
  cancelled.cancel();
  ASSERT_TRUE(eventually([&] { return done.load(); }));
  second.join();
  EXPECT_EQ(result, -1);
}

// The real collector samples two counters into a buffer, and the real parser turns today's part of it into a table
// and the default logs.
TEST_F(RunTest, RealParserOnABufferTheRealCollectorWrote) {
  const std::filesystem::path programs = TEVRANA_ROOT_OUTPUT;
  ASSERT_TRUE(std::filesystem::exists(programs / "tallox")) << programs;
  ASSERT_TRUE(std::filesystem::exists(programs / "kestrun")) << programs;
  // copy_file refuses an existing target, and SetUp has put the fake parser there.
  std::filesystem::remove(root_ / "tallox");
  std::filesystem::copy_file(programs / "tallox", root_ / "tallox");

  auto& registry = Registry::local();
  const std::string key = collectorKeyPath();
  const auto buffer = machine_.scratch() / "cbuffer";
  ASSERT_TRUE(registry.createKey(key).isOk());
  ASSERT_TRUE(
      registry
          .setMultiString(key, "optCounters", {"\\Memory\\Available Bytes", "\\Processor(_Total)\\% Processor Time"})
          .isOk());
  ASSERT_TRUE(registry.setDword(key, "optTimeInt", 1).isOk());
  ASSERT_TRUE(registry.setString(key, "optBufferName", buffer.string()).isOk());
  // Cleared before the start, because the wait below takes a 1 here as the sign that the first
  // record is written.
  ASSERT_TRUE(registry.setDword(key, "notFirstStartFlag", 0).isOk());

  std::tm before{};
  const std::time_t started = std::time(nullptr);
  localtime_r(&started, &before);
  platform::ChildProcess collector;
  ASSERT_TRUE(platform::startProcess({(programs / "kestrun").string(), "-debug"}, {}, &collector).isOk());
  // Its first start writes the header and the first record at once, then records the layout.
  const bool wrote = eventually([&] {
    std::uint32_t flag = 0;
    return registry.getDword(key, "notFirstStartFlag", &flag).isOk() && flag == 1;
  });
  collector.kill();
  collector.wait();
  ASSERT_TRUE(wrote);

  const std::time_t now = std::time(nullptr);
  std::tm after{};
  localtime_r(&now, &after);
  if (after.tm_mday != before.tm_mday) GTEST_SKIP() << "the day changed during the run";
  const auto output = root_ / "Temporary" / "today.csv";
  std::filesystem::create_directories(output.parent_path());
  int result = 1;
  makeStatistics({static_cast<std::int32_t>(now), static_cast<std::int32_t>(now), 0, 86400}, 60, output, &result);
  ASSERT_EQ(result, 0);
  std::istringstream table(readFile(output));
  std::string line1, line2, row;
  ASSERT_TRUE(std::getline(table, line1) && std::getline(table, line2));
  EXPECT_EQ(line1, "time;Memory;Processor(_Total)");
  EXPECT_EQ(line2, "Time;Available Bytes;% Processor Time");
  ASSERT_TRUE(std::getline(table, row)) << "no row for the record just written";
  EXPECT_EQ(std::count(row.begin(), row.end(), ';'), 2) << row;

  ASSERT_EQ(defaultLogs(), 0);
  EXPECT_EQ(logs(), (std::vector<std::string>{"Memory", "Processor(_Total)"}));
  EXPECT_EQ(counters("Memory"), (std::vector<std::string>{"Memory::Available Bytes"}));
  // The machine's own counters explain themselves.
  for (const char* title : {"Memory::Available Bytes", "Processor(_Total)::% Processor Time"}) {
    EXPECT_NE(getCounterExplanation(title, &result), "") << title;
    EXPECT_EQ(result, 0) << title;
  }
}

// cut() writes the combined table, cuts it into the file log and returns the result: the number of
// lines written, header included, or a negative code. Both files are reused, so perLog() shows
// only the latest cut.
class CutTest : public ::testing::Test {
 protected:
  std::filesystem::path file(const char* name) const { return dir_.path() / name; }
  int cut(const std::vector<std::string>& titles, const std::string& table) {
    writeFile(file("combined"), table);
    int result = 1;
    getCountersStatisticsFile(titles, file("combined"), file("log"), &result);
    return result;
  }
  std::string perLog() const { return readFile(file("log")); }
  testing_support::TempDir dir_;
};

const char kCombined[] =
    "time;Processor(_Total);Memory;Memory\n"
    "Time;% Processor Time;Available Bytes;Cache Bytes\n"
    "480;12.5;1000;7\n"
    "490;13;1001;8\n";

TEST_F(CutTest, CutsTheColumnsInTheTitlesOrder) {
  EXPECT_EQ(cut({"time::Time", "Memory::Available Bytes"}, kCombined), 4);
  EXPECT_EQ(perLog(), "time;Memory\nTime;Available Bytes\n480;1000\n490;1001\n");
  // The titles pick columns 4, 1 and 2, so 480;12.5;1000;7 becomes 7;480;12.5.
  EXPECT_EQ(cut({"Memory::Cache Bytes", "time::Time", "Processor(_Total)::% Processor Time"}, kCombined), 4);
  EXPECT_EQ(perLog(), "Memory;time;Processor(_Total)\nCache Bytes;Time;% Processor Time\n7;480;12.5\n8;490;13\n");
  // A log may name a counter twice.
  EXPECT_EQ(cut({"Memory::Cache Bytes", "Memory::Cache Bytes"}, kCombined), 4);
  EXPECT_EQ(perLog(), "Memory;Memory\nCache Bytes;Cache Bytes\n7;7\n8;8\n");
}

TEST_F(CutTest, StopsAtTheFirstRowOfAnotherShape) {
  // 500;1;2 has three fields where the header has four, so the cut ends there. The well-shaped row
  // after it is not written either, and the count stays at 4.
  EXPECT_EQ(cut({"time::Time", "Memory::Cache Bytes"}, std::string(kCombined) + "500;1;2\n510;1;2;3\n"), 4);
  EXPECT_EQ(cut({"time::Time"}, "time;A\r\nTime;b\r\n1;2\r\n"), 3);
  // Rows are split at ";" only, so the carriage return stays with the last field.
  EXPECT_EQ(perLog(), "time\nTime\n1\n");
  // Here the last column is cut, so its carriage return goes along, even in the header lines. The
  // title still matches, as line ends are left out of the comparison.
  EXPECT_EQ(cut({"A::b"}, "time;A\r\nTime;b\r\n1;2\r\n"), 3);
  EXPECT_EQ(perLog(), "A\r\nb\r\n2\r\n");
}

TEST_F(CutTest, Failures) {
  // -12 is a title without a matching column, whether or not it has a separator; -1 is a table
  // that is missing or lacks its second header line; -11 is an output that cannot be written, here
  // because it is a folder.
  EXPECT_EQ(cut({"time::Time", "Memory::Nope"}, kCombined), -12);
  EXPECT_EQ(perLog(), "");
  EXPECT_EQ(cut({"no separator"}, kCombined), -12);
  EXPECT_EQ(cut({"time::Time"}, "time;A\n"), -1);
  int result = 0;
  getCountersStatisticsFile({"time::Time"}, file("missing"), file("log"), &result);
  EXPECT_EQ(result, -1);
  writeFile(file("combined"), kCombined);
  getCountersStatisticsFile({"time::Time"}, file("combined"), dir_.path(), &result);
  EXPECT_EQ(result, -11);
}

// The per-log table as the cut wrote it when it read the combined table line by line and split every field into a
// string of its own: the cut reads in blocks now, and must give the same bytes and the same count.
std::pair<int, std::string> lineByLineCut(const std::vector<std::string>& titles, const std::string& table) {
  // Keeps empty fields: 1;;3 gives three, and an empty line gives one empty field.
  auto split = [](const std::string& line, const char* separators) {
    std::vector<std::string> fields;
    std::string::size_type start = 0;
    for (;;) {
      const auto end = line.find_first_of(separators, start);
      fields.push_back(line.substr(start, end == std::string::npos ? std::string::npos : end - start));
      if (end == std::string::npos) return fields;
      start = end + 1;
    }
  };
  auto header = [&](std::string line) {
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
    return split(line, ";");
  };
  std::istringstream in(table);
  std::string line1, line2;
  if (!std::getline(in, line1) || !std::getline(in, line2)) return {-1, ""};
  const auto objects = header(line1);
  const auto counters = header(line2);
  std::vector<std::size_t> columns;
  for (const auto& title : titles) {
    const auto cut = title.find("::");
    const std::string object = cut == std::string::npos ? title : title.substr(0, cut);
    const std::string counter = cut == std::string::npos ? std::string() : title.substr(cut + 2);
    std::optional<std::size_t> column;
    for (std::size_t j = 0; j < counters.size(); ++j) {
      // No break: when two columns share object and counter, the last one counts.
      if (counters[j] == counter && j < objects.size() && objects[j] == object) column = j;
    }
    if (!column) return {-12, ""};
    columns.push_back(*column);
  }
  in.clear();
  in.seekg(0);
  int written = 0;
  std::string out, line;
  while (std::getline(in, line)) {
    const auto fields = split(line, ";");
    if (fields.size() != counters.size()) break;
    for (std::size_t i = 0; i < columns.size(); ++i) out += (i != 0 ? ";" : "") + fields[columns[i]];
    out += '\n';
    ++written;
  }
  return {written, out};
}

TEST_F(CutTest, GivesTheBytesOfTheLineByLineCut) {
  // Rows longer than a read block, rows across block ends, carriage returns, empty fields, a last line without
  // its line feed, a row of another shape in the middle, and a table of many rows.
  std::string wide = "time;A;A;B\nTime;x;y;z\n";
  for (int row = 0; row < 3; ++row) {
    wide += std::to_string(row) + ";" + std::string(100000 + row * 37, '7') + ";;" + std::string(70000, '5') + "\n";
  }
  std::string many = "time;Processor(_Total);Memory;Memory\r\nTime;% Processor Time;Available Bytes;Cache Bytes\r\n";
  for (int row = 0; row < 30000; ++row) {
    // Each 11th row has an empty last field and each 5th ends in CR LF; row 0 has both, so its
    // last field is just the carriage return.
    many += std::to_string(row % 1440) + ";" + std::to_string(row * 0.37) + ";" + std::to_string(row * 4096) + ";" +
            (row % 11 == 0 ? "" : std::to_string(row % 97)) + (row % 5 == 0 ? "\r\n" : "\n");
  }
  // wide has 2 + 3 lines, so the case with 9;1;2 in the middle stops at 5. many has 30002 lines;
  // adding 1;2;3;4 without a line feed makes 30003, while 1;2;3 stops the cut at 30002. An empty
  // second line leaves a single nameless counter, so time::Time is not found and the result is
  // -12.
  const struct {
    std::vector<std::string> titles;
    std::string table;
  } cases[] = {
      {{"time::Time", "A::y", "B::z", "A::x"}, wide},
      {{"B::z"}, wide + "9;1;2\n" + wide},
      {{"time::Time", "Memory::Cache Bytes", "Processor(_Total)::% Processor Time"}, many},
      {{"time::Time", "Processor(_Total)::% Processor Time", "Memory::Available Bytes", "Memory::Cache Bytes"}, many},
      {{"Memory::Available Bytes", "Memory::Cache Bytes", "time::Time", "Processor(_Total)::% Processor Time"}, many},
      {{"Memory::Available Bytes", "Memory::Available Bytes"}, many + "1;2;3;4"},
      {{"time::Time", "Memory::Cache Bytes"}, many + "1;2;3\n" + many},
      {{"time::Time"}, "time;A\n\nTime;b\n"},
      {{"A::b"}, "time;A\nTime;b\n1;2\n\n3;4\n"},
      {{"time::Time", "Memory::Nope"}, many},
  };
  for (const auto& c : cases) {
    const auto [count, text] = lineByLineCut(c.titles, c.table);
    EXPECT_EQ(cut(c.titles, c.table), count) << c.titles.front();
    EXPECT_TRUE(perLog() == text) << c.titles.front() << ": the per-log tables differ";
  }
}

}  // namespace
