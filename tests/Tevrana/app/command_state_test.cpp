#include "Tevrana/app/command_state.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>

#include "Tevrana/app/command_ids.h"
#include "Tevrana/app/command_menus.h"

namespace {

using Snap = std::function<void(CommandSnapshot&)>;

struct StateCase {
  int id;
  const char* what;
  Snap snapshot;
  bool enabled, checked, isDefault;
};

const Snap kNothing = [](CommandSnapshot&) {};
const Snap kOneLog = [](CommandSnapshot& s) {
  s.selection.selectedLogCount = 1;
  s.tree.logsRootHasChild = true;
};
const Snap kTwoLogs = [](CommandSnapshot& s) {
  s.selection.selectedLogCount = 2;
  s.tree.logsRootHasChild = true;
};
const Snap kLogsExist = [](CommandSnapshot& s) { s.tree.logsRootHasChild = true; };
const Snap kOneAnalyzer = [](CommandSnapshot& s) {
  s.selection.selectedAnalyzerCount = 1;
  s.tree.logsRootHasChild = true;
};
const Snap kTwoAnalyzers = [](CommandSnapshot& s) {
  s.selection.selectedAnalyzerCount = 2;
  s.tree.logsRootHasChild = true;
};

Snap with(Snap base, Snap more) {
  return [base, more](CommandSnapshot& s) {
    base(s);
    more(s);
  };
}

const StateCase kCases[] = {
    // Logs
    {kAddDefaultLogs, "no log selected", kLogsExist, true, false, false},
    {kAddDefaultLogs, "a log selected", kOneLog, false, false, false},
    {kAddUserDefinedLog, "no log selected", kNothing, true, false, false},
    {kAddUserDefinedLog, "a log selected", kOneLog, false, false, false},
    {kDeleteAllLogs, "logs, none selected", kLogsExist, true, false, false},
    {kDeleteAllLogs, "no logs", kNothing, false, false, false},
    {kDeleteAllLogs, "a log selected", kOneLog, false, false, false},
    {kLogsAttachAnalyzers, "logs exist", kLogsExist, true, false, false},
    {kLogsAttachAnalyzers, "no logs", kNothing, false, false, false},
    {kDeactivateLogsAnalyzers, "an activated analyzer", [](CommandSnapshot& s) { s.tree.anyAnalyzerActivated = true; },
     true, false, false},
    {kDeactivateLogsAnalyzers, "only deactivated ones",
     [](CommandSnapshot& s) { s.tree.anyAnalyzerDeactivated = true; }, false, false, false},
    {kActivateLogsAnalyzers, "a deactivated analyzer",
     [](CommandSnapshot& s) { s.tree.anyAnalyzerDeactivated = true; }, true, false, false},
    {kActivateLogsAnalyzers, "only activated ones", [](CommandSnapshot& s) { s.tree.anyAnalyzerActivated = true; },
     false, false, false},
    {kJoinLogs, "one log", kOneLog, false, false, false},
    {kJoinLogs, "two logs", kTwoLogs, true, false, false},
    {kShowLogsMessages, "logs exist", kLogsExist, true, false, false},
    {kShowLogsMessages, "no logs", kNothing, false, false, false},
    {kDeleteLogs, "a log", kOneLog, true, false, false},
    {kDeleteLogs, "none", kLogsExist, false, false, false},
    {kLogProperties, "exactly one log: enabled and the default", kOneLog, true, false, true},
    {kLogProperties, "two logs", kTwoLogs, false, false, false},
    // Analyzers
    {kAnalyzersAttachAnalyzers, "logs, no analyzer selected", kLogsExist, true, false, false},
    {kAnalyzersAttachAnalyzers, "an analyzer selected", kOneAnalyzer, false, false, false},
    {kAnalyzersAttachAnalyzers, "no logs", kNothing, false, false, false},
    {kDeactivateAnalyzers, "a selected analyzer drawn black",
     with(kOneAnalyzer, [](CommandSnapshot& s) { s.tree.selectedItemBlack = true; }), true, false, false},
    {kDeactivateAnalyzers, "selected ones greyed, others black",
     with(kOneAnalyzer, [](CommandSnapshot& s) { s.tree.anyAnalyzerItemBlack = true; }), false, false, false},
    {kDeactivateAnalyzers, "none selected, some analyzer black",
     [](CommandSnapshot& s) { s.tree.anyAnalyzerItemBlack = true; }, true, false, false},
    {kDeactivateAnalyzers, "none selected, none black", kLogsExist, false, false, false},
    {kActivateAnalyzers, "a selected analyzer greyed",
     with(kOneAnalyzer, [](CommandSnapshot& s) { s.tree.selectedItemGreyed = true; }), true, false, false},
    {kActivateAnalyzers, "none selected, some analyzer greyed",
     [](CommandSnapshot& s) { s.tree.anyAnalyzerItemGreyed = true; }, true, false, false},
    {kActivateAnalyzers, "none selected, none greyed",
     [](CommandSnapshot& s) { s.tree.anyAnalyzerItemBlack = true; }, false, false, false},
    {kShowAnalyzersMessages, "an analyzer", kOneAnalyzer, true, false, false},
    {kShowAnalyzersMessages, "none", kLogsExist, false, false, false},
    {kDeleteAnalyzers, "two analyzers", kTwoAnalyzers, true, false, false},
    {kDeleteAnalyzers, "none", kOneLog, false, false, false},
    {kAnalyzerProperties, "exactly one analyzer: enabled and the default", kOneAnalyzer, true, false, true},
    {kAnalyzerProperties, "two analyzers", kTwoAnalyzers, false, false, false},
    // Training, selected jobs
    {kStopJobs, "a running job selected",
     [](CommandSnapshot& s) {
       s.selection.selectedJobCount = 1;
       s.tree.selectedJobRunning = true;
     },
     true, false, false},
    {kStopJobs, "only suspended ones",
     [](CommandSnapshot& s) {
       s.selection.selectedJobCount = 1;
       s.tree.selectedJobSuspended = true;
     },
     false, false, false},
    {kStopJobs, "no job selected (the walk is not made)", [](CommandSnapshot& s) { s.tree.selectedJobRunning = true; },
     false, false, false},
    {kResumeJobs, "a suspended job selected",
     [](CommandSnapshot& s) {
       s.selection.selectedJobCount = 2;
       s.tree.selectedJobSuspended = true;
     },
     true, false, false},
    {kResumeJobs, "only running ones",
     [](CommandSnapshot& s) {
       s.selection.selectedJobCount = 1;
       s.tree.selectedJobRunning = true;
     },
     false, false, false},
    {kDeleteJobs, "a running one",
     [](CommandSnapshot& s) {
       s.selection.selectedJobCount = 1;
       s.tree.selectedJobRunning = true;
     },
     true, false, false},
    {kDeleteJobs, "a suspended one",
     [](CommandSnapshot& s) {
       s.selection.selectedJobCount = 1;
       s.tree.selectedJobSuspended = true;
     },
     true, false, false},
    {kDeleteJobs, "none selected", kNothing, false, false, false},
    // Training, all jobs
    {kStopAllJobs, "a row drawn black", [](CommandSnapshot& s) { s.tree.jobRowRunning = true; }, true, false, false},
    {kStopAllJobs, "rows, none black",
     [](CommandSnapshot& s) {
       s.tree.jobsRootHasChild = true;
       s.tree.jobRowSuspended = true;
     },
     false, false, false},
    {kResumeAllJobs, "a row greyed", [](CommandSnapshot& s) { s.tree.jobRowSuspended = true; }, true, false, false},
    {kResumeAllJobs, "only running rows", [](CommandSnapshot& s) { s.tree.jobRowRunning = true; }, false, false,
     false},
    {kDeleteAllJobs, "rows", [](CommandSnapshot& s) { s.tree.jobsRootHasChild = true; }, true, false, false},
    {kDeleteAllJobs, "no rows", kNothing, false, false, false},
    // Set Priority: always enabled, the radio mark on the priority every selected job shares
    {kJobPriorityRealtime, "Realtime 15", [](CommandSnapshot& s) { s.jobs.selectedJobsPriority = 15; }, true, true,
     false},
    {kJobPriorityHigh, "High 2", [](CommandSnapshot& s) { s.jobs.selectedJobsPriority = 2; }, true, true, false},
    {kJobPriorityAboveNormal, "AboveNormal 1", [](CommandSnapshot& s) { s.jobs.selectedJobsPriority = 1; }, true,
     true, false},
    {kJobPriorityNormal, "Normal 0", [](CommandSnapshot& s) { s.jobs.selectedJobsPriority = 0; }, true, true, false},
    {kJobPriorityNormal, "an unknown priority marks Normal", [](CommandSnapshot& s) { s.jobs.selectedJobsPriority = 7; },
     true, true, false},
    {kJobPriorityNormal, "no jobs or priorities that differ", kNothing, true, false, false},
    {kJobPriorityBelowNormal, "BelowNormal -1", [](CommandSnapshot& s) { s.jobs.selectedJobsPriority = -1; }, true,
     true, false},
    {kJobPriorityBelowNormal, "another priority", [](CommandSnapshot& s) { s.jobs.selectedJobsPriority = -2; }, true,
     false, false},
    {kJobPriorityLow, "Low -2", [](CommandSnapshot& s) { s.jobs.selectedJobsPriority = -2; }, true, true, false},
    {kJobPriorityLow, "the all-jobs priority does not mark it", [](CommandSnapshot& s) { s.jobs.allJobsPriority = -2; },
     true, false, false},
    {kAllJobsPriorityRealtime, "Realtime 15", [](CommandSnapshot& s) { s.jobs.allJobsPriority = 15; }, true, true,
     false},
    {kAllJobsPriorityHigh, "High 2", [](CommandSnapshot& s) { s.jobs.allJobsPriority = 2; }, true, true, false},
    {kAllJobsPriorityAboveNormal, "AboveNormal 1", [](CommandSnapshot& s) { s.jobs.allJobsPriority = 1; }, true, true,
     false},
    {kAllJobsPriorityNormal, "Normal 0", [](CommandSnapshot& s) { s.jobs.allJobsPriority = 0; }, true, true, false},
    {kAllJobsPriorityBelowNormal, "three jobs at BelowNormal", [](CommandSnapshot& s) { s.jobs.allJobsPriority = -1; },
     true, true, false},
    {kAllJobsPriorityBelowNormal, "priorities that differ", kNothing, true, false, false},
    {kAllJobsPriorityLow, "Low -2", [](CommandSnapshot& s) { s.jobs.allJobsPriority = -2; }, true, true, false},
    // Messages: always enabled
    {kShowAllMessages, "messages root selected: the default",
     [](CommandSnapshot& s) { s.selection.messagesRootSelected = 1; }, true, false, true},
    {kShowAllMessages, "nothing selected", kNothing, true, false, false},
    {kClearAllMessages, "always", kNothing, true, false, false},
    // Control Panel
    {kToggleCollecting, "collecting on", [](CommandSnapshot& s) { s.switches.collectingEnabled = true; }, true, true,
     false},
    {kToggleCollecting, "collecting off", kNothing, true, false, false},
    {kToggleAnalysis, "analysis on", [](CommandSnapshot& s) { s.switches.analysisEnabled = true; }, true, true, false},
    {kToggleAnalysis, "analysis off", kNothing, true, false, false},
    {kToggleNotification, "both on",
     [](CommandSnapshot& s) {
       s.switches.analysisEnabled = true;
       s.switches.notificationEnabled = true;
     },
     true, true, false},
    {kToggleNotification, "greyed while analysis is off", [](CommandSnapshot& s) { s.switches.notificationEnabled = true; },
     false, false, false},
    {kToggleNotification, "analysis on, notification off", [](CommandSnapshot& s) { s.switches.analysisEnabled = true; },
     true, false, false},
    {kCollectingProperties, "collecting item selected: the default",
     [](CommandSnapshot& s) { s.selection.collectingSelected = 1; }, true, false, true},
    {kCollectingProperties, "nothing selected", kNothing, true, false, false},
    {kAnalysisProperties, "analysis item selected: the default",
     [](CommandSnapshot& s) { s.selection.analysisSelected = 1; }, true, false, true},
    {kNotificationProperties, "notification item selected: the default",
     [](CommandSnapshot& s) { s.selection.notificationSelected = 1; }, true, false, true},
    {kNotificationProperties, "collecting and notification selected: collecting wins",
     [](CommandSnapshot& s) {
       s.selection.collectingSelected = 1;
       s.selection.notificationSelected = 1;
     },
     true, false, false},
    {kPreferences, "control panel root selected: the default",
     [](CommandSnapshot& s) { s.selection.controlPanelRootSelected = 1; }, true, false, true},
    {kPreferences, "nothing selected", kNothing, true, false, false},
    // Help
    {kShowHelp, "always", kNothing, true, false, false},
    {kAppAbout, "always", kNothing, true, false, false},
    // Menu 176
    {kEnableControlPanelItem, "collecting selected and off", [](CommandSnapshot& s) { s.selection.collectingSelected = 1; },
     true, false, false},
    {kEnableControlPanelItem, "collecting selected and on",
     [](CommandSnapshot& s) {
       s.selection.collectingSelected = 1;
       s.switches.collectingEnabled = true;
     },
     false, false, false},
    {kEnableControlPanelItem, "notification off while analysis is off: greyed",
     [](CommandSnapshot& s) { s.selection.notificationSelected = 1; }, false, false, false},
    {kEnableControlPanelItem, "notification off, analysis on",
     [](CommandSnapshot& s) {
       s.selection.notificationSelected = 1;
       s.switches.analysisEnabled = true;
     },
     true, false, false},
    {kDisableControlPanelItem, "analysis selected and on",
     [](CommandSnapshot& s) {
       s.selection.analysisSelected = 1;
       s.switches.analysisEnabled = true;
     },
     true, false, false},
    {kDisableControlPanelItem, "collecting on but analysis (off) selected after it: the last kind wins",
     [](CommandSnapshot& s) {
       s.selection.collectingSelected = 1;
       s.selection.analysisSelected = 1;
       s.switches.collectingEnabled = true;
     },
     false, false, false},
    {kDisableControlPanelItem, "notification on while analysis is off: greyed",
     [](CommandSnapshot& s) {
       s.selection.notificationSelected = 1;
       s.switches.notificationEnabled = true;
     },
     false, false, false},
    {kControlPanelItemProperties, "always, the default", kNothing, true, false, true},
    // Ids of a range that no item carries
    {33202, "no item carries it", kNothing, false, false, false},
    {33206, "no item carries it", kNothing, false, false, false},
};

TEST(CommandState, EveryRuleOfEveryMenuItem) {
  std::set<int> covered;
  for (const auto& c : kCases) {
    CommandSnapshot snapshot;
    c.snapshot(snapshot);
    const CommandState state = commandState(c.id, snapshot);
    EXPECT_EQ(state.enabled, c.enabled) << c.id << " " << c.what;
    EXPECT_EQ(state.checked, c.checked) << c.id << " " << c.what;
    EXPECT_EQ(state.isDefault, c.isDefault) << c.id << " " << c.what;
    covered.insert(c.id);
  }
  for (CommandId id : allCommandIds()) EXPECT_TRUE(covered.count(id)) << "no case for " << id;
}

TEST(CommandState, TrainingSubmenusByPosition) {
  CommandSnapshot s;
  EXPECT_FALSE(trainingSubmenuEnabled(TrainingSubmenu::AllJobs, s));
  EXPECT_FALSE(trainingSubmenuEnabled(TrainingSubmenu::SetPriority, s));
  s.jobs.trainingJobsNonEmpty = true;
  EXPECT_TRUE(trainingSubmenuEnabled(TrainingSubmenu::AllJobs, s));
  s.selection.selectedJobCount = 1;
  s.tree.selectedJobSuspended = true;
  EXPECT_TRUE(trainingSubmenuEnabled(TrainingSubmenu::SetPriority, s));
}

// Collects the command ids a menu carries, in order.
void collect(const std::vector<MenuEntry>& entries, std::vector<int>* ids) {
  for (const auto& e : entries) {
    if (e.kind == MenuEntry::Kind::Command) ids->push_back(e.id);
    if (e.kind == MenuEntry::Kind::Popup) collect(e.children, ids);
  }
}

TEST(CommandMenus, MenusCarryEveryCommandOnceWithItsCaption) {
  std::vector<int> ids;
  collect(menuBar128(), &ids);
  collect(controlPanelItemMenu176(), &ids);
  std::vector<int> expected(allCommandIds().begin(), allCommandIds().end());
  EXPECT_EQ(ids, expected);

  std::vector<std::string> popups;
  for (const auto& e : menuBar128()) popups.push_back(e.caption);
  EXPECT_EQ(popups,
            (std::vector<std::string>{"&Logs", "&Analyzers", "&Training", "&Messages", "&Control Panel", "&Help"}));
  EXPECT_EQ(commandCaption(kShowLogsMessages), "Show logs' alert messages");
  EXPECT_EQ(commandCaption(kAppAbout), "&About Tevrana...");
  EXPECT_EQ(commandCaption(kDisableControlPanelItem), "Disable");
  EXPECT_EQ(commandCaption(kAllJobsPriorityBelowNormal), "BelowNormal");
  EXPECT_EQ(commandCaption(12345), "");

  // The Training popup by position: 0 "All jobs", 1 a separator, 2 "Set Priority", 3 Stop, 4 Resume, 5 Delete.
  const auto& training = menuBar128()[kTrainingPopup].children;
  ASSERT_EQ(training.size(), 6u);
  EXPECT_EQ(training[0].caption, "All jobs");
  EXPECT_EQ(training[1].kind, MenuEntry::Kind::Separator);
  EXPECT_EQ(training[2].caption, "Set Priority");
  EXPECT_EQ(training[0].children[0].caption, "Set priority for all jobs");
}

}  // namespace
