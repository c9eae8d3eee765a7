/*
 * Answers for one command id at a time, through a switch that reads only the snapshot it is given.
 * The answer starts from CommandState's defaults (enabled, unchecked, not default), so a case sets
 * just the fields its rule decides. Ids the switch does not list are tried as priority commands,
 * whose distance from the first id of their range is matched with priorityItemOffset, and what is
 * left is disabled. Nothing is kept between calls, so commands may be asked about in any order.
 */
#include "Tevrana/app/command_state.h"

#include "Tevrana/app/command_ids.h"

int priorityItemOffset(int priority) {
  switch (priority) {
    case 15:
      return 0;
    case 2:
      return 1;
    case 1:
      return 2;
    case 0:
      return 3;
    case -1:
      return 4;
    case -2:
      return 5;
    default:
      return 3;
  }
}

namespace {

// The switch that Enable and Disable of menu 176 act on: the last selected kind wins, in the order collecting,
// analysis, notification; off when no control-panel item is selected.
bool selectedItemSwitch(const CommandSnapshot& s) {
  bool on = false;
  if (s.selection.collectingSelected) on = s.switches.collectingEnabled;
  if (s.selection.analysisSelected) on = s.switches.analysisEnabled;
  if (s.selection.notificationSelected) on = s.switches.notificationEnabled;
  return on;
}

// Without a shared priority no item is marked. A shared value outside the list still marks one: 7
// falls to the default offset 3, the same as 0.
bool priorityMarked(const std::optional<int>& priority, int offset) {
  return priority.has_value() && priorityItemOffset(*priority) == offset;
}

}  // namespace

bool trainingSubmenuEnabled(TrainingSubmenu submenu, const CommandSnapshot& s) {
  if (submenu == TrainingSubmenu::AllJobs) return s.jobs.trainingJobsNonEmpty;
  return s.selection.selectedJobCount >= 1 && (s.tree.selectedJobRunning || s.tree.selectedJobSuspended);
}

CommandState commandState(int id, const CommandSnapshot& s) {
  const SelectionSummary& sel = s.selection;
  const TreeFacts& tree = s.tree;
  const PanelSwitches& sw = s.switches;
  const bool jobsWalked = sel.selectedJobCount >= 1;
  CommandState state;
  switch (id) {
    case kAddDefaultLogs:
    case kAddUserDefinedLog:
      state.enabled = sel.selectedLogCount == 0;
      break;
    case kDeleteAllLogs:
      state.enabled = sel.selectedLogCount == 0 && tree.logsRootHasChild;
      break;
    case kLogsAttachAnalyzers:
    case kShowLogsMessages:
      state.enabled = tree.logsRootHasChild;
      break;
    case kDeactivateLogsAnalyzers:
      state.enabled = tree.anyAnalyzerActivated;
      break;
    case kActivateLogsAnalyzers:
      state.enabled = tree.anyAnalyzerDeactivated;
      break;
    case kJoinLogs:
      state.enabled = sel.selectedLogCount > 1;
      break;
    case kDeleteLogs:
      state.enabled = sel.selectedLogCount > 0;
      break;
    case kLogProperties:
      state.enabled = sel.selectedLogCount == 1;
      state.isDefault = sel.selectedLogCount == 1;
      break;
    case kAnalyzersAttachAnalyzers:
      state.enabled = sel.selectedAnalyzerCount == 0 && tree.logsRootHasChild;
      break;
    case kDeactivateAnalyzers:
      // With analyzers selected only the selected items decide; with none selected every analyzer
      // item does. A mixed selection of black and greyed items enables both this command and
      // kActivateAnalyzers.
      state.enabled = sel.selectedAnalyzerCount > 0 ? tree.selectedItemBlack : tree.anyAnalyzerItemBlack;
      break;
    case kActivateAnalyzers:
      state.enabled = sel.selectedAnalyzerCount > 0 ? tree.selectedItemGreyed : tree.anyAnalyzerItemGreyed;
      break;
    case kShowAnalyzersMessages:
    case kDeleteAnalyzers:
      state.enabled = sel.selectedAnalyzerCount > 0;
      break;
    case kAnalyzerProperties:
      state.enabled = sel.selectedAnalyzerCount == 1;
      state.isDefault = sel.selectedAnalyzerCount == 1;
      break;
    case kStopJobs:
      state.enabled = jobsWalked && tree.selectedJobRunning;
      break;
    case kResumeJobs:
      state.enabled = jobsWalked && tree.selectedJobSuspended;
      break;
    case kDeleteJobs:
      state.enabled = jobsWalked && (tree.selectedJobRunning || tree.selectedJobSuspended);
      break;
    case kStopAllJobs:
      state.enabled = tree.jobRowRunning;
      break;
    case kResumeAllJobs:
      state.enabled = tree.jobRowSuspended;
      break;
    case kDeleteAllJobs:
      state.enabled = tree.jobsRootHasChild;
      break;
    case kShowAllMessages:
      state.isDefault = sel.messagesRootSelected != 0;
      break;
    case kClearAllMessages:
      break;
    case kToggleCollecting:
      state.checked = sw.collectingEnabled;
      break;
    case kToggleAnalysis:
      state.checked = sw.analysisEnabled;
      break;
    case kToggleNotification:
      // Notification hangs on analysis: with analysis off and the notification switch still on,
      // the item is disabled and shows no check mark.
      state.enabled = sw.analysisEnabled;
      state.checked = sw.analysisEnabled && sw.notificationEnabled;
      break;
    // The Control Panel popup's default follows the first selected kind in tree order.
    case kCollectingProperties:
      state.isDefault = sel.collectingSelected != 0;
      break;
    case kAnalysisProperties:
      state.isDefault = !sel.collectingSelected && sel.analysisSelected;
      break;
    case kNotificationProperties:
      state.isDefault = !sel.collectingSelected && !sel.analysisSelected && sel.notificationSelected;
      break;
    case kPreferences:
      // The conditions of these four commands exclude one another, so at most one is the default:
      // with analysis and the root both selected, kAnalysisProperties wins and this stays false.
      state.isDefault =
          !sel.collectingSelected && !sel.analysisSelected && !sel.notificationSelected && sel.controlPanelRootSelected;
      break;
    case kShowHelp:
    case kAppAbout:
      break;
    case kEnableControlPanelItem:
    case kDisableControlPanelItem: {
      const bool on = selectedItemSwitch(s);
      // Exactly one of the pair is enabled at this point; with no item selected the switch reads
      // as off, so Enable is the one.
      state.enabled = id == kEnableControlPanelItem ? !on : on;
      // This can only take away: with analysis off, neither Enable nor Disable is offered while
      // notification is selected, even if another kind is selected too.
      if (sel.notificationSelected && !sw.analysisEnabled) state.enabled = false;
      break;
    }
    case kControlPanelItemProperties:
      state.isDefault = true;
      break;
    default:
      if (isJobPriorityCommand(id)) {
        // The popup's first id has offset 0, so a shared priority of 1 checks the id two above
        // kJobPriorityRealtime. The items stay enabled even when no priority is shared.
        state.checked = priorityMarked(s.jobs.selectedJobsPriority, id - kJobPriorityRealtime);
      } else if (isAllJobsPriorityCommand(id)) {
        state.checked = priorityMarked(s.jobs.allJobsPriority, id - kAllJobsPriorityRealtime);
      } else {
        state.enabled = false;
      }
      break;
  }
  return state;
}
