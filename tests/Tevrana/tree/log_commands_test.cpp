// The tree's commands on logs and analyzers over a private store and fake hooks: what they ask, what they show,
// what they change, and that each change ends with one reload and one rebuild.
#include "Tevrana/tree/log_commands.h"

#include <gtest/gtest.h>

#include "platform/registry.h"
#include "shared/logs_store.h"
#include "shared/test_support.h"

namespace {

using Texts = std::vector<std::string>;

// Hooks that ask, show or cancel write a line to events_, so one comparison checks both their
// texts and their order. Rebuilds and reloads are counted apart, which keeps them out of those
// lists.
class LogCommandsTest : public ::testing::Test {
 protected:
  // Gives the store two logs with two analyzers each, so a test can change one log or one analyzer
  // and see that its neighbours keep their state. The plug-in and state paths only fill the
  // records.
  void SetUp() override {
    for (const char* log : {"A", "B"}) {
      int result = 0;
      addLog(log, {"Memory::Pages/sec"}, &result);
      for (const char* analyzer : {"one", "two"}) {
        AnalyzerConfig record(analyzer);
        record.pluginFileName = "/nowhere/Zantrix.so";
        record.stateFileName = std::string("/nowhere/") + log + analyzer;
        addTevranaRecord(log, record, &result);
      }
    }
    hooks_.selectedLogs = [this] { return selectedLogs_; };
    hooks_.selectedAnalyzers = [this] { return selectedAnalyzers_; };
    hooks_.rebuildTree = [this] { ++rebuilds_; };
    hooks_.notifyChecker = [this] { ++reloads_; };
    hooks_.selectLogsRoot = [this] { events_.push_back("select logs root"); };
    hooks_.confirm = [this](const std::string& q) {
      events_.push_back("ask: " + q);
      // Answers are used up from the front, one per question, and a question beyond the script
      // gets No. An unexpected question therefore can't confirm a deletion.
      const bool yes = answers_.empty() ? false : answers_.front();
      if (!answers_.empty()) answers_.erase(answers_.begin());
      return yes;
    };
    hooks_.internal = [this](const std::string& t) { events_.push_back("internal: " + t); };
    hooks_.warning = [this](const std::string& t) { events_.push_back("warning: " + t); };
    hooks_.createDefaultLogs = [this] { events_.push_back("default logs"); };
    hooks_.jobsExist = [this] { return jobs_; };
    hooks_.cancelAllJobs = [this] { events_.push_back("cancel all jobs"); };
    hooks_.cancelJobsOfLogs = [this](const Texts& logs) {
      for (const auto& l : logs) events_.push_back("cancel jobs of " + l);
    };
  }
  static Texts logs() {
    int result = 0;
    return getLogsTitles(&result);
  }
  // The result code is dropped; the status starts at 0, a value none of the expected statuses has.
  static int status(const std::string& log, const std::string& analyzer) {
    int status = 0, result = 0;
    getAnalyzerStatus(log, analyzer, &status, &result);
    return status;
  }

  testing_support::MachineScope machine_;
  LogCommandHooks hooks_;
  Texts selectedLogs_;
  std::vector<std::pair<std::string, std::string>> selectedAnalyzers_;
  std::vector<bool> answers_;
  bool jobs_ = false;
  Texts events_;
  int rebuilds_ = 0, reloads_ = 0;
};

TEST_F(LogCommandsTest, DeletingLogsGoesOnPastOneThatCannotBeRead) {
  // A's list of analyzers is of another type: its records cannot be read.
  ASSERT_TRUE(platform::Registry::local().setDword(logKey("A"), "analyzersTitles", 1).isOk());
  selectedLogs_ = {"A", "B"};
  answers_ = {true};
  deleteSelectedLogs(hooks_);
  // Jobs of both logs are cancelled before the first deletion is tried. A then fails on its
  // unreadable list and stays, while B, which comes after it, is still deleted.
  EXPECT_EQ(events_, (Texts{"ask: Are you sure to delete selected log(s) ? Attached analyzers will be lost .",
                            "cancel jobs of A", "cancel jobs of B", "internal: Can't get analyzers records of log A"}));
  EXPECT_EQ(logs(), (Texts{"A"}));
  EXPECT_EQ(reloads_, 1);
  EXPECT_EQ(rebuilds_, 1);

  events_.clear();
  answers_ = {false};
  deleteSelectedLogs(hooks_);
  EXPECT_EQ(events_.size(), 1u);
  // After No the question is the only event, and the reload count still stands at the 1 left by
  // the first call.
  EXPECT_EQ(reloads_, 1);
}

// The rows run in order on one store, and each starts from the statuses the row before it left, so
// moving or inserting a row changes what the later ones must expect. For example, activating log B
// turns its 3, 3 into 1, 1, and the next row then puts just analyzer two back to 3.
TEST_F(LogCommandsTest, StatusCommands) {
  struct Case {
    const char* name;
    void (*command)(int, const LogCommandHooks&);
    Texts logs;
    std::vector<std::pair<std::string, std::string>> analyzers;
    int code;
    int a1, a2, b1, b2;  // the statuses afterwards
    int reloads;
  };
  const Case cases[] = {
      {"all off, silently", setAllAnalyzersStatus, {}, {}, kDeactivate, 3, 3, 3, 3, 1},
      {"logs on", setSelectedLogsAnalyzersStatus, {"B"}, {}, kActivate, 3, 3, 1, 1, 1},
      {"one off", setSelectedAnalyzersStatus, {}, {{"B", "two"}}, kDeactivate, 3, 3, 1, 3, 1},
      {"none selected: nothing", setSelectedAnalyzersStatus, {}, {}, kActivate, 3, 3, 1, 3, 0},
  };
  for (const auto& c : cases) {
    selectedLogs_ = c.logs;
    selectedAnalyzers_ = c.analyzers;
    // Reset per row, so the expected number is that of a single command. The events are not reset,
    // which lets one check after the loop cover the silence of all the rows.
    reloads_ = 0;
    c.command(c.code, hooks_);
    EXPECT_EQ((std::vector<int>{status("A", "one"), status("A", "two"), status("B", "one"), status("B", "two")}),
              (std::vector<int>{c.a1, c.a2, c.b1, c.b2}))
        << c.name;
    EXPECT_EQ(reloads_, c.reloads) << c.name;
  }
  EXPECT_TRUE(events_.empty());
  // The log exists but the analyzer does not: the command reports it by its title instead of
  // passing over it.
  selectedAnalyzers_ = {{"B", "gone"}};
  setSelectedAnalyzersStatus(kActivate, hooks_);
  EXPECT_EQ(events_, (Texts{"internal: Can't change status of analyzer gone"}));
}

TEST_F(LogCommandsTest, ChangingTheSelectedAnalyzersSelectsTheFirstOnesLogBeforeTheRebuild) {
  Texts order;
  // These replace the counting hooks of SetUp, since counters could show that the steps ran but
  // not in which order. All three write to one list.
  hooks_.notifyChecker = [&order] { order.push_back("reload"); };
  hooks_.selectParentOfFirstSelected = [&order] { order.push_back("select its log"); };
  hooks_.rebuildTree = [&order] { order.push_back("rebuild"); };
  // The selection spans both logs, yet the log is selected once, after the reload and before the
  // rebuild.
  selectedAnalyzers_ = {{"B", "two"}, {"A", "one"}};
  setSelectedAnalyzersStatus(kDeactivate, hooks_);
  EXPECT_EQ(order, (Texts{"reload", "select its log", "rebuild"}));
  // The other status commands leave the selection alone.
  order.clear();
  selectedLogs_ = {"A"};
  setSelectedLogsAnalyzersStatus(kActivate, hooks_);
  setAllAnalyzersStatus(kActivate, hooks_);
  EXPECT_EQ(order, (Texts{"reload", "rebuild", "reload", "rebuild"}));
}

// Unlike a refused deletion of selected logs, a refused "delete all" still reloads and rebuilds.
// The second call, answered Yes, brings the reloads to 2, one per call.
TEST_F(LogCommandsTest, DeleteAllAnsweredNoStillReloads) {
  answers_ = {false};
  deleteAllLogs(hooks_);
  EXPECT_EQ(logs(), (Texts{"A", "B"}));
  EXPECT_EQ(reloads_, 1);
  EXPECT_EQ(rebuilds_, 1);
  answers_ = {true};
  deleteAllLogs(hooks_);
  EXPECT_TRUE(logs().empty());
  EXPECT_EQ(events_.back(), "cancel all jobs");
  EXPECT_EQ(reloads_, 2);
}

// Stands outside the fixture because each case needs a store of its own, empty or with one log,
// where SetUp would have filled it with two.
TEST(LogCommandsDefaults, QuestionsOfAddingTheDefaultLogs) {
  LogCommandHooks hooks_;
  Texts events_;
  std::vector<bool> answers_;
  bool jobs_ = false;
  hooks_.confirm = [&](const std::string& q) {
    events_.push_back("ask: " + q);
    const bool yes = !answers_.empty() && answers_.front();
    if (!answers_.empty()) answers_.erase(answers_.begin());
    return yes;
  };
  hooks_.warning = [&](const std::string& t) { events_.push_back("warning: " + t); };
  hooks_.createDefaultLogs = [&] { events_.push_back("default logs"); };
  hooks_.selectLogsRoot = [&] { events_.push_back("select logs root"); };
  hooks_.jobsExist = [&] { return jobs_; };
  hooks_.cancelAllJobs = [&] { events_.push_back("cancel all jobs"); };
  struct Case {
    const char* name;
    bool emptyStore;
    bool jobs;
    std::vector<bool> answers;
    Texts events;
  };
  const std::string replace =
      "ask: All existing default logs and analyzers attached to them will be lost as well as all current training "
      "jobs. Do you want to continue?";
  const std::string terminate = "ask: Are you sure to terminate all training jobs ?";
  const std::string patience = "warning: This can take a while. Please be patient.";
  const Case cases[] = {
      {"empty store: no question", true, false, {}, {patience, "default logs", "select logs root"}},
      {"no", false, false, {false}, {replace}},
      {"yes", false, false, {true}, {replace, patience, "default logs", "select logs root"}},
      // Refusing to end the running jobs ends the command.
      {"jobs kept", false, true, {true, false}, {replace, terminate}},
      {"jobs ended",
       false,
       true,
       {true, true},
       {replace, terminate, "cancel all jobs", patience, "default logs", "select logs root"}},
  };
  for (const auto& c : cases) {
    // A new private machine per case: a log added for one case must not make the store of the next
    // non-empty, as that alone decides whether the first question is asked.
    testing_support::MachineScope own;
    if (!c.emptyStore) {
      int result = 0;
      addLog("Mine", {"System::Threads"}, &result);
    }
    events_.clear();
    // Copied, because confirm eats the answers. With {true, false} and jobs running, Yes accepts
    // the replacement, No keeps the jobs, and the command ends before the warning.
    answers_ = c.answers;
    jobs_ = c.jobs;
    addDefaultLogs(hooks_);
    EXPECT_EQ(events_, c.events) << c.name;
  }
}

// The result follows the defaults in number and description and takes a value from the store where
// one of the same type is there. The first parameter thus shows the stored 0.9 instead of 0.99 but
// keeps the description "p", though the stored one is empty.
TEST(LogCommandsParameters, StoredValuesReplaceDefaultsOnlyWhenTheyMatch) {
  std::vector<Parameter> defaults;
  defaults.emplace_back("probability threshold", "p", 0.99, 0.95, 0.0, 1.0);
  defaults.emplace_back("number of eras", "e", 10000, 10000, 0, 1000000, 1);
  defaults.emplace_back("file with rules", "f", "", "");
  std::vector<Parameter> stored;
  stored.emplace_back("probability threshold", "", 0.9, 0.0, 0.0, 1.0);
  stored.emplace_back("number of eras", "", 0.5, 0.0, 0.0, 1.0);  // another type: the default stands
  const auto shown = shownParameters(defaults, stored);
  ASSERT_EQ(shown.size(), 3u);
  EXPECT_DOUBLE_EQ(shown[0].getFloatValue(), 0.9);
  // The stored 0.5 is a floating-point value and the default an integer, so 10000 is kept rather
  // than a converted 0.
  EXPECT_EQ(shown[1].getIntValue(), 10000);
  EXPECT_STREQ(shown[2].getTitle(), "file with rules");  // fewer stored than defaults: the default
  EXPECT_STREQ(shown[0].getDescription(), "p");
}

}  // namespace
