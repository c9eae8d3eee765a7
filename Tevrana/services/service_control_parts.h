// The services' side of the control panel as the main frame and the command routing see it: the process-wide
// ServiceControl (one switch state for the whole process, its boxes through ui/'s message boxes), and the parts
// that fill the routing's interfaces for the Control Panel menu, menu 176, the Training menu, the Messages
// commands and the monitor. installServiceParts registers them; the tree reaches them through TreeAccess.
// Window thread only.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Tevrana/app/panel_command_interfaces.h"
#include "Tevrana/app/panel_window_interfaces.h"
#include "Tevrana/services/monitor_timer.h"
#include "Tevrana/services/service_control.h"
#include "Tevrana/tree/control_panel_items.h"
#include "Tevrana/tree/job_commands.h"
#include "Tevrana/tree/tree_model.h"

class MainFrame;
class PanelParts;

// The switch state and service operations of this process (over the real service manager), made on first use.
// The tree syncs it (startupSync at its first build, selectionSync when the Control Panel root or a switch is
// selected) and colours its switches from switches(); the training wizard and the preferences use its
// controlService and its pause states.
ServiceControl& panelServiceControl();

// The selection sync of the switches (the Control Panel root or a switch was selected), with their colours in
// `tree` after it.
void syncSwitchesForSelection(PanelTreeModel& tree);

// The services pause or continue by whether a training job is active now (after the wizard entered its jobs).
void servicesFollowTrainingJobs();

// What these parts need of the control-panel tree beyond PanelTreePort; the tree fills it when it is made. Any may be
// empty (nothing is selected then, and nothing is refreshed).
struct TreeAccess {
  std::function<PanelTreeModel*()> model;
  // The trainingJobs keys of the selected job rows.
  std::function<std::vector<std::string>()> selectedJobs;
  // The texts of the children of the tree's caret item.
  std::function<std::vector<std::string>()> caretChildTexts;
  // refreshTrainingJobs on the tree (nothing before its first build).
  std::function<void()> refreshJobs;
};

// The Control Panel menu: the switches, the preferences and continuing the services when the frame closes.
class ControlPanelPart : public ControlPanelPort {
 public:
  explicit ControlPanelPart(std::function<void()> showPreferences) : showPreferences_(std::move(showPreferences)) {}
  PanelSwitches switches() const override;
  void showPreferences() override;
  void continueEnabledServices() override;

 private:
  std::function<void()> showPreferences_;
};

// Menu 176: enable, disable and the properties of the first selected control-panel item.
class ControlPanelItemsPart : public ControlPanelItemsPort {
 public:
  ControlPanelItemsPart(PanelParts& parts, SwitchCommands commands) : parts_(parts), commands_(std::move(commands)) {}
  void onEnableControlPanelItem() override;
  void onDisableControlPanelItem() override;
  void showControlPanelItemProperties() override;

 private:
  PanelParts& parts_;
  SwitchCommands commands_;
};

// The Training menu over job_commands.h.
class JobCommandsPart : public JobCommandsPort {
 public:
  JobCommandsPart(PanelParts& parts, std::shared_ptr<const TreeAccess> access)
      : parts_(parts), access_(std::move(access)) {}
  void onSuspendSelectedJobs() override;
  void onResumeSelectedJobs() override;
  void onDeleteSelectedJobs() override;
  void onSuspendAllJobs() override;
  void onResumeAllJobs() override;
  void onDeleteAllJobs() override;
  void setSelectedJobsPriority(int priority) override;
  void setAllJobsPriority(int priority) override;
  JobFacts jobFacts() const override;

 private:
  JobCommandHooks hooks() const;
  std::vector<std::string> selectedJobs() const;

  PanelParts& parts_;
  std::shared_ptr<const TreeAccess> access_;
};

// The priority the Training menu passes (15, 2, 1, 0, -1, -2) of a thread's nice value; 0 for any other value.
int threadPriorityOfNice(int nice);

// Showing the messages of the selection in the alert view.
class MessageCommandsPart : public MessageCommandsPort {
 public:
  explicit MessageCommandsPart(PanelParts& parts) : parts_(parts) {}
  void onShowSelectionMessages() override;

 private:
  PanelParts& parts_;
};

// The parts reach the tree and the alert view through PanelParts at every call, so that parts registered after
// these are the ones used.

// The monitor: a MonitorTimer for the frame, stopped when the frame closes.
class MonitorPart : public MonitorPort {
 public:
  MonitorPart(MainFrame& frame, PanelParts& parts, std::shared_ptr<const TreeAccess> access);
  void stopMonitor() override { timer_.stop(); }
  MonitorTimer& timer() { return timer_; }

 private:
  MonitorTimer timer_;
};

// Makes the parts above over the tree registered in `parts`, registers them, syncs the switches with the services
// (right after the tree's first build) and starts the monitor.
void installServiceParts(PanelParts& parts, MainFrame& frame);
