#include "Tevrana/dialogs/preferences.h"

#include <algorithm>
#include <charconv>
#include <map>
#include <mutex>

#include "Tevrana/dialogs/analyzer_parameters.h"
#include "Tevrana/training/training_jobs.h"
#include "shared/collector_key.h"
#include "shared/logs_store.h"
#include "shared/plugin_library.h"
#include "shared/registry_store.h"

namespace {

void writeFlag(const char* name, bool on) {
  setDwordOption("", name, on ? 1 : 0);
}

// The record of `row`'s analyzer, or nullopt when its log no longer holds it.
std::optional<AnalyzerConfig> findRecord(const AnalyzerRow& row) {
  int result = 0;
  for (const auto& record : getAnalyzerRecords(row.log, &result)) {
    if (record.title == row.analyzer) return record;
  }
  return std::nullopt;
}

}  // namespace

std::uint32_t intervalSeconds(std::uint32_t milliseconds) {
  return std::clamp<std::uint32_t>(milliseconds / 1000, 1, kMostIntervalSeconds);
}

std::string intervalSecondsText(std::uint32_t milliseconds) {
  return std::to_string(intervalSeconds(milliseconds));
}

std::optional<std::uint32_t> readIntervalSeconds(const std::string& text) {
  const std::string digits = trimBlanks(text);
  if (digits.empty() || digits.size() > kIntervalBoxLength) return std::nullopt;
  if (!std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) return std::nullopt;
  return static_cast<std::uint32_t>(std::stoul(digits));
}

std::optional<double> readLevel(const std::string& text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return std::nullopt;
  const char* begin = text.data() + first;
  if (*begin == '+') ++begin;  // "%f" takes a sign, from_chars only the minus
  double value = 0;
  const auto [end, ec] = std::from_chars(begin, text.data() + text.size(), value);
  if (ec != std::errc() || end == begin) return std::nullopt;
  return value;
}

std::vector<AnalyzerRow> loadAnalyzerRows() {
  std::vector<AnalyzerRow> rows;
  int result = 0;
  // Copied: the list belongs to the store and is refilled by its next call.
  const std::vector<std::string> logs = getLogsTitles(&result);
  if (result < 0) return rows;
  for (const auto& log : logs) {
    const std::vector<AnalyzerConfig> records = getAnalyzerRecords(log, &result);
    if (result < 0) continue;
    for (const auto& record : records) rows.push_back({record.title, log});
  }
  return rows;
}

int compareAnalyzerRows(const AnalyzerRow& first, const AnalyzerRow& second, int column, int direction) {
  // The pair, never a joined text: either title may hold "::".
  const auto& [a1, a2] = column == 0 ? std::tie(first.analyzer, first.log) : std::tie(first.log, first.analyzer);
  const auto& [b1, b2] = column == 0 ? std::tie(second.analyzer, second.log) : std::tie(second.log, second.analyzer);
  int order = a1.compare(b1);
  if (order == 0) order = a2.compare(b2);
  order = order < 0 ? -1 : order > 0 ? 1 : 0;
  return order * (1 - 2 * direction);
}

Preferences::Preferences(PreferenceHooks hooks) : hooks_(std::move(hooks)) {
  if (hooks_.switches == nullptr) hooks_.switches = &ownSwitches_;
}

void Preferences::error(const std::string& text) const {
  if (hooks_.error) hooks_.error(text);
}

PreferenceForm Preferences::load() {
  stored_.intervalBetweenCheckings = dwordOptionOrDefault("", "intervalBetweenCheckings", 1000);
  stored_.forceTrainingTimeIntervals = dwordOptionOrDefault("", "forceTrainingTimeIntervals", 1) != 0;
  stored_.notCollectDuringTraining = trainingPauseOption(kNotCollectDuringTraining);
  stored_.notCheckDuringTraining = trainingPauseOption(kNotCheckDuringTraining);
  stored_.showTipDay = dwordOptionOrDefault("", "showTipDay", 1) != 0;
  stored_.startWithSession = hooks_.autostartConfigured && hooks_.autostartConfigured();
  stored_.alwaysOnTop = dwordOptionOrDefault("", "alwaysOnTop", 0) != 0;
  stored_.whiteBackgroundStyle = dwordOptionOrDefault("", "whiteBackgroundStyle", 1) != 0;
  pendingInterval_ = stored_.intervalBetweenCheckings;
  lastLevel_ = -1;
  hooks_.switches->pauseCollectorForTraining = stored_.notCollectDuringTraining;
  hooks_.switches->pauseCheckerForTraining = stored_.notCheckDuringTraining;

  PreferenceForm form;
  form.interval = intervalSecondsText(stored_.intervalBetweenCheckings);
  form.forceTrainingTimeIntervals = stored_.forceTrainingTimeIntervals;
  form.notCollectDuringTraining = stored_.notCollectDuringTraining;
  form.notCheckDuringTraining = stored_.notCheckDuringTraining;
  form.showTipDay = stored_.showTipDay;
  form.startWithSession = stored_.startWithSession;
  form.alwaysOnTop = stored_.alwaysOnTop;
  form.whiteBackgroundStyle = stored_.whiteBackgroundStyle;
  return form;
}

std::optional<std::string> Preferences::intervalEdited(const std::string& text) {
  // 0 is refused like any other text the box does not take; a stored interval below one second shows as 1, so
  // the text put back always passes this rule.
  if (const auto seconds = readIntervalSeconds(text); seconds && *seconds > 0) {
    pendingInterval_ = *seconds * 1000;
    return std::nullopt;
  }
  return intervalSecondsText(pendingInterval_);
}

std::optional<std::string> Preferences::tuningLevelEdited(const std::string& text) {
  if (text.empty()) return std::nullopt;
  if (const auto level = readLevel(text); level && *level >= 0 && *level <= 1) {
    lastLevel_ = *level;
    return std::nullopt;
  }
  return lastLevel_ < 0 ? std::string() : tuneLevelText(lastLevel_);
}

bool Preferences::changed(const PreferenceForm& form) const {
  const auto seconds = readIntervalSeconds(form.interval);
  if (seconds && *seconds != intervalSeconds(stored_.intervalBetweenCheckings)) return true;
  if (form.forceTrainingTimeIntervals != stored_.forceTrainingTimeIntervals ||
      form.notCollectDuringTraining != stored_.notCollectDuringTraining ||
      form.notCheckDuringTraining != stored_.notCheckDuringTraining || form.showTipDay != stored_.showTipDay ||
      form.startWithSession != stored_.startWithSession || form.alwaysOnTop != stored_.alwaysOnTop ||
      form.whiteBackgroundStyle != stored_.whiteBackgroundStyle) {
    return true;
  }
  return !form.selected.empty() && (!form.tuningLevel.empty() || !form.threshold.empty());
}

void Preferences::applyPause(bool checked, bool* stored, const char* option, const char* service, bool enabled,
                             int* pauseState, bool* pauseForTraining) {
  if (checked != *stored) {
    writeFlag(option, checked);
    *stored = checked;
  }
  // The services' own rule: only a running (enabled) service is paused, and only for a job that trains; a service
  // stopped meanwhile has nothing to continue. A pause state of 255 (the start-up sync has not run) is left alone.
  if (checked && *pauseState == kTrainingNotPaused && enabled && hooks_.trainingJobActive &&
      hooks_.trainingJobActive()) {
    if (hooks_.controlService) hooks_.controlService(service, ServiceOperation::Pause);
    *pauseState = kTrainingPaused;
  } else if (!checked && *pauseState == kTrainingPaused) {
    if (enabled && hooks_.controlService) hooks_.controlService(service, ServiceOperation::Continue);
    *pauseState = kTrainingNotPaused;
  }
  *pauseForTraining = *stored;
}

bool Preferences::applyTuningLevel(PreferenceForm& form) {
  if (form.tuningLevel.empty()) return false;
  bool changed = false;
  const auto level = readLevel(form.tuningLevel);
  if (level && *level >= 0 && *level <= 1) {
    for (const auto& row : form.selected) {
      const auto record = findRecord(row);
      if (!record) continue;
      double result = -1.0;
      const TuneCall call = hooks_.tune ? hooks_.tune(record->pluginFileName, record->stateFileName, *level, &result)
                                        : TuneCall::kMissing;
      switch (call) {
        case TuneCall::kCantLoad:
          error("Can't load plugin " + record->pluginFileName);
          break;
        case TuneCall::kMissing:
          error("System internal error:  plugin " + record->pluginFileName + " doesn't have required interface");
          break;
        case TuneCall::kBusy:
          error(kPluginBusyText);
          break;
        case TuneCall::kThrew:
          error("Analyzer plugin exception:  setting warning level failed");
          break;
        case TuneCall::kDone:
          if (result == -1.0) error("Setting warning level failed for analyzer " + record->title);
          changed = true;
          break;
      }
    }
  }
  form.tuningLevel.clear();
  return changed;
}

bool Preferences::applyThreshold(const PreferenceForm& form) {
  if (form.threshold.empty()) return false;
  int threshold = 0;
  if (!parseThreshold(form.threshold, &threshold)) {
    error("Bad WL threshold value");
    return false;
  }
  bool changed = false;
  for (const auto& row : form.selected) {
    // In place, in one transaction: status, list place and state file stay.
    int result = 0;
    setAnalyzerThreshold(row.log, row.analyzer, threshold, &result);
    if (result == 0) changed = true;
  }
  return changed;
}

bool Preferences::apply(PreferenceForm& form) {
  bool changed = false;
  ServiceSwitches& switches = *hooks_.switches;

  // Written only when the seconds differ from those shown for the stored value, so an interval the box cannot
  // show exactly (1500 ms, or below a second) stays as it is unless it was edited.
  if (const auto seconds = readIntervalSeconds(form.interval);
      seconds && *seconds != intervalSeconds(stored_.intervalBetweenCheckings)) {
    stored_.intervalBetweenCheckings = *seconds * 1000;
    setDwordOption("", "intervalBetweenCheckings", stored_.intervalBetweenCheckings);
    changed = true;
  }

  if (form.forceTrainingTimeIntervals != stored_.forceTrainingTimeIntervals) changed = true;
  stored_.forceTrainingTimeIntervals = form.forceTrainingTimeIntervals;
  writeFlag("forceTrainingTimeIntervals", stored_.forceTrainingTimeIntervals);

  applyPause(form.notCollectDuringTraining, &stored_.notCollectDuringTraining, kNotCollectDuringTraining,
             kCollectorServiceName, switches.collectingEnabled, &switches.collectorTrainingPause,
             &switches.pauseCollectorForTraining);
  applyPause(form.notCheckDuringTraining, &stored_.notCheckDuringTraining, kNotCheckDuringTraining, kCheckerServiceName,
             switches.analysisEnabled, &switches.checkerTrainingPause, &switches.pauseCheckerForTraining);

  if (applyTuningLevel(form)) changed = true;
  if (applyThreshold(form)) changed = true;

  stored_.showTipDay = form.showTipDay;
  writeFlag("showTipDay", stored_.showTipDay);

  if (form.startWithSession != stored_.startWithSession && hooks_.setAutostart)
    hooks_.setAutostart(form.startWithSession);
  stored_.startWithSession = form.startWithSession;

  if (form.alwaysOnTop != stored_.alwaysOnTop && hooks_.setAlwaysOnTop) hooks_.setAlwaysOnTop(form.alwaysOnTop);
  stored_.alwaysOnTop = form.alwaysOnTop;
  writeFlag("alwaysOnTop", stored_.alwaysOnTop);

  if (form.whiteBackgroundStyle != stored_.whiteBackgroundStyle && hooks_.setWhiteBackground) {
    hooks_.setWhiteBackground(form.whiteBackgroundStyle);
  }
  stored_.whiteBackgroundStyle = form.whiteBackgroundStyle;
  writeFlag("whiteBackgroundStyle", stored_.whiteBackgroundStyle);

  if (changed && hooks_.notifyChecker) hooks_.notifyChecker();
  return changed;
}

void Preferences::clickColumn(int column) {
  const int clicked = column == 0 ? 0 : 1;
  directions_[clicked] = (directions_[clicked] + 1) % 2;
  directions_[1 - clicked] = -1;
}

void Preferences::sortRows(std::vector<AnalyzerRow>& rows) const {
  const int column = directions_[0] != -1 ? 0 : directions_[1] != -1 ? 1 : -1;
  if (column < 0) return;
  const int direction = directions_[column];
  std::stable_sort(rows.begin(), rows.end(), [column, direction](const AnalyzerRow& a, const AnalyzerRow& b) {
    return compareAnalyzerRows(a, b, column, direction) < 0;
  });
}

TuneCall tuneThroughPlugin(const std::string& pluginFile, const std::string& stateFile, double level, double* result) {
  // Kept loaded for the life of the process, as the tuning has always done; window thread only.
  // Never destroyed, so no plug-in is unloaded while the process ends around a training thread.
  static auto* libraries = new std::map<std::string, PluginLibrary>;
  PluginLibrary& library = (*libraries)[pluginFile];
  if (!library.loaded() && !library.load(pluginFile).isOk()) {
    libraries->erase(pluginFile);
    return TuneCall::kCantLoad;
  }
  switch (library.tune(stateFile, level, result, PluginLibrary::kWindowThreadWait)) {
    case PluginLibrary::Call::kDone:
      return TuneCall::kDone;
    case PluginLibrary::Call::kMissing:
      return TuneCall::kMissing;
    case PluginLibrary::Call::kBusy:
      return TuneCall::kBusy;
    case PluginLibrary::Call::kThrew:
      return TuneCall::kThrew;
  }
  return TuneCall::kMissing;
}

bool trainingJobActiveNow() {
  std::lock_guard lock(trainingJobsMutex);
  return anyActiveTrainingJob();
}
