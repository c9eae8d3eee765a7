// What the training wizard decides, without a widget: the plug-ins it offers, the logs a plug-in can learn from,
// the period and its checks, the parameters of a profile, what it remembers in the registry, and, on the last page,
// the run it enters into trainingJobs and starts. The dialog (training_wizard.h) shows the fields of this class,
// writes the user's edits back into them and calls the step functions on Next, Back and End.
//
// Three pages: 0 plug-ins, 1 logs and period, 2 parameters. With several plug-ins chosen, pages 1 and 2 are
// repeated for each in turn, each pass making one run. Window thread only; the runs' threads outlive the model.
#pragma once

#include <ctime>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "shared/parameter.h"
#include "shared/plugin_library.h"

// A calendar day of the date pickers.
struct WizardDate {
  int year = 1970;
  int month = 1;  // 1 to 12
  int day = 1;
  bool operator==(const WizardDate&) const = default;
  auto operator<=>(const WizardDate&) const = default;
};

// A row of the plug-ins list.
struct WizardPluginRow {
  std::string title;
  std::string path;
  std::string info;
  bool selected = false;
};

// An item of the logs list. A log that lacks a counter the plug-in requires is shown disabled and cannot be chosen.
struct WizardLogItem {
  std::string title;
  bool enabled = true;
  bool selected = false;
};

// A row of the parameters list.
struct WizardParameterRow {
  std::string value;
  std::string title;
  std::string type;
  std::string description;
};

// Page 1's fields.
struct WizardPeriodFields {
  WizardDate from;
  WizardDate till;
  bool tillEnabled = false;
  int windowFrom = 0;              // seconds after midnight (hours and minutes)
  int windowTill = 86340;          // 23:59
  std::string intervalText = "1";  // minutes
  bool includeTime = true;
  bool createLog = false;
  std::string newLogName;
};

// Page 2's fields.
struct WizardParameterFields {
  std::vector<std::string> profiles;  // "Default" first
  int profileIndex = 0;
  std::vector<WizardParameterRow> rows;
  std::string tuningText;
  std::string thresholdText;
  int priorityIndex = 3;  // into threadPriorityNames; -1 none
};

// Where the wizard's outside effects go. Each may be empty in tests.
struct TrainingWizardHooks {
  // A message box (text, caption); the wizard waits for it.
  std::function<void(const std::string& text, const std::string& caption)> showMessage;
  // Pauses the services that are to pause while jobs train (after the run's jobs are in the map).
  std::function<void()> pauseServicesForTraining;
  // Where the training threads' messages go (posted to the window thread).
  std::function<void(const std::string& text, bool applicationCaption)> trainingMessage;
  // The local time now.
  std::function<std::time_t()> now = [] { return std::time(nullptr); };
};

class TrainingWizardModel {
 public:
  static constexpr int kPluginsPage = 0;
  static constexpr int kLogsPage = 1;
  static constexpr int kParametersPage = 2;

  // `presetLogs`: the logs selected in the tree (may be empty). Reads page 1's stored values.
  TrainingWizardModel(std::filesystem::path root, std::vector<std::string> presetLogs, TrainingWizardHooks hooks);

  // Page 0: every library of <root>/Plugins with a title and an info export, preselected from `lastPlugin`.
  void loadPlugins();
  std::vector<WizardPluginRow>& plugins() { return plugins_; }
  std::vector<WizardLogItem>& logs() { return logs_; }
  WizardPeriodFields& period() { return period_; }
  WizardParameterFields& parameters() { return parameters_; }
  const std::string& pluginTitle() const { return pluginTitle_; }
  int currentPage() const { return page_; }

  // Next (or End) on the current page. Returns the page to show next: the same page when a check failed, page 0
  // when the plug-in could not be used, page 1 again for the next plug-in, or -1 when the wizard closes.
  int next();
  // Back: the page before the current one (never below 0).
  int back();

  // The value the interval spin gives for `delta` from the edit's text: steps of a third down and a quarter up, 1
  // for values up to 3, never 0 and never above 9999.
  static int spinInterval(const std::string& text, int delta);
  // The proposed title of the new log from the selected logs: their titles joined by " + ", numbered while taken.
  std::string proposeNewLogName() const;
  // Whether the parameter of row `row` accepts `text` as its value (a cell edit is kept only then).
  bool parameterAccepts(std::size_t row, const std::string& text) const;
  // Reloads page 2's parameters for the chosen profile (the profile combo changed).
  bool changeProfile(int profileIndex);

  // The job ids and keys of the runs made so far (for the tests and the screenshots).
  const std::vector<std::vector<std::string>>& runs() const { return runs_; }

 private:
  bool loadPlugin();
  bool leaveLogsPage();
  bool enterParametersPage();
  bool loadParameters(bool useStored);
  enum class RunEnd { kStay, kDone, kClose };
  RunEnd finishRun();
  void message(const std::string& text, const std::string& caption) const;
  std::string wizardKey() const;
  std::string pluginKey() const;

  std::filesystem::path root_;
  std::vector<std::string> presetLogs_;
  TrainingWizardHooks hooks_;
  int page_ = 0;

  std::vector<WizardPluginRow> plugins_;
  std::vector<WizardLogItem> logs_;
  WizardPeriodFields period_;
  WizardParameterFields parameters_;

  PluginLibrary plugin_;
  bool pluginLoaded_ = false;
  bool parametersStale_ = true;
  std::string pluginTitle_;
  std::string pluginPath_;
  std::vector<std::string> requiredCounters_;
  std::map<std::string, std::vector<std::string>> logCounters_;
  bool logCountersRead_ = false;
  std::vector<Parameter> defaultParameters_;
  std::vector<Parameter> currentParameters_;
  std::vector<std::vector<std::string>> runs_;
};

// The text form of a parameter's value and type as the parameters list shows them.
std::string parameterValueText(const Parameter& parameter);
std::string parameterTypeText(const Parameter& parameter);
