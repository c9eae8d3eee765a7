/*
 * Decides what the control-panel tree holds and what user input on it leads to, touching only the
 * tree model and the store, never a widget. A rebuild edits the model in place, so surviving items
 * keep their ids. A selection change first goes through analyzeSelection, whose summary then
 * drives the decision for windows and messages and later answers keyPressed, so the summary must
 * be current before a key is handled. Double clicks and context menus work from the items passed
 * in instead. A pending right click is shared state: while it is set, selecting logs or analyzers
 * does not switch the messages.
 */
#include "Tevrana/tree/tree_controller.h"

#include <algorithm>
#include <set>

#include "Tevrana/training/training_refresh.h"
#include "platform/registry.h"
#include "shared/logs_store.h"

// Counts fields, not items: five selected logs give 1, while the logs root together with one log
// gives 2. analyzeSelection takes a result above 1 as a mixed selection.
int selectionKindsPresent(const SelectionSummary& s) {
  int present = 0;
  for (int value : {s.logsRootSelected, s.selectedLogCount, s.analyzersRootSelected, s.selectedAnalyzerCount,
                    s.jobsRootSelected, s.selectedJobCount, s.messagesRootSelected, s.controlPanelRootSelected,
                    s.collectingSelected, s.analysisSelected, s.notificationSelected}) {
    present += value != 0 ? 1 : 0;
  }
  return present;
}

// Works by difference, in two passes: logs first, since the second pass walks the log items the
// first one leaves, then the analyzers under each log. Items are matched to the store by title.
bool TreeController::rebuildFromStore() {
  // The reads in one transaction: one consistent view of the store, and one lock instead of one per value.
  platform::Transaction reads(platform::Registry::local());
  bool changed = false;
  const TreeItemId logsRoot = model_.logsRoot();
  int result = 0;
  const std::vector<std::string> titles = getLogsTitles(&result);
  std::set<std::string> shown;
  // Walks a copy of the child list, because remove changes the model's own list during the loop.
  for (TreeItemId item : std::vector<TreeItemId>(model_.children(logsRoot))) {
    if (std::find(titles.begin(), titles.end(), model_.text(item)) == titles.end()) {
      model_.remove(item);
      changed = true;
    } else {
      shown.insert(model_.text(item));
    }
  }
  // Adding each title to `shown` makes a title listed twice yield a single item.
  for (const std::string& title : titles) {
    if (shown.count(title) != 0) continue;
    model_.insert(logsRoot, kKindLog, title, blackColor);
    shown.insert(title);
    changed = true;
  }
  model_.setExpanded(logsRoot, true);

  for (TreeItemId log : std::vector<TreeItemId>(model_.children(logsRoot))) {
    const std::string logTitle = model_.text(log);
    const std::vector<TreeItemId> items = model_.children(log);
    // The log's list of analyzer titles tells which items stay; the records themselves are read only for a log
    // that has an analyzer without an item, so a rebuild with nothing new reads one list and the statuses.
    std::vector<std::string> listed;
    // A log whose list cannot be read loses its analyzer items and the pass goes on with the next
    // log. It counts as a change only if there were items to remove.
    if (!platform::Registry::local().getMultiString(logKey(logTitle), "analyzersTitles", &listed).isOk()) {
      for (TreeItemId item : items) model_.remove(item);
      changed = changed || !items.empty();
      continue;
    }
    std::set<std::string> present;
    for (TreeItemId item : items) {
      const std::string title = model_.text(item);
      if (std::find(listed.begin(), listed.end(), title) == listed.end()) {
        model_.remove(item);
        changed = true;
        continue;
      }
      present.insert(title);
      int status = 0, read = 0;
      getAnalyzerStatus(logTitle, title, &status, &read);
      if (read < 0) continue;  // the colour stays the record of its status
      // The same rule as for a new item, so an item does not change colour from one build to the next: grey for
      // "training" and "deactivated", black for "activated" and for a status text of no known meaning.
      const bool grey = status == analyzerTraining || status == analyzerDeactivated;
      // Only a real colour change opens the log and reports a change, so a rebuild that finds the
      // same statuses leaves the log's expansion alone.
      if (model_.setItemColor(item, grey ? greyedColor : blackColor)) {
        model_.setExpanded(log, true);
        changed = true;
      }
    }
    // An empty list passes this test as well, so a log without analyzers costs no read of records.
    if (std::all_of(listed.begin(), listed.end(), [&present](const auto& title) { return present.count(title); })) {
      continue;
    }
    // Only records that read whole and check become items.
    const std::vector<AnalyzerConfig> records = getAnalyzerRecords(logTitle, &result);
    for (const AnalyzerConfig& record : records) {
      if (present.count(record.title) != 0) continue;
      int status = 0, read = 0;
      getAnalyzerStatus(logTitle, record.title, &status, &read);
      // An analyzer still in training gets no new item, and neither does one whose status cannot
      // be read. As it stays absent from `present`, the next rebuild looks at its record again and
      // adds it once the status has moved on. An item that already exists is kept during training
      // and only turns grey above.
      if (read < 0 || status == analyzerTraining) continue;
      model_.insert(log, kKindAnalyzer, record.title, status == analyzerDeactivated ? greyedColor : blackColor);
      present.insert(record.title);
      changed = true;
    }
  }
  return changed;
}

// Roots share their kind with the items below them, so the parent tells them apart: no parent for
// the logs and analyzers roots, the analyzers root as parent for the jobs root. Items no longer in
// the model are skipped, and an empty selection returns true with a summary of zeros.
bool TreeController::analyzeSelection(const std::vector<TreeItemId>& selection) {
  summary_ = SelectionSummary{};
  for (TreeItemId item : selection) {
    if (!model_.contains(item)) continue;
    const TreeItemId parent = model_.parent(item);
    switch (model_.kind(item)) {
      case kKindLog:
        if (parent == 0)
          summary_.logsRootSelected = 1;
        else
          ++summary_.selectedLogCount;
        break;
      case kKindAnalyzer:
        if (parent == 0)
          summary_.analyzersRootSelected = 1;
        else
          ++summary_.selectedAnalyzerCount;
        break;
      case kKindJob:
        if (parent == model_.analyzersRoot())
          summary_.jobsRootSelected = 1;
        else
          ++summary_.selectedJobCount;
        break;
      case kKindMessages:
        summary_.messagesRootSelected = 1;
        break;
      case kKindControlPanel:
        summary_.controlPanelRootSelected = 1;
        break;
      case kKindCollecting:
        summary_.collectingSelected = 1;
        break;
      case kKindAnalysis:
        summary_.analysisSelected = 1;
        break;
      case kKindNotification:
        summary_.notificationSelected = 1;
        break;
      case kKindUnused:
        break;
    }
    // Stops at the second kind, so after false the summary covers only part of the selection. For
    // log, log, analyzer, log it holds two logs and one analyzer; selectionChanged therefore sums
    // up again after reducing.
    if (selectionKindsPresent(summary_) > 1) return false;
  }
  return true;
}

std::vector<std::string> TreeController::selectedLogs(const std::vector<TreeItemId>& selection) const {
  std::vector<std::string> logs;
  for (TreeItemId item : selection) {
    if (model_.contains(item) && model_.kind(item) == kKindLog && model_.parent(item) != 0) {
      logs.push_back(model_.text(item));
    }
  }
  return logs;
}

// The log title comes from the parent item: analyzer "B" under log "A" gives ("A", "B").
std::vector<std::pair<std::string, std::string>> TreeController::selectedAnalyzers(
    const std::vector<TreeItemId>& selection) const {
  std::vector<std::pair<std::string, std::string>> pairs;
  for (TreeItemId item : selection) {
    if (model_.contains(item) && model_.kind(item) == kKindAnalyzer && model_.parent(item) != 0) {
      pairs.emplace_back(model_.text(model_.parent(item)), model_.text(item));
    }
  }
  return pairs;
}

std::vector<std::string> TreeController::selectedJobs(const std::vector<TreeItemId>& selection) const {
  std::vector<std::string> keys;
  for (TreeItemId item : selection) {
    // The jobs root is of the job kind too, but holds no job.
    if (model_.contains(item) && model_.kind(item) == kKindJob && model_.parent(item) == model_.jobsRoot()) {
      // The row's text is what the key is derived from, so changing how job rows are worded
      // affects the job commands too.
      keys.push_back(jobRowKey(model_.text(item)));
    }
  }
  return keys;
}

// Reads the item colours and not the store, so the answer is as recent as the last rebuild, and an
// analyzer greyed for training counts as deactivated. A selection without log items, such as the
// logs root or an analyzer, also means all logs. The loop ends early once both flags are set, as
// nothing further can change them.
bool TreeController::evaluateLogSelection(const std::vector<TreeItemId>& selection) {
  anyAnalyzerDeactivated_ = anyAnalyzerActivated_ = false;
  std::vector<std::string> logs = selectedLogs(selection);
  const bool all = logs.empty();
  for (TreeItemId log : model_.children(model_.logsRoot())) {
    if (!all && std::find(logs.begin(), logs.end(), model_.text(log)) == logs.end()) continue;
    for (TreeItemId analyzer : model_.children(log)) {
      if (model_.itemColor(analyzer) == greyedColor)
        anyAnalyzerDeactivated_ = true;
      else
        anyAnalyzerActivated_ = true;
      if (anyAnalyzerDeactivated_ && anyAnalyzerActivated_) return true;
    }
  }
  return anyAnalyzerDeactivated_ || anyAnalyzerActivated_;
}

// The pending flag stays set until a left press or a selection change by keyboard clears it. With
// A and B selected, a press on B returns both, a press on C returns C alone, and a press on empty
// space (item 0) returns the selection as it was.
std::vector<TreeItemId> TreeController::rightPressed(TreeItemId item, const std::vector<TreeItemId>& selection) {
  rightClickPending_ = true;
  if (item == 0 || std::find(selection.begin(), selection.end(), item) != selection.end()) return selection;
  return {item};
}

SelectionDecision TreeController::selectionChanged(const std::vector<TreeItemId>& selection, SelectionCause cause,
                                                   TreeItemId pointed, bool analyzerPropertiesOpen,
                                                   bool logPropertiesOpen) {
  SelectionDecision decision;
  // A programmatic change only refreshes the summary, which the keys and command states read;
  // every field of the decision keeps its default.
  if (cause == SelectionCause::Program) {
    analyzeSelection(selection);
    return decision;
  }
  decision.hideDescriptionWindows = true;
  // Moving with the keys ends what a right click began, as a left click does.
  if (cause == SelectionCause::Keyboard) rightClickPending_ = false;
  // For a mixed selection only the reduction and the hiding of the description windows are
  // decided. The summary is redone for the one remaining item, so it already matches the selection
  // the tree is about to make.
  if (!analyzeSelection(selection)) {
    // The pointed item may be none or already gone from the model; the last selected item then
    // takes its place.
    decision.reduceTo = model_.contains(pointed) ? pointed : (selection.empty() ? 0 : selection.back());
    analyzeSelection(decision.reduceTo == 0 ? std::vector<TreeItemId>{} : std::vector<TreeItemId>{decision.reduceTo});
    return decision;
  }
  // Each open window follows when exactly one item of its kind is selected and closes otherwise.
  // With both open and a single log selected, the log window follows and the analyzer window
  // closes.
  bool followed = false;
  if (analyzerPropertiesOpen) {
    if (summary_.selectedAnalyzerCount == 1) {
      decision.followAnalyzerProperties = followed = true;
    } else {
      decision.closeAnalyzerProperties = true;
    }
  }
  if (logPropertiesOpen) {
    if (summary_.selectedLogCount == 1) {
      decision.followLogProperties = followed = true;
    } else {
      decision.closeLogProperties = true;
    }
  }
  // When a window follows, the messages stay as they are and the remembered selection below is not
  // updated.
  if (followed) return decision;

  // The remembered counts and titles change only in this block. Going from log "A" to a switch and
  // back to "A" therefore shows no messages again, while going from "A" to the logs root does, as
  // the log count drops from 1 to 0.
  if ((summary_.selectedLogCount > 0 || summary_.selectedAnalyzerCount > 0 || summary_.logsRootSelected) &&
      !rightClickPending_) {
    const auto logs = selectedLogs(selection);
    const auto analyzers = selectedAnalyzers(selection);
    bool changed = summary_.selectedLogCount != lastSelectedLogCount_ ||
                   summary_.selectedAnalyzerCount != lastSelectedAnalyzerCount_;
    // front() relies on the summary and the list coming from the same selection: a count of 1
    // means the list has one entry.
    if (summary_.selectedLogCount == 1 && logs.front() != lastLogTitle_) changed = true;
    if (summary_.selectedAnalyzerCount == 1 && analyzers.front().second != lastAnalyzerTitle_) changed = true;
    lastSelectedLogCount_ = summary_.selectedLogCount;
    lastSelectedAnalyzerCount_ = summary_.selectedAnalyzerCount;
    if (summary_.selectedLogCount == 1) lastLogTitle_ = logs.front();
    if (summary_.selectedAnalyzerCount == 1) lastAnalyzerTitle_ = analyzers.front().second;
    decision.showSelectionMessages = changed;
  }
  // Not held back by a pending right click, unlike the messages.
  decision.serviceSync = summary_.controlPanelRootSelected || summary_.collectingSelected ||
                         summary_.analysisSelected || summary_.notificationSelected;
  return decision;
}

// Acts on the summary of the last analysis. Delete and Left answer None when nothing fits, for
// example with a root selected, which differs from the empty list for other keys: that one leaves
// the key to the view.
std::vector<TreeAction> TreeController::keyPressed(Key key) const {
  std::vector<TreeAction> actions;
  switch (key) {
    case Key::Delete:
      if (summary_.selectedLogCount > 0) actions.push_back(TreeAction::DeleteLogs);
      if (summary_.selectedAnalyzerCount > 0) actions.push_back(TreeAction::DeleteAnalyzers);
      if (summary_.selectedJobCount > 0) actions.push_back(TreeAction::DeleteSelectedJobs);
      if (actions.empty()) actions.push_back(TreeAction::None);
      break;
    case Key::Left:
      if (summary_.selectedLogCount == 1) actions.push_back(TreeAction::LogProperties);
      if (summary_.selectedAnalyzerCount == 1) actions.push_back(TreeAction::AnalyzerProperties);
      if (actions.empty()) actions.push_back(TreeAction::None);
      break;
    case Key::Right:
      actions.push_back(TreeAction::ContextMenu);
      break;
    case Key::Other:
      break;
  }
  return actions;
}

// The root test matters only for logs and analyzers, whose roots toggle where their items open
// properties. The jobs root and the job rows both give None.
TreeAction TreeController::doubleClicked(TreeItemId item, bool onItem) const {
  if (!onItem || !model_.contains(item)) return TreeAction::None;
  const bool root = model_.parent(item) == 0;
  switch (model_.kind(item)) {
    case kKindAnalyzer:
      return root ? TreeAction::ToggleExpansion : TreeAction::AnalyzerProperties;
    case kKindLog:
      return root ? TreeAction::ToggleLogsRoot : TreeAction::LogPropertiesAndToggle;
    case kKindControlPanel:
      return TreeAction::Preferences;
    case kKindCollecting:
      return TreeAction::OpenCollectorTool;
    case kKindMessages:
      return TreeAction::ShowSelectionMessages;
    case kKindNotification:
      return TreeAction::NotificationDialog;
    case kKindAnalysis:
    case kKindJob:
    case kKindUnused:
      return TreeAction::None;
  }
  return TreeAction::None;
}

bool TreeController::isSwitchOrControlPanel(TreeItemId item) const {
  const TreeItemKind kind = model_.kind(item);
  return kind == kKindControlPanel || kind == kKindCollecting || kind == kKindAnalysis || kind == kKindNotification;
}

// Counts for itself instead of using the summary, since after a right press the given items may
// differ from the selection last analyzed. Mixed kinds are allowed here and give one menu each.
std::vector<TreeMenu> TreeController::contextMenus(const std::vector<TreeItemId>& selection) const {
  bool analyzersRoot = false, logsRoot = false, jobsRoot = false, controlPanel = false, messages = false;
  int analyzers = 0, logs = 0, jobs = 0;
  for (TreeItemId item : selection) {
    if (!model_.contains(item)) continue;
    const TreeItemId parent = model_.parent(item);
    switch (model_.kind(item)) {
      case kKindAnalyzer:
        if (parent == 0)
          analyzersRoot = true;
        else
          ++analyzers;
        break;
      case kKindLog:
        if (parent == 0)
          logsRoot = true;
        else
          ++logs;
        break;
      case kKindJob:
        if (parent == model_.analyzersRoot())
          jobsRoot = true;
        else
          ++jobs;
        break;
      case kKindMessages:
        messages = true;
        break;
      default:
        controlPanel = controlPanel || isSwitchOrControlPanel(item);
        break;
    }
    // One or many items of a kind lead to the same menu, so the second one ends the count. Items
    // after it are not looked at and add no menu.
    if (analyzers > 1 || logs > 1 || jobs > 1) break;
  }
  std::vector<TreeMenu> menus;
  if (analyzersRoot) menus.push_back(TreeMenu::AnalyzersRoot);
  if (analyzers > 0) menus.push_back(TreeMenu::Analyzers);
  if (logsRoot) menus.push_back(TreeMenu::LogsRoot);
  if (logs > 0) menus.push_back(TreeMenu::Logs);
  if (jobsRoot) menus.push_back(TreeMenu::JobsRoot);
  if (jobs > 0) menus.push_back(TreeMenu::Jobs);
  if (controlPanel) {
    // Depends on the order of the selection: with the Control Panel root first and a switch after
    // it, the root's menu is chosen; with a switch alone, the menu for the items.
    const bool rootFirst = !selection.empty() && selection.front() == model_.controlPanelRoot();
    menus.push_back(rootFirst ? TreeMenu::ControlPanel : TreeMenu::ControlPanelItems);
  }
  if (messages) menus.push_back(TreeMenu::MessagesRoot);
  return menus;
}
