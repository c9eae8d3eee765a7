// Helpers for the analysis service's tests: a machine directory, root folder and counter tree of the test's own, the
// collector's and the store's registry entries the service reads, scripted plug-in state files, and a statistics
// table and trained Zantrix analyzer over three memory counters whose fixture values the test sets.
// Header-only; used from a test's main thread.
#pragma once

#include <gtest/gtest.h>

#include <charconv>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/registry.h"
#include "shared/alert_file.h"
#include "shared/analyzer_config.h"
#include "shared/byte_codec.h"
#include "shared/collector_key.h"
#include "shared/logs_store.h"
#include "shared/plugin_library.h"
#include "shared/progress_indicator.h"
#include "shared/registry_store.h"
#include "shared/test_support.h"

namespace morvik_testing {

using testing_support::readFile;
using testing_support::writeFile;

inline const std::filesystem::path kZantrix = std::filesystem::path(TEVRANA_ROOT_OUTPUT) / "Plugins" / "Zantrix.so";

// The three memory counters the fixture tree serves, as the collector configuration names them (with and without
// a machine part), and their titles.
inline const std::vector<std::string> kMemoryPaths = {"\\Memory\\Available Bytes", "\\\\.\\Memory\\Committed Bytes",
                                                      "\\\\localhost\\Memory\\Cache Bytes"};
inline const std::vector<std::string> kMemoryTitles = {"Memory::Available Bytes", "Memory::Committed Bytes",
                                                       "Memory::Cache Bytes"};
// The ids the tests give those titles.
inline const std::vector<std::uint64_t> kMemoryIds = {1001, 1002, 1003};

// The values each memory counter gives when the fixture's meminfo holds `available`, `committed` and `cache` kB.
inline std::vector<double> memoryBytes(double available, double committed, double cache) {
  return {available * 1024, committed * 1024, cache * 1024};
}

// The normal behaviour the analyzers learn: four levels, and on each level every counter is a fixed multiple of it.
inline std::vector<double> normalMemoryKiB(int level) {
  return {1000.0 * level, 3000.0 * level, 100.0 * level};
}

// The level of normal behaviour at a minute of the day: it changes every half hour, and is 1 at noon.
inline int normalLevelAt(int minuteOfDay) {
  return minuteOfDay / 30 % 4 + 1;
}

inline std::string shortest(double value) {
  char digits[32];
  return std::string(digits, std::to_chars(digits, digits + sizeof digits, value).ptr);
}

// A root folder (absolute) and a /proc tree of the test's own, in a machine directory of its own or in the scratch
// folder of one the test has made already.
class MorvikMachine {
 public:
  MorvikMachine() : machine_(std::in_place), scratch_(machine_->scratch()) { prepare(); }
  explicit MorvikMachine(std::filesystem::path scratch) : scratch_(std::move(scratch)) { prepare(); }

  const std::filesystem::path& scratch() const { return scratch_; }
  std::filesystem::path root() const { return scratch() / "Tevrana"; }
  std::filesystem::path proc() const { return scratch() / "proc"; }
  std::filesystem::path alertFile() const { return root() / kAlertFileName; }

  // Rewrites the fixture's meminfo so that the three memory counters read the given kB values.
  void setMeminfo(const std::vector<double>& kib) const {
    std::ostringstream text;
    text << "MemTotal:        16000000 kB\nMemFree:          1000000 kB\n"
         << "MemAvailable:    " << shortest(kib[0]) << " kB\nBuffers:               0 kB\n"
         << "Cached:          " << shortest(kib[2]) << " kB\nCommitLimit:     20000000 kB\n"
         << "Committed_AS:    " << shortest(kib[1]) << " kB\n";
    writeFile(proc() / "meminfo", text.str());
  }

  // The collector key with its counter list (and the flag that says it is configured).
  static void configureCollector(const std::vector<std::string>& paths) {
    auto& registry = platform::Registry::local();
    ASSERT_TRUE(registry.createKey(collectorKeyPath()));
    ASSERT_TRUE(registry.setDword(collectorKeyPath(), "notFirstStartFlag", 1));
    ASSERT_TRUE(registry.setMultiString(collectorKeyPath(), "optCounters", paths));
  }

  void setRootOption() const { ASSERT_EQ(setStringOption("", "rootDirectory", root().string()), 0); }

  static void setCounterId(const std::string& title, std::uint64_t id) {
    auto& registry = platform::Registry::local();
    ASSERT_TRUE(registry.createKey(counterByTitleKey(title)));
    std::vector<std::uint8_t> bytes(8);
    storeU64LE(bytes.data(), id);
    ASSERT_TRUE(registry.setBinary(counterByTitleKey(title), "id", bytes));
  }

  static void addMemoryLog(const std::string& title) {
    int result = 0;
    addLog(title, kMemoryTitles, &result);
    ASSERT_GT(result, 0);
    for (std::size_t i = 0; i < kMemoryTitles.size(); ++i) setCounterId(kMemoryTitles[i], kMemoryIds[i]);
  }

  // Stores an activated analyzer of `log` with the whole day as its window.
  static AnalyzerConfig addAnalyzer(const std::string& log, const std::string& title,
                                    const std::filesystem::path& plugin, const std::filesystem::path& state,
                                    int threshold, bool usesTime = false) {
    AnalyzerConfig config(title);
    config.pluginFileName = plugin.string();
    config.stateFileName = state.string();
    config.usesTime = usesTime;
    config.warningLevelThreshold = static_cast<std::uint8_t>(threshold);
    config.dayTimeIntervalFrom = 0;
    config.dayTimeIntervalTill = AnalyzerConfig::kWholeDay;
    int result = 0;
    addTevranaRecord(log, config, &result);
    EXPECT_GT(result, 0) << title;
    return config;
  }

  // A state file of the scripted plug-in.
  static void script(const std::filesystem::path& state, const std::string& score, const std::string& message,
                     const std::string& rules = "") {
    writeFile(state, score + "\n" + message + "\n" + rules + "\n");
  }

  // The lines the scripted plug-in wrote for `state`, one per check call.
  static std::vector<std::string> calls(const std::filesystem::path& state) {
    std::vector<std::string> lines;
    std::istringstream text(readFile(state.string() + ".calls"));
    for (std::string line; std::getline(text, line);) lines.push_back(line);
    return lines;
  }

  // Trains a Zantrix analyzer on the normal behaviour into `state` through the plug-in's own install, with the
  // warning level of its profile, and unloads the plug-in again.
  static void trainZantrix(const std::filesystem::path& state, const std::filesystem::path& table) {
    std::string text = "Memory;Memory;Memory\nAvailable Bytes;Committed Bytes;Cache Bytes\n";
    for (int row = 0; row < 1440; ++row) {
      const std::vector<double> bytes = [&] {
        const auto kib = normalMemoryKiB(normalLevelAt(row));
        return memoryBytes(kib[0], kib[1], kib[2]);
      }();
      text += shortest(bytes[0]) + ";" + shortest(bytes[1]) + ";" + shortest(bytes[2]) + "\n";
    }
    writeFile(table, text);
    PluginLibrary zantrix;
    ASSERT_TRUE(zantrix.load(kZantrix)) << kZantrix;
    double rate = 0;
    const std::vector<Parameter> params =
        zantrix.exports().getModuleDefaultParameters("Single log, oscillating counters", &rate);
    ProgressIndicator progress;
    int result = -1;
    ASSERT_EQ(zantrix.install(state.string(), params, table.string(), progress, &result), PluginLibrary::Call::kDone);
    ASSERT_EQ(result, 0);
    double before = 0;
    ASSERT_EQ(zantrix.tune(state.string(), rate, &before), PluginLibrary::Call::kDone);
  }

  // Every alert of the file, oldest first.
  std::vector<AlertMessage> alerts() const {
    std::vector<AlertMessage> found;
    AlertWalkEnd end = AlertWalkEnd::badFrame;
    readAlertsBackward(
        alertFile(), 0,
        [&](AlertMessage& message) {
          found.insert(found.begin(), message);
          return true;
        },
        &end);
    EXPECT_EQ(end, AlertWalkEnd::startOfFile);
    return found;
  }

 private:
  void prepare() const {
    std::filesystem::create_directories(root() / "States");
    std::filesystem::create_directories(proc());
    setMeminfo(normalMemoryKiB(1));
  }

  std::optional<testing_support::MachineScope> machine_;
  std::filesystem::path scratch_;
};

}  // namespace morvik_testing
