// One sample's whole road on a machine of the test's own, through the real programs and libraries: a buffer of a
// few days of samples laid out as the collector lays it out, the real parser over it, the real analyzer trained on
// the cut per-log table and stored activated, a default notification profile that starts a program, and the check
// cycle against a counter tree whose values the test sets. Only the collector's sampling is stood in for (the test
// writes the records itself) and the clock of the cycle is fixed.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "Pellora/pellora_test_support.h"
#include "buffer/bc_options.h"
#include "buffer/cyclical_buffer.h"
#include "morvik/check_cycle.h"
#include "morvik_test_support.h"
#include "shared/statistics_runs.h"

namespace {

namespace fs = std::filesystem;
using morvik_testing::kMemoryPaths;
using morvik_testing::kMemoryTitles;
using morvik_testing::memoryBytes;
using morvik_testing::MorvikMachine;
using morvik_testing::normalLevelAt;
using morvik_testing::normalMemoryKiB;
using morvik_testing::readFile;
using morvik_testing::writeFile;
using testing_support::localNoon;

// The collector's sampling interval in minutes.
constexpr int kInterval = 5;
constexpr int kDays = 3;
constexpr char kLog[] = "Memory";
constexpr char kAnalyzer[] = "Rules";
constexpr char kProfile[] = "Single log, oscillating counters";
constexpr int kWarningLevel = 50;

class RoadOfOneSample : public ::testing::Test {
 protected:
  void SetUp() override {
    machine.setRootOption();
    installPrograms();
    ASSERT_NO_FATAL_FAILURE(configureCollector());
    ASSERT_NO_FATAL_FAILURE(writeBuffer());
    ASSERT_NO_FATAL_FAILURE(train());
    ASSERT_NO_FATAL_FAILURE(writeNotificationProfile());
    cycle.setPerfRoots({machine.proc(), machine.scratch() / "sys"});
    cycle.setLocalClock([] { return localNoon(0); });
  }

  // The root folder as the installer lays it out.
  void installPrograms() const {
    const fs::path built = TEVRANA_ROOT_OUTPUT;
    fs::create_directories(machine.root() / "Plugins");
    fs::create_directories(machine.root() / "Temporary");
    fs::copy_file(built / "tallox", machine.root() / "tallox");
    fs::copy_file(built / "Plugins" / "Zantrix.so", zantrix());
    fs::copy_file(built / "Pellora.so", machine.root() / "Pellora.so");
  }

  fs::path zantrix() const { return machine.root() / "Plugins" / "Zantrix.so"; }
  fs::path buffer() const { return machine.scratch() / "cbuffer"; }
  fs::path stateFile() const { return machine.root() / "States" / "Memory.Rules"; }
  fs::path records() const { return machine.scratch() / "records"; }

  // What the configuration tool writes: the counters, the interval, the buffer, and a first start to come.
  void configureCollector() const {
    auto& registry = platform::Registry::local();
    const std::string key = collectorKeyPath();
    ASSERT_TRUE(registry.createKey(key));
    ASSERT_TRUE(registry.setMultiString(key, "optCounters", kMemoryPaths));
    ASSERT_TRUE(registry.setDword(key, "optTimeInt", kInterval));
    ASSERT_TRUE(registry.setString(key, "optBufferName", buffer().string()));
    ASSERT_TRUE(registry.setDword(key, "notFirstStartFlag", 0));
  }

  // The buffer the collector's first start makes and then fills: the header, a month of slots, and one record per
  // interval over the last kDays days, each counter a fixed multiple of the level of its half hour.
  void writeBuffer() {
    std::string header;
    ASSERT_TRUE(makeBufferHeader(kMemoryPaths, &header));
    const int collsCount = static_cast<int>(kMemoryPaths.size()) + kBufferFixedFields;
    std::vector<std::uint8_t> bytes(header.begin(), header.end());
    bytes.resize(static_cast<std::size_t>(
        bufferSlotPosition(static_cast<int>(header.size()), collsCount, bufferSlotCount(kInterval))));
    for (int back = kDays; back >= 1; --back) {
      std::tm day = localNoon(back);
      days.push_back(day);
      for (int minute = 0; minute < kBufferMinutesPerDay; minute += kInterval) {
        day.tm_hour = minute / 60;
        day.tm_min = minute % 60;
        const auto kib = normalMemoryKiB(normalLevelAt(minute));
        const std::vector<std::uint8_t> record =
            encodeBufferRecord(bufferRecordAt(day, memoryBytes(kib[0], kib[1], kib[2])));
        const auto at = static_cast<std::size_t>(
            bufferSlotPosition(static_cast<int>(header.size()), collsCount, bufferSlotOf(day, kInterval)));
        ASSERT_LE(at + record.size(), bytes.size());
        std::copy(record.begin(), record.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at));
      }
    }
    writeFile(buffer(), std::string(bytes.begin(), bytes.end()));

    Kestrun::BCOptions options(false);
    options.setHeadGrpOffset(static_cast<int>(header.size()));
    options.setCollsCount(collsCount);
    ASSERT_EQ(options.saveBufferLayout(), 0);
  }

  // The control panel's road: default logs from the parser, the period's table, the log's columns, the analyzer
  // trained and tuned by the plug-in, and its record stored activated.
  void train() {
    int result = 1;
    createDefaultLogs(&result);
    ASSERT_EQ(result, 0);
    titles = getLogCountersTitles(kLog, &result);
    ASSERT_EQ(titles, kMemoryTitles);
    for (const std::string& title : titles) {
      ids.push_back(getCounterIdByTitle(title, &result));
      ASSERT_EQ(result, 0) << title;
      idTitles[ids.back()] = title;
    }

    StatisticsPeriod period;
    std::tm first = days.front(), last = days.back();
    period.from = static_cast<std::int32_t>(std::mktime(&first));
    period.till = static_cast<std::int32_t>(std::mktime(&last));
    period.dayTimeFrom = 0;
    period.dayTimeTill = AnalyzerConfig::kWholeDay;
    const fs::path combined = machine.root() / "Temporary" / "statistics";
    makeStatistics(period, kInterval * 60, combined, &result);
    ASSERT_EQ(result, 0) << readFile(combined);
    const fs::path perLog = machine.root() / "Temporary" / "Memory";
    getCountersStatisticsFile(titles, combined, perLog, &result);
    // Both header lines and one row per sample of the period.
    ASSERT_EQ(result, 2 + kDays * kBufferMinutesPerDay / kInterval) << readFile(combined);
    const std::string header = "Memory;Memory;Memory\nAvailable Bytes;Committed Bytes;Cache Bytes\n";
    EXPECT_EQ(readFile(perLog).substr(0, header.size()), header);

    AnalyzerConfig config(kAnalyzer);
    config.pluginFileName = zantrix().string();
    config.stateFileName = stateFile().string();
    config.dayInterval = {period.from, period.till};
    config.dayTimeIntervalFrom = period.dayTimeFrom;
    config.dayTimeIntervalTill = period.dayTimeTill;
    config.warningLevelThreshold = kWarningLevel;
    {
      PluginLibrary plugin;
      ASSERT_TRUE(plugin.load(zantrix()));
      const std::vector<std::string> profiles = plugin.exports().getParametersProfiles();
      ASSERT_NE(std::find(profiles.begin(), profiles.end(), kProfile), profiles.end());
      double rate = 0;
      config.parameters = plugin.exports().getModuleDefaultParameters(kProfile, &rate);
      ProgressIndicator progress;
      int installed = -1;
      ASSERT_EQ(plugin.install(config.stateFileName, config.parameters, perLog.string(), progress, &installed),
                PluginLibrary::Call::kDone);
      ASSERT_EQ(installed, 0);
      double before = -1;
      ASSERT_EQ(plugin.tune(config.stateFileName, rate, &before), PluginLibrary::Call::kDone);
      ASSERT_GE(before, 0.0);
    }
    addTevranaRecord(kLog, config, &result);
    ASSERT_EQ(result, 1);
    int status = 0;
    getAnalyzerStatus(kLog, kAnalyzer, &status, &result);
    ASSERT_EQ(status, analyzerActivated);
  }

  // The default profile: every alert at once, through a program that writes down what it was started with.
  void writeNotificationProfile() const {
    const fs::path profiles = machine.root() / ".." / "Pellora" / "Profiles";
    fs::create_directories(profiles);
    fs::create_directories(records());
    ::setenv("PELLORA_RECORD_DIR", records().c_str(), 1);
    writeFile(profiles / "_default_.cfg", "all:\nadmin\ndefault:\nadmin\n");
    writeFile(profiles / "admin.cfg",
              "Warning system config\n0 0 0\n0\n0\n1\nShellDeliverySystem\nrecorder\n4000 0\n0 1 1 1\n" PELLORA_RECORDER
              "\n");
    ASSERT_EQ(setDwordOption("", "userNotificationStatus", 1), 0);
  }

  // The notification texts the program received so far.
  std::vector<std::string> notified() const {
    std::vector<std::string> texts;
    for (const auto& record : pellora_test::records(records())) {
      if (record.argv.size() == 2) texts.push_back(record.argv[1]);
    }
    return texts;
  }

  // One cycle with the counters at `kib`.
  void cycleAt(const std::vector<double>& kib) {
    machine.setMeminfo(kib);
    ASSERT_TRUE(cycle.runCheckCycle(kMemoryPaths, false)) << console.str();
  }

  MorvikMachine machine;
  std::vector<std::tm> days;
  std::vector<std::string> titles;
  std::vector<std::uint64_t> ids;
  std::map<std::uint64_t, std::string> idTitles;
  RunControl runState;
  std::ostringstream console;
  CheckCycle cycle{&runState, console};
};

TEST_F(RoadOfOneSample, ValuesThatBreakTheLearnedRelationBecomeOneRecordedAndDeliveredAlert) {
  // The reload's collection only primes the counters.
  ASSERT_NO_FATAL_FAILURE(cycleAt(normalMemoryKiB(1)));
  ASSERT_EQ(cycle.monitoredLogs().size(), 1u) << console.str();
  ASSERT_EQ(cycle.monitoredLogs()[0].analyzers.size(), 1u) << console.str();

  // Committed memory as high as at the highest level while the rest stays at the lowest.
  const std::vector<double> anomalous = {1000, 12000, 100};
  ASSERT_NO_FATAL_FAILURE(cycleAt(anomalous));
  const std::vector<AlertMessage> alerts = machine.alerts();
  ASSERT_EQ(alerts.size(), 1u) << console.str();
  const AlertMessage& alert = alerts[0];
  EXPECT_EQ(alert.logTitle, kLog);
  EXPECT_EQ(alert.analyzerTitle, kAnalyzer);
  EXPECT_GE(alert.level, kWarningLevel);
  EXPECT_LE(alert.level, 100);
  EXPECT_NE(alert.description, "");
  const std::vector<double> bytes = memoryBytes(anomalous[0], anomalous[1], anomalous[2]);
  EXPECT_EQ(alert.counterValues,
            (std::map<std::uint64_t, double>{{ids[0], bytes[0]}, {ids[1], bytes[1]}, {ids[2], bytes[2]}}));
  // Every violated rule names the log's own counters, and the one that left the relation is among them.
  ASSERT_FALSE(alert.counterSets.empty());
  std::set<std::uint64_t> named;
  for (const AlertCounterSet& set : alert.counterSets) {
    EXPECT_FALSE(set.anomalousIds.empty());
    for (const auto& part : {set.conditionIds, set.anomalousIds}) {
      for (std::uint64_t id : part) {
        EXPECT_EQ(idTitles.count(id), 1u) << id;
        named.insert(id);
      }
    }
  }
  EXPECT_EQ(named.count(ids[1]), 1u);

  // The program got the alert with the counters' titles, found again from their ids.
  std::string expected = std::to_string(alert.level) + "\n" + kAnalyzer + ", " + kLog + ":\n";
  expected += "- " + alert.description + ", warning level: " + std::to_string(alert.level) + ".\n";
  const auto join = [&](const std::vector<std::uint64_t>& part) {
    std::string text;
    for (std::uint64_t id : part) text += (text.empty() ? "" : ", ") + idTitles[id];
    return text;
  };
  for (const AlertCounterSet& set : alert.counterSets) {
    expected += join(set.conditionIds) + " -> " + join(set.anomalousIds) + "\n";
  }
  ASSERT_TRUE(testing_support::eventually([&] { return !notified().empty(); }));
  EXPECT_EQ(notified(), std::vector<std::string>{expected});

  // Back inside the relation: nothing more is recorded or delivered.
  ASSERT_NO_FATAL_FAILURE(cycleAt(normalMemoryKiB(3)));
  EXPECT_EQ(machine.alerts().size(), 1u);
  EXPECT_EQ(notified().size(), 1u);
}

TEST_F(RoadOfOneSample, ValuesInsideTheLearnedRelationWriteNothing) {
  ASSERT_NO_FATAL_FAILURE(cycleAt(normalMemoryKiB(1)));
  for (int level = 1; level <= 4; ++level) {
    ASSERT_NO_FATAL_FAILURE(cycleAt(normalMemoryKiB(level))) << level;
  }
  ASSERT_EQ(cycle.monitoredLogs().size(), 1u) << console.str();
  ASSERT_EQ(cycle.monitoredLogs()[0].analyzers.size(), 1u) << console.str();
  ASSERT_TRUE(fs::exists(machine.alertFile()));
  EXPECT_EQ(fs::file_size(machine.alertFile()), 0u);
  EXPECT_TRUE(notified().empty());
}

}  // namespace
