// Scenes of the alert messages view: the list of fixture alerts, the list with its filter panel open, and the
// message description window.
#include <QHeaderView>
#include <QListWidget>
#include <QPushButton>
#include <QTableView>

#include "Tevrana/alerts/alert_counter_values.h"
#include "Tevrana/alerts/alert_filter_panel.h"
#include "Tevrana/alerts/alert_view.h"
#include "Tevrana/alerts/message_description_dialog.h"
#include "platform/registry.h"
#include "shared/alert_message.h"
#include "shared/logs_store.h"
#include "ui/screenshot.h"

namespace {

// Each scene first writes the fixture with fillMachine: two logs, the ids and titles of their
// counters, three analyzers and 24 alerts. The two view scenes then build the messages view over
// AlertStore::instance() through makeView, while the two window scenes load a store of their own
// and show its front message. Each returns the widget to be rendered.
const char* const kDiskCounters[] = {"PhysicalDisk(_Total)::% Disk Time",
                                     "PhysicalDisk(_Total)::Avg. Disk Queue Length", "Memory::Pages/sec"};
const char* const kCpuCounters[] = {"Processor(_Total)::% Processor Time", "System::Processor Queue Length",
                                    "Processor(_Total)::Interrupts/sec"};

// Names the counters as the store keeps them, ids from 101 on.
void nameCounters(const char* const* titles, std::uint64_t firstId) {
  auto& registry = platform::Registry::local();
  // The count is fixed at three, so a title array passed here needs at least three entries.
  for (int i = 0; i < 3; ++i) {
    const std::uint64_t id = firstId + static_cast<std::uint64_t>(i);
    std::vector<std::uint8_t> bytes(8);
    // The id is stored as eight bytes, lowest first: 201 becomes C9 followed by seven zero bytes.
    for (int b = 0; b < 8; ++b) bytes[static_cast<std::size_t>(b)] = static_cast<std::uint8_t>(id >> (8 * b));
    registry.createKey(counterByTitleKey(titles[i]));
    registry.setBinary(counterByTitleKey(titles[i]), "id", bytes);
    registry.createKey(counterByIdKey(id));
    registry.setString(counterByIdKey(id), "title", titles[i]);
  }
}

// Reads back the id that nameCounters stored under the title, so the counters must be named first.
std::uint64_t idOf(const char* title) {
  int result = 0;
  return getCounterIdByTitle(title, &result);
}

// The state file is named by the title alone, so two analyzers need different titles even when
// they are on different logs.
void addAnalyzer(ui::SceneMachine& scene, const std::string& log, const std::string& title) {
  AnalyzerConfig record(title);
  record.pluginFileName = (scene.root() / "Plugins" / "Zantrix.so").string();
  record.stateFileName = (scene.root() / "States" / title).string();
  int result = 0;
  addTevranaRecord(log, record, &result);
}

// Two logs with their counters and a day of alerts on them, oldest first.
void fillMachine(ui::SceneMachine& scene) {
  scene.addLog("Disks", {kDiskCounters[0], kDiskCounters[1], kDiskCounters[2]});
  scene.addLog("Processor load", {kCpuCounters[0], kCpuCounters[1], kCpuCounters[2]});
  nameCounters(kDiskCounters, 101);
  nameCounters(kCpuCounters, 201);
  addAnalyzer(scene, "Disks", "Disk rules");
  addAnalyzer(scene, "Disks", "Paging rules");
  addAnalyzer(scene, "Processor load", "CPU rules");
  const char* descriptions[] = {
      "Disk time is high while the queue is short",
      "Pages/sec out of its usual range for this hour",
      "Processor time is high while interrupts are low",
      "Queue length above anything seen at this time of day",
  };
  const std::int32_t start = 1733040000;  // 2024-12-01 08:00 UTC
  for (int i = 0; i < 24; ++i) {
    // Two alerts of every three go to "Disks", where an even i picks "Disk rules": i = 4 is a
    // "Disk rules" alert, i = 5 a "CPU rules" one. The level stays within 20..99; i = 2 gives 20 +
    // 74 = 94.
    const bool disk = i % 3 != 2;
    AlertMessage m(static_cast<std::uint8_t>(20 + (i * 37) % 80), disk ? "Disks" : "Processor load",
                   disk ? (i % 2 == 0 ? "Disk rules" : "Paging rules") : "CPU rules", descriptions[i % 4]);
    // The upper half grows with i, which keeps the ids distinct; the lower half is start + i, not
    // the alert's time.
    m.id = (std::uint64_t{0x1234u + static_cast<std::uint32_t>(i)} << 32) | static_cast<std::uint32_t>(start + i);
    // Steps of 1370 seconds put the last alert (i = 23) 31510 seconds after the first, at 16:45:10
    // UTC.
    m.time = start + i * 1370;
    const char* const* counters = disk ? kDiskCounters : kCpuCounters;
    const std::uint64_t a = idOf(counters[0]), b = idOf(counters[1]), c = idOf(counters[2]);
    m.counterSets = {{{a, b}, {c}}, {{}, {a}}};
    // Dividing by i + 1 keeps the first alert off a division by zero: c runs 1520, 760, 506.67 and
    // so on.
    m.counterValues = {{a, 87.5 + i}, {b, 0.25 * i}, {c, 1520.0 / (i + 1)}};
    scene.addAlert(m);
  }
}

AnalyzersMessagesForm* makeView(ui::SceneMachine& scene) {
  fillMachine(scene);
  auto* view = new AnalyzersMessagesForm(AlertStore::instance(), nullptr);
  view->resize(1000, 600);
  view->initialize();
  return view;
}

}  // namespace

TEVRANA_SCREENSHOT_SCENE(panel_alert_view) {
  auto* view = makeView(scene);
  view->list()->setCurrentIndex(view->listModel()->index(2, 0));
  return view;
}

TEVRANA_SCREENSHOT_SCENE(panel_alert_view_filters) {
  auto* view = makeView(scene);
  view->showOptionsButton()->click();
  view->resize(1000, 700);
  // Only the disk rules' messages, sorted by warning level.
  auto* list = view->filterPanel()->filterList();
  for (int i = 0; i < list->count(); ++i) list->item(i)->setSelected(list->item(i)->text() == "Disk rules");
  // A disabled Qt button ignores click(), so Apply is enabled before it is pressed.
  view->filterPanel()->setApplyEnabled(true);
  view->filterPanel()->applyButton()->click();
  // Emits the header's own signal in place of a mouse click on the first column.
  emit view->list()->horizontalHeader()->sectionClicked(0);
  return view;
}

TEVRANA_SCREENSHOT_SCENE(panel_message_description) {
  fillMachine(scene);
  AlertStore store;
  store.loadMessages();
  auto* dialog = MessageDescriptionDialog::instance();
  // front() needs a loaded message, which fillMachine provides; the reference is used up before
  // the local store goes out of scope.
  const auto& message = *store.loadedMessages().front();
  dialog->showMessage(message.analyzerTitle, message.description, describeRules(message, storedCounterTitles()));
  return dialog;
}

TEVRANA_SCREENSHOT_SCENE(panel_alert_counter_values) {
  fillMachine(scene);
  AlertStore store;
  store.loadMessages();
  const auto& message = *store.loadedMessages().front();
  auto& values = AlertCounterValues::instance();
  values.showCounterValues(message.analyzerTitle + " message counters values",
                           describeCounterValues(message, storedCounterTitles()));
  QWidget* window = values.window();
  window->hide();  // the program shows it itself
  return window;
}
