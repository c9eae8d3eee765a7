// What the alert messages view decides, without a window: which logs it shows and whose stored filter settings are
// in force, when the file is loaded whole or only for what is new, what Apply takes from the filter panel, what a
// refresh adds to the list, and the texts the user is told. The window (alert_view.h) shows the panel's values
// and the list this model fills, and forwards what the user did.
//
// Threads: the window thread only; every call that touches the store's lists takes its messagesLock.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "Tevrana/alerts/alert_filter.h"
#include "Tevrana/alerts/alert_plugin_titles.h"
#include "Tevrana/alerts/alert_store.h"

// Where the model puts the rows: the list model of the window, or a test's recorder.
class AlertListSink {
 public:
  using Passes = std::function<bool(const AlertMessage&)>;
  virtual ~AlertListSink() = default;
  // Every row anew, from `source` in its order.
  virtual void rebuildRows(const std::vector<AlertPtr>& source, const Passes& passes) = 0;
  // Rows of `evicted` go; the passing messages of `fresh` go on top.
  virtual void updateRows(const std::vector<AlertPtr>& evicted, const std::vector<AlertPtr>& fresh,
                          const Passes& passes) = 0;
};

// A text to show in a message box, with its caption.
struct AlertNotice {
  std::string caption;
  std::string text;
  bool operator==(const AlertNotice&) const = default;
};

// The filter panel's editable values as the window holds them at Apply.
struct FilterPanelValues {
  SystemTime startTime, endTime, startDate, endDate;
  bool timeOfDayFilter = false;
  std::string messagesToShow;  // the texts of the number edits
  std::string updatePeriod;
  std::string lowerBound;
  std::string upperBound;
};

class AlertViewModel {
 public:
  // The caption of the notices that are not plug-in errors.
  static constexpr const char* kApplicationName = "Tevrana";

  AlertViewModel(AlertStore& store, AlertListSink& list);

  // Reads N, the update period, the filter kind and the double-click options from the registry (writing the
  // defaults of the two options back when missing), as the view's set-up does before its first load.
  void initialize();

  // Points the view at `logs` (empty: every log) and, when given, lists only `analyzers`: saves the settings in
  // force if Apply was pressed since, then (with `load`) reads those of the new key, scans the plug-ins, loads
  // (whole the first time, else what is new) and rebuilds the list. `pickersNow` gives the times the settings lack.
  void selectMessageFiles(const std::vector<std::string>& logs, const std::vector<std::string>& analyzers, bool load,
                          const FilterPanelValues& pickersNow);
  // Apply: takes the panel's values; a changed N loads the file whole; the list is rebuilt; the settings are marked
  // for saving.
  void apply(const FilterPanelValues& values);
  // The timer's and the Refresh button's refresh: what is new goes on top. Does nothing while a refresh runs.
  void refresh();
  // The same inside the caller's running refresh scope, which the caller keeps while it shows the notices (a
  // message box runs the event loop, where the timer may tick).
  void refresh(const AlertRefreshScope& scope);
  // The timer's tick: a refresh while autorefresh is on.
  void timerTick();
  // The close step's saving part (the window stores its geometry and column widths itself).
  void close();

  // Whether `message` passes the filters in force.
  bool passes(const AlertMessage& message);

  AlertFilter& filter() { return filter_; }
  const AlertFilter& filter() const { return filter_; }
  AlertStore& store() { return store_; }

  // The filter list: its kind, the candidates of that kind, and the selection it edits.
  FilterKind filterKind() const { return filterKind_; }
  void setFilterKind(FilterKind kind) { filterKind_ = kind; }
  const std::vector<std::string>& candidates(FilterKind kind) const;
  // The marked entries of the filter list become the selection of the current kind.
  void setSelection(const std::vector<std::string>& names) { filter_.selected(filterKind_) = names; }

  int updatePeriod() const { return updatePeriod_; }
  bool autorefresh() const { return autorefresh_; }
  void setAutorefresh(bool on) { autorefresh_ = on; }
  bool descriptionOn() const { return descriptionOn_; }
  void setDescriptionOn(bool on);
  bool countersValuesOn() const { return countersValuesOn_; }
  void setCountersValuesOn(bool on);
  bool settingsChanged() const { return settingsChanged_; }
  // The key of the stored settings in force.
  const std::string& settingsKey() const { return settingsKey_; }
  // Which times the last settings load found (the others took the pickers' values).
  const FilterSettingsRead& settingsRead() const { return settingsRead_; }

  // The notices gathered since the last call, oldest first; the window shows them in message boxes.
  std::vector<AlertNotice> takeNotices();

 private:
  void notice(const std::string& caption, const std::string& text) { notices_.push_back({caption, text}); }
  void save();
  void loadPluginTitles();
  void reportLoad(const AlertLoadOutcome& outcome, bool fullLoad);
  void fullLoad();

  AlertStore& store_;
  AlertListSink& list_;
  AlertFilter filter_;
  AlertPluginTitles plugins_;
  FilterKind filterKind_ = FilterKind::analyzers;
  std::vector<std::string> candidateAnalyzers_, candidateLogs_, candidatePlugins_;
  int updatePeriod_ = kDefaultUpdatePeriod;
  bool autorefresh_ = true;
  bool descriptionOn_ = true;
  bool countersValuesOn_ = false;
  bool settingsChanged_ = false;
  bool firstLoad_ = true;
  std::string settingsKey_ = "allmessages";
  FilterSettingsRead settingsRead_;
  std::vector<AlertNotice> notices_;
};
