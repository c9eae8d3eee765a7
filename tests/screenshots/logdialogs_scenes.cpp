// Scenes of the dialogs on logs and analyzers: the log properties window, the counter pickers and the
// user-defined log dialog, each over a fixture store.
#include <QListWidget>
#include <QTableWidget>

#include "Tevrana/dialogs/analyzer_parameters_dialog.h"
#include "Tevrana/dialogs/log_properties_dialog.h"
#include "Tevrana/dialogs/user_log_dialog.h"
#include "platform/registry.h"
#include "shared/logs_store.h"
#include "ui/screenshot.h"

namespace {

// Each scene fills the store with three logs through fillStore, opens one dialog on it and returns
// that dialog to be rendered. The counter lists here serve twice: as the contents of the logs and
// as the lists handed to the picker and the counter values window. Two counters also get an
// explanation text in the registry, filed under the key of their title. The analyzer scene adds a
// record to one of the logs before it points its dialog at it.
const std::vector<std::string> kProcessor = {"Processor::% Processor Time", "Processor::% Privileged Time",
                                             "Processor::Interrupts/sec"};
const std::vector<std::string> kMemory = {"Memory::Available MBytes", "Memory::% Committed Bytes In Use",
                                          "Memory::Pages/sec"};
const std::vector<std::string> kSystem = {"System::Context Switches/sec", "System::Processor Queue Length",
                                          "System::Threads"};

// Creates the counter's key before writing to it; the title has to match the log's spelling
// exactly, as the key is derived from it.
void explain(const std::string& counter, const std::string& text) {
  auto& registry = platform::Registry::local();
  registry.createKey(counterByTitleKey(counter));
  registry.setString(counterByTitleKey(counter), "explanation", text);
}

void fillStore(ui::SceneMachine& scene) {
  scene.addLog("Processor", kProcessor);
  scene.addLog("Memory", kMemory);
  scene.addLog("System", kSystem);
  // The two explained counters stand first in kProcessor and kMemory, and the scenes that show
  // those lists make row 0 current. Reordering the lists would put a counter without an
  // explanation there.
  explain("Processor::% Processor Time",
          "The share of the elapsed time that the processors spent running threads other than the idle ones, over "
          "the sampling interval.");
  explain("Memory::Available MBytes", "The physical memory, in megabytes, immediately available to processes.");
}

}  // namespace

TEVRANA_SCREENSHOT_SCENE(logdialogs_log_properties) {
  fillStore(scene);
  auto* dialog = new LogPropertiesDialog(nullptr, CounterListMode::LogProperties, "", {});
  dialog->showCounters("Processor", {}, {});
  dialog->counterList()->setCurrentCell(0, 0);
  return dialog;
}

TEVRANA_SCREENSHOT_SCENE(logdialogs_counter_values) {
  fillStore(scene);
  auto dialog = createLogPropertiesDialog("", kMemory);
  // Two values go with three counters, so Memory::Pages/sec, the last one, is passed without a
  // value.
  dialog->showCounters("", kMemory, {1843.0, 37.25});
  dialog->setWindowTitle("Analyzer 1 message counters values");
  dialog->counterList()->setCurrentCell(0, 0);
  // release() gives up the smart pointer's ownership; otherwise the dialog would be destroyed on
  // return.
  return dialog.release();
}

TEVRANA_SCREENSHOT_SCENE(logdialogs_add_counters_picker) {
  fillStore(scene);
  std::vector<std::string> all = kProcessor;
  // The picker is offered six counters, the processor ones first; those of "System" are left out
  // although the log is in the store.
  all.insert(all.end(), kMemory.begin(), kMemory.end());
  auto dialog = createLogPropertiesDialog("Add counters", all, CounterListMode::MultiPicker);
  return dialog.release();
}

TEVRANA_SCREENSHOT_SCENE(logdialogs_user_defined_log) {
  fillStore(scene);
  auto* dialog = new CCreateLogDlg(nullptr, {"Processor", "Memory"}, true, {});
  // Selects the second entry only when there is one, since item(1) is null on a shorter list.
  if (dialog->resultList()->count() > 1) dialog->resultList()->item(1)->setSelected(true);
  return dialog;
}

TEVRANA_SCREENSHOT_SCENE(logdialogs_analyzer_parameters) {
  fillStore(scene);
  AnalyzerConfig record("Processor rules");
  record.pluginFileName = (scene.root() / "Plugins" / "Zantrix.so").string();
  record.stateFileName = (scene.root() / "States" / "Processor rules").string();
  record.warningLevelThreshold = 60;
  int result = 0;
  addTevranaRecord("Processor", record, &result);
  auto* dialog = new AnalyzerParametersDialog();
  // Log, title and state file repeat those of the record added above, so the dialog's target and
  // the stored analyzer are the same one.
  dialog->setTuneTarget({"Processor", "Processor rules", record.stateFileName, {}});
  std::vector<Parameter> parameters;
  parameters.reserve(4);
  // The four parameters cover three kinds of value: fractions, a whole number and a text.
  parameters.emplace_back("probability threshold", "the least probability of an accepted rule", 0.99, 0.95, 0.0, 1.0);
  parameters.emplace_back("number of eras", "how many eras the rule search runs", 10000, 10000, 0, 2147483647, 1);
  parameters.emplace_back("coverage threshold", "the least share of rows a rule covers", 0.05, 0.05, 0.0, 1.0);
  parameters.emplace_back("file with rules", "a text file the learned rules are written to", "", "");
  dialog->showParameters(parameters, "Zantrix rule analyzer",
                         "Learns rules between the value classes of a log's counters and reports the values that break "
                         "them.");
  dialog->setTuneValue(0.35);
  return dialog;
}
