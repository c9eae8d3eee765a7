// The commands on the Control Panel root and its three switches (menu 176 "Enable", "Disable", "Properties..." and
// the application's Control Panel commands): switching collection, analysis and notification on and off through
// ServiceControl, colouring the switches after the real service states, and opening what configures an item.
// Window thread only; no widget (the tree and the dialogs are reached through hooks).
#pragma once

#include <filesystem>
#include <functional>

#include "Tevrana/service_control.h"
#include "Tevrana/tree_model.h"

// Colours the three switch items of `tree`: black while on, grey while off. Returns whether a colour changed.
bool colourSwitches(PanelTreeModel& tree, const ServiceSwitches& switches);

class ControlPanelItemCommands {
 public:
  struct Hooks {
    std::function<void()> selectControlPanelRoot;  // selects the root alone (the tree then syncs the services)
    std::function<void()> showPreferences;         // the preferences dialog, restored to its normal size
    std::function<void()> openCollectorTool;       // <root>/vantelo, not waited for
  };

  ControlPanelItemCommands(PanelTreeModel& tree, ServiceControl& services, Hooks hooks)
      : tree_(tree), services_(services), hooks_(std::move(hooks)) {}

  // "Enable" / "Disable" on the first selected item (one of the switches; anything else changes nothing but the
  // selection). A failed start or stop leaves the switch as it is; the user saw the service's message.
  void enable(TreeItemId item);
  void disable(TreeItemId item);
  // "Properties..." of menu 176: the root opens the preferences, the collecting switch the collector configuration
  // tool; the analysis and notification switches do nothing.
  void properties(TreeItemId item);
  // The start-up and selection syncs of ServiceControl, with the switches coloured after them.
  void startupSync();
  void selectionSync();

 private:
  bool switchOf(TreeItemId item, PanelSwitch* which) const;
  void finish();

  PanelTreeModel& tree_;
  ServiceControl& services_;
  Hooks hooks_;
};

// Starts the collector configuration tool of `root` (<root>/vantelo) without waiting for it or looking at the result.
void openCollectorTool(const std::filesystem::path& root);
