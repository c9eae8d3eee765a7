/*
 * Holds the replaceable parts that the rest of the panel calls, so that every accessor can
 * dereference its pointer without a null test. The constructor fills each slot with a default
 * object, and the setters pass their argument through orDefault, which puts a fresh default in
 * place of null. Modeless windows are kept apart, as a list of raw pointers that this class does
 * not own, in the order they were added.
 */
#include "Tevrana/panel_parts.h"

#include <algorithm>

#include "Tevrana/main_frame.h"

namespace {
// Keeps a non-null part and makes a new T for null, so T must be default-constructible and not
// abstract.
template <typename T>
std::shared_ptr<T> orDefault(std::shared_ptr<T> part) {
  return part ? std::move(part) : std::make_shared<T>();
}
}  // namespace

PanelParts::PanelParts()
    : tree_(std::make_shared<PanelTree>()),
      messagesView_(std::make_shared<AlertMessagesView>()),
      logs_(std::make_shared<LogCommands>()),
      analyzers_(std::make_shared<AnalyzerCommands>()),
      jobs_(std::make_shared<TrainingJobCommands>()),
      messages_(std::make_shared<MessageCommands>()),
      controlPanel_(std::make_shared<ControlPanelCommands>()),
      controlPanelItems_(std::make_shared<ControlPanelItemCommands>()),
      monitor_(std::make_shared<PanelMonitor>()) {}

void PanelParts::setTree(std::shared_ptr<PanelTree> part) {
  // Assigning drops this holder's share of the old part, so a reference got earlier from tree()
  // may dangle; the same goes for the other setters.
  tree_ = orDefault(std::move(part));
}
void PanelParts::setMessagesView(std::shared_ptr<AlertMessagesView> part) {
  messagesView_ = orDefault(std::move(part));
}
void PanelParts::setLogs(std::shared_ptr<LogCommands> part) {
  logs_ = orDefault(std::move(part));
}
void PanelParts::setAnalyzers(std::shared_ptr<AnalyzerCommands> part) {
  analyzers_ = orDefault(std::move(part));
}
void PanelParts::setJobs(std::shared_ptr<TrainingJobCommands> part) {
  jobs_ = orDefault(std::move(part));
}
void PanelParts::setMessages(std::shared_ptr<MessageCommands> part) {
  messages_ = orDefault(std::move(part));
}
void PanelParts::setControlPanel(std::shared_ptr<ControlPanelCommands> part) {
  controlPanel_ = orDefault(std::move(part));
}
void PanelParts::setControlPanelItems(std::shared_ptr<ControlPanelItemCommands> part) {
  controlPanelItems_ = orDefault(std::move(part));
}

void PanelParts::setMonitor(std::shared_ptr<PanelMonitor> part) {
  monitor_ = orDefault(std::move(part));
}

void PanelParts::addModelessWindow(ModelessWindow* window) {
  // Null and duplicates are dropped, so a window added twice has one entry and one removal is
  // enough.
  if (window != nullptr && std::find(modeless_.begin(), modeless_.end(), window) == modeless_.end()) {
    modeless_.push_back(window);
  }
}

void PanelParts::removeModelessWindow(ModelessWindow* window) {
  // Removing a window that isn't listed changes nothing: std::remove then returns end() and the
  // erased range is empty.
  modeless_.erase(std::remove(modeless_.begin(), modeless_.end(), window), modeless_.end());
}

void installPanelParts(PanelParts& parts, MainFrame& frame) {
  (void)parts;
  (void)frame;
  // The control-panel tree:          parts.setTree(...);
  // The alert messages view:         parts.setMessagesView(...);
  // Tree commands on logs/analyzers: parts.setLogs(...); parts.setAnalyzers(...);
  // Training jobs:                   parts.setJobs(...);
  // Messages:                        parts.setMessages(...);
  // Control panel and its items:     parts.setControlPanel(...); parts.setControlPanelItems(...);
  // The monitor:                     parts.setMonitor(...);
  // Modeless windows:                parts.addModelessWindow(...);
}
