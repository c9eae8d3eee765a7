// The preferences' decisions over a private machine: the options read with their defaults written back, the
// interval and tuning-level box rules, when Apply is enabled, each Apply step against fake services, plug-ins and
// windows, and the analyzers list's rows and sort.
#include "Tevrana/dialogs/preferences.h"

#include <gtest/gtest.h>

#include "shared/collector_key.h"
#include "shared/logs_store.h"
#include "shared/registry_store.h"
#include "shared/test_support.h"

namespace {

// An option that is missing gives nullopt, so a test can tell "not stored" from a stored 0.
std::optional<std::uint32_t> option(const char* name) {
  std::uint32_t value = 0;
  if (getDwordOption("", name, &value) < 0) return std::nullopt;
  return value;
}

struct ServiceCall {
  std::string service;
  ServiceOperation operation;
  // Lets a whole vector of calls be compared at once, which checks the number, order and contents
  // together.
  friend bool operator==(const ServiceCall&, const ServiceCall&) = default;
};

// Has no equality operator; the level is a double and is compared on its own.
struct TuneRecord {
  std::string plugin, state;
  double level;
};

// Surrounds Preferences with recording hooks. The hooks read the fixture's members when they are
// called, so a test may change jobActive_, tuneResult_ or tuneCalls_ after the Preferences object
// exists and still steer it. The switches are shared by pointer and are both input and output:
// load() and apply() write the training flags there.
class PreferencesTest : public ::testing::Test {
 protected:
  PreferencesTest() {
    hooks_.switches = &switches_;
    hooks_.trainingJobActive = [this] { return jobActive_; };
    hooks_.controlService = [this](const std::string& s, ServiceOperation o) { services_.push_back({s, o}); };
    hooks_.tune = [this](const std::string& plugin, const std::string& state, double level, double* result) {
      tunes_.push_back({plugin, state, level});
      const auto found = tuneCalls_.find(plugin);
      // A plug-in without an entry succeeds, so a test lists only the ones that are to fail.
      const TuneCall call = found == tuneCalls_.end() ? TuneCall::kDone : found->second;
      *result = tuneResult_;
      return call;
    };
    hooks_.autostartConfigured = [this] { return autostart_; };
    hooks_.setAutostart = [this](bool on) { autostartCalls_.push_back(on); };
    hooks_.setAlwaysOnTop = [this](bool on) { topCalls_.push_back(on); };
    hooks_.setWhiteBackground = [this](bool on) { whiteCalls_.push_back(on); };
    hooks_.notifyChecker = [this] { ++reloads_; };
    hooks_.error = [this](const std::string& text) { errors_.push_back(text); };
  }

  // Two logs; "Log::A" holds two analyzers, "Other" one; the plug-ins are named after the analyzers.
  void addAnalyzers() {
    int result = 0;
    addLog("Log::A", {"Memory::Pages/sec"}, &result);
    addLog("Other", {"Processor::% Processor Time"}, &result);
    // The status set at the end and the thresholds of 40 give the tests known values to find
    // unchanged.
    for (const auto& [log, title] : {std::pair{"Log::A", "First"}, {"Log::A", "Second"}, {"Other", "Third"}}) {
      AnalyzerConfig record(title);
      record.pluginFileName = std::string("/plugins/") + title + ".so";
      record.stateFileName = std::string("/states/") + title;
      record.warningLevelThreshold = 40;
      addTevranaRecord(log, record, &result);
      // ASSERT leaves only this helper when it fails; the calling test continues with the failure
      // recorded.
      ASSERT_GT(result, 0);
    }
    setAnalyzerStatus("Log::A", "First", analyzerDeactivated, &result);
  }

  // Looks the analyzer up by title. A missing one gives -1, which lies outside the accepted 0 to
  // 100 and so cannot be taken for a stored threshold.
  static int threshold(const std::string& log, const std::string& title) {
    int result = 0;
    for (const auto& record : getAnalyzerRecords(log, &result)) {
      if (record.title == title) return record.warningLevelThreshold;
    }
    return -1;
  }

  // Declared first and so destroyed last, after everything that was used on the private machine.
  testing_support::MachineScope machine_;
  ServiceSwitches switches_;
  PreferenceHooks hooks_;
  bool jobActive_ = false;
  bool autostart_ = false;
  // What the fake tune reports as its result; a test sets -1 to make an otherwise completed call
  // count as a failure.
  double tuneResult_ = 0.5;
  std::map<std::string, TuneCall> tuneCalls_;
  std::vector<ServiceCall> services_;
  std::vector<TuneRecord> tunes_;
  std::vector<bool> autostartCalls_, topCalls_, whiteCalls_;
  std::vector<std::string> errors_;
  int reloads_ = 0;
};

TEST_F(PreferencesTest, FirstStartWritesTheDefaults) {
  // Both flags start as false, so finding them true below shows that load() set them from the
  // defaults.
  switches_.pauseCollectorForTraining = switches_.pauseCheckerForTraining = false;
  Preferences preferences(hooks_);
  const PreferenceForm form = preferences.load();
  const std::pair<const char*, std::uint32_t> defaults[] = {{"intervalBetweenCheckings", 1000},
                                                            {"forceTrainingTimeIntervals", 1},
                                                            {"notCollectDuringTraining", 1},
                                                            {"notCheckDuringTraining", 1},
                                                            {"showTipDay", 1},
                                                            {"alwaysOnTop", 0},
                                                            {"whiteBackgroundStyle", 1}};
  // option() gives nullopt for a missing entry, so this also fails if a default was only assumed
  // and not written back.
  for (const auto& [name, value] : defaults) EXPECT_EQ(option(name), value) << name;
  EXPECT_EQ(form.interval, "1");
  EXPECT_TRUE(form.forceTrainingTimeIntervals && form.notCollectDuringTraining && form.notCheckDuringTraining);
  EXPECT_TRUE(form.showTipDay && form.whiteBackgroundStyle);
  EXPECT_FALSE(form.alwaysOnTop || form.startWithSession);
  EXPECT_TRUE(form.tuningLevel.empty() && form.threshold.empty());
  EXPECT_TRUE(switches_.pauseCollectorForTraining && switches_.pauseCheckerForTraining);
  // Loading must not enable Apply: a form that nobody touched does not differ, even when every
  // value in it is a default.
  EXPECT_FALSE(preferences.changed(form));
}

TEST_F(PreferencesTest, StoredValuesAreShownAndAnUntouchedIntervalStays) {
  struct Case {
    std::uint32_t stored;
    const char* shown;
  };
  // Below a second the box shows the least it takes; the stored value stays all the same.
  for (const auto& c : {Case{1500, "1"}, Case{500, "1"}, Case{0, "1"}, Case{60000, "60"}, Case{4294967295u, "99999"}}) {
    setDwordOption("", "intervalBetweenCheckings", c.stored);
    setDwordOption("", "notCollectDuringTraining", 0);
    // Autostart is asked through its hook and not read from the options, so the member is set here
    // in place of an option.
    autostart_ = true;
    Preferences preferences(hooks_);
    PreferenceForm form = preferences.load();
    // Seconds are cut, not rounded: 1500 gives 1. Anything below a second is raised to 1, and
    // 4294967295 would be 4294967 seconds, which is held to the box's greatest value, 99999.
    EXPECT_EQ(form.interval, c.shown) << c.stored;
    EXPECT_FALSE(form.notCollectDuringTraining);
    EXPECT_FALSE(switches_.pauseCollectorForTraining);
    EXPECT_TRUE(form.startWithSession);
    EXPECT_FALSE(preferences.changed(form)) << c.stored;
    reloads_ = 0;
    // A false return means that nothing was done that the analysis service has to hear about.
    EXPECT_FALSE(preferences.apply(form));
    // Never rounded to what the box can show unless the user edited it.
    EXPECT_EQ(option("intervalBetweenCheckings"), c.stored);
    EXPECT_EQ(reloads_, 0);
  }
}

TEST_F(PreferencesTest, IntervalBoxRule) {
  setDwordOption("", "intervalBetweenCheckings", 3000);
  Preferences preferences(hooks_);
  preferences.load();
  struct Case {
    const char* text;
    // Holds the text the box must put back, or nullopt when the typed text is accepted and left as
    // it is.
    std::optional<std::string> replacement;
  };
  // 0 and the empty box put the pending interval back at once, as every other text the box refuses.
  const Case cases[] = {{"", "3"},
                        {"abc", "3"},
                        {"0", "3"},
                        {"7", std::nullopt},
                        {"x", "7"},
                        {"0", "7"},
                        {"000", "7"},
                        {"-1", "7"},
                        {"123456", "7"},
                        {"00012", std::nullopt},
                        {" 12 ", std::nullopt},
                        {"1.5", "12"},
                        {"99999", std::nullopt},
                        {"1e3", "99999"},
                        {"", "99999"}};
  // The rows depend on their order, because one object remembers the last accepted interval. "7"
  // is accepted, so the refused texts after it bring back 7 instead of the stored 3. "00012" is
  // left in the box as typed but remembered as 12, which is what "1.5" brings back. 99999 is still
  // accepted, while "123456" is too large.
  for (const auto& c : cases) EXPECT_EQ(preferences.intervalEdited(c.text), c.replacement) << c.text;
}

TEST_F(PreferencesTest, TheIntervalBoxNeverRejectsWhatItPutsBack) {
  // A replaced text is a change of the box too: were it rejected, the box would replace it forever.
  for (const std::uint32_t stored : {0u, 1u, 999u, 1000u, 1500u, 99999000u, 4294967295u}) {
    setDwordOption("", "intervalBetweenCheckings", stored);
    Preferences preferences(hooks_);
    // The stored values cover both ends of the box: 0, 1 and 999 load as 1, 99999000 as exactly
    // 99999, and 4294967295 is held to 99999.
    const PreferenceForm form = preferences.load();
    EXPECT_EQ(preferences.intervalEdited(form.interval), std::nullopt) << stored;
    // The empty text is refused, so it yields the text the box would put back; that text is then
    // passed in as the box's next change.
    const auto replacement = preferences.intervalEdited("");
    ASSERT_TRUE(replacement.has_value());
    EXPECT_EQ(preferences.intervalEdited(*replacement), std::nullopt) << stored;
  }
}

TEST_F(PreferencesTest, AnEditedIntervalIsStoredAndReloads) {
  struct Case {
    const char* typed;
    std::uint32_t stored;
  };
  for (const auto& c : {Case{"10000", 10000000}, Case{"2", 2000}, Case{"60", 60000}}) {
    setDwordOption("", "intervalBetweenCheckings", 1500);
    Preferences preferences(hooks_);
    PreferenceForm form = preferences.load();
    // Follows the box's own order: the edit is announced first and makes the interval pending,
    // then the form carries the same text to changed() and apply().
    ASSERT_EQ(preferences.intervalEdited(c.typed), std::nullopt);
    form.interval = c.typed;
    EXPECT_TRUE(preferences.changed(form)) << c.typed;
    reloads_ = 0;
    EXPECT_TRUE(preferences.apply(form));
    // Seconds are stored as milliseconds, so 10000 becomes 10000000. The 500 ms of the old 1500
    // are gone, since an edited interval replaces the stored one whole.
    EXPECT_EQ(option("intervalBetweenCheckings"), c.stored) << c.typed;
    EXPECT_EQ(preferences.stored().intervalBetweenCheckings, c.stored);
    EXPECT_EQ(reloads_, 1);
    // After apply() the same form equals what is stored, so Apply would be disabled again.
    EXPECT_FALSE(preferences.changed(form));
  }
}

TEST_F(PreferencesTest, WhatReloadsTheAnalysisService) {
  struct Case {
    const char* what;
    // A plain function pointer is enough, as the lambdas capture nothing; each changes one field,
    // so a reload can be put down to that field alone.
    void (*change)(PreferenceForm&);
    bool reload;
  };
  const Case cases[] = {
      {"force", [](PreferenceForm& f) { f.forceTrainingTimeIntervals = false; }, true},
      {"collector pause", [](PreferenceForm& f) { f.notCollectDuringTraining = false; }, false},
      {"checker pause", [](PreferenceForm& f) { f.notCheckDuringTraining = false; }, false},
      {"autostart", [](PreferenceForm& f) { f.startWithSession = true; }, false},
      {"always on top", [](PreferenceForm& f) { f.alwaysOnTop = true; }, false},
      {"white style", [](PreferenceForm& f) { f.whiteBackgroundStyle = false; }, false},
      {"nothing", [](PreferenceForm&) {}, false},
  };
  for (const auto& c : cases) {
    // The store lasts through all the cases, so the options an earlier case applied are set back
    // before the next form is loaded.
    for (const char* name :
         {"forceTrainingTimeIntervals", "notCollectDuringTraining", "notCheckDuringTraining", "whiteBackgroundStyle"}) {
      setDwordOption("", name, 1);
    }
    setDwordOption("", "alwaysOnTop", 0);
    Preferences preferences(hooks_);
    PreferenceForm form = preferences.load();
    c.change(form);
    reloads_ = 0;
    // The return value and the hook have to agree: true means that the reload was requested, once.
    EXPECT_EQ(preferences.apply(form), c.reload) << c.what;
    EXPECT_EQ(reloads_, c.reload ? 1 : 0) << c.what;
    // For the autostart case the fake hook still reports false, since setting it is only recorded.
    // The form counts as unchanged all the same, so Preferences compares with what it last applied
    // and does not ask again.
    EXPECT_FALSE(preferences.changed(form)) << c.what;
  }
}

TEST_F(PreferencesTest, OptionsAndWindowsFollowTheBoxes) {
  Preferences preferences(hooks_);
  PreferenceForm form = preferences.load();
  form.forceTrainingTimeIntervals = false;
  form.startWithSession = true;
  form.alwaysOnTop = true;
  form.whiteBackgroundStyle = false;
  // Four boxes differ from the defaults that load() has just written: force and white style go
  // off, autostart and always on top go on.
  EXPECT_TRUE(preferences.changed(form));
  preferences.apply(form);
  EXPECT_EQ(option("forceTrainingTimeIntervals"), 0u);
  EXPECT_EQ(option("alwaysOnTop"), 1u);
  EXPECT_EQ(option("whiteBackgroundStyle"), 0u);
  EXPECT_EQ(autostartCalls_, std::vector<bool>{true});
  EXPECT_EQ(topCalls_, std::vector<bool>{true});
  EXPECT_EQ(whiteCalls_, std::vector<bool>{false});
  // Applying the same again re-orders, repaints and rewrites the entry no more.
  preferences.apply(form);
  form.alwaysOnTop = false;
  preferences.apply(form);
  EXPECT_EQ(autostartCalls_.size(), 1u);
  // Only the box that changed calls its hook: always on top gets a second entry, while autostart
  // and the white style stay at one.
  EXPECT_EQ(topCalls_, (std::vector<bool>{true, false}));
  EXPECT_EQ(whiteCalls_.size(), 1u);
}

TEST_F(PreferencesTest, PauseForTraining) {
  const ServiceCall pauseCollector{kCollectorServiceName, ServiceOperation::Pause};
  const ServiceCall continueCollector{kCollectorServiceName, ServiceOperation::Continue};
  const ServiceCall pauseChecker{kCheckerServiceName, ServiceOperation::Pause};
  // The fields jobActive, enabled, pauseBefore and checked describe the situation; calls and
  // pauseAfter are what must come of it.
  struct Case {
    const char* what;
    bool jobActive;
    bool enabled;
    int pauseBefore;
    bool checked;
    std::vector<ServiceCall> calls;
    int pauseAfter;
  };
  // A pause needs a running job, an enabled service and a state of kTrainingNotPaused; only then
  // is the service called and the state changed. Unchecking continues the service only from
  // kTrainingPaused, so a pause made by somebody else is left alone. If the service has been
  // disabled since, no call is made, but the state is still cleared. kTrainingNeverPaused stays as
  // it is even when everything else is met.
  const Case cases[] = {
      {"checked without a job", false, true, kTrainingNotPaused, true, {}, kTrainingNotPaused},
      {"checked with a job", true, true, kTrainingNotPaused, true, {pauseCollector}, kTrainingPaused},
      {"checked with a job, service disabled", true, false, kTrainingNotPaused, true, {}, kTrainingNotPaused},
      {"checked, paused already", true, true, kTrainingPaused, true, {}, kTrainingPaused},
      {"unchecked after our pause", true, true, kTrainingPaused, false, {continueCollector}, kTrainingNotPaused},
      {"unchecked, not paused by us", true, true, kTrainingNotPaused, false, {}, kTrainingNotPaused},
      {"unchecked after our pause, service stopped since",
       false,
       false,
       kTrainingPaused,
       false,
       {},
       kTrainingNotPaused},
      {"never paused", true, true, kTrainingNeverPaused, true, {}, kTrainingNeverPaused},
  };
  for (const auto& c : cases) {
    // The stored value is the other one, so the box differs.
    setDwordOption("", "notCollectDuringTraining", c.checked ? 0 : 1);
    Preferences preferences(hooks_);
    PreferenceForm form = preferences.load();
    // Set after load(), so that apply() finds exactly the situation of this case.
    switches_.collectingEnabled = c.enabled;
    switches_.collectorTrainingPause = c.pauseBefore;
    jobActive_ = c.jobActive;
    // The vector collects the calls of all cases, so it is emptied before the call under test.
    services_.clear();
    reloads_ = 0;
    form.notCollectDuringTraining = c.checked;
    preferences.apply(form);
    EXPECT_EQ(services_, c.calls) << c.what;
    EXPECT_EQ(switches_.collectorTrainingPause, c.pauseAfter) << c.what;
    // The flag and the stored option follow the box in every case, even where no service is
    // called.
    EXPECT_EQ(switches_.pauseCollectorForTraining, c.checked) << c.what;
    EXPECT_EQ(option("notCollectDuringTraining"), c.checked ? 1u : 0u) << c.what;
    // The pause goes to the service directly, so this box alone does not ask for a reload.
    EXPECT_EQ(reloads_, 0) << c.what;
  }
  // The checker's box pauses the analysis service the same way.
  setDwordOption("", "notCheckDuringTraining", 0);
  Preferences preferences(hooks_);
  PreferenceForm form = preferences.load();
  // Same situation as the second case above, but on the checker's own switch, state and option;
  // the single call names the checker's service.
  switches_.analysisEnabled = true;
  switches_.checkerTrainingPause = kTrainingNotPaused;
  jobActive_ = true;
  services_.clear();
  form.notCheckDuringTraining = true;
  preferences.apply(form);
  EXPECT_EQ(services_, std::vector<ServiceCall>{pauseChecker});
  EXPECT_EQ(switches_.checkerTrainingPause, kTrainingPaused);
  EXPECT_TRUE(switches_.pauseCheckerForTraining);
}

TEST_F(PreferencesTest, TuningLevelBoxRule) {
  Preferences preferences(hooks_);
  preferences.load();
  struct Case {
    const char* text;
    // As in the interval rule, nullopt accepts the text. Here an empty replacement is possible
    // too, since an empty box is valid and means that no level is to be set.
    std::optional<std::string> replacement;
  };
  const Case cases[] = {{"", std::nullopt},    {"2", ""},
                        {"abc", ""},           {"0.", std::nullopt},
                        {"0.5", std::nullopt}, {"1.5", "0.50"},
                        {"-0.1", "0.50"},      {"1", std::nullopt},
                        {"x", "1.00"},         {"0.25", std::nullopt},
                        {".", "0.25"},         {" 0.3", std::nullopt}};
  // One object again sees the texts in order. "2" and "abc" come while only the empty text has
  // been accepted, so they empty the box. After "0.5" a refused text brings back "0.50", and after
  // "1" it brings back "1.00": the remembered level is written with two decimals, not as it was
  // typed. "0." has to pass, as it is a step towards "0.5".
  for (const auto& c : cases) EXPECT_EQ(preferences.tuningLevelEdited(c.text), c.replacement) << c.text;
}

TEST_F(PreferencesTest, TuningLevelAppliesToTheSelectedAnalyzers) {
  addAnalyzers();
  Preferences preferences(hooks_);
  PreferenceForm form = preferences.load();
  form.tuningLevel = "0.3";
  EXPECT_FALSE(preferences.changed(form));  // no row selected
  // The selection is in another order than the store and ends with an analyzer that does not
  // exist.
  form.selected = {{"Third", "Other"}, {"First", "Log::A"}, {"Gone", "Other"}};
  EXPECT_TRUE(preferences.changed(form));
  EXPECT_TRUE(preferences.apply(form));
  ASSERT_EQ(tunes_.size(), 2u);  // the analyzer that is no longer stored is passed over
  // The tunes follow the order of the selection, so Third comes before First although it is stored
  // after it.
  EXPECT_EQ(tunes_[0].plugin, "/plugins/Third.so");
  EXPECT_EQ(tunes_[0].state, "/states/Third");
  EXPECT_DOUBLE_EQ(tunes_[0].level, 0.3);
  EXPECT_EQ(tunes_[1].plugin, "/plugins/First.so");
  // apply() empties the level in the caller's form, so applying the same form again would not tune
  // twice.
  EXPECT_TRUE(form.tuningLevel.empty());
  EXPECT_TRUE(errors_.empty());
  // Two analyzers were tuned but the service is told once, after both.
  EXPECT_EQ(reloads_, 1);
}

TEST_F(PreferencesTest, TuningFailuresAreShownAndTheOthersStillTuned) {
  addAnalyzers();
  struct Case {
    TuneCall call;
    double result;
    std::string error;
    bool reload;
  };
  // The result stays at 0.5 in these rows, so the error can come only from the call's code. The
  // first two texts name the plug-in file, the other two are fixed texts.
  const Case cases[] = {
      {TuneCall::kCantLoad, 0.5, "Can't load plugin /plugins/First.so", true},
      {TuneCall::kMissing, 0.5, "System internal error:  plugin /plugins/First.so doesn't have required interface",
       true},
      {TuneCall::kThrew, 0.5, "Analyzer plugin exception:  setting warning level failed", true},
      {TuneCall::kBusy, 0.5, "The analyzer's plugin is busy with a training job; try again when it has finished", true},
  };
  for (const auto& c : cases) {
    // Only First fails; Second and Third have no entry and therefore succeed.
    tuneCalls_ = {{"/plugins/First.so", c.call}};
    tunes_.clear();
    errors_.clear();
    reloads_ = 0;
    Preferences preferences(hooks_);
    PreferenceForm form = preferences.load();
    form.tuningLevel = "0.7";
    form.selected = {{"First", "Log::A"}, {"Second", "Log::A"}, {"Third", "Other"}};
    preferences.apply(form);
    EXPECT_EQ(errors_, std::vector<std::string>{c.error});
    // First is the first one selected, so three calls show that its failure did not stop the two
    // after it.
    EXPECT_EQ(tunes_.size(), 3u);
    EXPECT_EQ(reloads_, c.reload ? 1 : 0);
  }
  // A tune that returns -1 failed for that analyzer; a call was made all the same.
  tuneCalls_.clear();
  // The call itself now completes with kDone and the failure lies in the result alone; the error
  // then names the analyzer instead of its plug-in.
  tuneResult_ = -1.0;
  errors_.clear();
  reloads_ = 0;
  Preferences preferences(hooks_);
  PreferenceForm form = preferences.load();
  form.tuningLevel = "0.7";
  form.selected = {{"Second", "Log::A"}};
  preferences.apply(form);
  EXPECT_EQ(errors_, std::vector<std::string>{"Setting warning level failed for analyzer Second"});
  // The single selected analyzer failed and the reload is still requested, so it depends on a call
  // having been made and not on its success.
  EXPECT_EQ(reloads_, 1);
}

TEST_F(PreferencesTest, Thresholds) {
  addAnalyzers();
  int result = 0;
  struct Case {
    const char* text;
    bool accepted;
    int stored;
  };
  // The refused texts have to come first: the store keeps its thresholds from row to row, and
  // those rows expect the original 40. 0 and 100 are both accepted as the ends of the range, and
  // blanks around 55 are ignored.
  for (const auto& c : {Case{"101", false, 40}, Case{"-1", false, 40}, Case{"high", false, 40}, Case{"0", true, 0},
                        Case{"100", true, 100}, Case{" 55 ", true, 55}}) {
    errors_.clear();
    reloads_ = 0;
    Preferences preferences(hooks_);
    PreferenceForm form = preferences.load();
    form.threshold = c.text;
    form.selected = {{"First", "Log::A"}, {"Third", "Other"}};
    // Taken after load(), because load() writes missing options back. Comparing the whole tree
    // shows that a refused threshold writes nothing at all, not just that the two thresholds are
    // unchanged.
    const std::string before = testing_support::registrySnapshot(dataRootKey);
    preferences.apply(form);
    if (c.accepted) {
      EXPECT_TRUE(errors_.empty()) << c.text;
      EXPECT_EQ(reloads_, 1) << c.text;
    } else {
      EXPECT_EQ(errors_, std::vector<std::string>{"Bad WL threshold value"}) << c.text;
      EXPECT_EQ(testing_support::registrySnapshot(dataRootKey), before) << c.text;
      EXPECT_EQ(reloads_, 0) << c.text;
    }
    // The two selected analyzers belong to different logs, so both logs must have been rewritten.
    EXPECT_EQ(threshold("Log::A", "First"), c.stored) << c.text;
    EXPECT_EQ(threshold("Other", "Third"), c.stored) << c.text;
    EXPECT_EQ(threshold("Log::A", "Second"), 40) << c.text;  // not selected
  }
  // Changed in place: the status and the list order stay.
  int status = 0;
  getAnalyzerStatus("Log::A", "First", &status, &result);
  EXPECT_EQ(status, analyzerDeactivated);
  const auto& records = getAnalyzerRecords("Log::A", &result);
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].title, "First");
}

TEST_F(PreferencesTest, RowsAndSorting) {
  addAnalyzers();
  int result = 0;
  // The title holds "::" and is added last, so its place in the stored order differs from its
  // place in the sorted one.
  AnalyzerConfig record("A::z");
  record.pluginFileName = "/plugins/z.so";
  record.stateFileName = "/states/z";
  addTevranaRecord("Other", record, &result);
  const std::vector<AnalyzerRow> stored = {
      {"First", "Log::A"}, {"Second", "Log::A"}, {"Third", "Other"}, {"A::z", "Other"}};
  // Rows come log by log and, within a log, in the order in which the analyzers were added.
  EXPECT_EQ(loadAnalyzerRows(), stored);

  Preferences preferences(hooks_);
  std::vector<AnalyzerRow> rows = stored;
  preferences.sortRows(rows);
  EXPECT_EQ(rows, stored);  // nothing clicked yet
  // The direction is -1 for a column that is not sorted, 0 for ascending and 1 for descending.
  EXPECT_EQ(preferences.direction(0), -1);

  // "log" twice: ascending, then descending by log title; titles holding "::" sort by the whole title.
  preferences.clickColumn(1);
  EXPECT_EQ(preferences.direction(1), 0);
  preferences.sortRows(rows);
  // Rows of the same log are ordered by analyzer title, so "A::z" now precedes "Third", unlike in
  // the store.
  EXPECT_EQ(rows, (std::vector<AnalyzerRow>{
                      {"First", "Log::A"}, {"Second", "Log::A"}, {"A::z", "Other"}, {"Third", "Other"}}));
  preferences.clickColumn(1);
  EXPECT_EQ(preferences.direction(1), 1);
  preferences.sortRows(rows);
  // Descending turns the whole order round, the ties included: Third comes before "A::z" and
  // Second before First.
  EXPECT_EQ(rows, (std::vector<AnalyzerRow>{
                      {"Third", "Other"}, {"A::z", "Other"}, {"Second", "Log::A"}, {"First", "Log::A"}}));
  // Then "analyzer": ascending by analyzer title again, the log column no longer sorted.
  preferences.clickColumn(0);
  // Clicking another column starts it at ascending, whatever direction the old column had.
  EXPECT_EQ(preferences.direction(0), 0);
  EXPECT_EQ(preferences.direction(1), -1);
  preferences.sortRows(rows);
  EXPECT_EQ(rows, (std::vector<AnalyzerRow>{
                      {"A::z", "Other"}, {"First", "Log::A"}, {"Second", "Log::A"}, {"Third", "Other"}}));

  // Byte-wise, as strcmp: capitals before small letters, and bytes above 127 last.
  EXPECT_LT(compareAnalyzerRows({"Zed", "x"}, {"abc", "x"}, 0, 0), 0);
  // The first byte is 0xC3, which is 195 and above 'z' at 122. Compared as signed chars it would
  // be negative and sort first.
  EXPECT_GT(compareAnalyzerRows({"\xC3\xA9t\xC3\xA9", "x"}, {"z", "x"}, 0, 0), 0);
  EXPECT_GT(compareAnalyzerRows({"a", "x"}, {"b", "x"}, 0, 1), 0);
  // Equal rows give 0 in descending order as well; a nonzero answer for both orders of a pair
  // would break the ordering that sorting relies on.
  EXPECT_EQ(compareAnalyzerRows({"a", "x"}, {"a", "x"}, 1, 1), 0);
}

// Uses the real function without the fixture. The path does not exist, so loading fails, and the
// failure comes back as a code rather than as an exception.
TEST(PreferencesPlugin, AMissingPluginFileCannotBeLoaded) {
  double result = 0;
  EXPECT_EQ(tuneThroughPlugin("/nowhere/at/all.so", "/nowhere/state", 0.5, &result), TuneCall::kCantLoad);
}

}  // namespace
