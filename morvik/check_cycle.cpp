#include "morvik/check_cycle.h"

#include <algorithm>
#include <cstdio>

#include "shared/counter_title.h"
#include "shared/logs_store.h"
#include "shared/registry_store.h"

namespace {

std::tm localTimeNow() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return local;
}

// A log title that stands for the minute of the day rather than for a counter.
bool isTimeTitle(const std::string& title) {
  return title == "Time" || title == kTimeColumnTitle;
}

}  // namespace

struct CheckCycle::Sample {
  double timeOfDay = 0;  // hour * 60 + minute
  int secondsOfDay = 0;
  std::string timestamp;  // "MM/DD/YYYY hh:mm:ss "
};

CheckCycle::CheckCycle(const RunControl* runState, std::ostream& console)
    : runState_(runState), console_(console), localNow_(localTimeNow), message_(kMessageSize, '\0') {}

CheckCycle::~CheckCycle() = default;

bool CheckCycle::runCheckCycle(const std::vector<std::string>& counterPaths, bool reload) {
  if (reload || reloadPending_) reloadConfiguration(counterPaths);

  // A query built just now has its rates over a few microseconds: that collection only primes them, so that no
  // analyzer is ever scored on values that mean nothing.
  const bool priming = !primed_;
  const Sample sample = collect();
  primed_ = true;
  if (priming) return true;
  // Said why at the reload; nothing can be recorded without the root folder.
  if (!root_) return true;

  std::uint32_t forceWindows = 1;
  if (getDwordOption("", "forceTrainingTimeIntervals", &forceWindows) != 0) forceWindows = 1;

  AlertFileWriter file;
  if (!file.open(*root_ / kAlertFileName)) {
    console_ << "can't open \"alertmessages\" file for appending\n" << std::flush;
    return false;
  }
  for (const MonitoredLog& log : monitoredLogs_) {
    // A pause or a stop ends the cycle; what was raised before it is in the file already.
    if (!checkLog(log, sample, forceWindows != 0, file)) return true;
  }
  file.close();
  console_ << "returning from check()\n" << std::flush;
  return true;
}

void CheckCycle::reloadConfiguration(const std::vector<std::string>& counterPaths) {
  readRootDirectory();
  // The library is loaded once and kept; a root folder that lacked it may have it at a later reload.
  if (root_) notifications_.load(*root_ / kNotificationLibraryName);
  notifications_.renewDispatcher();

  counterTitles_.clear();
  liveValues_.clear();
  for (const std::string& path : counterPaths) counterTitles_.push_back(counterTitleOfPath(path));

  std::uint32_t interval = 0;
  if (getDwordOption("", "intervalBetweenCheckings", &interval) == 0) checkInterval_ = interval;

  std::vector<std::string> problems;
  sampler_.open(counterPaths, perfRoots_, &problems);
  for (const std::string& problem : problems) console_ << "counter " << problem << "\n";
  primed_ = false;
  reloadPending_ = false;

  // Every plug-in is unloaded before any is loaded again, so that a library replaced on disk is really read anew
  // and starts with empty caches.
  monitoredLogs_.clear();
  // Counter ids are read again with the logs, so one stored since the last reload is named from now on.
  counterIds_.clear();
  timeColumnId_ = counterIdOf(std::string(kTimeColumnTitle));
  loadLogs();
  console_ << std::flush;
}

void CheckCycle::readRootDirectory() {
  std::string text;
  if (getStringOption("", "rootDirectory", &text) != 0 || text.empty()) {
    root_.reset();
    console_ << "rootDirectory is not set: no alerts are recorded until it names the root folder\n";
    return;
  }
  const std::filesystem::path root(text);
  // A relative folder would be taken from wherever the service happens to run, "/" for a service.
  if (!root.is_absolute()) {
    root_.reset();
    console_ << "rootDirectory \"" << text << "\" is not an absolute path: no alerts are recorded until it is\n";
    return;
  }
  root_ = root;
}

void CheckCycle::loadLogs() {
  int result = 0;
  const std::vector<std::string> logs = getLogsTitles(&result);
  if (result < 0) return;
  for (const std::string& title : logs) {
    MonitoredLog log;
    log.title = title;
    log.countersTitles = getLogCountersTitles(title, &result);
    if (result < 0) continue;
    const std::vector<AnalyzerConfig>& records = getAnalyzerRecords(title, &result);
    if (result < 0) continue;
    for (const AnalyzerConfig& record : records) {
      int status = 0;
      getAnalyzerStatus(title, record.title, &status, &result);
      if (result != 0 || status != analyzerActivated) continue;
      LoadedAnalyzer analyzer;
      if (!analyzer.plugin.load(record.pluginFileName) || analyzer.plugin.exports().check == nullptr) continue;
      analyzer.config = record;
      log.analyzers.push_back(std::move(analyzer));
    }
    if (!log.analyzers.empty()) {
      log.countersIds.reserve(log.countersTitles.size());
      for (const std::string& counter : log.countersTitles) log.countersIds.push_back(counterIdOf(counter));
    }
    monitoredLogs_.push_back(std::move(log));
  }
}

std::uint64_t CheckCycle::counterIdOf(const std::string& title) {
  auto known = counterIds_.find(title);
  if (known == counterIds_.end()) {
    int result = 0;
    const std::uint64_t id = getCounterIdByTitle(title, &result);
    known = counterIds_.emplace(title, result == 0 ? id : kNoCounterId).first;
  }
  return known->second;
}

CheckCycle::Sample CheckCycle::collect() {
  const std::vector<double> values = sampler_.collect();
  for (std::size_t i = 0; i < values.size() && i < counterTitles_.size(); ++i) {
    if (!counterTitles_[i].empty()) liveValues_[counterTitles_[i]] = values[i];
  }
  const std::tm local = localNow_();
  Sample sample;
  sample.timeOfDay = local.tm_hour * 60 + local.tm_min;
  sample.secondsOfDay = (local.tm_hour * 60 + local.tm_min) * 60 + local.tm_sec;
  char text[64];
  std::snprintf(text, sizeof text, "%02d/%02d/%d %02d:%02d:%02d ", local.tm_mon + 1, local.tm_mday,
                local.tm_year + 1900, local.tm_hour, local.tm_min, local.tm_sec);
  sample.timestamp = text;
  return sample;
}

bool CheckCycle::pausedOrStopping() const {
  if (runState_ == nullptr) return false;
  const RunState state = runState_->get();
  return state == RunState::Paused || state == RunState::Stopping;
}

bool CheckCycle::checkLog(const MonitoredLog& log, const Sample& sample, bool forceWindows, AlertFileWriter& file) {
  if (log.analyzers.empty()) return true;
  // Built once per log and shared by its analyzers; those that take the time get it in front.
  std::vector<double> values;
  values.reserve(log.countersTitles.size());
  for (const std::string& title : log.countersTitles) {
    const auto live = liveValues_.find(title);
    values.push_back(live != liveValues_.end() ? live->second : isTimeTitle(title) ? sample.timeOfDay : 0.0);
  }
  std::vector<double> valuesWithTime;

  for (const LoadedAnalyzer& analyzer : log.analyzers) {
    if (pausedOrStopping()) return false;
    const AnalyzerConfig& config = analyzer.config;
    if (forceWindows &&
        (sample.secondsOfDay < config.dayTimeIntervalFrom || sample.secondsOfDay > config.dayTimeIntervalTill)) {
      continue;
    }
    if (config.usesTime && valuesWithTime.empty()) {
      valuesWithTime.reserve(values.size() + 1);
      valuesWithTime.push_back(sample.timeOfDay);
      valuesWithTime.insert(valuesWithTime.end(), values.begin(), values.end());
    }
    // A plug-in that writes no message, or one without its terminating zero, must not leave the previous
    // analyzer's text or run past the buffer.
    std::fill(message_.begin(), message_.end(), '\0');
    const std::vector<RuleColumnSet>* violated = nullptr;
    int score = -1;
    const auto call = analyzer.plugin.check(config.stateFileName, config.usesTime ? valuesWithTime : values, message_,
                                            &violated, &score);
    if (call != PluginLibrary::Call::kDone) {
      if (call == PluginLibrary::Call::kThrew) {
        console_ << "exception has come from check method of analyzer " << config.title << "\n";
      }
      score = -1;
      violated = nullptr;
    }
    message_.back() = '\0';
    if (score > 0 && score >= config.warningLevelThreshold) {
      raiseAlert(log, analyzer, values, score, std::string(message_.data()), violated, sample, file);
    }
  }
  return true;
}

void CheckCycle::raiseAlert(const MonitoredLog& log, const LoadedAnalyzer& analyzer, const std::vector<double>& values,
                            int score, const std::string& message, const std::vector<RuleColumnSet>* violated,
                            const Sample& sample, AlertFileWriter& file) {
  const AnalyzerConfig& config = analyzer.config;
  console_ << sample.timestamp << "  " << log.title << ":" << config.title << "   " << message << "\n";

  // A level is 1 to 100 in every record; a plug-in that scores beyond that is cut, not wrapped round.
  AlertMessage alert(static_cast<std::uint8_t>(std::min(score, 100)), log.title, config.title, message);

  // Titles without a stored id share the all-ones id, the last of them giving its value.
  for (std::size_t j = 0; j < log.countersTitles.size() && j < values.size(); ++j) {
    alert.counterValues[log.countersIds[j]] = values[j];
  }

  if (violated != nullptr) {
    // A rule's column names the time, a title of the log or nothing; a title without a stored id counts as nothing.
    const auto columnId = [&](int column) -> std::uint64_t {
      std::uint64_t id = kNoCounterId;
      if (config.usesTime && column == 0) {
        id = timeColumnId_;
      } else {
        const int index = config.usesTime ? column - 1 : column;
        if (index >= 0 && static_cast<std::size_t>(index) < log.countersIds.size()) {
          id = log.countersIds[static_cast<std::size_t>(index)];
        }
      }
      return id == kNoCounterId ? 0 : id;
    };
    alert.counterSets.reserve(violated->size());
    for (const RuleColumnSet& rule : *violated) {
      AlertCounterSet set;
      set.conditionIds.reserve(rule.conditions.size());
      set.anomalousIds.reserve(rule.results.size());
      for (int column : rule.conditions) set.conditionIds.push_back(columnId(column));
      for (int column : rule.results) set.anomalousIds.push_back(columnId(column));
      alert.counterSets.push_back(std::move(set));
    }
  }

  // A record that cannot be serialised is neither notified nor written, so the file and the notifications agree.
  std::vector<std::uint8_t> frame;
  if (encodeAlertFrame(alert, &frame) != 0) return;
  notifications_.processAlert(alert);
  if (file.appendFrame(frame) != 0) console_ << "can't append to \"alertmessages\" file\n";
}
