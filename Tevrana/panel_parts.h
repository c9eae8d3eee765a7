// The parts of the control panel that other modules supply, held by the application: the tree, the alert
// messages view, the command targets and the modeless windows. Each starts as a do-nothing default, so the frame
// and the routing work before (and in tests without) the real parts. installPanelParts is the one place where the
// real parts are made and registered. Window thread only.
#pragma once

#include <memory>
#include <vector>

#include "Tevrana/panel_command_interfaces.h"
#include "Tevrana/panel_window_interfaces.h"

class MainFrame;

class PanelParts {
 public:
  PanelParts();

  PanelTree& tree() const { return *tree_; }
  AlertMessagesView& messagesView() const { return *messagesView_; }
  LogCommands& logs() const { return *logs_; }
  AnalyzerCommands& analyzers() const { return *analyzers_; }
  TrainingJobCommands& jobs() const { return *jobs_; }
  MessageCommands& messages() const { return *messages_; }
  ControlPanelCommands& controlPanel() const { return *controlPanel_; }
  ControlPanelItemCommands& controlPanelItems() const { return *controlPanelItems_; }
  PanelMonitor& monitor() const { return *monitor_; }
  const std::vector<ModelessWindow*>& modelessWindows() const { return modeless_; }

  // Each setter takes a part the holder owns; for an object Qt owns (a widget with a parent) wrap it with
  // borrowed(). nullptr goes back to the default.
  void setTree(std::shared_ptr<PanelTree> part);
  void setMessagesView(std::shared_ptr<AlertMessagesView> part);
  void setLogs(std::shared_ptr<LogCommands> part);
  void setAnalyzers(std::shared_ptr<AnalyzerCommands> part);
  void setJobs(std::shared_ptr<TrainingJobCommands> part);
  void setMessages(std::shared_ptr<MessageCommands> part);
  void setControlPanel(std::shared_ptr<ControlPanelCommands> part);
  void setControlPanelItems(std::shared_ptr<ControlPanelItemCommands> part);
  void setMonitor(std::shared_ptr<PanelMonitor> part);
  // A modeless window the frame hides and shows with itself; it must outlive the frame or be removed.
  void addModelessWindow(ModelessWindow* window);
  void removeModelessWindow(ModelessWindow* window);

  template <typename T>
  static std::shared_ptr<T> borrowed(T* part) {
    return std::shared_ptr<T>(part, [](T*) {});
  }

 private:
  std::shared_ptr<PanelTree> tree_;
  std::shared_ptr<AlertMessagesView> messagesView_;
  std::shared_ptr<LogCommands> logs_;
  std::shared_ptr<AnalyzerCommands> analyzers_;
  std::shared_ptr<TrainingJobCommands> jobs_;
  std::shared_ptr<MessageCommands> messages_;
  std::shared_ptr<ControlPanelCommands> controlPanel_;
  std::shared_ptr<ControlPanelItemCommands> controlPanelItems_;
  std::shared_ptr<PanelMonitor> monitor_;
  std::vector<ModelessWindow*> modeless_;
};

// Makes the real parts and registers them in `parts`; `frame` is the main frame, the Qt parent of every widget
// part, whose menus (menuBarPopup, controlPanelItemMenu) the tree's context menus show. Called once by the main
// frame while it is made, after its menus and before it places the tree and the view. Each module's
// owner adds its own lines here.
void installPanelParts(PanelParts& parts, MainFrame& frame);
