#include "Tevrana/control_panel_items.h"

#include "platform/process.h"

bool colourSwitches(PanelTreeModel& tree, const ServiceSwitches& switches) {
  const auto colour = [](bool on) { return on ? blackColor : greyedColor; };
  bool changed = tree.setItemColor(tree.collectingItem(), colour(switches.collectingEnabled));
  // The |= evaluates its right side even when changed is already true, so a first change never
  // keeps the later items from being coloured.
  changed |= tree.setItemColor(tree.analysisItem(), colour(switches.analysisEnabled));
  changed |= tree.setItemColor(tree.notificationItem(), colour(switches.notificationEnabled));
  return changed;
}

bool ControlPanelItemCommands::switchOf(TreeItemId item, PanelSwitch* which) const {
  if (item == tree_.collectingItem()) *which = PanelSwitch::Collecting;
  else if (item == tree_.analysisItem()) *which = PanelSwitch::Analysis;
  else if (item == tree_.notificationItem()) *which = PanelSwitch::Notification;
  else return false;
  return true;
}

void ControlPanelItemCommands::finish() {
  colourSwitches(tree_, services_.switches());
  if (hooks_.selectControlPanelRoot) hooks_.selectControlPanelRoot();
}

void ControlPanelItemCommands::enable(TreeItemId item) {
  PanelSwitch which{};
  if (switchOf(item, &which)) services_.enable(which);
  finish();
}

void ControlPanelItemCommands::disable(TreeItemId item) {
  PanelSwitch which{};
  if (switchOf(item, &which)) services_.disable(which);
  finish();
}

void ControlPanelItemCommands::properties(TreeItemId item) {
  if (item == tree_.controlPanelRoot()) {
    if (hooks_.showPreferences) hooks_.showPreferences();
  } else if (item == tree_.collectingItem()) {
    if (hooks_.openCollectorTool) hooks_.openCollectorTool();
  }
}

void ControlPanelItemCommands::startupSync() {
  services_.startupSync();
  colourSwitches(tree_, services_.switches());
}

void ControlPanelItemCommands::selectionSync() {
  services_.selectionSync();
  colourSwitches(tree_, services_.switches());
}

void openCollectorTool(const std::filesystem::path& root) {
  platform::startDetached({(root / "vantelo").string()});
}
