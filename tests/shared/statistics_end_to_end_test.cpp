/*
 * Runs the collector kestrun and the parser tallox as real processes and checks that they fit
 * together. The collector takes its options from the registry and fills a buffer file;
 * makeStatistics and createDefaultLogs then run the parser copied into root_ to read it. The
 * collector may be stopped only after it has set notFirstStartFlag, since that is the sign that a
 * record exists. The test is skipped when either program is not built or when the day changes on
 * the way.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/process.h"
#include "platform/registry.h"
#include "shared/collector_key.h"
#include "shared/logs_store.h"
#include "shared/registry_store.h"
#include "shared/statistics_runs.h"
#include "test_support.h"

namespace {

using platform::Registry;
using testing_support::readFile;

// Polls every 10 ms for up to 30 seconds. The last call after the loop catches a condition that
// came true during the final sleep.
bool eventually(const std::function<bool()>& condition) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (std::chrono::steady_clock::now() < deadline) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return condition();
}

class EndToEndTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = machine_.scratch() / "root";
    std::filesystem::create_directories(root_);
    // Without this option the root falls back to the test program's own folder instead of root_.
    ASSERT_EQ(setStringOption("", "rootDirectory", root_.string()), 0);
  }

  static int defaultLogs() {
    // Starts at a value other than success, so a call that never sets it fails the test.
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

// The real collector samples two counters into a buffer, and the real parser turns today's part of it into a table
// and the default logs.
TEST_F(EndToEndTest, RealParserOnABufferTheRealCollectorWrote) {
  const std::filesystem::path programs = TEVRANA_ROOT_OUTPUT;
  if (!std::filesystem::exists(programs / "tallox") || !std::filesystem::exists(programs / "kestrun")) {
    GTEST_SKIP() << "tallox or kestrun is not built";
  }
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
  // Stopped before the assertion, so that a failed wait does not leave the collector running.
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
  // The same instant as both ends means one day, 0 to 86400 is its whole length in seconds, and 60
  // is a one-minute interval.
  makeStatistics({static_cast<std::int32_t>(now), static_cast<std::int32_t>(now), 0, 86400}, 60, output, &result);
  ASSERT_EQ(result, 0);
  std::istringstream table(readFile(output));
  std::string line1, line2, row;
  ASSERT_TRUE(std::getline(table, line1) && std::getline(table, line2));
  EXPECT_EQ(line1, "time;Memory;Processor(_Total)");
  EXPECT_EQ(line2, "Time;Available Bytes;% Processor Time");
  ASSERT_TRUE(std::getline(table, row)) << "no row for the record just written";
  // Three columns, the time and two counters, have two separators between them.
  EXPECT_EQ(std::count(row.begin(), row.end(), ';'), 2) << row;

  ASSERT_EQ(defaultLogs(), 0);
  EXPECT_EQ(logs(), (std::vector<std::string>{"Memory", "Processor(_Total)"}));
  EXPECT_EQ(counters("Memory"), (std::vector<std::string>{"Memory::Available Bytes"}));
}

}  // namespace
