// Scenes of the collector configuration tool: its dialog with an installed, stopped collector and counters chosen
// from this machine's catalogue, the same dialog while it waits for the collector to start, the question Apply asks
// before it discards collected records, and the counter browser over the same catalogue.
#include <QMessageBox>
#include <QObject>
#include <algorithm>
#include <memory>

#include "platform/services.h"
#include "shared/collector_key.h"
#include "ui/screenshot.h"
#include "vantelo/counter_browser.h"
#include "vantelo/vantelo_dialog.h"

namespace {

// The catalogue's own paths, as the browser hands them over: an object's chosen counters of its first instance.
std::vector<std::string> catalogueCounters(const std::string& object, const std::vector<std::string>& counters) {
  CounterBrowserModel browser;
  const auto& objects = browser.objects();
  const auto found = std::find(objects.begin(), objects.end(), object);
  if (found == objects.end() || !browser.selectObject(static_cast<std::size_t>(found - objects.begin()))) return {};
  std::vector<std::size_t> chosen;
  for (std::size_t i = 0; i < browser.counters().size(); ++i) {
    if (std::find(counters.begin(), counters.end(), browser.counters()[i]) != counters.end()) chosen.push_back(i);
  }
  return browser.selectedPaths(chosen, {0}, false);
}

// The model of an installed, stopped collector with counters of this machine chosen, a new buffer to come.
std::shared_ptr<VanteloDialogModel> stoppedCollector(ui::SceneMachine& scene) {
  platform::ServiceConfig config;
  config.commandLine = "\"" + (scene.root() / "kestrun").string() + "\" -service";
  config.description = "binary cyclical buffer supplier";
  platform::createService(kCollectorServiceName, config);

  auto model = std::make_shared<VanteloDialogModel>(VanteloEnvironment{scene.root(), {}, nullptr, nullptr});
  model->initialize();
  for (const auto& paths : {catalogueCounters("Processor", {"% Processor Time", "% Privileged Time"}),
                            catalogueCounters("Memory", {"Available MBytes", "Pages/sec"}),
                            catalogueCounters("System", {"Processor Queue Length", "Context Switches/sec"}),
                            catalogueCounters("PhysicalDisk", {"Disk Transfers/sec"}),
                            catalogueCounters("Network Interface", {"Bytes Total/sec"})}) {
    model->addBrowsedCounters(paths);
  }
  model->setIntervalText("5");
  return model;
}

CVanteloDlg* dialogOf(const std::shared_ptr<VanteloDialogModel>& model) {
  auto* dialog = new CVanteloDlg(*model);
  // The connection holds the model as long as the dialog lives.
  QObject::connect(dialog, &QObject::destroyed, [model] {});
  return dialog;
}

}  // namespace

TEVRANA_SCREENSHOT_SCENE(vantelo_dialog) {
  return dialogOf(stoppedCollector(scene));
}

// "Start service" pressed: the options are stored and the dialog waits, locked, for the collector (the call itself
// is not made here, so the wait lasts as long as the scene).
TEVRANA_SCREENSHOT_SCENE(vantelo_dialog_starting) {
  const auto model = stoppedCollector(scene);
  std::vector<Notice> notices;
  if (!model->beginServiceCall(ServiceCall::Start, {}, &notices)) return nullptr;
  return dialogOf(model);
}

// The question as the message-box interface shows it.
TEVRANA_SCREENSHOT_SCENE(vantelo_discard_question) {
  const Notice question = discardQuestion((scene.root() / "cbuffer").string());
  auto* box = new QMessageBox(QMessageBox::Warning, QString::fromStdString(question.caption),
                              QString::fromStdString(question.text), QMessageBox::Yes | QMessageBox::No);
  box->setDefaultButton(QMessageBox::No);
  return box;
}

TEVRANA_SCREENSHOT_SCENE(vantelo_counter_browser) {
  auto* browser = new CCounterBrowser(CounterBrowserModel(), nullptr);
  browser->chooseObject("Processor");
  browser->chooseCounters({"% Processor Time", "% Idle Time"});
  browser->chooseInstances({"0", "1"});
  return browser;
}
