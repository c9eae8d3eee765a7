#include "Tevrana/training/training_attach_commands.h"

#include "Tevrana/app/panel_window_interfaces.h"
#include "Tevrana/training/training_wizard.h"
#include "ui/message_box.h"

TrainingWizardHooks TrainingWizardLauncher::hooks() const {
  TrainingWizardHooks hooks;
  hooks.showMessage = [](const std::string& text, const std::string& caption) {
    ui::showMessageBox(caption, text, ui::MessageButtons::Ok,
                       caption == "Error" ? ui::MessageIcon::Error : ui::MessageIcon::Information);
  };
  hooks.pauseServicesForTraining = pauseServicesForTraining;
  // A training thread never waits for the window thread: its boxes are queued to it.
  hooks.trainingMessage = [](const std::string& text, bool applicationCaption) {
    ui::MessageRequest request;
    request.caption = applicationCaption ? ui::applicationCaption() : "Error";
    request.text = text;
    request.icon = ui::MessageIcon::Error;
    ui::postMessageBox(request);
  };
  return hooks;
}

void TrainingWizardLauncher::run(const std::vector<std::string>& titles) const {
  std::vector<std::string> preset;
  if (tree != nullptr) preset = tree->selectedLogs();
  TrainingWizard wizard(root, preset, titles, hooks(), parent);
  wizard.exec();
}

void TrainingLogCommands::onLogsAttachAnalyzers() {
  launcher_.run(TrainingWizard::logsMenuTitles());
  // The Logs menu's handler toggles the analyzers root once more: the root ends as the user left it.
  if (launcher_.tree != nullptr) launcher_.tree->toggleExpansion(TreeItem::AnalyzersRoot);
}

void TrainingAnalyzerCommands::onAnalyzersAttachAnalyzers() {
  launcher_.run(TrainingWizard::analyzersMenuTitles());
}
