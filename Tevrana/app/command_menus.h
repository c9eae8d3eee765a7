// The layout of the control panel's menus as plain data: menu 128 (the menu bar, whose first five popups the
// tree also shows as context menus) and menu 176 (the control-panel item menu). The main frame builds its Qt
// menus from these tables, so their captions, ids and order are stated once and tests read them without a window.
#pragma once

#include <string>
#include <vector>

struct MenuEntry {
  enum class Kind { Command, Separator, Popup };
  Kind kind = Kind::Command;
  int id = 0;                       // the command id (Command only)
  std::string caption;              // with its & mnemonic; empty for a separator
  std::vector<MenuEntry> children;  // Popup only

  static MenuEntry command(int id, std::string caption) { return {Kind::Command, id, std::move(caption), {}}; }
  static MenuEntry separator() { return {Kind::Separator, 0, {}, {}}; }
  static MenuEntry popup(std::string caption, std::vector<MenuEntry> children) {
    return {Kind::Popup, 0, std::move(caption), std::move(children)};
  }
};

// Menu 128: "&Logs", "&Analyzers", "&Training", "&Messages", "&Control Panel", "&Help", in that order.
const std::vector<MenuEntry>& menuBar128();
// Menu 176: "Enable", "Disable", a separator, "Properties...".
const std::vector<MenuEntry>& controlPanelItemMenu176();

// Positions of the menu bar's popups, as the tree and the routing name them.
enum MenuBarPopup : int {
  kLogsPopup = 0,
  kAnalyzersPopup = 1,
  kTrainingPopup = 2,
  kMessagesPopup = 3,
  kControlPanelPopup = 4,
  kHelpPopup = 5
};

// The caption of a command id as its menu shows it (the first item carrying it); "" for an unknown id.
std::string commandCaption(int id);
