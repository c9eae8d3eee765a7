// The tree's commands on logs and analyzers: adding the default logs, a user-defined log, deleting logs and
// analyzers, activating and deactivating analyzers, and the properties windows of a log and of an analyzer. Each
// works on the tree's selection; those that change the store then ask the analysis service to reload and rebuild
// the tree. Attaching analyzers (the training wizard) is the training jobs' own command, reached through
// `attach`.
//
// The decisions are plain functions over LogCommandHooks, so tests drive them with fakes; LogCommands binds them to
// the panel's parts and windows. Window thread only; the training jobs' lock is taken only to cancel jobs, and
// nothing is asked or shown while it is held.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Tevrana/app/panel_command_interfaces.h"
#include "shared/parameter.h"

struct LogCommandHooks {
  std::function<std::vector<std::string>()> selectedLogs;
  std::function<std::vector<std::pair<std::string, std::string>>()> selectedAnalyzers;
  std::function<void()> rebuildTree;
  std::function<void()> notifyChecker;
  // Selects the logs root after the default logs were added (the Control Panel root first).
  std::function<void()> selectLogsRoot;
  // Selects the log of the first selected analyzer once their statuses were changed.
  std::function<void()> selectParentOfFirstSelected;
  // A Yes/No question, No the default; true for Yes.
  std::function<bool(const std::string& question)> confirm;
  // A box with the caption "Internal" and no icon (store failures), or "Warning".
  std::function<void(const std::string& text)> internal;
  std::function<void(const std::string& text)> warning;
  // createDefaultLogs, run so that the window thread does not freeze (a worker behind a progress dialog).
  std::function<void()> createDefaultLogs;
  // Whether training jobs exist, and cancelling every job (without a question).
  std::function<bool()> jobsExist;
  std::function<void()> cancelAllJobs;
  // Cancels the training jobs of these logs, so none of them ends into a log that is gone.
  std::function<void(const std::vector<std::string>& logs)> cancelJobsOfLogs;
};

// Status codes of the activation commands (setAnalyzerStatus).
inline constexpr int kActivate = 1;
inline constexpr int kDeactivate = 3;

void addDefaultLogs(const LogCommandHooks& hooks);
void deleteAllLogs(const LogCommandHooks& hooks);
void deleteSelectedLogs(const LogCommandHooks& hooks);
void deleteSelectedAnalyzers(const LogCommandHooks& hooks);
void setSelectedAnalyzersStatus(int status, const LogCommandHooks& hooks);
void setSelectedLogsAnalyzersStatus(int status, const LogCommandHooks& hooks);
void setAllAnalyzersStatus(int status, const LogCommandHooks& hooks);

// The list the analyzer properties show: the plug-in's defaults, each replaced by the stored parameter at the same
// position when that one has the default's type and title (otherwise the default stands).
std::vector<Parameter> shownParameters(const std::vector<Parameter>& defaults, const std::vector<Parameter>& stored);

// Cancels the training jobs of `logs` (takes trainingJobsMutex; asks and shows nothing).
void cancelTrainingJobsOfLogs(const std::vector<std::string>& logs);

class PanelParts;
class MainFrame;

// Registers the Logs and Analyzers commands in `parts` (the training wizard's attach commands inside them) and
// the log properties and analyzer parameters windows with the frame, and gives the tree its hooks for those two
// windows.
void installLogCommands(PanelParts& parts, std::shared_ptr<LogCommandsPort> attachLogs,
                        std::shared_ptr<AnalyzerCommandsPort> attachAnalyzers);

// The Logs and Analyzers menus over the panel's parts; `attach` are the training wizard's commands.
class LogCommands : public LogCommandsPort, public AnalyzerCommandsPort {
 public:
  LogCommands(PanelParts& parts, std::shared_ptr<LogCommandsPort> attachLogs,
              std::shared_ptr<AnalyzerCommandsPort> attachAnalyzers);

  void onAddDefaultLogs() override;
  void onAddUserDefinedLog() override;
  void onDeleteAllLogs() override;
  void onLogsAttachAnalyzers() override;
  void onDeactivateLogsAnalyzers() override;
  void onActivateLogsAnalyzers() override;
  void onJoinLogs(const std::set<std::string>& selectedLogs) override;
  void onDeleteLogs() override;
  void onLogProperties() override;

  void onAnalyzersAttachAnalyzers() override;
  void onDeactivateAnalyzers() override;
  void onActivateAnalyzers() override;
  void onDeactivateAllAnalyzers() override;
  void onActivateAllAnalyzers() override;
  void onDeleteAnalyzers() override;
  void showAnalyzerProperties() override;

  LogCommandHooks hooks() const;

 private:
  PanelParts& parts_;
  std::shared_ptr<LogCommandsPort> attachLogs_;
  std::shared_ptr<AnalyzerCommandsPort> attachAnalyzers_;
};
