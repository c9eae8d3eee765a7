// Scenes of the control panel's service control: the tree with its three switches in each state the services can
// leave them in, and the context menu of a selected training job (the Training popup, its states as the job gives
// them).
#include <QMenu>
#include <QObject>

#include "Tevrana/app/command_menus.h"
#include "Tevrana/app/main_frame.h"
#include "Tevrana/app/panel_parts.h"
#include "Tevrana/services/service_control_parts.h"
#include "Tevrana/training/training_jobs.h"
#include "Tevrana/tree/control_panel_items.h"
#include "Tevrana/tree/panel_tree.h"
#include "ui/screenshot.h"

namespace {

// trainingJobs is shared by the whole process, so a scene empties it first to keep another scene's
// jobs out of its picture. The function takes trainingJobsMutex itself, and a std::mutex can't be
// locked twice by one thread, so call it without the lock held.
void clearJobs() {
  std::lock_guard<std::mutex> lock(trainingJobsMutex);
  trainingJobs.clear();
}

// The tree as the switches `switches` colour it.
QWidget* switchesScene(ui::SceneMachine& scene, bool collecting, bool analysis, bool notification) {
  scene.addLog("Processor", {"Processor::% Processor Time", "Processor::Interrupts/sec"});
  clearJobs();
  ServiceSwitches& switches = panelServiceControl().switches();
  // The switches belong to the panel's one service control and keep their values between scenes,
  // which is why each scene writes all three.
  switches.collectingEnabled = collecting;
  switches.analysisEnabled = analysis;
  switches.notificationEnabled = notification;
  auto* tree = new ControlPanelTree();
  tree->rebuildTree();
  // The colours go onto the items that rebuildTree() has just made, so the rebuild comes first.
  colourSwitches(tree->treeModel(), switches);
  tree->setExpanded(tree->treeModel().controlPanelRoot(), true);
  tree->selectItems({tree->treeModel().controlPanelRoot()});
  tree->resize(320, 260);
  return tree;
}

}  // namespace

TEVRANA_SCREENSHOT_SCENE(services_tree_switches_off) {
  return switchesScene(scene, false, false, false);
}

TEVRANA_SCREENSHOT_SCENE(services_tree_switches_on) {
  return switchesScene(scene, true, true, true);
}

// Analysis runs without notifying the user; collection is switched off.
TEVRANA_SCREENSHOT_SCENE(services_tree_analysis_without_notification) {
  return switchesScene(scene, false, true, false);
}

TEVRANA_SCREENSHOT_SCENE(services_job_context_menu) {
  scene.addLog("Processor", {"Processor::% Processor Time", "Processor::Interrupts/sec"});
  clearJobs();
  auto* parts = new PanelParts();
  MainFrame::Options options;
  options.rootDirectory = scene.root();
  options.makeTray = [] { return std::unique_ptr<TrayIcon>(); };
  options.quitOnClose = false;
  auto* frame = new MainFrame(*parts, options);
  // The frame holds a reference to the parts, so they are deleted only on destroyed, which is
  // emitted after MainFrame's own destructor has run.
  QObject::connect(frame, &QObject::destroyed, [parts] {
    delete parts;
    clearJobs();
  });

  auto run = std::make_shared<TrainingRun>(nextJobId++);
  auto job = std::make_unique<TrainingJob>();
  job->logTitle = "Processor";
  job->config.title = "Zantrix [19.12.2026 09;12;44]";
  job->thread = run;
  job->jobId = run->jobId();
  // The job is named while the pointer still owns it; after the move into the vector it is null
  // and the job is reached by its key.
  nameTrainingJob(*job, scene.root());
  std::vector<std::unique_ptr<TrainingJob>> jobs;
  jobs.push_back(std::move(job));
  const auto keys = enterTrainingJobs(std::move(jobs), scene.root());
  {
    std::lock_guard<std::mutex> lock(trainingJobsMutex);
    findTrainingJob(keys[0])->progress->setProgress(0.42);
  }
  auto* treePart = dynamic_cast<ControlPanelTreePart*>(&parts->tree());
  // A null widget is returned when the scene can't be set up; the check below likewise guards the
  // index 0.
  if (treePart == nullptr) return nullptr;
  treePart->refreshTrainingJobs({});
  PanelTreeModel& model = treePart->tree()->treeModel();
  if (model.children(model.jobsRoot()).empty()) return nullptr;
  treePart->tree()->selectItems({model.children(model.jobsRoot())[0]});

  // The popup is asked for after the selection, because its states come from the selected job.
  QMenu* menu = frame->menuBarPopup(kTrainingPopup);
  // Only the menu is handed out, so its end starts the chain: the frame is deleted later from the
  // event loop, then the parts go and the jobs are cleared.
  QObject::connect(menu, &QObject::destroyed, frame, &QObject::deleteLater);
  return menu;
}
