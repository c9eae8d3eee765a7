// The tree's summary of its selection: flags (0 or 1) for the roots and control-panel items, counts for logs,
// analyzers and jobs. The tree fills it each time its selection changes; the command states read it. Plain value.
#pragma once

struct SelectionSummary {
  int logsRootSelected = 0;
  int selectedLogCount = 0;
  int analyzersRootSelected = 0;
  int selectedAnalyzerCount = 0;
  int jobsRootSelected = 0;
  int selectedJobCount = 0;
  int messagesRootSelected = 0;
  int controlPanelRootSelected = 0;
  int collectingSelected = 0;
  int analysisSelected = 0;
  int notificationSelected = 0;

  bool operator==(const SelectionSummary&) const = default;
};
