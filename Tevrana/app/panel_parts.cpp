#include "Tevrana/app/panel_parts.h"

#include <algorithm>

#include "Tevrana/alerts/alert_counter_values.h"
#include "Tevrana/alerts/alert_view.h"
#include "Tevrana/alerts/message_description_dialog.h"
#include "Tevrana/app/command_routing.h"
#include "Tevrana/app/main_frame.h"
#include "Tevrana/dialogs/analyzer_parameters_dialog.h"
#include "Tevrana/dialogs/log_properties_dialog.h"
#include "Tevrana/dialogs/preferences_dialog.h"
#include "Tevrana/services/service_control_parts.h"
#include "Tevrana/training/training_attach_commands.h"
#include "Tevrana/tree/control_panel_items.h"
#include "Tevrana/tree/log_commands.h"
#include "Tevrana/tree/panel_tree.h"
#include "shared/registry_store.h"
#include "ui/message_box.h"

namespace {
template <typename T>
std::shared_ptr<T> orDefault(std::shared_ptr<T> part) {
  return part ? std::move(part) : std::make_shared<T>();
}
}  // namespace

PanelParts::PanelParts()
    : tree_(std::make_shared<PanelTreePort>()),
      messagesView_(std::make_shared<AlertViewPort>()),
      logs_(std::make_shared<LogCommandsPort>()),
      analyzers_(std::make_shared<AnalyzerCommandsPort>()),
      jobs_(std::make_shared<JobCommandsPort>()),
      messages_(std::make_shared<MessageCommandsPort>()),
      controlPanel_(std::make_shared<ControlPanelPort>()),
      controlPanelItems_(std::make_shared<ControlPanelItemsPort>()),
      monitor_(std::make_shared<MonitorPort>()) {}

void PanelParts::setTree(std::shared_ptr<PanelTreePort> part) {
  tree_ = orDefault(std::move(part));
}
void PanelParts::setMessagesView(std::shared_ptr<AlertViewPort> part) {
  messagesView_ = orDefault(std::move(part));
}
void PanelParts::setLogs(std::shared_ptr<LogCommandsPort> part) {
  logs_ = orDefault(std::move(part));
}
void PanelParts::setAnalyzers(std::shared_ptr<AnalyzerCommandsPort> part) {
  analyzers_ = orDefault(std::move(part));
}
void PanelParts::setJobs(std::shared_ptr<JobCommandsPort> part) {
  jobs_ = orDefault(std::move(part));
}
void PanelParts::setMessages(std::shared_ptr<MessageCommandsPort> part) {
  messages_ = orDefault(std::move(part));
}
void PanelParts::setControlPanel(std::shared_ptr<ControlPanelPort> part) {
  controlPanel_ = orDefault(std::move(part));
}
void PanelParts::setControlPanelItems(std::shared_ptr<ControlPanelItemsPort> part) {
  controlPanelItems_ = orDefault(std::move(part));
}

void PanelParts::setMonitor(std::shared_ptr<MonitorPort> part) {
  monitor_ = orDefault(std::move(part));
}

void PanelParts::addModelessWindow(ModelessWindowPort* window) {
  if (window != nullptr && std::find(modeless_.begin(), modeless_.end(), window) == modeless_.end()) {
    modeless_.push_back(window);
  }
}

void PanelParts::removeModelessWindow(ModelessWindowPort* window) {
  modeless_.erase(std::remove(modeless_.begin(), modeless_.end(), window), modeless_.end());
}

namespace {

// The control-panel tree in the explorer bar, its keys and double clicks routed to the parts' commands and its
// context menus taken from the frame's menus; then its first build.
void installTree(PanelParts& parts, MainFrame& frame) {
  auto* tree = new ControlPanelTree(&frame);
  ControlPanelTree::Hooks hooks;
  hooks.act = [&parts, &frame](TreeAction action) {
    switch (action) {
      case TreeAction::DeleteLogs:
        parts.logs().onDeleteLogs();
        break;
      case TreeAction::DeleteAnalyzers:
        parts.analyzers().onDeleteAnalyzers();
        break;
      case TreeAction::DeleteSelectedJobs:
        parts.jobs().onDeleteSelectedJobs();
        break;
      case TreeAction::LogProperties:
        parts.logs().onLogProperties();
        break;
      case TreeAction::AnalyzerProperties:
        parts.analyzers().showAnalyzerProperties();
        break;
      case TreeAction::Preferences:
        // A double click on the Control Panel item: a modal instance of its own.
        runModalControlPanelDialog();
        break;
      case TreeAction::OpenCollectorTool:
        // The double-clicked item is the collecting item, whatever else the selection holds.
        openCollectorTool(storedRootDirectory());
        break;
      case TreeAction::NotificationDialog:
        // The notification library's configuration, when the library is loaded and has it.
        if (const auto& launch = frame.routing().environment().launchUpdaterDialog) launch();
        break;
      case TreeAction::ShowSelectionMessages:
        parts.messages().onShowSelectionMessages();
        break;
      default:
        break;
    }
  };
  hooks.showSelectionMessages = [&parts] { parts.messages().onShowSelectionMessages(); };
  hooks.hideDescriptionWindows = [] {
    // The message's windows, description and counter values, closed; only a window that exists is touched.
    if (MessageDescriptionDialog* description = MessageDescriptionDialog::existing()) {
      if (description->shown()) {
        description->hide();
        description->setShown(false);
      }
    }
    if (AlertCounterValues::instance().shownFlag()) AlertCounterValues::instance().hideCounterValues();
  };
  // The two properties windows follow the selection while they are open; a window never made stays unmade.
  hooks.analyzerPropertiesOpen = [] {
    const AnalyzerParametersDialog* dialog = existingAnalyzerParametersDialog();
    return dialog != nullptr && dialog->shownFlag();
  };
  hooks.logPropertiesOpen = [] {
    const LogPropertiesDialog* dialog = existingLogPropertiesDialog();
    return dialog != nullptr && dialog->shownFlag();
  };
  hooks.analyzerProperties = [&parts](bool follow) {
    if (follow) {
      parts.analyzers().showAnalyzerProperties();
    } else if (AnalyzerParametersDialog* dialog = existingAnalyzerParametersDialog()) {
      dialog->hide();
      dialog->setShownFlag(false);
    }
  };
  hooks.logProperties = [&parts](bool follow) {
    if (follow) {
      parts.logs().onLogProperties();
    } else if (LogPropertiesDialog* dialog = existingLogPropertiesDialog()) {
      // Closed: it comes back neither with the frame nor at the next single log, only by its command.
      dialog->hide();
      dialog->setShownFlag(false);
    }
  };
  hooks.menu = [&frame](TreeMenu menu) -> QMenu* {
    switch (menu) {
      case TreeMenu::LogsRoot:
      case TreeMenu::Logs:
        return frame.menuBarPopup(0);
      case TreeMenu::AnalyzersRoot:
      case TreeMenu::Analyzers:
        return frame.menuBarPopup(1);
      case TreeMenu::JobsRoot:
      case TreeMenu::Jobs:
        return frame.menuBarPopup(2);
      case TreeMenu::MessagesRoot:
        return frame.menuBarPopup(3);
      case TreeMenu::ControlPanel:
        return frame.menuBarPopup(4);
      case TreeMenu::ControlPanelItems:
        return frame.controlPanelItemMenu();
    }
    return nullptr;
  };
  hooks.serviceSync = [tree] { syncSwitchesForSelection(tree->treeModel()); };
  tree->setHooks(std::move(hooks));
  auto part = std::make_shared<ControlPanelTreePart>(tree);
  parts.setTree(part);

  TrainingWizardLauncher launcher;
  launcher.tree = part.get();
  launcher.parent = tree;
  launcher.root = storedRootDirectory();
  launcher.pauseServicesForTraining = servicesFollowTrainingJobs;
  // The Logs and Analyzers commands, the training wizard's attach commands among them, and their two windows.
  installLogCommands(parts, std::make_shared<TrainingLogCommands>(launcher),
                     std::make_shared<TrainingAnalyzerCommands>(launcher));
  tree->rebuildTree();
}

}  // namespace

void installPanelParts(PanelParts& parts, MainFrame& frame) {
  // The control-panel tree, with the training wizard's commands.
  installTree(parts, frame);
  // The alert messages view, registered and loaded before the frame places it, and its description window.
  auto* messagesView = new AnalyzersMessagesForm(AlertStore::instance(), &frame);
  parts.setMessagesView(PanelParts::borrowed<AlertViewPort>(messagesView));
  attachMessagesForm(messagesView);
  parts.addModelessWindow(messageDescriptionModeless());
  AnalyzersMessagesForm::setCounterValuesWindow(&AlertCounterValues::instance());
  parts.addModelessWindow(&AlertCounterValues::instance());
  // Training jobs:                   parts.setJobs(...);
  // Messages:                        parts.setMessages(...);
  // Control panel and its items:     parts.setControlPanel(...); parts.setControlPanelItems(...);
  // The monitor:                     parts.setMonitor(...);
  // Modeless windows:                parts.addModelessWindow(...);
  // The services' parts (Control Panel menu and items, Training, Messages, the monitor) sync the switches and start
  // the monitor, so they come after the tree and the view.
  installServiceParts(parts, frame);
}
