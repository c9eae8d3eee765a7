#include "Tevrana/app/command_routing.h"

#include <set>
#include <system_error>

#include "Tevrana/app/command_ids.h"
#include "ui/message_box.h"

CommandRouting::CommandRouting(PanelParts& parts, Environment environment)
    : parts_(parts), environment_(std::move(environment)) {}

CommandSnapshot CommandRouting::snapshot() const {
  CommandSnapshot s;
  s.selection = parts_.tree().selection();
  s.tree = parts_.tree().facts();
  s.jobs = parts_.jobs().jobFacts();
  s.switches = parts_.controlPanel().switches();
  return s;
}

CommandState CommandRouting::state(int id) const {
  return commandState(id, snapshot());
}

void CommandRouting::selectTwice(TreeItem item) {
  // The tree reacts to a selection only once it has settled on the item; the second call makes sure it has.
  parts_.tree().selectItem(item);
  parts_.tree().selectItem(item);
}

void CommandRouting::toggleSwitch(TreeItem item, bool enabled) {
  selectTwice(item);
  if (enabled) {
    parts_.controlPanelItems().onDisableControlPanelItem();
  } else {
    parts_.controlPanelItems().onEnableControlPanelItem();
  }
  parts_.tree().selectItem(TreeItem::ControlPanelRoot);
}

void CommandRouting::showLogsMessages() {
  // The selected logs' messages; with only the logs root selected (or nothing), every log's messages, which the
  // messages root shows.
  const std::vector<std::string> logs = parts_.tree().selectedLogs();
  if (!logs.empty()) {
    parts_.messagesView().showMessages(logs, {});
    return;
  }
  parts_.tree().clearRightClickPending();
  selectTwice(TreeItem::MessagesRoot);
  parts_.messages().onShowSelectionMessages();
}

void CommandRouting::clearAllMessages() {
  if (ui::showMessageBox(ui::applicationCaption(), "Are you sure to clear all alert messages ?",
                         ui::MessageButtons::YesNo, ui::MessageIcon::Question,
                         ui::MessageAnswer::No) != ui::MessageAnswer::Yes) {
    return;
  }
  const std::filesystem::path file = environment_.rootDirectory / "alertmessages";
  std::error_code ec;
  std::filesystem::remove(file, ec);
  if (ec) {
    ui::showMessageBox("Error", "Can't delete the alert messages file \"" + file.string() + "\": " + ec.message(),
                       ui::MessageButtons::Ok, ui::MessageIcon::Error);
    return;
  }
  parts_.messagesView().clearMessages();
}

void CommandRouting::showHelp() {
  const std::filesystem::path help = environment_.rootDirectory / "Help" / "TevranaHelp.txt";
  std::string cause;
  std::error_code ec;
  if (!std::filesystem::is_regular_file(help, ec)) {
    cause = "the file does not exist";
  } else {
    cause = environment_.openDocument ? environment_.openDocument(help) : "no desktop opener";
  }
  if (!cause.empty()) {
    // The cause goes on a line of its own, so the administrator learns what to mend (a missing file or opener).
    ui::showMessageBox("Error", "Can't launch help file \"" + help.string() + "\"\n" + cause, ui::MessageButtons::Ok,
                       ui::MessageIcon::Error);
  }
}

void CommandRouting::execute(int id) {
  PanelTreePort& tree = parts_.tree();
  const SelectionSummary selection = tree.selection();
  LogCommandsPort& logs = parts_.logs();
  AnalyzerCommandsPort& analyzers = parts_.analyzers();
  JobCommandsPort& jobs = parts_.jobs();
  switch (id) {
    case kAddDefaultLogs:
      logs.onAddDefaultLogs();
      break;
    case kAddUserDefinedLog:
      logs.onAddUserDefinedLog();
      break;
    case kDeleteAllLogs:
      logs.onDeleteAllLogs();
      break;
    case kLogsAttachAnalyzers:
      logs.onLogsAttachAnalyzers();
      // The command toggled the analyzers root after its wizard closed; toggled back, it stays as the user had it.
      tree.toggleExpansion(TreeItem::AnalyzersRoot);
      break;
    case kDeactivateLogsAnalyzers:
      if (selection.selectedLogCount > 0) {
        logs.onDeactivateLogsAnalyzers();
      } else {
        analyzers.onDeactivateAllAnalyzers();
      }
      break;
    case kActivateLogsAnalyzers:
      if (selection.selectedLogCount > 0) {
        logs.onActivateLogsAnalyzers();
      } else {
        analyzers.onActivateAllAnalyzers();
      }
      break;
    case kJoinLogs: {
      const auto titles = tree.selectedLogs();
      logs.onJoinLogs(std::set<std::string>(titles.begin(), titles.end()));
      break;
    }
    case kShowLogsMessages:
      showLogsMessages();
      break;
    case kDeleteLogs:
      logs.onDeleteLogs();
      break;
    case kLogProperties:
      logs.onLogProperties();
      break;
    case kAnalyzersAttachAnalyzers:
      analyzers.onAnalyzersAttachAnalyzers();
      break;
    case kDeactivateAnalyzers:
      if (selection.selectedAnalyzerCount > 0) {
        analyzers.onDeactivateAnalyzers();
      } else {
        analyzers.onDeactivateAllAnalyzers();
      }
      break;
    case kActivateAnalyzers:
      if (selection.selectedAnalyzerCount > 0) {
        analyzers.onActivateAnalyzers();
      } else {
        analyzers.onActivateAllAnalyzers();
      }
      break;
    case kShowAnalyzersMessages:
      parts_.messages().onShowSelectionMessages();
      break;
    case kDeleteAnalyzers:
      analyzers.onDeleteAnalyzers();
      break;
    case kAnalyzerProperties:
      analyzers.showAnalyzerProperties();
      break;
    case kStopJobs:
      jobs.onSuspendSelectedJobs();
      break;
    case kResumeJobs:
      jobs.onResumeSelectedJobs();
      break;
    case kDeleteJobs:
      jobs.onDeleteSelectedJobs();
      break;
    case kStopAllJobs:
      jobs.onSuspendAllJobs();
      break;
    case kResumeAllJobs:
      jobs.onResumeAllJobs();
      break;
    case kDeleteAllJobs:
      jobs.onDeleteAllJobs();
      break;
    case kShowAllMessages:
      selectTwice(TreeItem::MessagesRoot);
      parts_.messages().onShowSelectionMessages();
      break;
    case kClearAllMessages:
      clearAllMessages();
      break;
    case kToggleCollecting:
      toggleSwitch(TreeItem::Collecting, parts_.controlPanel().switches().collectingEnabled);
      break;
    case kToggleAnalysis:
      toggleSwitch(TreeItem::Analysis, parts_.controlPanel().switches().analysisEnabled);
      break;
    case kToggleNotification:
      toggleSwitch(TreeItem::Notification, parts_.controlPanel().switches().notificationEnabled);
      break;
    case kCollectingProperties:
      selectTwice(TreeItem::Collecting);
      if (environment_.startProgram) environment_.startProgram(environment_.rootDirectory / "vantelo");
      break;
    case kAnalysisProperties:
      selectTwice(TreeItem::Analysis);
      break;
    case kNotificationProperties:
      selectTwice(TreeItem::Notification);
      if (environment_.launchUpdaterDialog) environment_.launchUpdaterDialog();
      break;
    case kPreferences:
      parts_.controlPanel().showPreferences();
      break;
    case kShowHelp:
      showHelp();
      break;
    case kAppAbout:
      if (environment_.showAbout) environment_.showAbout();
      break;
    case kEnableControlPanelItem:
      parts_.controlPanelItems().onEnableControlPanelItem();
      break;
    case kDisableControlPanelItem:
      parts_.controlPanelItems().onDisableControlPanelItem();
      break;
    case kControlPanelItemProperties:
      parts_.controlPanelItems().showControlPanelItemProperties();
      break;
    default:
      if (isJobPriorityCommand(id)) {
        jobs.setSelectedJobsPriority(priorityOfCommand(id));
      } else if (isAllJobsPriorityCommand(id)) {
        jobs.setAllJobsPriority(priorityOfCommand(id));
      }
      break;
  }
}
