// The alert view's decisions without its window: which settings are in force per log, when the file is loaded,
// what Apply takes, and what the list receives.
#include "Tevrana/alerts/alert_view_model.h"

#include <gtest/gtest.h>

#include "Tevrana/alerts/alert_rows.h"
#include "alert_test_support.h"

namespace {

// Filters and sorts with a real AlertRows, so the row counts in the tests are what passes the
// model's filter, not what the store holds.
class RecordingList : public AlertListSink {
 public:
  void rebuildRows(const std::vector<AlertPtr>& source, const Passes& passes) override {
    ++rebuilds;
    rows.rebuild(source, passes);
  }
  // Only the differences arrive here: evicted rows leave, fresh ones are filtered and put on top,
  // and the rows in between are not sorted again.
  void updateRows(const std::vector<AlertPtr>& evicted, const std::vector<AlertPtr>& fresh,
                  const Passes& passes) override {
    ++updates;
    rows.update(evicted, fresh, passes);
  }
  AlertRows rows;
  int rebuilds = 0, updates = 0;
};

// The member order matters: the machine sets rootDirectory before anything can load, and the model
// is built on references to the store and the list, so both must exist before it and outlive it.
struct Panel {
  alert_testing::AlertMachine machine;
  AlertStore store;
  RecordingList list;
  AlertViewModel model{store, list};

  Panel() {
    machine.append(1, 30);
    model.initialize();
  }
  // Numbers are passed as the text typed into the panel. The bounds 0 to 100 let every fixture
  // record through, whose levels run from 1 to 100, and 201 is also the N that bad input falls
  // back to.
  FilterPanelValues values(const std::string& n = "201") const {
    FilterPanelValues v;
    v.messagesToShow = n;
    v.updatePeriod = "1000";
    v.lowerBound = "0";
    v.upperBound = "100";
    return v;
  }
};

std::vector<std::string> analyzersListed(const AlertRows& rows) {
  std::vector<std::string> names;
  for (const auto& m : rows.rows()) {
    if (std::find(names.begin(), names.end(), m->analyzerTitle) == names.end()) names.push_back(m->analyzerTitle);
  }
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace

TEST(AlertViewModel, FirstSelectionLoadsWholeThenOnlyWhatIsNew) {
  Panel p;
  p.model.selectMessageFiles({}, {}, true, p.values());
  EXPECT_EQ(p.store.fullLoadCalls(), 1);
  EXPECT_EQ(p.list.rows.size(), 30);
  p.machine.append(31, 32);
  // The second selection must pick up records 31 and 32 by a refresh, so the count of full loads
  // stays at 1 while the rows are filtered anew for Log0.
  p.model.selectMessageFiles({"Log0"}, {}, true, p.values());
  EXPECT_EQ(p.store.fullLoadCalls(), 1);
  EXPECT_EQ(p.list.rows.size(), 16);  // the even records of 1..32
  // A fixture id carries its record number in both halves; the mask keeps the lower one.
  EXPECT_EQ(p.list.rows.at(0)->id & 0xFFFFFFFF, 32u);
  EXPECT_TRUE(p.model.takeNotices().empty());
}

TEST(AlertViewModel, ShowingAnalyzersListsThemWhateverTheStoredHideFlag) {
  Panel p;
  AlertFilter stored;
  // With the hide flag still in force this selection would leave out the very analyzer asked for.
  // The settings are stored before the selection because selecting the log is what loads them.
  stored.selectedAnalyzers = {"Analyzer1"};
  stored.hideSelectedAnalyzers = true;
  storeFilterSettings("Log1", stored);
  p.model.selectMessageFiles({"Log1"}, {"Analyzer1"}, true, p.values());
  EXPECT_FALSE(p.model.filter().hideSelectedAnalyzers);
  EXPECT_EQ(analyzersListed(p.list.rows), std::vector<std::string>{"Analyzer1"});
}

TEST(AlertViewModel, SettingsAreKeptPerLogWhenApplied) {
  Panel p;
  AlertFilter other;
  other.searchPhrase = "message 1";
  storeFilterSettings("Log1", other);
  p.model.selectMessageFiles({"Log0"}, {}, true, p.values());
  // The filter is edited in place, then applied; moving to Log1 and back must bring this phrase
  // back from Log0's own settings rather than from what was last on screen.
  p.model.filter().searchPhrase = "message 2";
  p.model.apply(p.values());
  p.model.selectMessageFiles({"Log1"}, {}, true, p.values());
  EXPECT_EQ(p.model.filter().searchPhrase, "message 1");
  p.model.selectMessageFiles({"Log0"}, {}, true, p.values());
  EXPECT_EQ(p.model.filter().searchPhrase, "message 2");
  EXPECT_EQ(p.list.rows.size(), 6);  // 2, 20, 22, 24, 26, 28

  // Two logs start from the common settings, and what changes then is not saved.
  p.model.selectMessageFiles({"Log0", "Log1"}, {}, true, p.values());
  // One log keeps its settings under its own title, while two selected together share this key.
  EXPECT_EQ(p.model.settingsKey(), "allmessages");
  p.model.filter().lowerBound = 90;
  p.model.apply(p.values());
  p.model.close();
  AlertFilter common;
  loadFilterSettings("allmessages", &common);
  EXPECT_EQ(common.lowerBound, 0);
}

TEST(AlertViewModel, ApplyTakesThePanelsNumbers) {
  struct Case {
    const char* n;
    const char* period;
    int messages, updatePeriod, fullLoads;
  };
  const Case cases[] = {
      {"201", "500", 201, 500, 1},  // N unchanged: no load
      {"1500", "0", 201, 1000, 1},  // out of range: 201; a period of 0 would spin the timer
      {"10", "-7", 10, 1000, 2},    // a lower N loads whole: 11 held
      {"abc", "", 201, 1000, 1},    // not a number: 0, then 201
  };
  for (const auto& c : cases) {
    Panel p;
    // The file must hold more than N + 1 records, or its length would decide how many are held:
    // with 300 records, N 201 holds 202 and N 10 holds 11.
    p.machine.append(31, 300);
    p.model.selectMessageFiles({}, {}, true, p.values());
    auto v = p.values(c.n);
    v.updatePeriod = c.period;
    p.model.apply(v);
    EXPECT_EQ(p.store.messagesToShow(), c.messages) << c.n;
    EXPECT_EQ(p.model.updatePeriod(), c.updatePeriod) << c.period;
    // The selection above accounts for the first full load, so 2 means that Apply loaded again.
    EXPECT_EQ(p.store.fullLoadCalls(), c.fullLoads) << c.n;
    EXPECT_EQ(static_cast<int>(p.store.loadedMessages().size()), c.messages + 1) << c.n;
    EXPECT_TRUE(p.model.settingsChanged());
  }
}

TEST(AlertViewModel, TimerRefreshesOnlyWithAutorefresh) {
  Panel p;
  p.model.selectMessageFiles({}, {}, true, p.values());
  p.machine.append(31, 33);
  p.model.setAutorefresh(false);
  p.model.timerTick();
  EXPECT_EQ(p.list.rows.size(), 30);
  p.model.refresh();  // the Refresh button works either way
  EXPECT_EQ(p.list.rows.size(), 33);
  // The 30 records of the full load are not counted as new, only the three the refresh brought.
  EXPECT_EQ(p.store.newMessageCount().load(), 3);
  p.machine.append(34, 34);
  p.model.setAutorefresh(true);
  p.model.timerTick();
  EXPECT_EQ(p.list.rows.size(), 34);
}

TEST(AlertViewModel, DoubleClickOptionsAreStored) {
  Panel p;
  EXPECT_TRUE(p.model.descriptionOn());
  EXPECT_FALSE(p.model.countersValuesOn());
  // Starting from 7 shows that the 0 was read from the stored option and is not the variable's
  // initial value.
  std::uint32_t value = 7;
  EXPECT_GE(getDwordOption("Interface", "AnalyzersMessagesDialogCountersValues", &value), 0);
  EXPECT_EQ(value, 0u);
  p.model.setDescriptionOn(false);
  AlertStore store;
  RecordingList list;
  // The second model has its own store and list and shares only the registry with the first, so
  // the unchecked description can only come from there.
  AlertViewModel again(store, list);
  again.initialize();
  EXPECT_FALSE(again.descriptionOn());
}

TEST(AlertViewModel, MissingRootDirectoryIsToldOnTheFirstFullLoad) {
  testing_support::MachineScope machine;
  // Writing another option creates the key, so the load finds the key but no rootDirectory value
  // in it; with no key at all the store reports a different outcome.
  setStringOption("", "launchNumber", "1");
  AlertStore store;
  RecordingList list;
  AlertViewModel model(store, list);
  model.initialize();
  model.selectMessageFiles({}, {}, true, FilterPanelValues{});
  EXPECT_EQ(model.takeNotices(),
            (std::vector<AlertNotice>{{"Tevrana", "Couldn't load \"rootDirectory\" option from the registry"}}));
}

TEST(AlertViewModel, ABadStoredFilterKindIsToldAndTheAnalyzersListed) {
  alert_testing::AlertMachine machine;
  // 7 matches no filter kind. It has to be stored before initialize, which reads the kind, falls
  // back to the analyzers and leaves the notice to be taken.
  setDwordOption("Interface", "AnalyzersMessagesDialogAlfRButton", 7);
  AlertStore store;
  RecordingList list;
  AlertViewModel model(store, list);
  model.initialize();
  EXPECT_EQ(model.filterKind(), FilterKind::analyzers);
  EXPECT_EQ(model.takeNotices(), (std::vector<AlertNotice>{{"Internal error", "Bad alpRButton value"}}));
}
