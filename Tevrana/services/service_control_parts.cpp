#include "Tevrana/services/service_control_parts.h"

#include <QApplication>
#include <mutex>
#include <set>

#include "Tevrana/app/main_frame.h"
#include "Tevrana/app/panel_parts.h"
#include "Tevrana/dialogs/preferences_dialog.h"
#include "Tevrana/training/thread_priority.h"
#include "Tevrana/training/training_jobs.h"
#include "Tevrana/training/training_refresh.h"
#include "Tevrana/tree/job_commands.h"
#include "Tevrana/tree/message_commands.h"
#include "Tevrana/tree/panel_tree.h"
#include "shared/collector_key.h"
#include "shared/registry_store.h"
#include "ui/message_box.h"

namespace {

class BoxNotices : public ServiceNotices {
 public:
  void error(const std::string& text, bool errorIcon) override {
    ui::showMessageBox("Error", text, ui::MessageButtons::Ok, errorIcon ? ui::MessageIcon::Error : ui::MessageIcon::None);
  }
};

bool askYesNo(const std::string& question) {
  return ui::showMessageBox(ui::applicationCaption(), question, ui::MessageButtons::YesNo, ui::MessageIcon::Question,
                            ui::MessageAnswer::No) == ui::MessageAnswer::Yes;
}

TrainingRefreshHooks refreshHooks() {
  TrainingRefreshHooks hooks;
  hooks.showMessage = [](const std::string& text, const std::string& caption) {
    ui::showMessageBox(caption, text, ui::MessageButtons::Ok, ui::MessageIcon::None);
  };
  hooks.updateServicesForTraining = [](bool active) { panelServiceControl().updateServicesForTraining(active); };
  hooks.notifyChecker = [] { panelServiceControl().notifyChecker(); };
  return hooks;
}

// What the tree registered in `parts` offers the parts here; empty while it is not the control-panel tree.
TreeAccess treeAccessOf(PanelParts& parts) {
  TreeAccess access;
  auto* part = dynamic_cast<ControlPanelTreePart*>(&parts.tree());
  if (part == nullptr) return access;
  ControlPanelTree* tree = part->tree();
  access.model = [tree] { return &tree->treeModel(); };
  access.selectedJobs = [part] { return part->selectedJobs(); };
  access.caretChildTexts = [part] { return part->caretChildTexts(); };
  access.refreshJobs = [part] { part->refreshTrainingJobs(refreshHooks()); };
  return access;
}

template <typename T>
T callOr(const std::function<T()>& f, T fallback = {}) {
  return f ? f() : fallback;
}

// The priority every run of `keys` asked for, when they all agree. Caller holds trainingJobsMutex.
std::optional<int> sharedPriority(const std::vector<std::string>& keys) {
  std::optional<int> shared;
  for (const auto& key : keys) {
    const TrainingJob* job = findTrainingJob(key);
    if (job == nullptr || !job->thread) continue;
    const int priority = threadPriorityOfNice(job->thread->priority().requested());
    if (shared && *shared != priority) return std::nullopt;
    shared = priority;
  }
  return shared;
}

}  // namespace

ServiceControl& panelServiceControl() {
  static BoxNotices notices;
  static ServiceControl control(makePlatformServiceManager(), &notices);
  return control;
}

void servicesFollowTrainingJobs() {
  bool active = false;
  {
    std::lock_guard<std::mutex> lock(trainingJobsMutex);
    active = anyActiveTrainingJob();
  }
  panelServiceControl().updateServicesForTraining(active);
}

void syncSwitchesForSelection(PanelTreeModel& tree) {
  panelServiceControl().selectionSync();
  colourSwitches(tree, panelServiceControl().switches());
}

PanelSwitches ControlPanelPart::switches() const {
  const ServiceSwitches& s = panelServiceControl().switches();
  return {s.collectingEnabled, s.analysisEnabled, s.notificationEnabled};
}

void ControlPanelPart::showPreferences() {
  if (showPreferences_) showPreferences_();
}

void ControlPanelPart::continueEnabledServices() {
  ServiceControl& control = panelServiceControl();
  if (control.switches().collectingEnabled) {
    control.controlService(kCollectorServiceName, ServiceOperation::Continue, true);
  }
  if (control.switches().analysisEnabled) {
    control.controlService(kCheckerServiceName, ServiceOperation::Continue, true);
  }
}

void ControlPanelItemsPart::onEnableControlPanelItem() {
  commands_.enable(firstControlPanelItem(parts_.tree().selection()));
}

void ControlPanelItemsPart::onDisableControlPanelItem() {
  commands_.disable(firstControlPanelItem(parts_.tree().selection()));
}

void ControlPanelItemsPart::showControlPanelItemProperties() {
  commands_.properties(firstControlPanelItem(parts_.tree().selection()));
}

int threadPriorityOfNice(int nice) {
  for (const int priority : {15, 2, 1, 0, -1, -2}) {
    if (niceOfThreadPriority(priority) == nice) return priority;
  }
  return 0;
}

JobCommandHooks JobCommandsPart::hooks() const {
  JobCommandHooks hooks;
  hooks.confirm = askYesNo;
  hooks.updateServicesForTraining = [](bool active) { panelServiceControl().updateServicesForTraining(active); };
  hooks.refresh = access_->refreshJobs;
  return hooks;
}

std::vector<std::string> JobCommandsPart::selectedJobs() const {
  return callOr(access_->selectedJobs);
}

void JobCommandsPart::onSuspendSelectedJobs() {
  suspendSelectedJobs(selectedJobs(), hooks());
  parts_.tree().selectItem(TreeItem::JobsRoot);
}

void JobCommandsPart::onResumeSelectedJobs() {
  resumeSelectedJobs(selectedJobs(), hooks());
  parts_.tree().selectItem(TreeItem::JobsRoot);
}

void JobCommandsPart::onDeleteSelectedJobs() {
  deleteSelectedJobs(selectedJobs(), hooks());
}

void JobCommandsPart::onSuspendAllJobs() {
  suspendAllJobs(hooks());
}

void JobCommandsPart::onResumeAllJobs() {
  resumeAllJobs(hooks());
}

void JobCommandsPart::onDeleteAllJobs() {
  deleteAllJobs(false, hooks());
}

void JobCommandsPart::setSelectedJobsPriority(int priority) {
  ::setSelectedJobsPriority(selectedJobs(), priority);
}

void JobCommandsPart::setAllJobsPriority(int priority) {
  ::setAllJobsPriority(callOr(access_->caretChildTexts), priority);
}

JobFacts JobCommandsPart::jobFacts() const {
  const std::vector<std::string> selected = selectedJobs();
  // "Set priority for all jobs" marks what every job shows: the rows under the jobs root, wherever the caret is.
  std::vector<std::string> rows;
  if (const PanelTreeModel* model = callOr<PanelTreeModel*>(access_->model, nullptr)) {
    for (TreeItemId row : model->children(model->jobsRoot())) rows.push_back(jobRowKey(model->text(row)));
  }
  JobFacts facts;
  std::lock_guard<std::mutex> lock(trainingJobsMutex);
  facts.trainingJobsNonEmpty = !trainingJobs.empty();
  facts.selectedJobsPriority = sharedPriority(selected);
  facts.allJobsPriority = sharedPriority(rows);
  return facts;
}

void MessageCommandsPart::onShowSelectionMessages() {
  const MessageSelection selection = messageSelection(parts_.tree().selectedLogs(), parts_.tree().selectedAnalyzers());
  parts_.messagesView().showMessages(selection.logs, selection.analyzers);
}

MonitorPart::MonitorPart(MainFrame& frame, PanelParts& parts, std::shared_ptr<const TreeAccess> access)
    : timer_(std::make_unique<MonitorDriver>(
                 MessageCount{[&parts] { return parts.messagesView().newMessageCount(); },
                              [&parts] { parts.messagesView().resetNewMessageCount(); }},
                 MonitorDriver::Hooks{
                     [&frame] { return frame.isMinimized(); },
                     [&frame] { return frame.hiddenInTray(); },
                     [&frame](const TrayForm& form) { frame.updateTrayIcon(form.quiet, form.noAlertsTip); },
                     [&frame] { QApplication::alert(&frame, 0); },
                     [access] {
                       if (access->refreshJobs) access->refreshJobs();
                     },
                     {}}),
             nullptr) {}

void installServiceParts(PanelParts& parts, MainFrame& frame) {
  auto access = std::make_shared<TreeAccess>(treeAccessOf(parts));
  ServiceControl& control = panelServiceControl();
  setPreferencesMainFrame(&frame);
  parts.setControlPanel(std::make_shared<ControlPanelPart>([] { showControlPanelDialog(); }));
  const auto colour = [access] {
    if (PanelTreeModel* model = callOr<PanelTreeModel*>(access->model, nullptr)) {
      colourSwitches(*model, panelServiceControl().switches());
    }
  };
  parts.setControlPanelItems(std::make_shared<ControlPanelItemsPart>(
      parts, SwitchCommands(control, {colour, [&parts] { parts.tree().selectItem(TreeItem::ControlPanelRoot); },
                                     [&parts] { parts.controlPanel().showPreferences(); },
                                     [] { openCollectorTool(storedRootDirectory()); }})));
  parts.setJobs(std::make_shared<JobCommandsPart>(parts, access));
  parts.setMessages(std::make_shared<MessageCommandsPart>(parts));
  auto monitor = std::make_shared<MonitorPart>(frame, parts, access);
  parts.setMonitor(monitor);

  control.startupSync();
  colour();
  monitor->timer().start();
}
