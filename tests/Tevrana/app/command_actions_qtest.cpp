// The menus' Qt face: opening a popup applies one snapshot's states to its items (enabled, checked, default),
// the Training popup's sub-popups follow by position, and choosing an item runs its command.
#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QTest>

#include "Tevrana/app/command_actions.h"
#include "Tevrana/app/command_ids.h"
#include "Tevrana/app/command_routing.h"

namespace {

// The test changes the public fields between signals, and the getters return whatever they hold at
// that moment, so each aboutToShow sees the current state.
struct Tree : PanelTreePort {
  SelectionSummary selection() const override { return summary; }
  TreeFacts facts() const override { return treeFacts; }
  SelectionSummary summary;
  TreeFacts treeFacts;
};

struct Jobs : JobCommandsPort {
  JobFacts jobFacts() const override { return facts; }
  void setAllJobsPriority(int priority) override { lastPriority = priority; }
  JobFacts facts;
  // 99 differs from the 2 expected at the end, so that check passes only if setAllJobsPriority was
  // really called.
  int lastPriority = 99;
};

struct Switches : ControlPanelPort {
  PanelSwitches switches() const override { return current; }
  PanelSwitches current;
};

}  // namespace

class CommandActionsTest : public QObject {
  Q_OBJECT
 private slots:
  void openingAMenuAppliesTheStatesAndItemsRunTheirCommands() {
    Tree tree;
    Jobs jobs;
    Switches switches;
    PanelParts parts;
    // The parts are borrowed, so the three locals must outlive everything that uses them; being
    // declared first, they are destroyed last.
    parts.setTree(PanelParts::borrowed<PanelTreePort>(&tree));
    parts.setJobs(PanelParts::borrowed<JobCommandsPort>(&jobs));
    parts.setControlPanel(PanelParts::borrowed<ControlPanelPort>(&switches));
    CommandRouting routing(parts, {});
    CommandActions actions(routing);

    tree.summary.selectedLogCount = 1;
    tree.treeFacts.logsRootHasChild = true;
    QMenu* logs = actions.menuBarPopup(kLogsPopup);
    // Emitting the signal by hand runs the update without showing a popup.
    emit logs->aboutToShow();
    QVERIFY(!actions.action(kAddDefaultLogs)->isEnabled());
    QVERIFY(actions.action(kLogProperties)->isEnabled());
    QCOMPARE(logs->defaultAction(), actions.action(kLogProperties));
    tree.summary.selectedLogCount = 0;
    emit logs->aboutToShow();
    QVERIFY(actions.action(kAddDefaultLogs)->isEnabled());
    // A default item set by an earlier opening must be taken away again once no log is selected.
    QCOMPARE(logs->defaultAction(), nullptr);

    switches.current.analysisEnabled = true;
    emit actions.menuBarPopup(kControlPanelPopup)->aboutToShow();
    QVERIFY(actions.action(kToggleAnalysis)->isChecked());
    // Only analysis is switched on, which makes the notification item available but leaves it
    // unchecked.
    QVERIFY(actions.action(kToggleNotification)->isEnabled());
    QVERIFY(!actions.action(kToggleNotification)->isChecked());

    emit actions.menuBarPopup(kTrainingPopup)->aboutToShow();
    QVERIFY(!actions.allJobsMenu()->menuAction()->isEnabled());
    QVERIFY(!actions.setPriorityMenu()->menuAction()->isEnabled());
    jobs.facts.trainingJobsNonEmpty = true;
    // -1 is the below normal priority, the same number the routing test expects for that command.
    jobs.facts.allJobsPriority = -1;
    emit actions.menuBarPopup(kTrainingPopup)->aboutToShow();
    QVERIFY(actions.allJobsMenu()->menuAction()->isEnabled());
    emit actions.allJobsMenu()->aboutToShow();
    // The priorities popup is reached through one of its own actions: the first object the action
    // was added to should be that menu. An empty list or an object of another type gives nullptr,
    // and the QVERIFY below then ends the test before the pointer is used.
    QMenu* allPriorities = actions.action(kAllJobsPriorityRealtime)->associatedObjects().isEmpty()
                               ? nullptr
                               : qobject_cast<QMenu*>(actions.action(kAllJobsPriorityRealtime)->associatedObjects()[0]);
    QVERIFY(allPriorities != nullptr);
    emit allPriorities->aboutToShow();
    QVERIFY(actions.action(kAllJobsPriorityBelowNormal)->isChecked());
    QVERIFY(!actions.action(kAllJobsPriorityNormal)->isChecked());

    actions.action(kAllJobsPriorityHigh)->trigger();
    QCOMPARE(jobs.lastPriority, 2);
  }
};

QTEST_MAIN(CommandActionsTest)
#include "command_actions_qtest.moc"
