// The two commands that run the training wizard: Logs "Attach analyzers to logs..." and Analyzers "Attach
// analyzers to logs...". Each runs the wizard modally over the tree, preset with the logs selected in the tree and
// with its menu's page titles; the jobs it starts appear in the tree through refreshTrainingJobs. The Logs one then
// toggles the analyzers root's expansion, which the menu's handler toggles back. The other log and analyzer
// commands keep the routing's defaults here. Window thread only.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "Tevrana/app/panel_command_interfaces.h"
#include "Tevrana/training/training_wizard_model.h"

class PanelTreePort;
class QWidget;

// What both commands share: the tree, the wizard's parent and the root, and the hooks every run gets.
struct TrainingWizardLauncher {
  PanelTreePort* tree = nullptr;
  QWidget* parent = nullptr;
  std::filesystem::path root;
  // Pauses the services that are to pause while jobs train; empty until service control provides it.
  std::function<void()> pauseServicesForTraining;

  // Runs the wizard modally with these page titles; returns when it has closed.
  void run(const std::vector<std::string>& titles) const;
  // The wizard's hooks: message boxes on this thread, the training threads' messages posted to it.
  TrainingWizardHooks hooks() const;
};

class TrainingLogCommands : public LogCommandsPort {
 public:
  explicit TrainingLogCommands(TrainingWizardLauncher launcher) : launcher_(std::move(launcher)) {}
  void onLogsAttachAnalyzers() override;
  TrainingWizardLauncher& launcher() { return launcher_; }

 private:
  TrainingWizardLauncher launcher_;
};

class TrainingAnalyzerCommands : public AnalyzerCommandsPort {
 public:
  explicit TrainingAnalyzerCommands(TrainingWizardLauncher launcher) : launcher_(std::move(launcher)) {}
  void onAnalyzersAttachAnalyzers() override;
  TrainingWizardLauncher& launcher() { return launcher_; }

 private:
  TrainingWizardLauncher launcher_;
};
