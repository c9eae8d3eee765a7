// Every command the menus carry, through the real frame with the real parts on a private machine: each case sets
// up the store and the tree's selection, opens the menus (which apply their states), checks the item's enabled and
// checked state, triggers its action and checks what the command did where a test can see it without a plug-in or
// a service: a box asked (answered by script), the tree's selection, a file gone, a window shown, a call recorded.
// The tree's keys and double clicks go through the same parts.
#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <fstream>
#include <functional>

#include "Tevrana/alerts/alert_store.h"
#include "Tevrana/alerts/message_description_dialog.h"
#include "Tevrana/app/command_actions.h"
#include "Tevrana/app/command_ids.h"
#include "Tevrana/app/main_frame.h"
#include "Tevrana/app/panel_parts.h"
#include "Tevrana/dialogs/analyzer_parameters_dialog.h"
#include "Tevrana/dialogs/log_properties_dialog.h"
#include "Tevrana/training/busy_plugin.h"
#include "Tevrana/training/training_jobs.h"
#include "Tevrana/tree/panel_tree.h"
#include "Tevrana/tree/tree_item_model.h"
#include "shared/logs_store.h"
#include "shared/registry_store.h"
#include "tests/shared/test_support.h"
#include "ui/application_setup.h"
#include "ui/message_box.h"

namespace {

using ui::MessageAnswer;

// What a case selects before the menus open.
enum class Pick { Nothing, LogsRoot, OneLog, TwoLogs, MessagesRoot, Collecting, Notification };

// Stands in for the system tray and keeps the last tip it was given, so a test can read the text
// without a desktop that has a tray.
struct RecordingTray : TrayIcon {
  void show(const QIcon&, const QString& tip) override { lastTip = tip; }
  void remove() override {}
  QString lastTip;
};

// Needed because the check in a case takes a Fixture by reference, while Fixture is defined
// further down.
struct Fixture;

// One row of the command table: the selection to make, the state the item must then have, and what
// to verify once it was triggered. The enabled and checked states are compared in every row, the
// rest only where there is a check.
struct CommandCase {
  const char* what;
  int id;
  Pick pick;
  bool enabled;
  bool checked;
  std::vector<MessageAnswer> answers;  // the boxes' answers; nullptr check: the item is only looked at
  std::function<void(Fixture&)> check;
};

// A whole panel on a private machine: real parts and a real frame, with message boxes, tray and
// updater replaced by recorders. The frame's options hold lambdas that capture this, so a Fixture
// must stay where it was built.
struct Fixture {
  testing_support::MachineScope machine;
  ui::ScriptedMessageBoxes boxes;
  // The frame is built on these parts, so they are declared before it.
  PanelParts parts;
  std::unique_ptr<MainFrame> frame;
  int updaterLaunches = 0;
  RecordingTray* tray = nullptr;

  std::filesystem::path root() const { return machine.scratch() / "root"; }

  // The order matters. The scripted boxes go in first, so that a box raised while the frame is
  // built does not wait for a user, and the root directory, options and logs are stored before the
  // frame comes up on them. The final clear drops requests made on the way, so a test sees just
  // its own.
  explicit Fixture(bool withTray = false) {
    ui::setMessageBoxes(&boxes);
    std::filesystem::create_directories(root());
    setStringOption("", "rootDirectory", root().string());
    // Not the first launch: the panel leaves the (missing) services as they are.
    setDwordOption("Interface", "launchNumber", 4);
    int result = 0;
    for (const char* title : {"Memory", "Disk"}) addLog(title, {"Memory::Available Bytes"}, &result);
    MainFrame::Options options;
    options.rootDirectory = root();
    options.makeTray = [this, withTray]() -> std::unique_ptr<TrayIcon> {
      if (!withTray) return nullptr;
      // The frame owns the tray; the raw pointer kept here is for reading the tip while the frame
      // lives.
      auto made = std::make_unique<RecordingTray>();
      tray = made.get();
      return made;
    };
    options.quitOnClose = false;
    // Counting in place of launching: a test can tell that the configuration was asked for without
    // starting another program.
    options.launchUpdaterDialog = [this] { ++updaterLaunches; };
    frame = std::make_unique<MainFrame>(parts, options);
    boxes.clear();
  }
  // The frame goes first, while the scripted boxes are still installed to answer anything it asks.
  // They are then uninstalled, because boxes is a member and the global pointer to it would
  // dangle.
  ~Fixture() {
    frame.reset();
    ui::setMessageBoxes(nullptr);
  }

  // The cast is to a reference, so a part of another type throws std::bad_cast here instead of
  // giving a null tree.
  ControlPanelTree& tree() { return *dynamic_cast<ControlPanelTreePart&>(parts.tree()).tree(); }
  PanelTreeModel& model() { return tree().treeModel(); }

  // Turns a case's choice into ids of the current tree. The logs are looked up with at(), so a
  // tree with too few of them throws rather than selecting something else.
  std::vector<TreeItemId> items(Pick pick) {
    PanelTreeModel& m = model();
    const auto logs = m.children(m.logsRoot());
    switch (pick) {
      case Pick::Nothing:
        return {};
      case Pick::LogsRoot:
        return {m.logsRoot()};
      case Pick::OneLog:
        return {logs.at(0)};
      case Pick::TwoLogs:
        return {logs.at(0), logs.at(1)};
      case Pick::MessagesRoot:
        return {m.messagesRoot()};
      case Pick::Collecting:
        return {m.collectingItem()};
      case Pick::Notification:
        return {m.notificationItem()};
    }
    return {};
  }

  // Opens every menu and sub-popup once, as a user looking through them would; each takes its states as it opens.
  void openMenus() {
    // States depend on the selection, so this must run after selectItems. Each menu gets its
    // states before its children are visited, and the recursion reaches popups at any depth. The
    // control panel item's menu is fetched separately, as it is not among the six of the menu bar.
    CommandActions& actions = frame->commandActions();
    const std::function<void(QMenu*)> open = [&](QMenu* menu) {
      actions.applyStates(menu);
      for (QAction* item : menu->actions()) {
        if (item->menu() != nullptr) open(item->menu());
      }
    };
    for (int position = 0; position < 6; ++position) open(actions.menuBarPopup(position));
    open(actions.controlPanelItemMenu());
  }

  // True for a selection of exactly this one item; a selection that merely contains it does not
  // count.
  bool selected(TreeItemId item) {
    const auto now = tree().selectedItems();
    return now.size() == 1 && now[0] == item;
  }

  std::vector<std::string> askedTexts() const {
    std::vector<std::string> texts;
    for (const auto& request : boxes.requests()) texts.push_back(request.text);
    return texts;
  }

  void doubleClick(TreeItemId item) {
    // The item is scrolled into view before its rectangle is read, because visualRect gives
    // viewport coordinates that move with scrolling. The click goes to the viewport, which is the
    // widget that receives mouse events in a Qt item view.
    const QModelIndex index = tree().itemModel().indexOf(item);
    tree().scrollTo(index);
    const QRect rect = tree().visualRect(index);
    QTest::mouseDClick(tree().viewport(), Qt::LeftButton, {}, rect.center());
  }
};

// Spelled out rather than taken from the code under test, so that a changed question shows up as a
// failure.
const std::string kDeleteAllQuestion =
    "All existing logs and analyzers attached to them will be lost as well as all current training jobs. Do you "
    "want to continue?";
const std::string kDeleteLogsQuestion = "Are you sure to delete selected log(s) ? Attached analyzers will be lost .";

// Compares the number of logs with the two that the Fixture adds, so it suits tests that add none
// themselves.
bool logsStay() {
  int result = 0;
  return getLogsTitles(&result).size() == 2;
}

// A row reads: name, command id, selection, enabled, checked, answers, check. The first one, for
// example, selects nothing, expects an enabled and unchecked item, answers No to the question and
// then finds both logs still there. Rows for greyed items have no check, as there is nothing to
// trigger.
const CommandCase kCases[] = {
    {"Delete all logs asks, and No keeps them",
     kDeleteAllLogs,
     Pick::Nothing,
     true,
     false,
     {MessageAnswer::No},
     [](Fixture& f) {
       QCOMPARE(f.askedTexts(), std::vector<std::string>{kDeleteAllQuestion});
       QVERIFY(logsStay());
     }},
    {"Delete all logs is greyed with a log selected", kDeleteAllLogs, Pick::OneLog, false, false, {}, nullptr},
    {"Delete asks for the selected logs",
     kDeleteLogs,
     Pick::OneLog,
     true,
     false,
     {MessageAnswer::No},
     [](Fixture& f) {
       QCOMPARE(f.askedTexts(), std::vector<std::string>{kDeleteLogsQuestion});
       QVERIFY(logsStay());
     }},
    {"Delete is greyed without a log", kDeleteLogs, Pick::Nothing, false, false, {}, nullptr},
    {"Log properties shows the modeless window",
     kLogProperties,
     Pick::OneLog,
     true,
     false,
     {},
     [](Fixture&) {
       LogPropertiesDialog* dialog = existingLogPropertiesDialog();
       QVERIFY(dialog != nullptr);
       QVERIFY(dialog->isVisible());
       // The window is found through a free function and not through the Fixture, so it is hidden
       // here instead of being left on screen for later rows.
       dialog->hide();
     }},
    {"Log properties is greyed with two logs", kLogProperties, Pick::TwoLogs, false, false, {}, nullptr},
    {"Join logs is greyed with one log", kJoinLogs, Pick::OneLog, false, false, {}, nullptr},
    {"Join logs is there for two logs", kJoinLogs, Pick::TwoLogs, true, false, {}, nullptr},
    {"Show logs' alert messages from the logs root selects the messages root",
     kShowLogsMessages,
     Pick::LogsRoot,
     true,
     false,
     {},
     [](Fixture& f) { QVERIFY(f.selected(f.model().messagesRoot())); }},
    {"Show all messages selects the messages root",
     kShowAllMessages,
     Pick::Collecting,
     true,
     false,
     {},
     [](Fixture& f) { QVERIFY(f.selected(f.model().messagesRoot())); }},
    {"Clear all messages asks, and Yes deletes the alert file",
     kClearAllMessages,
     Pick::Nothing,
     true,
     false,
     {MessageAnswer::Yes},
     [](Fixture& f) {
       QCOMPARE(f.askedTexts(), std::vector<std::string>{"Are you sure to clear all alert messages ?"});
       // The test writes this file before it triggers the command, so its absence means that the
       // command deleted it.
       QVERIFY(!std::filesystem::exists(f.root() / "alertmessages"));
     }},
    {"Collecting's properties select the collecting item",
     kCollectingProperties,
     Pick::Nothing,
     true,
     false,
     {},
     [](Fixture& f) { QVERIFY(f.selected(f.model().collectingItem())); }},
    {"Analysis's properties select the analysis item",
     kAnalysisProperties,
     Pick::Nothing,
     true,
     false,
     {},
     [](Fixture& f) { QVERIFY(f.selected(f.model().analysisItem())); }},
    {"Notification's properties select the item and open the library's configuration",
     kNotificationProperties,
     Pick::Nothing,
     true,
     false,
     {},
     [](Fixture& f) {
       QVERIFY(f.selected(f.model().notificationItem()));
       QCOMPARE(f.updaterLaunches, 1);
     }},
    {"Enable user notification is greyed while analysis is off",
     kToggleNotification,
     Pick::Nothing,
     false,
     false,
     {},
     nullptr},
    {"Enable system statistics collecting is unchecked while the collector is off",
     kToggleCollecting,
     Pick::Nothing,
     true,
     false,
     {},
     nullptr},
    {"Help without its file says so",
     kShowHelp,
     Pick::Nothing,
     true,
     false,
     {},
     [](Fixture& f) {
       // The Fixture creates the root directory without a Help folder, which is why the command
       // has to report the missing file, with its full path.
       const std::string help = (f.root() / "Help" / "TevranaHelp.txt").string();
       QCOMPARE(f.askedTexts(),
                std::vector<std::string>{"Can't launch help file \"" + help + "\"\nthe file does not exist"});
     }},
    {"Enable on the notification item is greyed while analysis is off",
     kEnableControlPanelItem,
     Pick::Notification,
     false,
     false,
     {},
     nullptr},
    {"Disable on the notification item is greyed while analysis is off",
     kDisableControlPanelItem,
     Pick::Notification,
     false,
     false,
     {},
     nullptr},
    {"Enable on the collecting item is there while the collector is off",
     kEnableControlPanelItem,
     Pick::Collecting,
     true,
     false,
     {},
     nullptr},
    {"Stop all jobs is greyed without jobs", kStopAllJobs, Pick::Nothing, false, false, {}, nullptr},
    {"Delete all jobs is greyed without jobs", kDeleteAllJobs, Pick::Nothing, false, false, {}, nullptr},
};

}  // namespace

// Qt Test runs the private slots as tests and pairs a slot with the _data slot of the same name.
// The tests share one QApplication, but each builds its own Fixture and with it a fresh store and
// frame.
class PanelCommandsTest : public QObject {
  Q_OBJECT

 private slots:
  void eachCommandReachesItsOperation_data() {
    // The column carries an index into kCases, since an int needs no metatype registration while a
    // CommandCase would. The row is named after the case, so a failure names the command.
    QTest::addColumn<int>("index");
    for (int i = 0; i < static_cast<int>(std::size(kCases)); ++i) QTest::newRow(kCases[i].what) << i;
  }

  void eachCommandReachesItsOperation() {
    QFETCH(int, index);
    const CommandCase& c = kCases[index];
    Fixture f;
    // Gives "Clear all messages" something to delete; the content does not matter to the check.
    std::ofstream(f.root() / "alertmessages") << "x";
    f.tree().selectItems(f.items(c.pick));
    // Comes after the selection and before the state is read: the action's enabled and checked
    // flags are set as the menus open.
    f.openMenus();
    QAction* action = f.frame->commandActions().action(c.id);
    QVERIFY(action != nullptr);
    QCOMPARE(action->isEnabled(), c.enabled);
    QCOMPARE(action->isChecked(), c.checked);
    if (!c.check) return;
    // Scripted before the trigger, because the boxes are asked and answered inside trigger().
    f.boxes.script(c.answers);
    action->trigger();
    c.check(f);
  }

  void activatingSelectedAnalyzersLeavesTheFirstOnesLogSelected() {
    Fixture f;
    int result = 0;
    for (const char* title : {"one", "two"}) {
      AnalyzerConfig record(title);
      record.pluginFileName = "/nowhere/Zantrix.so";
      record.stateFileName = (f.root() / title).string();
      addTevranaRecord("Disk", record, &result);
      // Starting from deactivated makes the activated status at the end proof that the command
      // reached the second analyzer too.
      setAnalyzerStatus("Disk", title, analyzerDeactivated, &result);
    }
    // The records went into the store after the frame had built its tree, so the analyzers have no
    // items until this rebuild.
    f.tree().rebuildTree();
    PanelTreeModel& m = f.model();
    TreeItemId disk = 0;
    for (TreeItemId log : m.children(m.logsRoot())) {
      if (m.text(log) == "Disk") disk = log;
    }
    QVERIFY(disk != 0);
    QCOMPARE(m.children(disk).size(), std::size_t{2});
    f.tree().selectItems(m.children(disk));
    f.openMenus();
    QAction* action = f.frame->commandActions().action(33103);
    QVERIFY(action != nullptr && action->isEnabled());
    action->trigger();
    int status = 0;
    getAnalyzerStatus("Disk", "two", &status, &result);
    QCOMPARE(status, analyzerActivated);
    // Two analyzers were selected before the command; now their log is the only selected item.
    QVERIFY(f.selected(disk));
  }

  void theDeleteKeyAsksForTheSelectedLogs() {
    Fixture f;
    f.tree().setFocus();
    // The keys and the menu lead to the same operation, hence the same question as in the command
    // table.
    f.tree().selectItems(f.items(Pick::OneLog));
    f.boxes.script({MessageAnswer::No});
    QTest::keyClick(&f.tree(), Qt::Key_Delete);
    QCOMPARE(f.askedTexts(), std::vector<std::string>{kDeleteLogsQuestion});
    QVERIFY(logsStay());
  }

  void theLeftKeyShowsTheLogsProperties() {
    Fixture f;
    f.tree().selectItems(f.items(Pick::OneLog));
    QTest::keyClick(&f.tree(), Qt::Key_Left);
    LogPropertiesDialog* dialog = existingLogPropertiesDialog();
    QVERIFY(dialog != nullptr && dialog->isVisible());
    dialog->hide();
  }

  void theTrayFollowsTheRealViewAndHidesAndShowsTheOpenWindowsOnly() {
    Fixture f(true);
    f.frame->show();
    QVERIFY(f.tray != nullptr);
    // The tip counts the messages the real view has taken in since the count was last reset.
    AlertStore::instance().newMessageCount().store(2);
    f.frame->updateTrayIcon(false);
    QCOMPARE(f.tray->lastTip, QString("Tevrana : 2 alert message(s)"));

    f.tree().selectItems(f.items(Pick::OneLog));
    f.frame->commandActions().action(kLogProperties)->trigger();
    LogPropertiesDialog* dialog = existingLogPropertiesDialog();
    QVERIFY(dialog != nullptr && dialog->isVisible());
    // The first click hides the frame and the open properties window with it; the second brings
    // the window back and sets the count of new messages to 0.
    f.frame->onTrayClicked();
    QVERIFY(f.frame->hiddenInTray());
    QVERIFY(!dialog->isVisible());
    f.frame->onTrayClicked();
    QVERIFY(dialog->isVisible());
    QCOMPARE(AlertStore::instance().newMessageCount().load(), 0);
    // A window never opened is not made by the frame's hiding and showing.
    QVERIFY(MessageDescriptionDialog::existing() == nullptr);
    dialog->hide();
  }

  // "Attach analyzers to logs..." of the Logs menu leaves the analyzers root as it was, so the jobs the wizard
  // started show where they did before.
  void attachingAnalyzersFromTheLogsMenuKeepsTheAnalyzersRootAsItWas() {
    Fixture f;
    f.frame->show();
    const QModelIndex analyzers = f.tree().itemModel().indexOf(f.model().analyzersRoot());
    // Both starting states are needed: a command that always expanded the root, or always
    // collapsed it, would pass with one of them.
    for (const bool expanded : {true, false}) {
      f.tree().setExpanded(f.model().analyzersRoot(), expanded);
      f.tree().selectItems(f.items(Pick::OneLog));
      f.openMenus();
      QAction* action = f.frame->commandActions().action(kLogsAttachAnalyzers);
      QVERIFY(action != nullptr && action->isEnabled());
      QString wizardTitle;
      QTimer closer;
      // The wizard is modal and trigger() does not return while it is open, so it must be closed
      // from within its event loop. The timer ticks every 10 ms and does nothing until a modal
      // window is there, then notes the title and closes it.
      QObject::connect(&closer, &QTimer::timeout, [&] {
        if (QWidget* wizard = QApplication::activeModalWidget()) {
          wizardTitle = wizard->windowTitle();
          wizard->close();
        }
      });
      closer.start(10);
      action->trigger();
      // Stopped as soon as the command returns, so that a late tick can't close some other modal
      // window.
      closer.stop();
      QCOMPARE(wizardTitle, QString("Attaching analyzers to logs"));
      QCOMPARE(f.tree().isExpanded(analyzers), expanded);
    }
  }

  // Training > All jobs > "Set priority for all jobs" marks the priority every job under the jobs root shares,
  // wherever the caret is, and none when they differ.
  void setPriorityForAllJobsMarksThePriorityTheJobsShare() {
    struct Case {
      const char* what;
      std::vector<int> nices;  // one run of one job each
      int marked;              // the marked item's id, 0 for none
    };
    const Case cases[] = {
        {"one job at Normal", {0}, kAllJobsPriorityNormal},
        {"three jobs at BelowNormal", {5, 5, 5}, kAllJobsPriorityBelowNormal},
        {"two jobs at different priorities", {5, 0}, 0},
    };
    for (const auto& c : cases) {
      Fixture f;
      std::vector<std::unique_ptr<TrainingJob>> jobs;
      for (const int nice : c.nices) {
        // The priority belongs to the run, not to the job, so each job gets a run of its own to be
        // able to differ from the others.
        auto run = std::make_shared<TrainingRun>(nextJobId++, nice);
        auto job = std::make_unique<TrainingJob>();
        job->logTitle = "Memory";
        // All the jobs are for the log "Memory"; the job id in the title keeps them apart.
        job->config.title = "Zantrix [" + std::to_string(run->jobId()) + "]";
        job->thread = run;
        job->jobId = run->jobId();
        // Called once the titles and the id are filled in, and before the job is handed over to
        // the map.
        nameTrainingJob(*job, f.root());
        jobs.push_back(std::move(job));
      }
      enterTrainingJobs(std::move(jobs), f.root());
      // Entering a job gives it no row; the rows under the jobs root come with this refresh.
      dynamic_cast<ControlPanelTreePart&>(f.parts.tree()).refreshTrainingJobs({});
      QCOMPARE(f.model().children(f.model().jobsRoot()).size(), c.nices.size());
      // The caret on a log, as after choosing one: the mark still speaks of the jobs.
      f.tree().selectItems(f.items(Pick::OneLog));
      f.openMenus();
      // Relies on the priority ids being consecutive from Realtime to Low. For nices {5, 0} marked
      // is 0, which equals no id in the range, so every item must be unchecked.
      for (int id = kAllJobsPriorityRealtime; id <= kAllJobsPriorityLow; ++id) {
        QVERIFY2(f.frame->commandActions().action(id)->isChecked() == (id == c.marked),
                 qPrintable(QString("%1: %2").arg(c.what).arg(id)));
      }
      std::lock_guard<std::mutex> lock(trainingJobsMutex);
      // The map is global and outlives the Fixture. It is emptied under its mutex, or the next
      // case would count these jobs among its own.
      trainingJobs.clear();
    }
  }

  // While a training of the same plug-in holds its library, Analyzer properties says the plug-in is busy and keeps
  // no level: the level of the analyzer shown before would otherwise stand, and Apply would tune this one with it.
  void analyzerPropertiesOfABusyPluginShowNoLevel() {
    Fixture f;
    const std::filesystem::path plugin = f.root() / "Plugins" / "Probe.so";
    std::filesystem::create_directories(plugin.parent_path());
    // The plug-in is copied into the private root, so the records point at a library that belongs
    // to this test.
    std::filesystem::copy_file(PROBE_PLUGIN, plugin);
    int result = 0;
    for (const char* title : {"first", "second"}) {
      AnalyzerConfig record(title);
      record.pluginFileName = plugin.string();
      record.stateFileName = (f.root() / title).string();
      addTevranaRecord("Memory", record, &result);
    }
    f.tree().rebuildTree();
    PanelTreeModel& m = f.model();
    const std::vector<TreeItemId> analyzers = m.children(m.children(m.logsRoot()).at(0));
    QCOMPARE(analyzers.size(), std::size_t{2});
    // Selects, opens the menus and triggers, in that order, because the action's state is taken
    // from the selection when the menus open.
    const auto showProperties = [&f](TreeItemId analyzer) {
      f.tree().selectItems({analyzer});
      f.openMenus();
      QAction* action = f.frame->commandActions().action(kAnalyzerProperties);
      QVERIFY(action->isEnabled());
      action->trigger();
    };
    showProperties(analyzers[0]);
    AnalyzerParametersDialog* dialog = existingAnalyzerParametersDialog();
    QVERIFY(dialog != nullptr && dialog->isVisible());
    // The first analyzer's level is a needed baseline: without a value shown before, the empty
    // field further down would prove nothing.
    QCOMPARE(dialog->tuneEdit()->text(), QString("0.10"));
    QVERIFY(f.boxes.requests().empty());

    // A training parks inside the plug-in's install, holding its library.
    training_testing::BusyPlugin training(plugin, f.root());
    QVERIFY(training.holding());

    showProperties(analyzers[1]);
    QCOMPARE(f.askedTexts(), std::vector<std::string>{kPluginBusyText});
    QCOMPARE(f.boxes.requests()[0].caption, std::string("Error"));
    // The same window is used for the second analyzer, and the 0.10 of the first one is gone from
    // it.
    QCOMPARE(dialog->tuneEdit()->text(), QString());
    f.boxes.clear();
    // With the level empty, Apply stops at its check of the value and says so. The boxes are
    // cleared beforehand, so the list holds just this message.
    dialog->apply();
    QCOMPARE(f.askedTexts(), std::vector<std::string>{"Bad Tune value"});

    dialog->hide();
    dialog->setShownFlag(false);
  }

  void doubleClickingTheNotificationItemOpensTheLibrarysConfiguration() {
    Fixture f;
    f.frame->show();
    // Takes the same way to the configuration as the menu's notification properties, and one
    // double click launches it once.
    f.doubleClick(f.model().notificationItem());
    QCOMPARE(f.updaterLaunches, 1);
  }
};

// Written out instead of using QTEST_MAIN, because the application needs the panel's own setup
// between its creation and the first test. The result of qExec becomes the exit code, so a failed
// test fails the process.
int main(int argc, char** argv) {
  QApplication app(argc, argv);
  ui::setUpApplication(app, {"Tevrana", QIcon(), false});
  PanelCommandsTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "panel_commands_qtest.moc"
