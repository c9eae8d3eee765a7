// The parts of the control panel that other modules supply, held by the application: the tree, the alert
// messages view, the command targets and the modeless windows. Each starts as a do-nothing default, so the frame
// and the routing work before (and in tests without) the real parts. installPanelParts is the one place where the
// real parts are made and registered. Window thread only.
#pragma once

#include <memory>
#include <vector>

#include "Tevrana/app/panel_command_interfaces.h"
#include "Tevrana/app/panel_window_interfaces.h"

class MainFrame;

class PanelParts {
 public:
  PanelParts();

  PanelTreePort& tree() const { return *tree_; }
  AlertViewPort& messagesView() const { return *messagesView_; }
  LogCommandsPort& logs() const { return *logs_; }
  AnalyzerCommandsPort& analyzers() const { return *analyzers_; }
  JobCommandsPort& jobs() const { return *jobs_; }
  MessageCommandsPort& messages() const { return *messages_; }
  ControlPanelPort& controlPanel() const { return *controlPanel_; }
  ControlPanelItemsPort& controlPanelItems() const { return *controlPanelItems_; }
  MonitorPort& monitor() const { return *monitor_; }
  const std::vector<ModelessWindowPort*>& modelessWindows() const { return modeless_; }

  // Each setter takes a part the holder owns; for an object Qt owns (a widget with a parent) wrap it with
  // borrowed(). nullptr goes back to the default.
  void setTree(std::shared_ptr<PanelTreePort> part);
  void setMessagesView(std::shared_ptr<AlertViewPort> part);
  void setLogs(std::shared_ptr<LogCommandsPort> part);
  void setAnalyzers(std::shared_ptr<AnalyzerCommandsPort> part);
  void setJobs(std::shared_ptr<JobCommandsPort> part);
  void setMessages(std::shared_ptr<MessageCommandsPort> part);
  void setControlPanel(std::shared_ptr<ControlPanelPort> part);
  void setControlPanelItems(std::shared_ptr<ControlPanelItemsPort> part);
  void setMonitor(std::shared_ptr<MonitorPort> part);
  // A modeless window the frame hides and shows with itself; it must outlive the frame or be removed.
  void addModelessWindow(ModelessWindowPort* window);
  void removeModelessWindow(ModelessWindowPort* window);

  template <typename T>
  static std::shared_ptr<T> borrowed(T* part) {
    return std::shared_ptr<T>(part, [](T*) {});
  }

 private:
  std::shared_ptr<PanelTreePort> tree_;
  std::shared_ptr<AlertViewPort> messagesView_;
  std::shared_ptr<LogCommandsPort> logs_;
  std::shared_ptr<AnalyzerCommandsPort> analyzers_;
  std::shared_ptr<JobCommandsPort> jobs_;
  std::shared_ptr<MessageCommandsPort> messages_;
  std::shared_ptr<ControlPanelPort> controlPanel_;
  std::shared_ptr<ControlPanelItemsPort> controlPanelItems_;
  std::shared_ptr<MonitorPort> monitor_;
  std::vector<ModelessWindowPort*> modeless_;
};

// Makes the real parts and registers them in `parts`; `frame` is the main frame, the Qt parent of every widget
// part, whose menus (menuBarPopup, controlPanelItemMenu) the tree's context menus show. Called once by the main
// frame while it is made, after its menus and before it places the tree and the view. Each module's
// owner adds its own lines here.
void installPanelParts(PanelParts& parts, MainFrame& frame);
