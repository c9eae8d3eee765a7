// What the command routing calls: one small interface per concern, each with do-nothing defaults, so the routing
// and its tests stand before the tree, the job, service and dialog code that fill them lands. Each owner derives
// from its interface in its own files and registers the object in installPanelParts (panel_parts.cpp).
//
// Every operation runs on the window thread, called by the routing after it has done its own part of the command
// (selecting items, asking, ...); each reports its own failures with message boxes. Names are the system's.
#pragma once

#include <set>
#include <string>

#include "Tevrana/app/command_state.h"

// The Logs menu (tree commands on logs).
class LogCommandsPort {
 public:
  virtual ~LogCommandsPort() = default;
  virtual void onAddDefaultLogs() {}
  virtual void onAddUserDefinedLog() {}
  virtual void onDeleteAllLogs() {}
  virtual void onLogsAttachAnalyzers() {}
  virtual void onDeactivateLogsAnalyzers() {}
  virtual void onActivateLogsAnalyzers() {}
  // The user-defined log dialog, modal, over `selectedLogs`, with the remove-sources flag set.
  virtual void onJoinLogs(const std::set<std::string>& selectedLogs) { (void)selectedLogs; }
  virtual void onDeleteLogs() {}
  virtual void onLogProperties() {}
};

// The Analyzers menu (tree commands on analyzers), and the commands on all analyzers both menus reach.
class AnalyzerCommandsPort {
 public:
  virtual ~AnalyzerCommandsPort() = default;
  virtual void onAnalyzersAttachAnalyzers() {}
  virtual void onDeactivateAnalyzers() {}
  virtual void onActivateAnalyzers() {}
  virtual void onDeactivateAllAnalyzers() {}
  virtual void onActivateAllAnalyzers() {}
  virtual void onDeleteAnalyzers() {}
  virtual void showAnalyzerProperties() {}
};

// The Training menu: the selected job rows and all of them. jobFacts is read under the jobs lock.
class JobCommandsPort {
 public:
  virtual ~JobCommandsPort() = default;
  virtual void onSuspendSelectedJobs() {}
  virtual void onResumeSelectedJobs() {}
  virtual void onDeleteSelectedJobs() {}
  virtual void onSuspendAllJobs() {}
  virtual void onResumeAllJobs() {}
  virtual void onDeleteAllJobs() {}
  virtual void setSelectedJobsPriority(int priority) { (void)priority; }
  virtual void setAllJobsPriority(int priority) { (void)priority; }
  // Whether jobs exist and which priority the selected (all) job threads share.
  virtual JobFacts jobFacts() const { return {}; }
};

// Pointing the alert messages view at the selection.
class MessageCommandsPort {
 public:
  virtual ~MessageCommandsPort() = default;
  // Shows the messages of the selected logs or analyzers (all messages with the messages root selected).
  virtual void onShowSelectionMessages() {}
};

// The Control Panel menu: the switches and the preferences.
class ControlPanelPort {
 public:
  virtual ~ControlPanelPort() = default;
  virtual PanelSwitches switches() const { return {}; }
  // The preferences dialog, shown normally.
  virtual void showPreferences() {}
  // Sends CONTINUE to each enabled service (the frame closes; a paused training must not leave them paused).
  virtual void continueEnabledServices() {}
};

// Menu 176 and the Control Panel menu's toggles: switching the first selected control-panel item, and its
// configuration.
class ControlPanelItemsPort {
 public:
  virtual ~ControlPanelItemsPort() = default;
  virtual void onEnableControlPanelItem() {}
  virtual void onDisableControlPanelItem() {}
  virtual void showControlPanelItemProperties() {}
};
