// The windows the main frame and the routing work with, as interfaces: the control-panel tree (its selection and
// the facts the command states read), the alert messages view, and the modeless windows that hide and show with
// the frame. Their owners implement them in their own files and register them in installPanelParts
// (panel_parts.cpp); until then the frame shows empty placeholders and the defaults below answer. Window thread
// only.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "Tevrana/app/command_state.h"

class QWidget;

// The fixed items of the tree that commands select.
enum class TreeItem {
  ControlPanelRoot,
  MessagesRoot,
  AnalyzersRoot,
  JobsRoot,
  LogsRoot,
  Collecting,
  Analysis,
  Notification
};

class PanelTreePort {
 public:
  virtual ~PanelTreePort() = default;
  // The tree's widget, which the explorer bar takes over (parent and size); nullptr shows a placeholder.
  virtual QWidget* widget() { return nullptr; }
  // The summary and facts of the current selection (evaluating the selected logs' analyzers first).
  virtual SelectionSummary selection() const { return {}; }
  virtual TreeFacts facts() const { return {}; }
  // Makes `item` the caret selection.
  virtual void selectItem(TreeItem item) { (void)item; }
  // Makes the parent of the first selected item the caret selection; nothing without a selection or a parent.
  virtual void selectParentOfFirstSelected() {}
  virtual void toggleExpansion(TreeItem item) { (void)item; }
  virtual void clearRightClickPending() {}
  // Titles of the selected log items, in selection order.
  virtual std::vector<std::string> selectedLogs() const { return {}; }
  // One (log, analyzer) pair per selected analyzer item, in selection order.
  virtual std::vector<std::pair<std::string, std::string>> selectedAnalyzers() const { return {}; }
  // Whether `item` is expanded (saved when the frame closes).
  virtual bool isExpanded(TreeItem item) const {
    (void)item;
    return true;
  }
  // Rebuilds the items from the store.
  virtual void rebuildTree() {}
};

class AlertViewPort {
 public:
  virtual ~AlertViewPort() = default;
  // The view's widget, which the child frame takes as its centre; nullptr shows a placeholder.
  virtual QWidget* widget() { return nullptr; }
  // Lists the messages of these logs (analyzers empty) or of these analyzers of these logs; both empty: all.
  virtual void showMessages(const std::vector<std::string>& logs, const std::vector<std::string>& analyzers) {
    (void)logs;
    (void)analyzers;
  }
  // Drops every message the view holds (after the alert file was deleted).
  virtual void clearMessages() {}
  // Re-reads the alert file at once.
  virtual void refreshMessages() {}
  // New messages since the count was last reset (for the tray tip), and its reset (a tray click, the monitor).
  virtual int newMessageCount() const { return 0; }
  virtual void resetNewMessageCount() {}
  // The view's own close step, run while the frame closes (it stores its settings).
  virtual void closeView() {}
  // The narrowest the view can be, in pixels.
  virtual int minimumWidth() const { return 0; }
};

// The monitor of the training jobs and the tray tip, which the frame stops first when it closes.
class MonitorPort {
 public:
  virtual ~MonitorPort() = default;
  // Asks the monitor to stop and waits until it has.
  virtual void stopMonitor() {}
};

// A single-instance modeless window (log properties, analyzer parameters, message description, counter values):
// hidden instead of destroyed, with a flag telling whether the user has it open.
class ModelessWindowPort {
 public:
  virtual ~ModelessWindowPort() = default;
  virtual QWidget* window() = 0;
  virtual bool shownFlag() const = 0;
};
