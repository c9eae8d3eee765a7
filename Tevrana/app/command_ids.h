// The control panel's command ids: every item of the menu bar (menu 128), of the control-panel item menu (menu
// 176) and the help and about commands. The numbers are the system's own and stay as they are; the tree's
// context menus reuse the menu bar's popups, so one id means one command wherever it is chosen.
#pragma once

#include <vector>

enum CommandId : int {
  // Logs
  kAddDefaultLogs = 33001,
  kAddUserDefinedLog = 33002,
  kDeleteAllLogs = 33003,
  kLogsAttachAnalyzers = 33004,
  kDeactivateLogsAnalyzers = 33005,
  kActivateLogsAnalyzers = 33006,
  kShowLogsMessages = 33007,
  kDeleteLogs = 33008,
  kLogProperties = 33009,
  kJoinLogs = 33010,
  // Analyzers
  kAnalyzersAttachAnalyzers = 33101,
  kDeactivateAnalyzers = 33102,
  kActivateAnalyzers = 33103,
  kShowAnalyzersMessages = 33104,
  kDeleteAnalyzers = 33105,
  kAnalyzerProperties = 33106,
  // Training, selected jobs
  kStopJobs = 33203,
  kResumeJobs = 33204,
  kDeleteJobs = 33205,
  // Training, All jobs
  kStopAllJobs = 33212,
  kResumeAllJobs = 33213,
  kDeleteAllJobs = 33214,
  // Training, Set Priority (selected jobs)
  kJobPriorityRealtime = 33221,
  kJobPriorityHigh = 33222,
  kJobPriorityAboveNormal = 33223,
  kJobPriorityNormal = 33224,
  kJobPriorityBelowNormal = 33225,
  kJobPriorityLow = 33226,
  // Training, All jobs, Set priority for all jobs
  kAllJobsPriorityRealtime = 33231,
  kAllJobsPriorityHigh = 33232,
  kAllJobsPriorityAboveNormal = 33233,
  kAllJobsPriorityNormal = 33234,
  kAllJobsPriorityBelowNormal = 33235,
  kAllJobsPriorityLow = 33236,
  // Messages
  kShowAllMessages = 33301,
  kClearAllMessages = 33302,
  // Control Panel
  kToggleCollecting = 33401,
  kToggleAnalysis = 33402,
  kToggleNotification = 33403,
  kPreferences = 33404,
  kCollectingProperties = 33405,
  kAnalysisProperties = 33406,
  kNotificationProperties = 33407,
  // Help
  kShowHelp = 32930,
  kAppAbout = 57664,
  // Menu 176, the control-panel item menu
  kEnableControlPanelItem = 34011,
  kDisableControlPanelItem = 34012,
  kControlPanelItemProperties = 34013,
};

// Every command id above, in menu order (menu 128, then menu 176).
const std::vector<CommandId>& allCommandIds();
// The thread priority a Set Priority item passes (15, 2, 1, 0, -1, -2); 0 for any other id.
int priorityOfCommand(int id);
// True for the Set Priority items of selected jobs (33221-33226) / of all jobs (33231-33236).
bool isJobPriorityCommand(int id);
bool isAllJobsPriorityCommand(int id);
