#include "Tevrana/app/command_ids.h"

namespace {
constexpr int kPriorities[6] = {15, 2, 1, 0, -1, -2};
}

const std::vector<CommandId>& allCommandIds() {
  static const std::vector<CommandId> ids = {kAddDefaultLogs,
                                             kAddUserDefinedLog,
                                             kDeleteAllLogs,
                                             kLogsAttachAnalyzers,
                                             kDeactivateLogsAnalyzers,
                                             kActivateLogsAnalyzers,
                                             kJoinLogs,
                                             kShowLogsMessages,
                                             kDeleteLogs,
                                             kLogProperties,
                                             kAnalyzersAttachAnalyzers,
                                             kDeactivateAnalyzers,
                                             kActivateAnalyzers,
                                             kShowAnalyzersMessages,
                                             kDeleteAnalyzers,
                                             kAnalyzerProperties,
                                             kAllJobsPriorityRealtime,
                                             kAllJobsPriorityHigh,
                                             kAllJobsPriorityAboveNormal,
                                             kAllJobsPriorityNormal,
                                             kAllJobsPriorityBelowNormal,
                                             kAllJobsPriorityLow,
                                             kStopAllJobs,
                                             kResumeAllJobs,
                                             kDeleteAllJobs,
                                             kJobPriorityRealtime,
                                             kJobPriorityHigh,
                                             kJobPriorityAboveNormal,
                                             kJobPriorityNormal,
                                             kJobPriorityBelowNormal,
                                             kJobPriorityLow,
                                             kStopJobs,
                                             kResumeJobs,
                                             kDeleteJobs,
                                             kShowAllMessages,
                                             kClearAllMessages,
                                             kToggleCollecting,
                                             kCollectingProperties,
                                             kToggleAnalysis,
                                             kAnalysisProperties,
                                             kToggleNotification,
                                             kNotificationProperties,
                                             kPreferences,
                                             kShowHelp,
                                             kAppAbout,
                                             kEnableControlPanelItem,
                                             kDisableControlPanelItem,
                                             kControlPanelItemProperties};
  return ids;
}

bool isJobPriorityCommand(int id) {
  return id >= kJobPriorityRealtime && id <= kJobPriorityLow;
}
bool isAllJobsPriorityCommand(int id) {
  return id >= kAllJobsPriorityRealtime && id <= kAllJobsPriorityLow;
}

int priorityOfCommand(int id) {
  if (isJobPriorityCommand(id)) return kPriorities[id - kJobPriorityRealtime];
  if (isAllJobsPriorityCommand(id)) return kPriorities[id - kAllJobsPriorityRealtime];
  return 0;
}
