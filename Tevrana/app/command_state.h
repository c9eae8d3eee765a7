// Which menu commands are enabled, checked or the default item: one pure function of a snapshot of the tree's
// selection, the tree facts the rules read and the control-panel switches. The routing takes a snapshot when a
// menu opens and applies the answers to its actions; nothing here knows a widget, so tests table it.
#pragma once

#include <optional>

#include "Tevrana/tree/selection_summary.h"

// What the tree knows beyond the summary, as the update rules read it. "Black" is the colour of an activated
// analyzer or a running job, "greyed" (0x7F7F7F) of one that is not activated or suspended.
struct TreeFacts {
  bool logsRootHasChild = false;
  // Over the analyzer items of the selected logs, or of every log when none is selected.
  bool anyAnalyzerActivated = false;
  bool anyAnalyzerDeactivated = false;
  // Over the selected items (analyzers selected) and over every analyzer item under every log.
  bool selectedItemBlack = false;
  bool selectedItemGreyed = false;
  bool anyAnalyzerItemBlack = false;
  bool anyAnalyzerItemGreyed = false;
  // The selected job rows drawn black (running) or in another colour (suspended).
  bool selectedJobRunning = false;
  bool selectedJobSuspended = false;
  // The rows under the jobs root.
  bool jobsRootHasChild = false;
  bool jobRowRunning = false;
  bool jobRowSuspended = false;
};

// What the training jobs say, read under the jobs lock.
struct JobFacts {
  bool trainingJobsNonEmpty = false;
  // The priority every thread of the selected jobs (of the job rows under the jobs root, wherever the caret is)
  // reports, when there is at least one and all agree; nullopt otherwise.
  std::optional<int> selectedJobsPriority;
  std::optional<int> allJobsPriority;
};

// The control-panel switches.
struct PanelSwitches {
  bool collectingEnabled = false;
  bool analysisEnabled = false;
  bool notificationEnabled = false;
};

struct CommandSnapshot {
  SelectionSummary selection;
  TreeFacts tree;
  JobFacts jobs;
  PanelSwitches switches;
};

struct CommandState {
  bool enabled = true;
  bool checked = false;    // a check mark, or the radio mark of a priority item
  bool isDefault = false;  // the popup's default item (drawn bold)
  friend bool operator==(const CommandState&, const CommandState&) = default;
};

// The state of command `id` in `snapshot`. An id no menu carries is disabled.
CommandState commandState(int id, const CommandSnapshot& snapshot);

// The Training popup's two sub-popups, enabled by position: "All jobs" while any training job exists, "Set
// Priority" while a selected job row is running or suspended.
enum class TrainingSubmenu { AllJobs, SetPriority };
bool trainingSubmenuEnabled(TrainingSubmenu submenu, const CommandSnapshot& snapshot);

// The item a Set Priority popup marks for a thread priority: 15, 2, 1, 0, -1, -2 give their own item, any other
// value "Normal". Returns the offset 0 to 5 from the popup's first id.
int priorityItemOffset(int priority);
