// The dialogs on logs and analyzers on the offscreen platform: the analyzer parameters' box and trackbar and its
// Apply, the user-defined log dialog's buttons, and the log properties window's explanation following the keys.
#include <QCheckBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSlider>
#include <QTableWidget>
#include <QtTest>

#include "Tevrana/dialogs/analyzer_parameters_dialog.h"
#include "Tevrana/dialogs/log_properties_dialog.h"
#include "Tevrana/dialogs/user_log_dialog.h"
#include "platform/registry.h"
#include "shared/logs_store.h"
#include "shared/test_support.h"
#include "ui/message_box.h"

namespace {

// A private machine with one log of two counters and one analyzer on it.
struct Store {
  // The members are constructed before this body runs, so everything written here lands in the
  // private machine.
  Store() {
    int result = 0;
    addLog("Memory", {"Memory::Available MBytes", "Memory::Pages/sec"}, &result);
    AnalyzerConfig record("Rules");
    record.pluginFileName = "/nowhere/Zantrix.so";
    record.stateFileName = "/nowhere/Rules.state";
    record.warningLevelThreshold = 40;
    addTevranaRecord("Memory", record, &result);
    auto& registry = platform::Registry::local();
    // Only this counter gets an explanation. The key is created before the value is set on it.
    registry.createKey(counterByTitleKey("Memory::Pages/sec"));
    registry.setString(counterByTitleKey("Memory::Pages/sec"), "explanation", "Pages read or written.");
  }
  testing_support::MachineScope machine;
  ui::ScriptedMessageBoxes boxes;
};

}  // namespace

// Each test builds its own Store, so logs, records and thresholds changed by one are not seen by
// the next.
class LogDialogsTest : public QObject {
  Q_OBJECT
 private slots:
  void tuningBoxAndTrackbarFollowEachOther() {
    Store store;
    // The boxes are installed by address and belong to the store, so they are taken out again at
    // the end of the test, before the store is destroyed.
    ui::setMessageBoxes(&store.boxes);
    std::vector<double> tuned;
    int reloads = 0;
    AnalyzerParametersDialog dialog;
    dialog.setNotifyChecker([&] { ++reloads; });
    dialog.setTuneTarget({"Memory", "Rules", "/nowhere/Rules.state", [&](const std::string&, double rate, double* out) {
                            tuned.push_back(rate);
                            *out = 0.5;
                            return PluginLibrary::Call::kDone;
                          }});
    QVERIFY(dialog.showParameters({}, "Zantrix", "info"));
    // Shows the stored threshold of the analyzer named by the target, which is why setTuneTarget()
    // comes before showParameters().
    QCOMPARE(dialog.thresholdEdit()->text(), QString("40"));
    QVERIFY(dialog.setTuneValue(0.5));
    // 1.5 lies outside 0 to 1 and is refused by the return value.
    QVERIFY(!dialog.setTuneValue(1.5));
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));

    dialog.tuneSlider()->setValue(5);
    QCOMPARE(dialog.tuneEdit()->text(), QString("0.05"));
    QVERIFY(dialog.applyButton()->isEnabled());
    dialog.tuneEdit()->clear();
    // Typing 0.29 moves the trackbar to 28, whose own text would be 0.28. If that move were
    // echoed, the box would change under the user's hands.
    QTest::keyClicks(dialog.tuneEdit(), "0.29");
    QCOMPARE(dialog.tuneSlider()->value(), 28);
    QCOMPARE(dialog.tuneEdit()->text(), QString("0.29"));  // the trackbar did not write back into the box
    dialog.tuneEdit()->clear();
    QTest::keyClicks(dialog.tuneEdit(), "1.5");
    QVERIFY(!dialog.applyButton()->isEnabled());

    // Typed as a user types them: the valid level and the threshold enable Apply themselves.
    dialog.tuneEdit()->selectAll();
    QTest::keyClicks(dialog.tuneEdit(), "0.70");
    QVERIFY(dialog.applyButton()->isEnabled());
    dialog.thresholdEdit()->selectAll();
    QTest::keyClicks(dialog.thresholdEdit(), "55");
    QVERIFY(dialog.applyButton()->isEnabled());
    QTest::mouseClick(dialog.applyButton(), Qt::LeftButton);
    // One click gives one call with the typed level; neither setTuneValue() nor moving the
    // trackbar tuned anything.
    QCOMPARE(tuned, (std::vector<double>{0.7}));
    // The level and the threshold both took, but they share one reload.
    QCOMPARE(reloads, 1);
    int result = 0;
    QCOMPARE(int(getAnalyzerRecords("Memory", &result).at(0).warningLevelThreshold), 55);
    QVERIFY(store.boxes.requests().empty());
    ui::setMessageBoxes(nullptr);
  }

  void userLogDialogAddsALogAndJoinsOnlyAfterYes() {
    Store store;
    int result = 0;
    addLog("System", {"System::Threads"}, &result);
    int rebuilds = 0, reloads = 0;
    {
      // Replaces the dialog's questions with one scripted "No"; requests() lists what was asked,
      // so the test can tell an answered question from one never raised.
      ui::ScriptedMessageBoxes boxes({ui::MessageAnswer::No});
      ui::setMessageBoxes(&boxes);
      CCreateLogDlg dialog(nullptr, {"Memory", "System"}, true, {[&] { ++rebuilds; }, [&] { ++reloads; }});
      QCOMPARE(dialog.titleEdit()->text(), QString("Memory + System"));
      // Two counters come from Memory and one from System.
      QCOMPARE(dialog.resultList()->count(), 3);
      QVERIFY(dialog.removeCheck()->isChecked());
      dialog.addNewLog();  // "No" to deleting the sources: nothing at all
      QCOMPARE(boxes.requests().size(), std::size_t(1));
      QCOMPARE(getLogsTitles(&result).size(), std::size_t(2));
      QCOMPARE(rebuilds, 0);

      dialog.removeCheck()->setChecked(false);
      // With the box unchecked the sources stay, so a third log appears beside them. The log list
      // is rebuilt, but without a deletion the reload hook is not called.
      dialog.addNewLog();
      QCOMPARE(getLogsTitles(&result).size(), std::size_t(3));
      QCOMPARE(dialog.sourceList()->count(), 3);
      QCOMPARE(rebuilds, 1);
      QCOMPARE(reloads, 0);
      dialog.addNewLog();  // the same title again: the store refuses it
      QCOMPARE(QString::fromStdString(boxes.requests().back().text),
               QString("system internal error:  addLog() failed with error -2"));
      ui::setMessageBoxes(nullptr);
    }
    {
      ui::ScriptedMessageBoxes boxes({ui::MessageAnswer::Yes});
      ui::setMessageBoxes(&boxes);
      CCreateLogDlg dialog(nullptr, {"Memory", "System"}, true, {[&] { ++rebuilds; }, [&] { ++reloads; }});
      // "Memory + System" was stored by the first dialog, so the proposed title gets a number to
      // stay unique.
      QCOMPARE(dialog.titleEdit()->text(), QString("Memory + System 1"));
      dialog.addNewLog();
      // Before this call the store held Memory, System and the first joined log. "Yes" adds the
      // numbered one and deletes both sources, which leaves two.
      QCOMPARE(getLogsTitles(&result), (std::vector<std::string>{"Memory + System", "Memory + System 1"}));
      QCOMPARE(reloads, 1);  // sources were deleted: the analysis service reloads
      ui::setMessageBoxes(nullptr);
    }
  }

  void explanationFollowsTheKeyboard() {
    Store store;
    LogPropertiesDialog dialog(nullptr, CounterListMode::LogProperties, "", {});
    QVERIFY(dialog.showCounters("Memory", {}, {}));
    QCOMPARE(dialog.windowTitle(), QString("\"Memory\" log properties"));
    // No values were passed, so the value column has nothing to show.
    QVERIFY(dialog.counterList()->isColumnHidden(1));
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    dialog.counterList()->setFocus();
    // Starts on the first row, which has no explanation; Down then moves to Memory::Pages/sec,
    // which has one. The text can only have come from the key press.
    dialog.counterList()->setCurrentCell(0, 0);
    QTest::keyClick(dialog.counterList(), Qt::Key_Down);
    QCOMPARE(dialog.explanation(), QString("Pages read or written."));
    // A log that is not in the store is reported by the return value.
    QVERIFY(!dialog.showCounters("Nope", {}, {}));
    // Set by hand so that the check after close() shows that closing clears it.
    dialog.setShownFlag(true);
    dialog.close();
    QVERIFY(!dialog.shownFlag());
    QVERIFY(!dialog.isVisible());
  }

  void pickerReturnsTheChosenRows() {
    Store store;
    auto picker = createLogPropertiesDialog("Add counters", {"a::b", "c::d", "e::f"}, CounterListMode::MultiPicker);
    // The user's own choice in the running picker: a click on the last row, a Ctrl+click on the first, then OK.
    QTimer::singleShot(0, picker.get(), [&] {
      QTableWidget* list = picker->counterList();
      // visualItemRect() is in viewport coordinates, so the clicks must go to the viewport and not
      // to the table itself.
      const auto rowAt = [list](int row) { return list->visualItemRect(list->item(row, 0)).center(); };
      QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, rowAt(2));
      QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::ControlModifier, rowAt(0));
      const auto ok = picker->findChild<QPushButton*>();
      if (ok != nullptr) {
        QTest::mouseClick(ok, Qt::LeftButton);
      } else {
        // Without a button the picker is closed anyway, so exec() returns and the comparison below
        // fails instead of the test hanging.
        picker->close();
      }
    });
    QCOMPARE(picker->exec(), int(QDialog::Accepted));
    // The last row was clicked first, but the result comes in row order.
    QCOMPARE(picker->getSelectedCounters(), (std::vector<std::string>{"a::b", "e::f"}));
  }
};

// QTEST_MAIN creates the application that widgets need and runs the private slots as tests. The
// Q_OBJECT class is declared in a .cpp, so its moc output is included here after it.
QTEST_MAIN(LogDialogsTest)
#include "log_dialogs_qtest.moc"
