#include "Tevrana/training/training_wizard_model.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <optional>
#include <system_error>

#include "Tevrana/dialogs/analyzer_parameters.h"
#include "Tevrana/training/thread_priority.h"
#include "Tevrana/training/training_jobs.h"
#include "Tevrana/training/training_thread.h"
#include "shared/logs_store.h"
#include "shared/registry_store.h"
#include "shared/statistics_runs.h"

namespace {

constexpr char kWizardKey[] = "Interface\\Wizard";
constexpr int kMaxInterval = 9999;

WizardDate dateOf(std::time_t when) {
  std::tm local{};
  localtime_r(&when, &local);
  return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday};
}

// The local time of a day at a time of day.
std::time_t timeOf(const WizardDate& date, int hour, int minute, int second) {
  std::tm local{};
  local.tm_year = date.year - 1900;
  local.tm_mon = date.month - 1;
  local.tm_mday = date.day;
  local.tm_hour = hour;
  local.tm_min = minute;
  local.tm_sec = second;
  local.tm_isdst = -1;
  return std::mktime(&local);
}

std::string dateText(const WizardDate& date) {
  char text[32];
  std::snprintf(text, sizeof text, "%02d:%02d:%d", date.day, date.month, date.year);
  return text;
}

// "dd:mm:yyyy"; only a text whose three numbers parse counts.
bool parseDate(const std::string& text, WizardDate* out) {
  int day = 0, month = 0, year = 0;
  if (std::sscanf(text.c_str(), "%d:%d:%d", &day, &month, &year) != 3) return false;
  if (month < 1 || month > 12 || day < 1 || day > 31 || year < 1970 || year > 9999) return false;
  *out = {year, month, day};
  return true;
}

bool parseInt(const std::string& text, int* out) {
  const char* first = text.data();
  const char* last = first + text.size();
  while (first < last && *first == ' ') ++first;
  while (last > first && last[-1] == ' ') --last;
  const auto [end, ec] = std::from_chars(first, last, *out);
  return ec == std::errc() && end == last && first != last;
}

bool parseReal(const std::string& text, double* out) {
  const char* first = text.data();
  const char* last = first + text.size();
  while (first < last && *first == ' ') ++first;
  while (last > first && last[-1] == ' ') --last;
  const auto [end, ec] = std::from_chars(first, last, *out);
  return ec == std::errc() && end == last && first != last && std::isfinite(*out);
}

}  // namespace

std::string parameterValueText(const Parameter& parameter) {
  char text[64];
  switch (parameter.getType()) {
    case STRING:
      return parameter.getStringValue();
    case INT:
      return std::to_string(parameter.getIntValue());
    case FLOAT:
      std::snprintf(text, sizeof text, "%.5f", parameter.getFloatValue());
      return text;
    default:
      return "";
  }
}

std::string parameterTypeText(const Parameter& parameter) {
  char text[160];
  switch (parameter.getType()) {
    case STRING:
      return "string";
    case INT:
      std::snprintf(text, sizeof text, "integer from %d to %d step %d", parameter.getIntMinimum(),
                    parameter.getIntMaximum(), parameter.getIntStep());
      return text;
    case FLOAT:
      std::snprintf(text, sizeof text, "float from %.5f to %.5f", parameter.getFloatMinimum(),
                    parameter.getFloatMaximum());
      return text;
    default:
      return "";
  }
}

TrainingWizardModel::TrainingWizardModel(std::filesystem::path root, std::vector<std::string> presetLogs,
                                         TrainingWizardHooks hooks)
    : root_(std::move(root)), presetLogs_(std::move(presetLogs)), hooks_(std::move(hooks)) {
  const std::time_t now = hooks_.now();
  std::string text;
  period_.from = dateOf(now);
  if (getStringOption("", "fromDate", &text) >= 0) parseDate(text, &period_.from);
  period_.tillEnabled = dwordOptionOrDefault(kWizardKey, "intervalTillEnable", 0) != 0;
  period_.till = dateOf(now);
  if (getStringOption("", "tillDate", &text) >= 0) parseDate(text, &period_.till);
  const std::uint32_t interval = dwordOptionOrDefault(kWizardKey, "statisticsInterval", 60);
  period_.intervalText = std::to_string(interval / 60);
  period_.includeTime = dwordOptionOrDefault(kWizardKey, "includeTimeFlag", 1) != 0;
  // The pickers show hours and minutes only.
  const auto clock = [](std::uint32_t seconds) {
    const int s = static_cast<int>(std::min<std::uint32_t>(seconds, 86399));
    return s / 3600 * 3600 + s % 3600 / 60 * 60;
  };
  period_.windowFrom = clock(dwordOptionOrDefault(kWizardKey, "intervalFrom", 0));
  period_.windowTill = clock(dwordOptionOrDefault(kWizardKey, "intervalTo", 86340));
}

void TrainingWizardModel::message(const std::string& text, const std::string& caption) const {
  if (hooks_.showMessage) hooks_.showMessage(text, caption);
}

std::string TrainingWizardModel::wizardKey() const {
  return kWizardKey;
}

std::string TrainingWizardModel::pluginKey() const {
  return std::string(kWizardKey) + "\\" + pluginTitle_;
}

void TrainingWizardModel::loadPlugins() {
  plugins_.clear();
  std::string last;
  const bool lastRead = getStringOption(kWizardKey, "lastPlugin", &last) >= 0;
  std::error_code ec;
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::directory_iterator(root_ / "Plugins", ec)) {
    if (entry.path().extension() == ".so") files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  for (const auto& file : files) {
    PluginLibrary library;
    if (!library.load(file).isOk()) continue;
    const auto& exports = library.exports();
    if (exports.getModuleTitle == nullptr || exports.getModuleInfo == nullptr) continue;
    WizardPluginRow row;
    row.title = exports.getModuleTitle();
    row.info = exports.getModuleInfo();
    row.path = file.string();
    row.selected = lastRead && last.find(";" + row.title + ";") != std::string::npos;
    plugins_.push_back(std::move(row));
  }
}

int TrainingWizardModel::spinInterval(const std::string& text, int delta) {
  int v = 0;
  if (!parseInt(text.substr(0, 16), &v)) v = 1;
  v = std::clamp(v, 1, kMaxInterval);
  int step = delta <= 0 ? v / 3 : v / 4;
  if (v <= 3) step = 1;
  const long long value = static_cast<long long>(v) - static_cast<long long>(delta) * step;
  return static_cast<int>(std::clamp<long long>(value, 1, kMaxInterval));
}

std::string TrainingWizardModel::proposeNewLogName() const {
  std::string joined;
  for (const auto& log : logs_) {
    if (!log.selected) continue;
    if (!joined.empty()) joined += " + ";
    joined += log.title;
  }
  const auto taken = [](const std::string& title) {
    int result = 0;
    getLogCountersTitles(title, &result);
    // -3: no such log; -7: a text no log can be titled with (the empty one), so no log holds it either.
    return result != -3 && result != -7;
  };
  if (!taken(joined)) return joined;
  for (int n = 1;; ++n) {
    const std::string candidate = joined + " " + std::to_string(n);
    if (!taken(candidate)) return candidate;
  }
}

int TrainingWizardModel::back() {
  if (page_ > kPluginsPage) --page_;
  return page_;
}

int TrainingWizardModel::next() {
  switch (page_) {
    case kPluginsPage: {
      std::string last = ";";
      bool any = false;
      for (const auto& row : plugins_) {
        if (!row.selected) continue;
        any = true;
        last += row.title + ";";
      }
      if (!any) {
        message("You have to select at least one analyzer plugin", "Tevrana");
        return page_;
      }
      setStringOption(kWizardKey, "lastPlugin", last);
      if (!loadPlugin()) return page_ = kPluginsPage;
      return page_ = kLogsPage;
    }
    case kLogsPage:
      if (!leaveLogsPage()) return page_;
      if (!enterParametersPage()) return page_ = kPluginsPage;
      return page_ = kParametersPage;
    case kParametersPage: {
      const RunEnd end = finishRun();
      if (end == RunEnd::kStay) return page_;
      if (end == RunEnd::kClose) return page_ = -1;
      // Another plug-in still chosen: its own pass over pages 1 and 2.
      auto first = std::find_if(plugins_.begin(), plugins_.end(), [](const auto& row) { return row.selected; });
      if (first != plugins_.end()) first->selected = false;
      if (std::any_of(plugins_.begin(), plugins_.end(), [](const auto& row) { return row.selected; })) {
        if (!loadPlugin()) return page_ = kPluginsPage;
        return page_ = kLogsPage;
      }
      return page_ = -1;
    }
    default:
      return -1;
  }
}

bool TrainingWizardModel::loadPlugin() {
  const auto row = std::find_if(plugins_.begin(), plugins_.end(), [](const auto& r) { return r.selected; });
  if (row == plugins_.end()) return false;
  if (pluginLoaded_ && row->path == pluginPath_) return true;
  pluginTitle_ = row->title;
  pluginPath_ = row->path;
  parametersStale_ = true;
  pluginLoaded_ = false;
  if (!plugin_.load(pluginPath_).isOk()) {
    message("can't load plugin", "Error");
    return false;
  }
  if (plugin_.exports().getLogRequiredCountersTitles == nullptr) {
    message("plugin doesn't have required interface, missed:  const vector<string>& getLogRequiredCountersTitles ();",
            "Error");
    return false;
  }
  requiredCounters_ = plugin_.exports().getLogRequiredCountersTitles();
  pluginLoaded_ = true;
  if (!logCountersRead_) {
    logCountersRead_ = true;
    int result = 0;
    const std::vector<std::string> titles = getLogsTitles(&result);
    logs_.clear();
    for (const auto& title : titles) {
      logCounters_[title] = getLogCountersTitles(title, &result);
      if (result < 0) logCounters_[title].clear();
      logs_.push_back({title, true, false});
    }
  }
  std::string stored;
  const bool storedRead = getStringOption(pluginKey(), "logsTitles", &stored) >= 0;
  for (auto& log : logs_) {
    const auto& counters = logCounters_[log.title];
    log.enabled = std::all_of(requiredCounters_.begin(), requiredCounters_.end(), [&counters](const auto& title) {
      return std::find(counters.begin(), counters.end(), title) != counters.end();
    });
    if (presetLogs_.empty() && storedRead && stored.find(log.title) != std::string::npos) log.selected = true;
    if (std::find(presetLogs_.begin(), presetLogs_.end(), log.title) != presetLogs_.end()) log.selected = true;
    // A log the plug-in cannot learn from is not offered, whatever was remembered.
    if (!log.enabled) log.selected = false;
  }
  return true;
}

bool TrainingWizardModel::leaveLogsPage() {
  int minutes = 0;
  const bool intervalRead = parseInt(period_.intervalText, &minutes);
  std::string chosen;
  bool anyLog = false;
  for (const auto& log : logs_) {
    if (!log.selected || !log.enabled) continue;
    if (anyLog) chosen += "|";
    chosen += log.title;
    anyLog = true;
  }
  setDwordOption(kWizardKey, "includeTimeFlag", period_.includeTime ? 1 : 0);
  if (intervalRead && minutes >= 1 && minutes <= kMaxInterval) {
    setDwordOption(kWizardKey, "statisticsInterval", static_cast<std::uint32_t>(minutes) * 60);
  }
  setDwordOption(kWizardKey, "intervalTillEnable", period_.tillEnabled ? 1 : 0);
  setStringOption(pluginKey(), "logsTitles", chosen);

  if (period_.createLog && requiredCounters_.empty() && !anyLog) {
    message("You have to select at least 1 log to create special log", "Tevrana");
    return false;
  }
  if (!period_.createLog && !anyLog) {
    message("You have to select at least 1 log", "Tevrana");
    return false;
  }
  if (!intervalRead || minutes < 1 || minutes > kMaxInterval) {
    message("interval between measurings must be from 1 to 9999 min", "Error");
    return false;
  }
  const std::time_t now = hooks_.now();
  const WizardDate today = dateOf(now);
  if (period_.tillEnabled) {
    if (period_.till < period_.from) {
      message("from date is later than till date", "Error");
      return false;
    }
    if (timeOf(period_.till, 23, 59, 0) > now + 86400) {
      message("till date is later than current date", "Error");
      return false;
    }
  } else if (today < period_.from) {
    message("from date is later than current date", "Error");
    return false;
  }
  setStringOption("", "fromDate", dateText(period_.from));
  if (period_.tillEnabled) setStringOption("", "tillDate", dateText(period_.till));
  if (period_.windowTill < period_.windowFrom) {
    message("interval from moment is later than till moment", "Error");
    return false;
  }
  setDwordOption(kWizardKey, "intervalFrom", static_cast<std::uint32_t>(period_.windowFrom));
  setDwordOption(kWizardKey, "intervalTo", static_cast<std::uint32_t>(period_.windowTill));
  // The month-cyclic buffer holds one month back at most; a period it cannot serve would only fail in the thread.
  StatisticsPeriod period;
  period.from = static_cast<std::int32_t>(timeOf(period_.from, 0, 1, 0));
  period.till = static_cast<std::int32_t>(period_.tillEnabled ? timeOf(period_.till, 23, 59, 0) : now);
  period.dayTimeFrom = period_.windowFrom;
  period.dayTimeTill = period_.windowTill;
  std::vector<std::string> argv;
  if (statisticsCommandLine(period, minutes * 60, parserPath(root_), root_ / "Temporary" / "check", now, &argv) < 0) {
    message("the collected statistics can't serve this period: it must lie within one month back from today", "Error");
    return false;
  }
  if (period_.createLog && period_.newLogName.find('\\') != std::string::npos) {
    message("the title of a log can't contain \"\\\"", "Error");
    return false;
  }
  return true;
}

bool TrainingWizardModel::enterParametersPage() {
  if (!parametersStale_) return true;
  parameters_.profiles = {"Default"};
  if (plugin_.exports().getParametersProfiles != nullptr) {
    for (const auto& name : plugin_.exports().getParametersProfiles()) parameters_.profiles.push_back(name);
  }
  std::sort(parameters_.profiles.begin(), parameters_.profiles.end());  // the combo is sorted
  parameters_.profileIndex = static_cast<int>(
      std::find(parameters_.profiles.begin(), parameters_.profiles.end(), "Default") - parameters_.profiles.begin());
  std::uint32_t priority = normalPriorityIndex;
  if (getDwordOption(pluginKey(), "priority", &priority) < 0) priority = normalPriorityIndex;
  parameters_.priorityIndex = priority < threadPriorityCount ? static_cast<int>(priority) : -1;
  if (!loadParameters(true)) return false;
  parametersStale_ = false;
  return true;
}

bool TrainingWizardModel::parameterAccepts(std::size_t row, const std::string& text) const {
  if (row >= currentParameters_.size()) return false;
  Parameter probe = currentParameters_[row];
  return probe.setFromText(text);
}

bool TrainingWizardModel::changeProfile(int profileIndex) {
  if (profileIndex < 0 || profileIndex >= static_cast<int>(parameters_.profiles.size())) return false;
  parameters_.profileIndex = profileIndex;
  if (loadParameters(false)) return true;
  page_ = kPluginsPage;
  return false;
}

bool TrainingWizardModel::loadParameters(bool useStored) {
  const auto& exports = plugin_.exports();
  if (exports.getModuleDefaultParameters == nullptr) {
    message("plugin doesn't have required interface, missed:  const vector<Parameter>& getModuleDefaultParameters ();",
            "Error");
    return false;
  }
  std::string profile = parameters_.profiles.empty() ? "" : parameters_.profiles[parameters_.profileIndex];
  if (profile == "Default") profile.clear();

  float stored = -1.0f;
  int read = 0;
  getOption(pluginKey(), "warningLevel", platform::ValueType::Binary, &stored, sizeof stored, &read);
  std::optional<double> level;
  if (read == static_cast<int>(sizeof stored) && stored >= 0.0f && stored <= 1.0f && profile.empty()) level = stored;
  if (!level) {
    if (exports.tune == nullptr) {
      message("plugin doesn't have required interface, missed:  double (const string &, double);", "Error");
      return false;
    }
    double answer = -1.0;
    const auto call = plugin_.tune("", -1.0, &answer, PluginLibrary::kWindowThreadWait);
    if (call == PluginLibrary::Call::kBusy) message(kPluginBusyText, "Error");
    if (call == PluginLibrary::Call::kDone && answer >= 0.0 && answer <= 1.0) level = answer;
  }
  // A level the plug-in did not give is left for the user to type: a made-up one would be stored and tuned on End.
  parameters_.tuningText.clear();
  if (level) {
    char text[64];
    std::snprintf(text, sizeof text, "%.2f", *level);
    parameters_.tuningText = text;
  }

  double rate = 0.0;
  defaultParameters_ = exports.getModuleDefaultParameters(profile, &rate);
  if (!(rate >= 0.0 && rate <= 1.0)) rate = 0.0;
  parameters_.thresholdText = std::to_string(static_cast<int>(rate * 100.0));

  currentParameters_ = defaultParameters_;
  parameters_.rows.clear();
  for (Parameter& parameter : currentParameters_) {
    const std::string title = parameter.getTitle();
    if (parameter.getType() != STRING && parameter.getType() != INT && parameter.getType() != FLOAT) {
      char box[600];
      std::snprintf(box, sizeof box, "plugin doesn't have required interface, bad parameter type: %s ", title.c_str());
      message(box, "Error");
      return false;
    }
    if (!parameter.setFromText(parameterValueText(parameter))) {
      char box[600];
      std::snprintf(box, sizeof box, "plugin doesn't have required interface, bad parameter default value: %s ",
                    title.c_str());
      message(box, "Error");
      return false;
    }
    if (useStored) {
      // A stored value the plug-in's limits refuse (they may have changed) leaves the default in place.
      std::string storedText;
      if (parameter.getType() == STRING) {
        if (getStringOption(pluginKey(), title, &storedText) >= 0 && storedText.size() <= 1024) {
          parameter.setFromText(storedText);
        }
      } else if (parameter.getType() == INT) {
        std::uint32_t value = 0;
        if (getDwordOption(pluginKey(), title, &value) >= 0) {
          parameter.setFromText(std::to_string(static_cast<std::int32_t>(value)));
        }
      } else {
        double value = 0.0;
        int size = 0;
        getOption(pluginKey(), title, platform::ValueType::Binary, &value, sizeof value, &size);
        if (size == static_cast<int>(sizeof value) && std::isfinite(value)) {
          char number[64];
          std::snprintf(number, sizeof number, "%.17g", value);
          parameter.setFromText(number);
        }
      }
    }
    parameters_.rows.push_back(
        {parameterValueText(parameter), title, parameterTypeText(parameter), parameter.getDescription()});
  }
  return true;
}

TrainingWizardModel::RunEnd TrainingWizardModel::finishRun() {
  double tuning = 0.0;
  int threshold = 0;
  if (!parseReal(parameters_.tuningText, &tuning) || tuning < 0.0 || tuning > 1.0 ||
      !parseInt(parameters_.thresholdText, &threshold) || threshold < 0 || threshold > 100) {
    message("bad warning level value", "");
    page_ = kLogsPage;
    return RunEnd::kStay;
  }
  const float level = static_cast<float>(tuning);
  int result = 0;
  setOption(pluginKey(), "warningLevel", platform::ValueType::Binary, &level, sizeof level, &result);
  const int priorityIndex = parameters_.priorityIndex >= 0 ? parameters_.priorityIndex : normalPriorityIndex;
  setDwordOption(pluginKey(), "priority", static_cast<std::uint32_t>(priorityIndex));

  for (std::size_t i = 0; i < currentParameters_.size() && i < parameters_.rows.size(); ++i) {
    Parameter& parameter = currentParameters_[i];
    if (!parameter.setFromText(parameters_.rows[i].value)) {
      message("Bad parameter value .", "Error");
      return RunEnd::kStay;
    }
    const std::string title = parameter.getTitle();
    if (parameter.getType() == STRING) {
      setStringOption(pluginKey(), title, parameter.getStringValue());
    } else if (parameter.getType() == INT) {
      setDwordOption(pluginKey(), title, static_cast<std::uint32_t>(parameter.getIntValue()));
    } else {
      const double value = parameter.getFloatValue();
      setOption(pluginKey(), title, platform::ValueType::Binary, &value, sizeof value, &result);
    }
  }

  std::vector<std::string> runLogs;
  for (const auto& log : logs_) {
    if (log.selected && log.enabled) runLogs.push_back(log.title);
  }
  if (period_.createLog) {
    std::set<std::string> counters(requiredCounters_.begin(), requiredCounters_.end());
    for (const auto& log : runLogs) counters.insert(logCounters_[log].begin(), logCounters_[log].end());
    addLog(period_.newLogName, std::vector<std::string>(counters.begin(), counters.end()), &result);
    if (result < 0) {
      char box[128];
      std::snprintf(box, sizeof box, "system internal error:  addLog() failed with error %d", result);
      message(box, "Error");
      return RunEnd::kStay;
    }
    runLogs = {period_.newLogName};
  }

  const std::time_t now = hooks_.now();
  std::tm local{};
  localtime_r(&now, &local);
  const std::string title = jobTitle(pluginTitle_, jobStamp(local));
  const DayInterval days(static_cast<std::int32_t>(timeOf(period_.from, 0, 1, 0)),
                         static_cast<std::int32_t>(period_.tillEnabled ? timeOf(period_.till, 23, 59, 0) : now));
  int minutes = 1;
  parseInt(period_.intervalText, &minutes);

  auto run = std::make_shared<TrainingRun>(nextJobId++, niceOfPriorityIndex(priorityIndex));
  if (plugin_.exports().install == nullptr) {
    message(
        "plugin doesn't have required interface, missed:  int install(const string&, const vector<Parameter>&, "
        "const string &, ProgressIndicator &)",
        "Error");
    return RunEnd::kClose;
  }
  // Every job of the run is built before any is entered, so a log that fails leaves no job behind that nothing
  // would ever finish.
  std::vector<std::unique_ptr<TrainingJob>> jobs;
  std::map<std::string, std::vector<std::string>> takenTitles;
  for (const auto& log : runLogs) {
    auto job = std::make_unique<TrainingJob>();
    job->logTitle = log;
    job->config.title = title;
    job->config.pluginFileName = pluginPath_;
    job->config.parameters = currentParameters_;
    job->config.usesTime = period_.includeTime;
    job->config.dayInterval = days;
    job->config.dayTimeIntervalFrom = period_.windowFrom;
    job->config.dayTimeIntervalTill = period_.windowTill;
    job->config.warningLevelThreshold = static_cast<std::uint8_t>(threshold);
    job->thread = run;
    job->jobId = run->jobId();
    job->tuneRate = tuning;
    job->counters = getLogCountersTitles(log, &result);
    if (result < 0) {
      message("can't get log counters: attaching failed", "Error");
      return RunEnd::kClose;
    }
    if (period_.includeTime) job->counters.insert(job->counters.begin(), "time::Time");
    job->period = days;
    job->dayTimeFrom = period_.windowFrom;
    job->dayTimeTill = period_.windowTill;
    job->statisticsInterval = minutes * 60;
    for (const auto& record : getAnalyzerRecords(log, &result)) takenTitles[log].push_back(record.title);
    nameTrainingJob(*job, root_);
    jobs.push_back(std::move(job));
  }
  runs_.push_back(enterTrainingJobs(std::move(jobs), root_, takenTitles));
  if (hooks_.pauseServicesForTraining) hooks_.pauseServicesForTraining();

  PluginLibrary threadPlugin;
  const bool loaded = threadPlugin.load(pluginPath_).isOk();
  auto sink = hooks_.trainingMessage;
  auto backend = makeTrainingBackend(std::move(threadPlugin), [sink](const TrainingMessage& m) {
    if (sink) sink(m.text, m.applicationCaption);
  });
  if (!loaded || !startTrainingThread(run, std::move(backend))) {
    {
      std::lock_guard<std::mutex> lock(trainingJobsMutex);
      failTrainingRun(run->jobId());
    }
    message("can't load plugin", "Error");
  }
  return RunEnd::kDone;
}
