// The configuration dialog and the counter browser as widgets, offscreen: the buttons follow the model, the
// browser's "Add" hands its paths over while it stays open, the list shows them sorted, messages go through the
// message function, and every control can be reached and has a name. The registry is the test's own; the counters
// come from the fixture tree; no collector is installed.
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QtTest>

#include "shared/test_support.h"
#include "ui/message_box.h"
#include "vantelo/counter_browser.h"
#include "vantelo/vantelo_dialog.h"
#include "vantelo/vantelo_test_support.h"

// Qt Test runs each private slot as a test of its own, with init before it and cleanup after it.
// One object serves all of them, so whatever a test must not inherit has to be renewed in init.
class VanteloDialogTest : public QObject {
  Q_OBJECT

 private:
  // Held by pointer so that init can create a new machine for each test and cleanup can end it
  // while the test object lives on.
  std::unique_ptr<testing_support::MachineScope> machine_;
  ui::ScriptedMessageBoxes boxes_;

  static QStringList listed(const QListWidget* list) {
    QStringList texts;
    for (int row = 0; row < list->count(); ++row) texts << list->item(row)->text();
    return texts;
  }

 private slots:
  void init() {
    machine_ = std::make_unique<testing_support::MachineScope>();
    boxes_.clear();
    ui::setMessageBoxes(&boxes_);
  }
  // Qt Test calls this after a failed test as well, so the scripted message boxes do not stay
  // installed.
  void cleanup() {
    ui::setMessageBoxes(nullptr);
    machine_.reset();
  }

  void notInstalledOffersOnlyInstallAndClose() {
    VanteloDialogModel model({"/tool", vantelo_testing::fixtureRoots(), nullptr});
    // The model is initialized before the dialog is built on it, so the buttons start from the
    // state it found: no service installed.
    QVERIFY(model.initialize().empty());
    CVanteloDlg dialog(model);
    QCOMPARE(dialog.windowTitle(), QString("System statistics collecting"));
    QVERIFY(dialog.button(kIdInstallService)->isEnabled());
    QVERIFY(dialog.button(kIdClose)->isEnabled());
    for (const int id : {kIdAddCounters, kIdApply, kIdOk, kIdStartService, kIdStopService, kIdRemoveService}) {
      QVERIFY2(!dialog.button(id)->isEnabled(), qPrintable(QString::number(id)));
    }
  }

  void browserAddsWhileItStaysOpen() {
    VanteloDialogModel model({"/tool", vantelo_testing::fixtureRoots(), nullptr});
    model.initialize();
    model.setCreateNewBuffer(true);  // the option controls usable
    CVanteloDlg dialog(model);
    CCounterBrowser* browser = dialog.openBrowser(false);
    QVERIFY(browser != nullptr);
    QCOMPARE(browser->windowTitle(), QString("Select counters to monitor."));
    browser->chooseObject("Processor");
    browser->chooseCounters({"% Processor Time"});
    // The instances are chosen as 1, then _Total, but the expected paths follow the browser's
    // list, where _Total comes first.
    browser->chooseInstances({"1", "_Total"});
    const std::vector<std::string> expected = {"\\Processor(_Total)\\% Processor Time",
                                               "\\Processor(1)\\% Processor Time"};
    QCOMPARE(browser->chosenPaths(), expected);
    QTest::mouseClick(browser->addButton(), Qt::LeftButton);
    QVERIFY(browser->isVisible());
    browser->chooseObject("Memory");
    browser->chooseCounters({"Available Bytes"});
    QTest::mouseClick(browser->addButton(), Qt::LeftButton);
    // The model keeps the order of adding, so Memory is last here. The widget sorts by text and
    // shows it first, with (1) before (_Total).
    QCOMPARE(model.counters().counterPaths(),
             (std::vector<std::string>{"\\Processor(_Total)\\% Processor Time", "\\Processor(1)\\% Processor Time",
                                       "\\Memory\\Available Bytes"}));
    QCOMPARE(listed(dialog.counterList()), (QStringList{"\\Memory\\Available Bytes", "\\Processor(1)\\% Processor Time",
                                                        "\\Processor(_Total)\\% Processor Time"}));
    // No message so far means that the one found after the next click must come from that click.
    QVERIFY(boxes_.requests().empty());

    // The same counter again: the information message, and nothing more is taken.
    QTest::mouseClick(browser->addButton(), Qt::LeftButton);
    // The browser still has Memory and Available Bytes selected, so clicking again hands over a
    // path that the model already holds.
    const ui::MessageRequest information{"vantelo", "Some of selected counters has been added earlier",
                                         ui::MessageButtons::Ok, ui::MessageIcon::Information, ui::MessageAnswer::Ok};
    QVERIFY(boxes_.requests() == std::vector<ui::MessageRequest>{information});
    browser->close();

    // Remove the two selected rows of the sorted list.
    dialog.counterList()->item(0)->setSelected(true);
    dialog.counterList()->item(2)->setSelected(true);
    // QAbstractButton::click does nothing on a disabled button, so this also needs Remove to be
    // enabled. Rows 0 and 2 are Memory and Processor(_Total), which leaves Processor(1).
    dialog.button(kIdRemoveCounter)->click();
    QCOMPARE(model.counters().counterPaths(), (std::vector<std::string>{"\\Processor(1)\\% Processor Time"}));
  }

  void everyControlHasANameAndTakesTheFocus() {
    VanteloDialogModel model({"/tool", vantelo_testing::fixtureRoots(), nullptr});
    model.initialize();
    CVanteloDlg dialog(model);
    CCounterBrowser browser(CounterBrowserModel(vantelo_testing::fixtureRoots()), nullptr);
    for (QWidget* window : {static_cast<QWidget*>(&dialog), static_cast<QWidget*>(&browser)}) {
      for (QWidget* child : window->findChildren<QWidget*>()) {
        const bool control = qobject_cast<QAbstractButton*>(child) || qobject_cast<QLineEdit*>(child) ||
                             qobject_cast<QAbstractItemView*>(child) || qobject_cast<QComboBox*>(child) ||
                             qobject_cast<QPlainTextEdit*>(child);
        // findChildren searches the whole tree below the window. Widgets that belong to another
        // top-level window, such as the popup list of a combo box, are passed over.
        if (!control || child->window() != window) continue;
        QString name = child->accessibleName();
        // A button may be named by its visible text alone; the other controls need an accessible
        // name.
        if (auto* b = qobject_cast<QAbstractButton*>(child)) name += b->text();
        QVERIFY2(!name.isEmpty(), child->metaObject()->className());
        // The test is for the tab bit: StrongFocus contains it and passes, while ClickFocus alone
        // or NoFocus fails.
        QVERIFY2(child->focusPolicy() & Qt::TabFocus, child->metaObject()->className());
      }
    }
  }
};

// The macro supplies main. Q_OBJECT stands in a source file here, so the generated moc file has to
// be included after the class.
QTEST_MAIN(VanteloDialogTest)
#include "vantelo_dialog_qtest.moc"
