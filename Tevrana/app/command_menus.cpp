#include "Tevrana/app/command_menus.h"

#include "Tevrana/app/command_ids.h"

namespace {

std::vector<MenuEntry> priorityItems(int first) {
  return {MenuEntry::command(first, "Realtime"),        MenuEntry::command(first + 1, "High"),
          MenuEntry::command(first + 2, "AboveNormal"), MenuEntry::command(first + 3, "Normal"),
          MenuEntry::command(first + 4, "BelowNormal"), MenuEntry::command(first + 5, "Low")};
}

const MenuEntry* findCommand(const std::vector<MenuEntry>& entries, int id) {
  for (const auto& entry : entries) {
    if (entry.kind == MenuEntry::Kind::Command && entry.id == id) return &entry;
    if (entry.kind == MenuEntry::Kind::Popup) {
      if (const MenuEntry* found = findCommand(entry.children, id)) return found;
    }
  }
  return nullptr;
}

}  // namespace

const std::vector<MenuEntry>& menuBar128() {
  using E = MenuEntry;
  static const std::vector<MenuEntry> menu = {
      E::popup("&Logs", {E::command(kAddDefaultLogs, "Add default Windows logs"),
                         E::command(kAddUserDefinedLog, "Add user defined log..."),
                         E::command(kDeleteAllLogs, "Delete all logs"),
                         E::command(kLogsAttachAnalyzers, "Attach analyzers to logs..."),
                         E::command(kDeactivateLogsAnalyzers, "Deactivate attached analyzers"),
                         E::command(kActivateLogsAnalyzers, "Activate attached analyzers"),
                         E::command(kJoinLogs, "Join logs"), E::command(kShowLogsMessages, "Show logs' alert messages"),
                         E::command(kDeleteLogs, "Delete"), E::command(kLogProperties, "Log properties...")}),
      E::popup("&Analyzers",
               {E::command(kAnalyzersAttachAnalyzers, "Attach analyzers to logs..."),
                E::command(kDeactivateAnalyzers, "Deactivate"), E::command(kActivateAnalyzers, "Activate"),
                E::command(kShowAnalyzersMessages, "Show analyzers' alert messages..."),
                E::command(kDeleteAnalyzers, "Delete"), E::command(kAnalyzerProperties, "Analyzer properties...")}),
      E::popup("&Training",
               {E::popup("All jobs",
                         {E::popup("Set priority for all jobs", priorityItems(kAllJobsPriorityRealtime)),
                          E::command(kStopAllJobs, "Stop all jobs"), E::command(kResumeAllJobs, "Resume all jobs"),
                          E::command(kDeleteAllJobs, "Delete all jobs")}),
                E::separator(), E::popup("Set Priority", priorityItems(kJobPriorityRealtime)),
                E::command(kStopJobs, "Stop"), E::command(kResumeJobs, "Resume"), E::command(kDeleteJobs, "Delete")}),
      E::popup("&Messages", {E::command(kShowAllMessages, "Show all messages"),
                             E::command(kClearAllMessages, "Clear all messages")}),
      E::popup("&Control Panel", {E::command(kToggleCollecting, "Enable system statistics collecting"),
                                  E::command(kCollectingProperties, "Properties..."), E::separator(),
                                  E::command(kToggleAnalysis, "Enable system statistics analysis"),
                                  E::command(kAnalysisProperties, "Properties..."), E::separator(),
                                  E::command(kToggleNotification, "Enable user notification"),
                                  E::command(kNotificationProperties, "Properties..."), E::separator(),
                                  E::command(kPreferences, "Preferences...")}),
      E::popup("&Help", {E::command(kShowHelp, "Help"), E::command(kAppAbout, "&About Tevrana...")}),
  };
  return menu;
}

const std::vector<MenuEntry>& controlPanelItemMenu176() {
  static const std::vector<MenuEntry> menu = {
      MenuEntry::command(kEnableControlPanelItem, "Enable"), MenuEntry::command(kDisableControlPanelItem, "Disable"),
      MenuEntry::separator(), MenuEntry::command(kControlPanelItemProperties, "Properties...")};
  return menu;
}

std::string commandCaption(int id) {
  if (const MenuEntry* entry = findCommand(menuBar128(), id)) return entry->caption;
  if (const MenuEntry* entry = findCommand(controlPanelItemMenu176(), id)) return entry->caption;
  return "";
}
