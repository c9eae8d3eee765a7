// The configuration dialog and the counter browser as widgets, offscreen: the buttons follow the model, the
// browser's "Add" hands its paths over while it stays open, the list shows them sorted, messages go through the
// message function, Apply asks before it discards collected records, the service buttons wait off the window
// thread, "Create new buffer" answers the accessibility toggle action as a click, and every control can be reached
// and has a name. The registry is the test's own; the counters come from the fixture tree; where a collector must
// be installed it is only registered, and the service calls are the test's own.
#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QThread>
#include <QtTest>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/registry.h"
#include "platform/services.h"
#include "shared/collector_key.h"
#include "shared/test_support.h"
#include "ui/message_box.h"
#include "vantelo/counter_browser.h"
#include "vantelo/vantelo_dialog.h"
#include "vantelo/vantelo_test_support.h"

namespace {

// Scripted boxes that also note whether each was shown on the window thread.
class ThreadNotingBoxes : public ui::ScriptedMessageBoxes {
 public:
  // May be called from any thread. The flag is only ever set here, so one box shown off the window
  // thread stays noted until clear(), however many correct ones follow.
  ui::MessageAnswer show(const ui::MessageRequest& request) override {
    if (QThread::currentThread() != qApp->thread()) offThread_ = true;
    return ScriptedMessageBoxes::show(request);
  }
  bool shownOffTheWindowThread() const { return offThread_; }
  void clear() {
    ScriptedMessageBoxes::clear();
    offThread_ = false;
  }

 private:
  // Atomic because show() could write it on a worker thread while the test reads it on the window
  // thread.
  std::atomic<bool> offThread_{false};
};

// The collector's service calls, each held until the test lets it go (or a generous deadline passes, so that a
// call made on the window thread cannot hang the test), noting the thread it ran on.
class HeldService {
 public:
  // The returned function keeps a pointer to this object, so the object must outlive the model
  // that holds the function and any call still waiting. The test therefore declares it before the
  // model.
  std::function<ServiceResult(ServiceCall)> caller() {
    return [this](ServiceCall call) {
      std::unique_lock lock(mutex_);
      calls_.push_back(call);
      thread_ = std::this_thread::get_id();
      entered_ = true;
      changed_.notify_all();
      // Waiting gives up the mutex, so the test can call entered(), calls() and release()
      // meanwhile. The condition on released_ ignores stray wake-ups, and it also lets a release()
      // that came before the wait count.
      changed_.wait_for(lock, std::chrono::seconds(20), [this] { return released_; });
      // Cleared again so that one release() lets exactly one call go; otherwise the next call
      // would return at once and the test could miss its busy state.
      released_ = false;
      entered_ = false;
      // Read after the wait, so the outcome in force at the release is the one returned. It is
      // kept for later calls until answer() replaces it.
      return result_;
    };
  }
  // The outcome the next call gives.
  void answer(ServiceResult result) {
    std::lock_guard lock(mutex_);
    result_ = std::move(result);
  }
  // True just while a call is being held, which makes it the signal to poll before looking at the
  // busy window.
  bool entered() const {
    std::lock_guard lock(mutex_);
    return entered_;
  }
  void release() {
    std::lock_guard lock(mutex_);
    released_ = true;
    changed_.notify_all();
  }
  std::thread::id thread() const {
    std::lock_guard lock(mutex_);
    return thread_;
  }
  // Returns a copy made under the lock, so the caller can read it while another call is being
  // added.
  std::vector<ServiceCall> calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  bool entered_ = false, released_ = false;
  std::thread::id thread_;
  std::vector<ServiceCall> calls_;
  ServiceResult result_;
};

// Registers the collector, as its "-install" would, without a program to run.
bool registerCollector() {
  platform::ServiceConfig config;
  config.commandLine = "/nowhere/kestrun -service";
  return platform::createService(kCollectorServiceName, config).isOk();
}

}  // namespace

// QtTest runs each private slot as a test of its own, with init() before it and cleanup() after
// it. The helpers above the slots are in a plain private section so that they are not run as
// tests.
class VanteloDialogTest : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<testing_support::MachineScope> machine_;
  ThreadNotingBoxes boxes_;

  // The buttons, the box and the edits of the dialog that can be used now.
  static QStringList usableControls(const CVanteloDlg& dialog) {
    QStringList usable;
    for (QWidget* child : dialog.findChildren<QWidget*>()) {
      // isEnabled() is also false when a parent widget is disabled, so controls locked through
      // their group count as locked. QAbstractButton covers the check box as well as the push
      // buttons.
      if ((qobject_cast<QAbstractButton*>(child) || qobject_cast<QLineEdit*>(child)) && child->isEnabled()) {
        // An edit has no caption to return, so it is listed by its accessible name. The order is
        // that of the widget tree, so two lists from the same dialog can be compared directly.
        usable << (qobject_cast<QAbstractButton*>(child) ? qobject_cast<QAbstractButton*>(child)->text()
                                                         : child->accessibleName());
      }
    }
    return usable;
  }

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
  // The machine scope is given up here and not left to the assignment in init(), which would build
  // the new scope before destroying the old one.
  void cleanup() {
    ui::setMessageBoxes(nullptr);
    machine_.reset();
  }

  void notInstalledOffersOnlyInstallAndClose() {
    VanteloDialogModel model({"/tool", vantelo_testing::fixtureRoots(), nullptr, nullptr});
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
    VanteloDialogModel model({"/tool", vantelo_testing::fixtureRoots(), nullptr, nullptr});
    model.initialize();
    // Set before the dialog is built, so the dialog has to take its first state from the model and
    // not from a click.
    model.setCreateNewBuffer(true);  // the option controls usable
    CVanteloDlg dialog(model);
    CCounterBrowser* browser = dialog.openBrowser(false);
    QVERIFY(browser != nullptr);
    QCOMPARE(browser->windowTitle(), QString("Select counters to monitor."));
    browser->chooseObject("Processor");
    browser->chooseCounters({"% Processor Time"});
    // Chosen as 1 and then _Total, but the paths expected next have _Total first: the order of the
    // browser's list decides, not the order of choosing.
    browser->chooseInstances({"1", "_Total"});
    const std::vector<std::string> expected = {"\\Processor(_Total)\\% Processor Time",
                                               "\\Processor(1)\\% Processor Time"};
    QCOMPARE(browser->chosenPaths(), expected);
    QTest::mouseClick(browser->addButton(), Qt::LeftButton);
    QVERIFY(browser->isVisible());
    browser->chooseObject("Memory");
    browser->chooseCounters({"Available Bytes"});
    QTest::mouseClick(browser->addButton(), Qt::LeftButton);
    QCOMPARE(model.counters().counterPaths(),
             (std::vector<std::string>{"\\Processor(_Total)\\% Processor Time", "\\Processor(1)\\% Processor Time",
                                       "\\Memory\\Available Bytes"}));
    // The model keeps the order of adding while the list sorts by text: \Memory comes before
    // \Processor, and (1) before (_Total) because the character '1' sorts before '_'.
    QCOMPARE(listed(dialog.counterList()), (QStringList{"\\Memory\\Available Bytes", "\\Processor(1)\\% Processor Time",
                                                        "\\Processor(_Total)\\% Processor Time"}));
    QVERIFY(boxes_.requests().empty());

    // The same counter again: the information message, and nothing more is taken.
    QTest::mouseClick(browser->addButton(), Qt::LeftButton);
    const ui::MessageRequest information{"vantelo", "Some of selected counters has been added earlier",
                                         ui::MessageButtons::Ok, ui::MessageIcon::Information, ui::MessageAnswer::Ok};
    QVERIFY(boxes_.requests() == std::vector<ui::MessageRequest>{information});
    browser->close();

    // Remove the two selected rows of the sorted list.
    dialog.counterList()->item(0)->setSelected(true);
    // This adds row 2 to the selection without dropping row 0, which needs a list that allows
    // several selected rows. The rows are \Memory\Available Bytes and the _Total path, so the path
    // of instance 1 is left.
    dialog.counterList()->item(2)->setSelected(true);
    dialog.button(kIdRemoveCounter)->click();
    QCOMPARE(model.counters().counterPaths(), (std::vector<std::string>{"\\Processor(1)\\% Processor Time"}));
  }

  void applyAsksBeforeItDiscardsCollectedRecords() {
    QVERIFY(registerCollector());
    const std::filesystem::path buffer = machine_->scratch() / "cbuffer";
    testing_support::writeFile(buffer, "date;time;Memory\nDate;Time;Available Bytes\n" + std::string(24, '\1'));
    platform::Registry& registry = platform::Registry::local();
    const std::string key = collectorKeyPath();
    // These values describe a collector that has run before: a counter, an interval, an existing
    // buffer and the flag at 1. They have to be stored before initialize(), which loads them into
    // the model.
    QVERIFY(registry.setMultiString(key, "optCounters", {"\\Memory\\Available Bytes"}));
    QVERIFY(registry.setDword(key, "optTimeInt", 1));
    QVERIFY(registry.setString(key, "optBufferName", buffer.string()));
    QVERIFY(registry.setDword(key, "notFirstStartFlag", 1));
    VanteloDialogModel model({"/tool", vantelo_testing::fixtureRoots(), nullptr, nullptr});
    QVERIFY(model.initialize().empty());
    CVanteloDlg dialog(model);
    QVERIFY(!dialog.button(kIdApply)->isEnabled());
    QTest::mouseClick(dialog.createNewBufferBox(), Qt::LeftButton);
    QVERIFY(dialog.button(kIdApply)->isEnabled());
    // Taken after the tick and just before Apply, so any difference later can come only from
    // Apply. The whole key is compared, which also catches a value the test does not name.
    const std::string before = testing_support::registrySnapshot(key);

    // The box's default, No, stores nothing.
    dialog.button(kIdApply)->click();
    const ui::MessageRequest question{"vantelo", discardQuestion(buffer.string()).text, ui::MessageButtons::YesNo,
                                      ui::MessageIcon::Warning, ui::MessageAnswer::No};
    QVERIFY(boxes_.requests() == std::vector<ui::MessageRequest>{question});
    // The expected question is built by the same function the dialog uses, so the comparison above
    // would pass with any wording. This line pins the part that warns of the loss.
    QVERIFY(question.text.find("the history collected in it will be discarded") != std::string::npos);
    QCOMPARE(testing_support::registrySnapshot(key), before);
    // The tick survives the No, so the second Apply below asks the same question without another
    // click on the box.
    QVERIFY(dialog.createNewBufferBox()->isChecked());

    // Scripting the answer also starts the record of requests afresh: the question has been asked
    // twice by the next check, yet one request is expected.
    boxes_.script({ui::MessageAnswer::Yes});
    dialog.button(kIdApply)->click();
    QVERIFY(boxes_.requests() == std::vector<ui::MessageRequest>{question});
    // Starts at 1 so that the 0 checked below can come only from the registry.
    std::uint32_t flag = 1;
    QVERIFY(registry.getDword(key, "notFirstStartFlag", &flag));
    QCOMPARE(flag, 0u);
  }

  void serviceCallsWaitOffTheWindowThread() {
    QVERIFY(registerCollector());
    // Declared before the model and the dialog, and so destroyed after them, because the model
    // holds a function that points into it.
    HeldService service;
    VanteloDialogModel model({"/tool", vantelo_testing::fixtureRoots(), nullptr, service.caller()});
    QVERIFY(model.initialize().empty());
    model.addBrowsedCounters({"\\Memory\\Available Bytes"});
    CVanteloDlg dialog(model);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));

    using Outcome = ServiceResult::Outcome;
    struct Case {
      int button;
      ServiceCall call;
      QString busyText;
      ServiceResult result;
      std::vector<std::string> messages;
      // Identifiers of one button that must be enabled and one that must be disabled once the call
      // has ended.
      int usableAfter, lockedAfter;
    };
    // The cases are a chain on one dialog, each starting from the state the one before it left:
    // failed start, start, refused stop, stop, remove, install. Reordering them breaks the check
    // that the button is enabled. The held calls change nothing in the registered service, so
    // after Remove the Install button can be enabled only because the model follows the returned
    // result.
    const Case cases[] = {
        {kIdStartService,
         ServiceCall::Start,
         "Starting the service...",
         ServiceResult{Outcome::Failed,
                       {"Couldn't start service: whats are?", "Couldn't start service: bad buffer name"}},
         {"Couldn't start service: whats are?", "Couldn't start service: bad buffer name"},
         kIdStartService,
         kIdStopService},
        {kIdStartService, ServiceCall::Start, "Starting the service...", {}, {}, kIdStopService, kIdStartService},
        {kIdStopService,
         ServiceCall::Stop,
         "Stopping the service...",
         ServiceResult{Outcome::Busy, {"Couldn't stop service: access denied"}},
         {"Couldn't stop service: access denied"},
         kIdStopService,
         kIdStartService},
        {kIdStopService, ServiceCall::Stop, "Stopping the service...", {}, {}, kIdStartService, kIdStopService},
        {kIdRemoveService, ServiceCall::Remove, "Removing the service...", {}, {}, kIdInstallService, kIdStartService},
        {kIdInstallService,
         ServiceCall::Install,
         "Installing the service...",
         {},
         {},
         kIdStartService,
         kIdInstallService},
    };
    std::size_t calls = 0;
    for (const Case& c : cases) {
      boxes_.clear();
      // Set before the click, since the call can begin on its own thread as soon as the button is
      // pressed.
      service.answer(c.result);
      QVERIFY(dialog.button(c.button)->isEnabled());
      QTest::mouseClick(dialog.button(c.button), Qt::LeftButton);

      // The call waits on a thread of its own; the window answers meanwhile, shows that it is busy, keeps every
      // control locked and stays open.
      QTRY_VERIFY(service.entered());
      // The test itself runs on the window thread, so a different id proves that the call did not
      // block the window.
      QVERIFY(service.thread() != std::this_thread::get_id());
      QCOMPARE(usableControls(dialog), QStringList{});
      // Checked first because the next line dereferences the pointer, which is null when no
      // override cursor is set.
      QVERIFY(QApplication::overrideCursor() != nullptr);
      QCOMPARE(QApplication::overrideCursor()->shape(), Qt::BusyCursor);
      QCOMPARE(dialog.statusLine()->text(), c.busyText);
      // A timer of zero fires only when the event loop turns, so the flag shows that the window
      // still handles events during the call. The dialog is the timer's context, so a timer still
      // pending when the test ends early is dropped with the dialog.
      bool answered = false;
      QTimer::singleShot(0, &dialog, [&answered] { answered = true; });
      QTRY_VERIFY(answered);
      // Closing is refused while a call is under way. The same reject() after the loop does hide
      // the dialog, so the refusal depends on the busy state.
      dialog.reject();
      QVERIFY(dialog.isVisible());
      QVERIFY(boxes_.requests().empty());

      // The outcome comes back to the window thread, which shows its messages in order.
      service.release();
      // The macro keeps the event loop turning, without which the outcome could not reach the
      // window thread. The status line, cursor and messages are checked without further waiting,
      // so the dialog must have finished them by the time busy() is seen to be false.
      QTRY_VERIFY(!model.busy());
      // The count rises by one for each case, so a click that started two calls, or none, fails
      // here.
      QCOMPARE(service.calls().size(), ++calls);
      QVERIFY(service.calls().back() == c.call);
      QCOMPARE(dialog.statusLine()->text(), QString());
      QVERIFY(QApplication::overrideCursor() == nullptr);
      std::vector<std::string> shown;
      // Only the texts are compared, in the order shown. A successful call must show none.
      for (const auto& request : boxes_.requests()) shown.push_back(request.text);
      QCOMPARE(shown, c.messages);
      QVERIFY(!boxes_.shownOffTheWindowThread());
      QVERIFY(dialog.button(c.usableAfter)->isEnabled());
      QVERIFY(!dialog.button(c.lockedAfter)->isEnabled());
    }
    dialog.reject();
    QVERIFY(!dialog.isVisible());
  }

  void createNewBufferAnswersTheToggleActionAsAClick() {
    QVERIFY(registerCollector());
    platform::Registry& registry = platform::Registry::local();
    QVERIFY(registry.setMultiString(collectorKeyPath(), "optCounters", {"\\Memory\\Available Bytes"}));
    QVERIFY(registry.setDword(collectorKeyPath(), "notFirstStartFlag", 1));
    VanteloDialogModel model({"/tool", vantelo_testing::fixtureRoots(), nullptr, nullptr});
    QVERIFY(model.initialize().empty());
    CVanteloDlg dialog(model);
    QCheckBox* box = dialog.createNewBufferBox();
    // Qt keeps this interface in its own cache, so the test must not delete it.
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(box);
    QVERIFY(accessible != nullptr);
    QAccessibleActionInterface* actions = accessible->actionInterface();
    QVERIFY(actions != nullptr);
    QVERIFY(actions->actionNames().contains(QAccessibleActionInterface::toggleAction()));

    // What a click does, for the record.
    QTest::mouseClick(box, Qt::LeftButton);
    QVERIFY(model.createNewBuffer());
    // The states after real clicks serve as the yardstick for the toggle action below, so the test
    // needs no fixed list of controls. The unticked list is also taken after a click, not from the
    // freshly built dialog.
    const QStringList ticked = usableControls(dialog);
    QVERIFY(ticked.contains("Apply"));
    QTest::mouseClick(box, Qt::LeftButton);
    QVERIFY(!model.createNewBuffer());
    const QStringList unticked = usableControls(dialog);
    QVERIFY(!unticked.contains("Apply"));

    // Toggling a Qt button from code emits toggled but not clicked, so a handler tied to clicked
    // alone would leave the box ticked and the model unchanged. That is why the box, the model and
    // the usable controls are each checked.
    actions->doAction(QAccessibleActionInterface::toggleAction());
    QVERIFY(box->isChecked());
    QVERIFY(model.createNewBuffer());
    QCOMPARE(usableControls(dialog), ticked);
    actions->doAction(QAccessibleActionInterface::toggleAction());
    QVERIFY(!box->isChecked());
    QVERIFY(!model.createNewBuffer());
    QCOMPARE(usableControls(dialog), unticked);
  }

  void everyControlHasANameAndTakesTheFocus() {
    VanteloDialogModel model({"/tool", vantelo_testing::fixtureRoots(), nullptr, nullptr});
    model.initialize();
    CVanteloDlg dialog(model);
    CCounterBrowser browser(CounterBrowserModel(vantelo_testing::fixtureRoots()), nullptr);
    int controls = 0;
    for (QWidget* window : {static_cast<QWidget*>(&dialog), static_cast<QWidget*>(&browser)}) {
      for (QWidget* child : window->findChildren<QWidget*>()) {
        // Labels, frames and scroll bars fall outside this test and need neither a name nor the
        // focus.
        const bool control = qobject_cast<QAbstractButton*>(child) || qobject_cast<QLineEdit*>(child) ||
                             qobject_cast<QAbstractItemView*>(child) || qobject_cast<QComboBox*>(child) ||
                             qobject_cast<QPlainTextEdit*>(child);
        // findChildren also descends into widgets that are windows of their own, such as the
        // drop-down list of a combo box, and these are skipped.
        if (child->window() != window) continue;
        // The name a screen reader reads, as the accessibility interface gives it.
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(child);
        const QString name = accessible != nullptr ? accessible->text(QAccessible::Name) : QString();
        // The status line is a label and not a control, so its name has to be checked before the
        // next line skips it.
        if (child == dialog.statusLine()) QCOMPARE(name, QString("Status"));
        if (!control) continue;
        QVERIFY2(!name.isEmpty(), child->metaObject()->className());
        // The policy is a set of bits: StrongFocus is 11 and contains TabFocus, 1, so it passes,
        // while ClickFocus is 2 and fails because the keyboard could not reach the widget.
        QVERIFY2(child->focusPolicy() & Qt::TabFocus, child->metaObject()->className());
        ++controls;
      }
    }
    // Guards against a loop that passes because it found nothing to check: the two windows
    // together must have at least 21 controls.
    QVERIFY(controls > 20);
  }
};

QTEST_MAIN(VanteloDialogTest)
#include "vantelo_dialog_qtest.moc"
