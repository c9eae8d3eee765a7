// Scenes of the control-panel tree and the training wizard: the tree over fixture logs, analyzers of every status
// and training jobs (one suspended), and each of the wizard's three pages with the real analyzer installed.
#include <QObject>
#include <QTreeWidget>
#include <filesystem>

#include "Tevrana/training/training_jobs.h"
#include "Tevrana/training/training_wizard.h"
#include "Tevrana/tree/panel_tree.h"
#include "shared/logs_store.h"
#include "ui/screenshot.h"

namespace {

namespace fs = std::filesystem;

// Records an analyzer for a log that is already there. The record goes in before its status, which
// is set by log and title. The state file name joins the two with a dot, so "Memory" gives a name
// that starts with "Memory." and ends with the title.
void addAnalyzer(const std::string& log, const std::string& title, int status) {
  AnalyzerConfig config(title);
  config.pluginFileName = "/opt/Tevrana/Plugins/Zantrix.so";
  config.stateFileName = "/opt/Tevrana/States/" + log + "." + title;
  int result = 0;
  addTevranaRecord(log, config, &result);
  setAnalyzerStatus(log, title, status, &result);
}

// Memory gets an activated and a deactivated analyzer, Processor one activated, and the other two
// logs none, so the tree shows logs with and without children.
void addFixtureLogs(ui::SceneMachine& scene) {
  scene.addLog("Memory", {"Memory::Available Bytes", "Memory::Committed Bytes", "Memory::Cache Bytes"});
  scene.addLog("Processor", {"Processor::% Processor Time", "Processor::Interrupts/sec"});
  scene.addLog("PhysicalDisk", {"PhysicalDisk::Disk Reads/sec", "PhysicalDisk::Disk Writes/sec"});
  scene.addLog("Network Interface", {"Network Interface::Bytes Received/sec"});
  addAnalyzer("Memory", "Zantrix [12.12.2026 10;15;00]", analyzerActivated);
  addAnalyzer("Memory", "Zantrix [14.12.2026 08;00;41]", analyzerDeactivated);
  addAnalyzer("Processor", "Zantrix [15.12.2026 17;30;12]", analyzerActivated);
}

// Takes trainingJobsMutex itself, so the caller must not hold it.
void clearJobs() {
  std::lock_guard<std::mutex> lock(trainingJobsMutex);
  trainingJobs.clear();
}

// The real analyzer, from the built root folder beside the screenshot program's folder.
bool installZantrix(ui::SceneMachine& scene) {
  // The first parent_path() drops the program's name and the second its folder: /b/shots/prog
  // becomes /b, and the plug-in is looked for in /b/Tevrana/Plugins.
  const fs::path built = fs::read_symlink("/proc/self/exe").parent_path().parent_path() / "Tevrana";
  std::error_code ec;
  // With the error code passed in, a missing plug-in or a target that already exists makes the
  // function return false instead of throwing.
  fs::copy_file(built / "Plugins" / "Zantrix.so", scene.root() / "Plugins" / "Zantrix.so", ec);
  return !ec;
}

// The wizard on its first page, its plug-in chosen, moved on `pages` pages.
QWidget* wizardScene(ui::SceneMachine& scene, int pages) {
  addFixtureLogs(scene);
  // The plug-in is put into the root before the wizard is built on that root, so that the wizard's
  // plug-in list can hold it.
  if (!installZantrix(scene)) return nullptr;
  auto* wizard = new TrainingWizard(scene.root(), {"Memory"}, TrainingWizard::logsMenuTitles(), {});
  if (pages > 0) {
    if (wizard->model().plugins().empty()) return nullptr;
    auto* list = wizard->findChild<QTreeWidget*>();
    // The first plug-in is chosen before any next(). The check above makes sure there is one,
    // since topLevelItem(0) is null in an empty list.
    list->topLevelItem(0)->setSelected(true);
    for (int i = 0; i < pages; ++i) wizard->next();
    // Pages count from 0, so two steps must end on page 2. A wizard that stayed behind gives no
    // picture rather than one of the wrong page.
    if (wizard->currentPage() != pages) return nullptr;
  }
  QObject::connect(wizard, &QObject::destroyed, [] { clearJobs(); });
  wizard->resize(900, 560);
  return wizard;
}

}  // namespace

TEVRANA_SCREENSHOT_SCENE(panel_tree) {
  addFixtureLogs(scene);
  clearJobs();
  auto* tree = new ControlPanelTree();
  tree->rebuildTree();
  PanelTreeModel& model = tree->treeModel();
  model.setItemColor(model.collectingItem(), blackColor);
  model.setItemColor(model.analysisItem(), blackColor);
  // Two runs: one training at 37 %, one of two logs suspended.
  auto first = std::make_shared<TrainingRun>(0);
  // The run's id becomes the jobId of each of its jobs, so the two jobs built on this run share id
  // 1.
  auto second = std::make_shared<TrainingRun>(1);
  std::vector<std::unique_ptr<TrainingJob>> runOne, runTwo;
  const auto job = [&scene](const std::string& log, const std::string& title, const std::shared_ptr<TrainingRun>& run) {
    auto made = std::make_unique<TrainingJob>();
    made->logTitle = log;
    made->config.title = title;
    made->thread = run;
    made->jobId = run->jobId();
    nameTrainingJob(*made, scene.root());
    return made;
  };
  runOne.push_back(job("Processor", "Zantrix [19.12.2026 09;12;44]", first));
  runTwo.push_back(job("Memory", "Zantrix [19.12.2026 09;20;03]", second));
  runTwo.push_back(job("PhysicalDisk", "Zantrix [19.12.2026 09;20;03]", second));
  const auto keysOne = enterTrainingJobs(std::move(runOne), scene.root());
  const auto keysTwo = enterTrainingJobs(std::move(runTwo), scene.root());
  {
    std::lock_guard<std::mutex> lock(trainingJobsMutex);
    findTrainingJob(keysOne[0])->progress->setProgress(0.37);
    findTrainingJob(keysTwo[0])->progress->setProgress(0.81);
    // Suspension is asked for the run through one of its jobs, under the same lock that guards the
    // lookup.
    suspendTrainingRun(*findTrainingJob(keysTwo[0]));
  }
  // The part is a local that brings the jobs into the tree and ends with this function, while the
  // tree is returned and lives on.
  ControlPanelTreePart part(tree);
  part.refreshTrainingJobs({});
  for (TreeItemId log : model.children(model.logsRoot())) {
    if (!model.children(log).empty()) tree->setExpanded(log, true);
  }
  // Index 0 exists because addFixtureLogs() has put four logs into the tree.
  tree->selectItems({model.children(model.logsRoot())[0]});
  QObject::connect(tree, &QObject::destroyed, [] { clearJobs(); });
  tree->resize(420, 520);
  return tree;
}

TEVRANA_SCREENSHOT_SCENE(panel_wizard_plugins) {
  return wizardScene(scene, 0);
}

TEVRANA_SCREENSHOT_SCENE(panel_wizard_logs) {
  return wizardScene(scene, 1);
}

TEVRANA_SCREENSHOT_SCENE(panel_wizard_parameters) {
  return wizardScene(scene, 2);
}
