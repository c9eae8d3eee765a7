#include "Tevrana/tree/control_panel_items.h"

#include "platform/process.h"

namespace {

std::optional<PanelSwitch> switchOf(std::optional<ControlPanelItem> item) {
  if (!item) return std::nullopt;
  switch (*item) {
    case ControlPanelItem::Collecting:
      return PanelSwitch::Collecting;
    case ControlPanelItem::Analysis:
      return PanelSwitch::Analysis;
    case ControlPanelItem::Notification:
      return PanelSwitch::Notification;
    case ControlPanelItem::Root:
      break;
  }
  return std::nullopt;
}

}  // namespace

std::optional<ControlPanelItem> firstControlPanelItem(const SelectionSummary& selection) {
  if (selection.controlPanelRootSelected != 0) return ControlPanelItem::Root;
  if (selection.collectingSelected != 0) return ControlPanelItem::Collecting;
  if (selection.analysisSelected != 0) return ControlPanelItem::Analysis;
  if (selection.notificationSelected != 0) return ControlPanelItem::Notification;
  return std::nullopt;
}

bool colourSwitches(PanelTreeModel& tree, const ServiceSwitches& switches) {
  const auto colour = [](bool on) { return on ? blackColor : greyedColor; };
  bool changed = tree.setItemColor(tree.collectingItem(), colour(switches.collectingEnabled));
  changed |= tree.setItemColor(tree.analysisItem(), colour(switches.analysisEnabled));
  changed |= tree.setItemColor(tree.notificationItem(), colour(switches.notificationEnabled));
  return changed;
}

void SwitchCommands::finish() {
  if (hooks_.switchesChanged) hooks_.switchesChanged();
  if (hooks_.selectControlPanelRoot) hooks_.selectControlPanelRoot();
}

void SwitchCommands::enable(std::optional<ControlPanelItem> item) {
  if (const auto which = switchOf(item)) services_.enable(*which);
  finish();
}

void SwitchCommands::disable(std::optional<ControlPanelItem> item) {
  if (const auto which = switchOf(item)) services_.disable(*which);
  finish();
}

void SwitchCommands::properties(std::optional<ControlPanelItem> item) {
  if (item == ControlPanelItem::Root) {
    if (hooks_.showPreferences) hooks_.showPreferences();
  } else if (item == ControlPanelItem::Collecting) {
    if (hooks_.openCollectorTool) hooks_.openCollectorTool();
  }
}

void openCollectorTool(const std::filesystem::path& root) {
  platform::startDetached({(root / "vantelo").string()});
}
