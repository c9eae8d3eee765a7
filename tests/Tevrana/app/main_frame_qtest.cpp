// The main frame's window behaviour offscreen, with fakes for the tray and the parts: hiding into and restoring
// from the tray with and without a tray, start-up hidden after a boot (and shown on the very first start, with the
// real parts), minimising and restoring the modeless windows, and the order of the close steps.
#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QTest>
#include <QTimer>
#include <QToolBar>

#include "Tevrana/app/explorer_bar.h"
#include "Tevrana/app/main_frame.h"
#include "Tevrana/app/panel_parts.h"
#include "shared/registry_store.h"
#include "shared/test_support.h"
#include "ui/application_setup.h"

namespace {

std::vector<std::string>* eventLog = nullptr;
void note(const std::string& what) {
  if (eventLog != nullptr) eventLog->push_back(what);
}

struct FakeTray : TrayIcon {
  void show(const QIcon&, const QString& tip) override {
    shown = true;
    lastTip = tip;
  }
  void remove() override {
    shown = false;
    note("tray removed");
  }
  bool shown = false;
  QString lastTip;
};

struct FakeView : AlertViewPort {
  int newMessageCount() const override { return count; }
  void resetNewMessageCount() override { count = 0; }
  void closeView() override { note("view closed"); }
  int count = 0;
};

struct FakeTree : PanelTreePort {
  bool isExpanded(TreeItem item) const override {
    note("expansion read");
    return item != TreeItem::JobsRoot;
  }
};

struct FakeMonitor : MonitorPort {
  void stopMonitor() override { note("monitor stopped"); }
};

struct FakeControlPanel : ControlPanelPort {
  void continueEnabledServices() override { note("services continued"); }
};

struct FakeModeless : ModelessWindowPort {
  QWidget* window() override { return &dialog; }
  bool shownFlag() const override { return flag; }
  QDialog dialog;
  bool flag = false;
};

std::uint32_t interfaceValue(const char* name) {
  std::uint32_t value = 0xFFFFFFFF;
  getDwordOption("Interface", name, &value);
  return value;
}

}  // namespace

class MainFrameTest : public QObject {
  Q_OBJECT

  std::unique_ptr<testing_support::MachineScope> machine_;
  std::unique_ptr<PanelParts> parts_;
  FakeView view_;
  FakeTree tree_;
  FakeMonitor monitor_;
  FakeControlPanel controlPanel_;
  FakeModeless open_;    // the user has it open
  FakeModeless closed_;  // made once, closed since
  FakeTray* tray_ = nullptr;

  std::unique_ptr<MainFrame> makeFrame(bool withTray, bool autostart = false) {
    MainFrame::Options options;
    options.rootDirectory = machine_->scratch();
    options.installParts = false;
    options.quitOnClose = false;
    options.autostartConfigured = [autostart] { return autostart; };
    options.uptimeSeconds = [] { return std::uint64_t(60); };
    tray_ = nullptr;
    options.makeTray = [this, withTray]() -> std::unique_ptr<TrayIcon> {
      if (!withTray) return nullptr;
      auto tray = std::make_unique<FakeTray>();
      tray_ = tray.get();
      return tray;
    };
    return std::make_unique<MainFrame>(*parts_, std::move(options));
  }

 private slots:
  void init() {
    machine_ = std::make_unique<testing_support::MachineScope>();
    parts_ = std::make_unique<PanelParts>();
    parts_->setMessagesView(PanelParts::borrowed(&view_));
    parts_->setTree(PanelParts::borrowed(&tree_));
    parts_->setMonitor(PanelParts::borrowed(&monitor_));
    parts_->setControlPanel(PanelParts::borrowed(&controlPanel_));
    parts_->addModelessWindow(&open_);
    parts_->addModelessWindow(&closed_);
    open_.flag = true;
    open_.dialog.show();
    closed_.flag = false;
    closed_.dialog.hide();
    view_.count = 0;
  }
  void cleanup() {
    open_.dialog.hide();
    closed_.dialog.hide();
    parts_.reset();
    machine_.reset();
  }

  void hidesIntoAndRestoresFromTheTray() {
    auto frame = makeFrame(true);
    QVERIFY(frame->showAtStart());
    frame->show();
    QVERIFY(tray_ != nullptr && tray_->shown);
    QCOMPARE(tray_->lastTip, QString("Tevrana"));
    closed_.dialog.show();  // made and visible, though its flag says closed

    frame->onTrayClicked();
    QVERIFY(!frame->isVisible());
    QVERIFY(frame->hiddenInTray());
    QVERIFY(!open_.dialog.isVisible());
    QVERIFY(!closed_.dialog.isVisible());
    QCOMPARE(tray_->lastTip, QString("Tevrana : no alert messages"));

    view_.count = 3;
    frame->updateTrayIcon(false);
    QCOMPARE(tray_->lastTip, QString("Tevrana : 3 alert message(s)"));
    QVERIFY(frame->trayShowsAlert());

    frame->onTrayClicked();
    QVERIFY(frame->isVisible());
    QVERIFY(!frame->hiddenInTray());
    QCOMPARE(view_.count, 0);
    QVERIFY(open_.dialog.isVisible());
    QVERIFY(!closed_.dialog.isVisible());
    QCOMPARE(tray_->lastTip, QString("Tevrana"));
    QVERIFY(!frame->trayShowsAlert());
  }

  void withoutATrayTheFrameStaysVisible() {
    setDwordOption("Interface", "launchNumber", 3);
    auto frame = makeFrame(false, true);
    QVERIFY(!frame->hasTray());
    QVERIFY(frame->showAtStart());  // the first start after a boot, but nowhere to hide
    frame->show();
    frame->onTrayClicked();
    QVERIFY(frame->isVisible());
    QVERIFY(!frame->hiddenInTray());
    QVERIFY(open_.dialog.isVisible());
  }

  void firstStartAfterBootStartsHiddenInTheTray() {
    setDwordOption("Interface", "launchNumber", 3);
    auto frame = makeFrame(true, true);
    QVERIFY(!frame->showAtStart());
    QVERIFY(frame->hiddenInTray());
    QCOMPARE(tray_->lastTip, QString("Tevrana : no alert messages"));
    QVERIFY(interfaceValue("lastBootTime") != 0xFFFFFFFF);
    // The next start, without a boot in between, shows the frame.
    auto again = makeFrame(true, true);
    QVERIFY(again->showAtStart());
  }

  // The very first start (no launchNumber yet) with autostart set shows the frame, though the real tree counts
  // the launch while the frame is being made.
  void theVeryFirstStartShowsTheFrameThoughAutostartIsSet() {
    PanelParts parts;
    MainFrame::Options options;
    options.rootDirectory = machine_->scratch();
    options.quitOnClose = false;
    options.autostartConfigured = [] { return true; };
    options.uptimeSeconds = [] { return std::uint64_t(60); };
    options.makeTray = [] { return std::make_unique<FakeTray>(); };
    MainFrame frame(parts, std::move(options));
    QVERIFY(frame.hasTray());
    QVERIFY(frame.showAtStart());
    QVERIFY(!frame.hiddenInTray());
    QCOMPARE(interfaceValue("launchNumber"), 1u);
  }

  void aFrameClosedFromTheTrayKeepsTheStoredBarWidth() {
    setDwordOption("Interface", "launchNumber", 3);
    setDwordOption("Interface", "explorerBarWidth", 420);
    auto frame = makeFrame(true, true);
    QVERIFY(frame->hiddenInTray());
    frame->close();
    QCOMPARE(interfaceValue("explorerBarWidth"), 420u);
  }

  void minimisingHidesTheOpenModelessWindows() {
    auto frame = makeFrame(true);
    frame->show();
    frame->showMinimized();
    QVERIFY(!open_.dialog.isVisible());
    frame->showNormal();
    QVERIFY(open_.dialog.isVisible());
    QVERIFY(!closed_.dialog.isVisible());
  }

  void closesInOrderAndStoresTheNormalRectangle() {
    std::vector<std::string> events;
    eventLog = &events;
    auto frame = makeFrame(true);
    frame->setGeometry(40, 50, 700, 500);
    frame->show();
    frame->showMaximized();
    frame->close();
    eventLog = nullptr;
    const std::vector<std::string> expected = {"monitor stopped", "tray removed",   "services continued",
                                               "expansion read",  "expansion read", "expansion read",
                                               "expansion read",  "view closed"};
    QCOMPARE(events, expected);
    QCOMPARE(interfaceValue("frameLeftCoord"), 40u);
    QCOMPARE(interfaceValue("frameTopCoord"), 50u);
    QCOMPARE(interfaceValue("frameRightCoord"), 740u);
    QCOMPARE(interfaceValue("frameBottomCoord"), 550u);
    QCOMPARE(interfaceValue("controlPanelRootExpand"), 1u);
    QCOMPARE(interfaceValue("currentJobsRootExpand"), 0u);
    QVERIFY(interfaceValue("explorerBarWidth") > 0 && interfaceValue("explorerBarWidth") < 1000);
    QVERIFY(!open_.dialog.isVisible());

    // The next frame comes back where this one was.
    auto next = makeFrame(true);
    QCOMPARE(next->geometry(), QRect(40, 50, 700, 500));
  }

  void aStoredRectangleOffTheScreenIsBroughtBack() {
    setDwordOption("Interface", "frameLeftCoord", static_cast<std::uint32_t>(-32000));
    setDwordOption("Interface", "frameTopCoord", static_cast<std::uint32_t>(-32000));
    setDwordOption("Interface", "frameRightCoord", static_cast<std::uint32_t>(-31400));
    setDwordOption("Interface", "frameBottomCoord", static_cast<std::uint32_t>(-31600));
    auto frame = makeFrame(true);
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    QVERIFY(screen.contains(frame->geometry()));
  }

  void theExplorerBarCannotBeClosed() {
    auto frame = makeFrame(true);
    frame->show();
    ExplorerBar* bar = frame->explorerBar();
    QVERIFY(QTest::qWaitForWindowExposed(frame.get()));
    QVERIFY(bar->isVisible());
    // No button of the bar to close or float it, visible or not: a screen reader offers every button it holds.
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(bar);
    QVERIFY(accessible != nullptr);
    for (int i = 0; i < accessible->childCount(); ++i) {
      QAccessibleInterface* child = accessible->child(i);
      QVERIFY2(child->role() != QAccessible::Button, qPrintable(child->text(QAccessible::Name)));
    }
    QCOMPARE(accessible->text(QAccessible::Name), QString("Tevrana"));
    // Neither a request to close nor the frame's menu of its bars takes it away.
    QVERIFY(!bar->close());
    QVERIFY(bar->isVisible());
    QVERIFY(frame->createPopupMenu() == nullptr);
    bar->toggleViewAction()->trigger();
    QVERIFY(bar->isVisible());
    QVERIFY(!frame->toolBar()->isFloatable());
  }

  void closingAModelessDialogKeepsTheProgramRunning() {
    QDialog dialog;
    dialog.show();
    bool stillRunning = false;
    QTimer::singleShot(0, &dialog, [&dialog] { dialog.close(); });
    QTimer::singleShot(20, qApp, [&stillRunning] {
      stillRunning = true;
      qApp->quit();
    });
    qApp->exec();
    QVERIFY(stillRunning);
  }
};

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  ui::setUpApplication(app, {"Tevrana", QIcon(), false});
  MainFrameTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "main_frame_qtest.moc"
