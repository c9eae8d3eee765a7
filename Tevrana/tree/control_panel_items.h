// The commands on the Control Panel root and its three switches (menu 176 "Enable", "Disable", "Properties..." and
// the application's Control Panel commands): switching collection, analysis and notification on and off through
// ServiceControl, colouring the switches after the real service states, and opening what configures an item.
// Window thread only; no widget (the tree and the dialogs are reached through hooks).
#pragma once

#include <filesystem>
#include <functional>
#include <optional>

#include "Tevrana/app/command_state.h"
#include "Tevrana/services/service_control.h"
#include "Tevrana/tree/tree_model.h"

// The Control Panel root and its switches, as the commands on them see them.
enum class ControlPanelItem { Root, Collecting, Analysis, Notification };

// The first control-panel item of a selection, in tree order (the root, then its switches); nullopt when none is
// selected.
std::optional<ControlPanelItem> firstControlPanelItem(const SelectionSummary& selection);

// Colours the three switch items of `tree`: black while on, grey while off. Returns whether a colour changed.
bool colourSwitches(PanelTreeModel& tree, const ServiceSwitches& switches);

class SwitchCommands {
 public:
  struct Hooks {
    std::function<void()> switchesChanged;         // the tree colours its switches again
    std::function<void()> selectControlPanelRoot;  // selects the root alone (the tree then syncs the services)
    std::function<void()> showPreferences;         // the preferences dialog, restored to its normal size
    std::function<void()> openCollectorTool;       // <root>/vantelo, not waited for
  };

  SwitchCommands(ServiceControl& services, Hooks hooks) : services_(services), hooks_(std::move(hooks)) {}

  // "Enable" / "Disable" on the first selected item (the root changes nothing but the selection). A failed start
  // or stop leaves the switch as it is; the user saw the service's message.
  void enable(std::optional<ControlPanelItem> item);
  void disable(std::optional<ControlPanelItem> item);
  // "Properties..." of menu 176: the root opens the preferences, the collecting switch the collector configuration
  // tool; the analysis and notification switches do nothing.
  void properties(std::optional<ControlPanelItem> item);

 private:
  void finish();

  ServiceControl& services_;
  Hooks hooks_;
};

// Starts the collector configuration tool of `root` (<root>/vantelo) without waiting for it or looking at the result.
void openCollectorTool(const std::filesystem::path& root);
