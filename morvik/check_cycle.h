// The analysis service's work: each cycle samples the collector's counters once, builds every monitored log's
// values in the log's counter order, asks each activated analyzer of the log to `check` them, and records every
// score at or above the analyzer's warning level as an AlertMessage: handed to the notification library first,
// then appended as one frame to <rootDirectory>/alertmessages. At its first cycle and after every reload request
// it rebuilds its whole configuration from the registry (root folder, notification dispatcher, counter query,
// check interval, logs, their counters with their stored ids and activated analyzers, whose plug-ins are unloaded and
// loaded again); an alert names its counters by the ids of that rebuild, so raising one asks the registry nothing. The
// collection right after a rebuild only primes the rate counters: analyzers are checked from the next one on. While
// rootDirectory is missing or not an absolute path, nothing is checked or recorded (the console says why).
//
// A CheckCycle and everything it loads belong to the service thread; the only thing it shares is the service's
// run state, read before each analyzer so that a pause or a stop ends the cycle early.
#pragma once

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "buffer/counter_sampler.h"
#include "morvik/notification_link.h"
#include "platform/perfcounters.h"
#include "service/service_skeleton.h"
#include "shared/alert_file.h"
#include "shared/analyzer_config.h"
#include "shared/plugin_library.h"

// One activated analyzer ready for its `check` calls: its record and its plug-in, loaded until the next reload.
struct LoadedAnalyzer {
  AnalyzerConfig config;
  PluginLibrary plugin;
};

// The id an alert gives a counter title that has no stored id, as the store's lookup reports it.
inline constexpr std::uint64_t kNoCounterId = ~std::uint64_t{0};

// One log as the cycle checks it.
struct MonitoredLog {
  std::string title;
  std::vector<std::string> countersTitles;
  // The stored id of each title of countersTitles, in the same order, as the reload found them (kNoCounterId: none).
  // Read only for a log with analyzers, the only ones that alert.
  std::vector<std::uint64_t> countersIds;
  std::vector<LoadedAnalyzer> analyzers;
};

class CheckCycle {
 public:
  // The size of the message buffer handed to `check`.
  static constexpr unsigned kMessageSize = 1024;
  // The shortest pause between two collections, whatever interval is stored: a stored 0 must not spin.
  static constexpr std::int64_t kMinimumPauseMilliseconds = 100;

  // `runState` is the service's (nullptr: never paused or stopping); console lines go to `console`.
  CheckCycle(const RunControl* runState, std::ostream& console);
  ~CheckCycle();
  CheckCycle(const CheckCycle&) = delete;
  CheckCycle& operator=(const CheckCycle&) = delete;

  // One cycle over the counters of `counterPaths`; `reload` asks for the configuration to be read again first
  // (the first cycle always reads it). Returns false only when the alert message file cannot be opened; true when
  // the cycle ran, ended early on a pause or stop, only primed the counters, or had no root folder to record in.
  bool runCheckCycle(const std::vector<std::string>& counterPaths, bool reload);

  // Milliseconds between cycles: given at start, replaced by the stored intervalBetweenCheckings at each reload.
  std::int64_t checkInterval() const { return checkInterval_; }
  void setCheckInterval(std::int64_t milliseconds) { checkInterval_ = milliseconds; }

  // What the last reload loaded, for the service's own diagnostics and the tests.
  const std::vector<MonitoredLog>& monitoredLogs() const { return monitoredLogs_; }
  // The root folder of the last reload; nullopt while rootDirectory is missing or not an absolute path.
  const std::optional<std::filesystem::path>& rootDirectory() const { return root_; }

  // The run state read before each analyzer (nullptr: none).
  void setRunState(const RunControl* runState) { runState_ = runState; }

  // Replaces the roots the counters are read from and the local clock (tests fix both).
  void setPerfRoots(platform::PerfRoots roots) { perfRoots_ = std::move(roots); }
  void setLocalClock(std::function<std::tm()> localNow) { localNow_ = std::move(localNow); }

 private:
  struct Sample;

  void reloadConfiguration(const std::vector<std::string>& counterPaths);
  void readRootDirectory();
  void loadLogs();
  // The stored id of a counter title (kNoCounterId: none), looked up once per reload whatever the logs holding it.
  std::uint64_t counterIdOf(const std::string& title);
  // One collection into liveValues_, with the moment it was taken.
  Sample collect();
  bool pausedOrStopping() const;
  // Checks the analyzers of one log. False when the cycle must end (pause or stop).
  bool checkLog(const MonitoredLog& log, const Sample& sample, bool forceWindows, AlertFileWriter& file);
  void raiseAlert(const MonitoredLog& log, const LoadedAnalyzer& analyzer, const std::vector<double>& values, int score,
                  const std::string& message, const std::vector<RuleColumnSet>* violated, const Sample& sample,
                  AlertFileWriter& file);

  const RunControl* runState_;
  std::ostream& console_;
  platform::PerfRoots perfRoots_;
  std::function<std::tm()> localNow_;

  bool reloadPending_ = true;
  bool primed_ = false;  // a collection was taken since the query was built
  std::optional<std::filesystem::path> root_;
  NotificationLink notifications_;
  std::vector<std::string> counterTitles_;  // one per counter path, in path order (empty: the path names none)
  Kestrun::CounterSampler sampler_;         // the collector's own way of sampling the same paths
  std::map<std::string, double> liveValues_;
  std::int64_t checkInterval_ = 1000;
  std::vector<MonitoredLog> monitoredLogs_;
  std::map<std::string, std::uint64_t> counterIds_;  // the ids the last reload looked up, by title
  std::uint64_t timeColumnId_ = kNoCounterId;        // the id of the time column's title, which rules may name
  std::vector<char> message_;
};
