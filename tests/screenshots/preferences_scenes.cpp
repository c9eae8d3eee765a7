// The preferences dialog over a fixture store with a few analyzers on three logs, two of them selected.
#include <QTreeWidget>

#include "Tevrana/dialogs/preferences_dialog.h"
#include "shared/logs_store.h"
#include "ui/screenshot.h"

namespace {

// Adds analyzers to three logs and opens the preferences dialog with two of its entries selected.
// The state file name joins log and title, because the same title is used on two logs:
// "Processor." and "Memory." keep their files apart.
void addAnalyzer(ui::SceneMachine& scene, const std::string& log, const std::string& title, int threshold) {
  AnalyzerConfig record(title);
  record.pluginFileName = (scene.root() / "Plugins" / "Zantrix.so").string();
  record.stateFileName = (scene.root() / "States" / (log + "." + title)).string();
  // The threshold is narrowed to one byte, so callers must stay within 0..255.
  record.warningLevelThreshold = static_cast<std::uint8_t>(threshold);
  int result = 0;
  addTevranaRecord(log, record, &result);
}

}  // namespace

TEVRANA_SCREENSHOT_SCENE(preferences_dialog) {
  scene.addLog("Processor", {"Processor::% Processor Time", "Processor::Interrupts/sec"});
  scene.addLog("Memory", {"Memory::Available MBytes", "Memory::Pages/sec"});
  scene.addLog("Disk and network", {"PhysicalDisk::Disk Bytes/sec", "Network Interface::Bytes Total/sec"});
  addAnalyzer(scene, "Processor", "Zantrix [02.11.2026 09;15;00]", 60);
  addAnalyzer(scene, "Memory", "Zantrix [02.11.2026 09;15;00]", 40);
  addAnalyzer(scene, "Memory", "Night rules", 75);
  addAnalyzer(scene, "Disk and network", "Zantrix [14.11.2026 22;40;12]", 50);
  auto* dialog = new CControlPanelDialog();
  // Counted from 0, these are the second and third entries; topLevelItem returns null past the
  // end, so at least three analyzers must be listed.
  dialog->analyzerList()->topLevelItem(1)->setSelected(true);
  dialog->analyzerList()->topLevelItem(2)->setSelected(true);
  return dialog;
}
