// What the preferences dialog (CControlPanelDialog) decides, without a widget: the options it edits under the
// product key, read with their defaults written back when missing; the rules of its interval and tuning-level
// boxes; when Apply is to be enabled; Apply's steps in their order (the check interval, the daily-interval option,
// the two pause-for-training switches with the services they pause, the tuning level and the warning level
// threshold of the selected analyzers, the tip option, the autostart entry, always on top, the white style, and one
// reload of the analysis service when anything it reads changed); and the sorting of the analyzers list.
//
// Everything outside the store is reached through PreferenceHooks, so tests drive it with fakes. Window thread
// only; the training jobs are asked about under trainingJobsMutex, which no hook is called under.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Tevrana/services/service_control.h"

// The options as stored (or as the last apply stored them).
struct PreferenceValues {
  std::uint32_t intervalBetweenCheckings = 1000;  // milliseconds
  bool forceTrainingTimeIntervals = true;
  bool notCollectDuringTraining = true;
  bool notCheckDuringTraining = true;
  bool showTipDay = true;
  bool startWithSession = false;  // the autostart entry exists
  bool alwaysOnTop = false;
  bool whiteBackgroundStyle = true;
  friend bool operator==(const PreferenceValues&, const PreferenceValues&) = default;
};

// One row of the analyzers list: an analyzer and the log it belongs to.
struct AnalyzerRow {
  std::string analyzer;
  std::string log;
  friend bool operator==(const AnalyzerRow&, const AnalyzerRow&) = default;
};

// What the dialog's controls hold.
struct PreferenceForm {
  std::string interval;  // seconds
  bool forceTrainingTimeIntervals = false;
  bool notCollectDuringTraining = false;
  bool notCheckDuringTraining = false;
  bool showTipDay = false;
  bool startWithSession = false;
  bool alwaysOnTop = false;
  bool whiteBackgroundStyle = false;
  std::string tuningLevel;
  std::string threshold;
  std::vector<AnalyzerRow> selected;  // the selected rows, in list order
};

// How a tune through an analyzer's plug-in ended.
enum class TuneCall {
  kCantLoad,  // the plug-in file cannot be loaded
  kMissing,   // it has no `tune`
  kBusy,      // a training thread of the same plug-in held it longer than the window thread waits
  kThrew,     // the plug-in threw
  kDone,      // tune returned; its result is stored
};

struct PreferenceHooks {
  // The process-wide switches and pause states (Apply and load change the pause ones).
  ServiceSwitches* switches = nullptr;
  // Whether a training job is active (neither failed nor suspended), decided under trainingJobsMutex.
  std::function<bool()> trainingJobActive;
  // Pauses or continues a service; the service control shows its own failures.
  std::function<void(const std::string& service, ServiceOperation operation)> controlService;
  // The plug-in's tune over the analyzer's state file; *result holds tune's result on kDone.
  std::function<TuneCall(const std::string& pluginFile, const std::string& stateFile, double level, double* result)>
      tune;
  std::function<bool()> autostartConfigured;
  // Writes (on) or removes (off) the autostart entry; failures are silent.
  std::function<void(bool on)> setAutostart;
  // Puts the main frame on top of the others (on) or behind them (off).
  std::function<void(bool on)> setAlwaysOnTop;
  // Sets the process-wide white style and repaints the windows that follow it.
  std::function<void(bool on)> setWhiteBackground;
  // Asks the analysis service to reload (code 129, sent only while analysis is enabled).
  std::function<void()> notifyChecker;
  // Shows an error box, caption "Error".
  std::function<void(const std::string& text)> error;
};

// The longest interval text the box takes, and so the most seconds it shows.
inline constexpr std::size_t kIntervalBoxLength = 5;
inline constexpr std::uint32_t kMostIntervalSeconds = 99999;

// The seconds the interval box shows for `milliseconds`: whole seconds from 1 to kMostIntervalSeconds, so that the
// text always passes the box's own rule (an interval below a second shows as 1, the least the box takes).
std::uint32_t intervalSeconds(std::uint32_t milliseconds);
std::string intervalSecondsText(std::uint32_t milliseconds);
// The seconds of an interval box text: 1 to 5 digits (blanks around them aside), 0 included; nullopt otherwise.
std::optional<std::uint32_t> readIntervalSeconds(const std::string& text);
// The number a tuning-level text starts with (blanks before it aside), as "%f" reads it; nullopt when it starts
// with none.
std::optional<double> readLevel(const std::string& text);

// Every analyzer of every log, logs and their analyzers in store order. A log whose records cannot be read adds
// none.
std::vector<AnalyzerRow> loadAnalyzerRows();

// The list's order: by analyzer title and then log title (column 0) or by log title and then analyzer title
// (column 1), byte by byte; negative, zero or positive as strcmp, reversed for direction 1.
int compareAnalyzerRows(const AnalyzerRow& first, const AnalyzerRow& second, int column, int direction);

class Preferences {
 public:
  explicit Preferences(PreferenceHooks hooks);

  // Reads the options (a value that cannot be read takes its default, written back at once) and whether the
  // autostart entry exists, sets the pause-for-training switches from them, and returns the form they fill (the
  // two analyzer boxes empty, nothing selected).
  PreferenceForm load();
  const PreferenceValues& stored() const { return stored_; }

  // The interval box changed to `text`. A text of 1 to 5 digits that is not 0 becomes the pending interval; any
  // other (0 and the empty one too) is to be replaced at once by the returned text, the pending interval's
  // seconds, which the rule itself takes.
  std::optional<std::string> intervalEdited(const std::string& text);
  // The tuning-level box changed to `text`. An empty text stands; one that starts with a number from 0 to 1
  // becomes the last accepted level; any other is to be replaced by the returned text: the last accepted level as
  // "%.2f", or "" when none was accepted yet.
  std::optional<std::string> tuningLevelEdited(const std::string& text);

  // Whether Apply is to be enabled: the interval's seconds differ from the stored ones, a check box differs from
  // its stored value, or a tuning level or a threshold is typed while rows are selected.
  bool changed(const PreferenceForm& form) const;

  // Apply's steps in order. Changes `form` where the dialog is to show it (the tuning-level box emptied after it was
  // applied). Returns true when the analysis service was asked to reload.
  bool apply(PreferenceForm& form);

  // A click on the header of `column` (0 analyzer, 1 log): its direction steps -1 -> 0 -> 1 -> 0 ..., the other's
  // becomes -1.
  void clickColumn(int column);
  // The direction of `column`: -1 not sorted by it, 0 ascending, 1 descending.
  int direction(int column) const { return directions_[column == 0 ? 0 : 1]; }
  // `rows` in the list's order (unchanged while no column was clicked).
  void sortRows(std::vector<AnalyzerRow>& rows) const;

 private:
  void applyPause(bool checked, bool* stored, const char* option, const char* service, bool enabled, int* pauseState,
                  bool* pauseForTraining);
  bool applyTuningLevel(PreferenceForm& form);
  bool applyThreshold(const PreferenceForm& form);
  void error(const std::string& text) const;

  PreferenceHooks hooks_;
  ServiceSwitches ownSwitches_;  // when the hooks give none
  PreferenceValues stored_;
  std::uint32_t pendingInterval_ = 1000;
  double lastLevel_ = -1;
  int directions_[2] = {-1, -1};
};

// The real tune for the hooks: the plug-in at `pluginFile` loaded once and kept for the life of the process, its
// tune called with the window thread's short wait.
TuneCall tuneThroughPlugin(const std::string& pluginFile, const std::string& stateFile, double level, double* result);
// Whether a training job is active, asked under trainingJobsMutex.
bool trainingJobActiveNow();
