#include "Tevrana/tree/log_commands.h"

#include <QApplication>
#include <QEventLoop>
#include <QProgressDialog>
#include <QTimer>
#include <atomic>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "Tevrana/app/panel_parts.h"
#include "Tevrana/dialogs/analyzer_parameters_dialog.h"
#include "Tevrana/dialogs/log_properties_dialog.h"
#include "Tevrana/dialogs/user_log_dialog.h"
#include "Tevrana/services/service_control_parts.h"
#include "Tevrana/training/training_jobs.h"
#include "shared/logs_store.h"
#include "shared/plugin_library.h"
#include "shared/statistics_runs.h"
#include "ui/message_box.h"

namespace {

void call(const std::function<void()>& f) {
  if (f) f();
}

void say(const std::function<void(const std::string&)>& f, const std::string& text) {
  if (f) f(text);
}

bool ask(const LogCommandHooks& hooks, const std::string& question) {
  return hooks.confirm && hooks.confirm(question);
}

bool storeHasLogs() {
  int result = 0;
  return !getLogsTitles(&result).empty() && result > 0;
}

void reloadAndRebuild(const LogCommandHooks& hooks) {
  call(hooks.notifyChecker);
  call(hooks.rebuildTree);
}

void setRecordsStatus(const std::string& log, int status, const LogCommandHooks& hooks, bool report) {
  int result = 0;
  const std::vector<AnalyzerConfig> records = getAnalyzerRecords(log, &result);
  if (result < 0) {
    if (report) say(hooks.internal, "Can't get analyzers records of log " + log);
    return;
  }
  for (const auto& record : records) {
    setAnalyzerStatus(log, record.title, status, &result);
    if (result < 0 && report) say(hooks.internal, "Can't change status of analyzer " + record.title);
  }
}

}  // namespace

void cancelTrainingJobsOfLogs(const std::vector<std::string>& logs) {
  const std::set<std::string> doomed(logs.begin(), logs.end());
  std::lock_guard<std::mutex> lock(trainingJobsMutex);
  for (auto& [key, job] : trainingJobs) {
    if (doomed.count(job->logTitle) != 0 && !job->failed) cancelTrainingJob(*job);
  }
}

void addDefaultLogs(const LogCommandHooks& hooks) {
  if (storeHasLogs() &&
      !ask(hooks,
           "All existing default logs and analyzers attached to them will be lost as well as all current training "
           "jobs. Do you want to continue?")) {
    return;
  }
  // Refusing to end the running jobs ends the command: the logs they train are about to be replaced.
  if (hooks.jobsExist && hooks.jobsExist()) {
    if (!ask(hooks, "Are you sure to terminate all training jobs ?")) return;
    call(hooks.cancelAllJobs);
  }
  say(hooks.warning, "This can take a while. Please be patient.");
  call(hooks.createDefaultLogs);
  reloadAndRebuild(hooks);
  call(hooks.selectLogsRoot);
}

void deleteAllLogs(const LogCommandHooks& hooks) {
  if (!storeHasLogs() ||
      ask(hooks,
          "All existing logs and analyzers attached to them will be lost as well as all current training jobs. Do "
          "you want to continue?")) {
    call(hooks.cancelAllJobs);
    int result = 0;
    clearAllData(&result);
  }
  reloadAndRebuild(hooks);
}

void deleteSelectedLogs(const LogCommandHooks& hooks) {
  if (!ask(hooks, "Are you sure to delete selected log(s) ? Attached analyzers will be lost .")) return;
  const std::vector<std::string> logs = hooks.selectedLogs ? hooks.selectedLogs() : std::vector<std::string>{};
  // A job of a deleted log could never store its analyzer: end them first.
  if (hooks.cancelJobsOfLogs) hooks.cancelJobsOfLogs(logs);
  for (const auto& log : logs) {
    int result = 0;
    const std::vector<AnalyzerConfig> records = getAnalyzerRecords(log, &result);
    if (result < 0) {
      say(hooks.internal, "Can't get analyzers records of log " + log);
      continue;
    }
    for (const auto& record : records) {
      deleteAnalyzerRecord(log, record.title, &result);
      if (result < 0) say(hooks.internal, "Can't delete analyzer " + record.title);
    }
    deleteLog(log, &result);
    if (result < 0) say(hooks.internal, "Can't delete log " + log);
  }
  reloadAndRebuild(hooks);
}

void deleteSelectedAnalyzers(const LogCommandHooks& hooks) {
  if (!ask(hooks, "Are you sure to delete selected analyzer(s) ?")) return;
  if (hooks.selectedAnalyzers) {
    for (const auto& [log, analyzer] : hooks.selectedAnalyzers()) {
      int result = 0;
      deleteAnalyzerRecord(log, analyzer, &result);
      if (result < 0) say(hooks.internal, "Can't delete analyzer " + analyzer);
    }
  }
  reloadAndRebuild(hooks);
}

void setSelectedAnalyzersStatus(int status, const LogCommandHooks& hooks) {
  const auto pairs =
      hooks.selectedAnalyzers ? hooks.selectedAnalyzers() : std::vector<std::pair<std::string, std::string>>{};
  if (pairs.empty()) return;
  for (const auto& [log, analyzer] : pairs) {
    int result = 0;
    setAnalyzerStatus(log, analyzer, status, &result);
    if (result < 0) say(hooks.internal, "Can't change status of analyzer " + analyzer);
  }
  call(hooks.notifyChecker);
  call(hooks.selectParentOfFirstSelected);
  call(hooks.rebuildTree);
}

void setSelectedLogsAnalyzersStatus(int status, const LogCommandHooks& hooks) {
  if (hooks.selectedLogs) {
    for (const auto& log : hooks.selectedLogs()) setRecordsStatus(log, status, hooks, true);
  }
  reloadAndRebuild(hooks);
}

void setAllAnalyzersStatus(int status, const LogCommandHooks& hooks) {
  int result = 0;
  const std::vector<std::string> logs = getLogsTitles(&result);
  if (result < 0) return;
  for (const auto& log : logs) setRecordsStatus(log, status, hooks, false);
  reloadAndRebuild(hooks);
}

std::vector<Parameter> shownParameters(const std::vector<Parameter>& defaults, const std::vector<Parameter>& stored) {
  std::vector<Parameter> shown;
  shown.reserve(defaults.size());
  for (std::size_t i = 0; i < defaults.size(); ++i) {
    shown.push_back(defaults[i]);
    if (i >= stored.size()) continue;
    const Parameter& s = stored[i];
    // A stored value of another type or title belongs to another parameter: the default stands.
    if (s.getType() != defaults[i].getType() || std::string(s.getTitle()) != defaults[i].getTitle()) continue;
    switch (s.getType()) {
      case STRING:
        shown.back().setValue(std::string_view(s.getStringValue() ? s.getStringValue() : ""));
        break;
      case INT:
        shown.back().setValue(s.getIntValue());
        break;
      case FLOAT:
        shown.back().setValue(s.getFloatValue());
        break;
      default:
        break;
    }
  }
  return shown;
}

namespace {

void internalBox(const std::string& text) {
  ui::showMessageBox("Internal", text);
}
void errorBox(const std::string& text) {
  ui::showMessageBox("Error", text, ui::MessageButtons::Ok, ui::MessageIcon::Error);
}

// createDefaultLogs on a worker thread while a progress dialog keeps the window thread answering.
void createDefaultLogsBehindProgress() {
  std::atomic<bool> done{false};
  std::thread worker([&done] {
    int result = 0;
    createDefaultLogs(&result);
    done = true;
  });
  if (QApplication::instance() != nullptr) {
    QProgressDialog progress("Adding the default logs...", QString(), 0, 0);
    progress.setWindowTitle("Tevrana");
    progress.setWindowModality(Qt::ApplicationModal);
    progress.setMinimumDuration(300);
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
      if (done) loop.quit();
    });
    poll.start(20);
    if (!done) loop.exec();
  }
  worker.join();
}

// Plug-in libraries the properties loaded: kept for the life of the process, as the analyzer window keeps their
// tune entry.
PluginLibrary* keptPlugin(const std::string& path) {
  static std::map<std::string, std::unique_ptr<PluginLibrary>> kept;
  auto& slot = kept[path];
  if (!slot) {
    auto library = std::make_unique<PluginLibrary>();
    if (!library->load(path).isOk()) {
      kept.erase(path);
      return nullptr;
    }
    slot = std::move(library);
  }
  return slot.get();
}

}  // namespace

LogCommands::LogCommands(PanelParts& parts, std::shared_ptr<LogCommandsPort> attachLogs,
                         std::shared_ptr<AnalyzerCommandsPort> attachAnalyzers)
    : parts_(parts), attachLogs_(std::move(attachLogs)), attachAnalyzers_(std::move(attachAnalyzers)) {}

LogCommandHooks LogCommands::hooks() const {
  LogCommandHooks hooks;
  PanelParts& parts = parts_;
  hooks.selectedLogs = [&parts] { return parts.tree().selectedLogs(); };
  hooks.selectedAnalyzers = [&parts] { return parts.tree().selectedAnalyzers(); };
  hooks.rebuildTree = [&parts] { parts.tree().rebuildTree(); };
  hooks.notifyChecker = [] { panelServiceControl().notifyChecker(); };
  hooks.selectLogsRoot = [&parts] {
    parts.tree().selectItem(TreeItem::ControlPanelRoot);
    parts.tree().selectItem(TreeItem::LogsRoot);
  };
  hooks.selectParentOfFirstSelected = [&parts] { parts.tree().selectParentOfFirstSelected(); };
  hooks.confirm = [](const std::string& question) {
    return ui::showMessageBox(ui::applicationCaption(), question, ui::MessageButtons::YesNo, ui::MessageIcon::Question,
                              ui::MessageAnswer::No) == ui::MessageAnswer::Yes;
  };
  hooks.internal = internalBox;
  hooks.warning = [](const std::string& text) { ui::showMessageBox("Warning", text); };
  hooks.createDefaultLogs = createDefaultLogsBehindProgress;
  hooks.jobsExist = [] {
    std::lock_guard<std::mutex> lock(trainingJobsMutex);
    return !trainingJobs.empty();
  };
  hooks.cancelAllJobs = [&parts] { parts.jobs().onDeleteAllJobs(); };
  hooks.cancelJobsOfLogs = cancelTrainingJobsOfLogs;
  return hooks;
}

void LogCommands::onAddDefaultLogs() {
  addDefaultLogs(hooks());
}

void LogCommands::onAddUserDefinedLog() {
  PanelParts& parts = parts_;
  CCreateLogDlg dialog(nullptr, {}, false,
                       {[&parts] { parts.tree().rebuildTree(); }, [] { panelServiceControl().notifyChecker(); }});
  dialog.exec();
}

void LogCommands::onJoinLogs(const std::set<std::string>& selectedLogs) {
  PanelParts& parts = parts_;
  CCreateLogDlg dialog(parts.tree().widget(), selectedLogs, true,
                       {[&parts] { parts.tree().rebuildTree(); }, [] { panelServiceControl().notifyChecker(); }});
  dialog.exec();
}

void LogCommands::onDeleteAllLogs() {
  deleteAllLogs(hooks());
}
void LogCommands::onLogsAttachAnalyzers() {
  if (attachLogs_) attachLogs_->onLogsAttachAnalyzers();
}
void LogCommands::onDeactivateLogsAnalyzers() {
  setSelectedLogsAnalyzersStatus(kDeactivate, hooks());
}
void LogCommands::onActivateLogsAnalyzers() {
  setSelectedLogsAnalyzersStatus(kActivate, hooks());
}
void LogCommands::onDeleteLogs() {
  deleteSelectedLogs(hooks());
}

void LogCommands::onLogProperties() {
  // The remembered selection, not the item under the caret: one log.
  const auto logs = parts_.tree().selectedLogs();
  if (logs.size() != 1) return;
  LogPropertiesDialog& dialog = getLogPropertiesDialog();
  dialog.showCounters(logs.front(), {}, {});
  dialog.show();
  dialog.raise();
  dialog.setShownFlag(true);
}

void LogCommands::onAnalyzersAttachAnalyzers() {
  if (attachAnalyzers_) attachAnalyzers_->onAnalyzersAttachAnalyzers();
}
void LogCommands::onDeactivateAnalyzers() {
  setSelectedAnalyzersStatus(kDeactivate, hooks());
}
void LogCommands::onActivateAnalyzers() {
  setSelectedAnalyzersStatus(kActivate, hooks());
}
void LogCommands::onDeactivateAllAnalyzers() {
  setAllAnalyzersStatus(kDeactivate, hooks());
}
void LogCommands::onActivateAllAnalyzers() {
  setAllAnalyzersStatus(kActivate, hooks());
}
void LogCommands::onDeleteAnalyzers() {
  deleteSelectedAnalyzers(hooks());
}

void LogCommands::showAnalyzerProperties() {
  AnalyzerParametersDialog& dialog = getAnalyzerParametersDialog();
  dialog.setNotifyChecker([] { panelServiceControl().notifyChecker(); });
  dialog.setShownFlag(true);
  const auto pairs = parts_.tree().selectedAnalyzers();
  if (pairs.size() != 1) return;
  const auto& [log, analyzer] = pairs.front();
  int result = 0;
  const std::vector<AnalyzerConfig> records = getAnalyzerRecords(log, &result);
  if (result < 0) return;
  const AnalyzerConfig* record = nullptr;
  for (const auto& r : records) {
    if (r.title == analyzer) record = &r;
  }
  if (record == nullptr) return;
  PluginLibrary* plugin = keptPlugin(record->pluginFileName);
  if (plugin == nullptr) {
    errorBox("can't load plugin");
    return;
  }
  const PluginExports& exports = plugin->exports();
  const char* missing = nullptr;
  if (exports.getModuleDefaultParameters == nullptr) {
    missing = "const vector<Parameter>& getModuleDefaultParameters ();";
  } else if (exports.tune == nullptr) {
    missing = "double tune (const string &statefilename, double rate)";
  } else if (exports.getModuleTitle == nullptr) {
    missing = "const string& getModuleTitle()";
  } else if (exports.getModuleInfo == nullptr) {
    missing = "const string& getModuleInfo()";
  }
  if (missing != nullptr) {
    errorBox(std::string("plugin doesn't have required interface, missed:  ") + missing);
    return;
  }
  std::string title, info;
  std::vector<Parameter> defaults;
  try {
    title = exports.getModuleTitle();
    info = exports.getModuleInfo();
    defaults = exports.getModuleDefaultParameters("", nullptr);
  } catch (...) {
    errorBox("can't load plugin");
    return;
  }
  dialog.setTuneTarget(
      {log, analyzer, record->stateFileName, [plugin](const std::string& stateFile, double rate, double* out) {
         return plugin->tune(stateFile, rate, out, PluginLibrary::kWindowThreadWait);
       }});
  if (!dialog.showParameters(shownParameters(defaults, record->parameters), title, info)) return;
  double level = -1.0;
  const auto call = plugin->tune(record->stateFileName, -1.0, &level, PluginLibrary::kWindowThreadWait);
  if (call != PluginLibrary::Call::kDone || !dialog.setTuneValue(level)) {
    // The level shown belonged to the analyzer shown before: Apply must not tune this one with it.
    dialog.clearTuneValue();
    errorBox(call == PluginLibrary::Call::kBusy ? kPluginBusyText : "tune call of the plugin has returned bad value");
    return;
  }
  dialog.show();
  dialog.raise();
  dialog.setShownFlag(true);
}

namespace {

// A single-instance window as the frame hides and shows it; made on first use, so the port asks each time.
template <typename Dialog>
class ModelessDialogPort : public ModelessWindowPort {
 public:
  explicit ModelessDialogPort(Dialog* (*existing)()) : existing_(existing) {}
  QWidget* window() override { return existing_(); }
  bool shownFlag() const override {
    Dialog* dialog = existing_();
    return dialog != nullptr && dialog->shownFlag();
  }

 private:
  Dialog* (*existing_)();
};

}  // namespace

void installLogCommands(PanelParts& parts, std::shared_ptr<LogCommandsPort> attachLogs,
                        std::shared_ptr<AnalyzerCommandsPort> attachAnalyzers) {
  auto commands = std::make_shared<LogCommands>(parts, std::move(attachLogs), std::move(attachAnalyzers));
  parts.setLogs(commands);
  parts.setAnalyzers(commands);
  static ModelessDialogPort<LogPropertiesDialog> logWindow(&existingLogPropertiesDialog);
  static ModelessDialogPort<AnalyzerParametersDialog> analyzerWindow(&existingAnalyzerParametersDialog);
  parts.addModelessWindow(&logWindow);
  parts.addModelessWindow(&analyzerWindow);
}
