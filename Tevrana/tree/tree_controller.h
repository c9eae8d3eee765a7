// What the control-panel tree decides, without a widget: it builds and rebuilds the items from the store, sums up
// the selection for the command routing, and turns clicks, keys and selection changes into what the tree must do
// (reduce the selection, show the messages of the selected logs, run a command, show context menus). The tree widget
// (panel_tree.h) forwards what the user did and carries the decisions out.
// Window thread only.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "Tevrana/tree/selection_summary.h"
#include "Tevrana/tree/tree_model.h"

// How many of the eleven values of a selection summary (command_state.h) are not zero.
int selectionKindsPresent(const SelectionSummary& summary);

// What a key or a double click asks for. The tree runs each through the command routing's interfaces.
enum class TreeAction {
  None,
  DeleteLogs,
  DeleteAnalyzers,
  DeleteSelectedJobs,
  LogProperties,
  AnalyzerProperties,
  ContextMenu,
  ToggleExpansion,
  LogPropertiesAndToggle,  // a log item: its properties, then the expansion toggled
  ToggleLogsRoot,          // the logs root: the expansion toggled, the Control Panel root scrolled into view
  Preferences,             // the preferences dialog, then the Control Panel root toggled
  OpenCollectorTool,
  ShowSelectionMessages,
  NotificationDialog,
};

// The context menus, in the order they are shown: 1 analyzers root, 2 analyzers, 3 logs root, 4 logs, 5 jobs root,
// 6 jobs, 176 control-panel items, 7 messages root.
enum class TreeMenu : int {
  AnalyzersRoot = 1,
  Analyzers = 2,
  LogsRoot = 3,
  Logs = 4,
  JobsRoot = 5,
  Jobs = 6,
  ControlPanelItems = 176,
  MessagesRoot = 7,
  // In place of menu 176 when the Control Panel root is the first selected item: the main menu's "&Control Panel".
  ControlPanel = 400,
};

// How a selection change came about.
enum class SelectionCause { Mouse, Keyboard, Program };

// What the tree must do after a selection change.
struct SelectionDecision {
  // Mixed kinds: the selection is reduced to this one item (the item under the cursor for the mouse, the current
  // item for the keyboard); 0 when it stays.
  TreeItemId reduceTo = 0;
  bool hideDescriptionWindows = false;    // the message description and counter-values windows
  bool followAnalyzerProperties = false;  // the open analyzer parameters window follows the single analyzer
  bool closeAnalyzerProperties = false;
  bool followLogProperties = false;
  bool closeLogProperties = false;
  bool showSelectionMessages = false;  // the messages view switches to the selected logs or analyzers
  bool serviceSync = false;            // the Control Panel root or a switch is selected
};

class TreeController {
 public:
  explicit TreeController(PanelTreeModel& model) : model_(model) {}

  PanelTreeModel& model() { return model_; }
  const PanelTreeModel& model() const { return model_; }

  // Every build: logs and analyzers from the store (getLogsTitles, getAnalyzerRecords, getAnalyzerStatus). Returns
  // whether any item was added, deleted or recoloured.
  bool rebuildFromStore();

  // Sums up `selection` (in tree order) into the summary. Returns true when it holds one kind only.
  bool analyzeSelection(const std::vector<TreeItemId>& selection);
  const SelectionSummary& summary() const { return summary_; }

  // The titles of the selected log items (the logs root is not a log), in selection order.
  std::vector<std::string> selectedLogs(const std::vector<TreeItemId>& selection) const;
  // One (log, analyzer) pair per selected analyzer item.
  std::vector<std::pair<std::string, std::string>> selectedAnalyzers(const std::vector<TreeItemId>& selection) const;
  // The trainingJobs keys of the selected job rows.
  std::vector<std::string> selectedJobs(const std::vector<TreeItemId>& selection) const;

  // Whether the selected logs (all logs when none is selected) hold a deactivated (grey) or an activated (black)
  // analyzer; true when either.
  bool evaluateLogSelection(const std::vector<TreeItemId>& selection);
  bool anyAnalyzerDeactivated() const { return anyAnalyzerDeactivated_; }
  bool anyAnalyzerActivated() const { return anyAnalyzerActivated_; }

  // Mouse and keys. A left press clears the pending right click. A right press on `item`: returns the selection to
  // show the menus for (the selection itself when it holds the item, else the item alone).
  void leftPressed() { rightClickPending_ = false; }
  std::vector<TreeItemId> rightPressed(TreeItemId item, const std::vector<TreeItemId>& selection);
  bool rightClickPending() const { return rightClickPending_; }

  // A selection change. `pointed` is the item under the mouse cursor (Mouse) or the current item (Keyboard).
  // `analyzerPropertiesOpen` / `logPropertiesOpen`: whether those windows exist and are shown (false for a window
  // not yet created, which is then never touched).
  SelectionDecision selectionChanged(const std::vector<TreeItemId>& selection, SelectionCause cause, TreeItemId pointed,
                                     bool analyzerPropertiesOpen, bool logPropertiesOpen);

  // Keys the tree handles itself: Delete, Left and Right arrows. Empty for any other key (the view's own handling).
  enum class Key { Delete, Left, Right, Other };
  std::vector<TreeAction> keyPressed(Key key) const;
  // A double click on `item`, `onItem` when the cursor was on its icon or label.
  TreeAction doubleClicked(TreeItemId item, bool onItem) const;

  // The menus for `selection`, in showing order.
  std::vector<TreeMenu> contextMenus(const std::vector<TreeItemId>& selection) const;

 private:
  bool isSwitchOrControlPanel(TreeItemId item) const;

  PanelTreeModel& model_;
  SelectionSummary summary_;
  bool rightClickPending_ = false;
  bool anyAnalyzerDeactivated_ = false;
  bool anyAnalyzerActivated_ = false;
  int lastSelectedLogCount_ = 0;
  int lastSelectedAnalyzerCount_ = 0;
  std::string lastLogTitle_;
  std::string lastAnalyzerTitle_;
};
