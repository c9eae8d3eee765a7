// The alert messages view and the message description window on the offscreen platform: the list filled from a
// fixture alert file, sorting and refreshes, the filter panel's Apply, and the description following the list.
#include <QCheckBox>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSpinBox>
#include <QTableView>
#include <QTableWidget>
#include <QtTest>

#include "Tevrana/alerts/alert_counter_values.h"
#include "Tevrana/alerts/alert_filter_panel.h"
#include "Tevrana/alerts/alert_view.h"
#include "Tevrana/alerts/message_description_dialog.h"
#include "Tevrana/app/command_menus.h"
#include "Tevrana/app/explorer_bar.h"
#include "Tevrana/app/main_frame.h"
#include "Tevrana/app/panel_parts.h"
#include "Tevrana/dialogs/analyzer_parameters_dialog.h"
#include "Tevrana/dialogs/log_properties_dialog.h"
#include "alert_test_support.h"
#include "shared/logs_store.h"
#include "shared/mnemonic_support.h"
#include "ui/message_box.h"

namespace {

std::uint32_t numberAt(const AnalyzersMessagesForm& view, int row) {
  return static_cast<std::uint32_t>(view.listModel()->messageAt(row)->id);
}

// A view on a fresh machine with records 1..30 and counters 1..3 named.
struct Scene {
  alert_testing::AlertMachine machine;
  AlertStore store;
  ui::ScriptedMessageBoxes boxes;
  AnalyzersMessagesForm view{store};

  // `toShow`: the number of messages to load, when not the default.
  explicit Scene(int toShow = 0) {
    ui::setMessageBoxes(&boxes);
    if (toShow > 0) {
      setDwordOption("Interface", "AnalyzersMessagesDialogNumberOfMessagesToShow", static_cast<std::uint32_t>(toShow));
    }
    machine.append(1, 30);
    int result = 0;
    addLog("Log0", {"cpu", "disk", "net"}, &result);
    // The fixture records name counters 1 to 3.
    auto& registry = platform::Registry::local();
    const char* titles[] = {"cpu", "disk", "net"};
    for (std::uint64_t id = 1; id <= 3; ++id) {
      registry.createKey(counterByIdKey(id));
      registry.setString(counterByIdKey(id), "title", titles[id - 1]);
    }
    view.resize(900, 600);
    view.show();
    view.initialize();
  }
  ~Scene() { ui::setMessageBoxes(nullptr); }
  void select(int row) { view.list()->setCurrentIndex(view.listModel()->index(row, 0)); }
};

}  // namespace

class AlertViewTest : public QObject {
  Q_OBJECT

 private slots:
  void storedGeometryIsBroughtBackOnScreen() {
    // First in the program: the window is made once per process.
    testing_support::MachineScope machine;
    setDwordOption("Interface", "MessageDescriptionDialogXSize", 500);
    setDwordOption("Interface", "MessageDescriptionDialogYSize", 300);
    setDwordOption("Interface", "MessageDescriptionDialogXPos", 100000);
    setDwordOption("Interface", "MessageDescriptionDialogYPos", 0xFFFFF000);  // -4096
    auto* dialog = MessageDescriptionDialog::instance();
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    QCOMPARE(dialog->size(), QSize(500, 300));
    QVERIFY(area.contains(dialog->geometry().topLeft()));
    QVERIFY(dialog->geometry().right() <= area.right());
    QVERIFY(!dialog->isVisible());
  }

  void listsNewestFirstAndSorts() {
    Scene s;
    QCOMPARE(s.view.listModel()->rowCount(), 30);
    QCOMPARE(numberAt(s.view, 0), 30u);
    QCOMPARE(s.view.listModel()->headerData(3, Qt::Horizontal).toString(), QStringLiteral("IP address"));
    QCOMPARE(s.view.list()->columnWidth(0), 35);
    auto* header = s.view.list()->horizontalHeader();
    emit header->sectionClicked(1);  // Time ascending
    QCOMPARE(numberAt(s.view, 0), 1u);
    emit header->sectionClicked(1);  // then descending
    QCOMPARE(numberAt(s.view, 0), 30u);
    emit header->sectionClicked(1);
    s.machine.append(31, 32);
    s.view.refreshMessages();
    // Refreshed rows on top whatever the sort.
    QCOMPARE(numberAt(s.view, 0), 32u);
    QCOMPARE(numberAt(s.view, 1), 31u);
    QCOMPARE(numberAt(s.view, 2), 1u);
    QCOMPARE(s.view.newMessageCount(), 2);
    s.view.resetNewMessageCount();
    QCOMPARE(s.view.newMessageCount(), 0);
    QVERIFY(s.boxes.requests().empty());
  }

  void stopAutorefreshStopsTheTimerRefresh() {
    Scene s;
    QVERIFY(s.view.timer().isActive());
    QCOMPARE(s.view.timer().interval(), 1000);
    s.view.stopAutorefreshBox()->setChecked(true);
    s.machine.append(31, 31);
    emit s.view.timer().timeout({});
    QCOMPARE(s.view.listModel()->rowCount(), 30);
    s.view.stopAutorefreshBox()->setChecked(false);
    emit s.view.timer().timeout({});
    QCOMPARE(s.view.listModel()->rowCount(), 31);
  }

  void descriptionFollowsTheList() {
    Scene s;
    auto* dialog = MessageDescriptionDialog::instance();
    s.select(0);
    QVERIFY(!dialog->isVisible());  // a click opens nothing by itself
    s.view.openCurrentMessage();
    QVERIFY(dialog->isVisible());
    QVERIFY(dialog->shown());
    QCOMPARE(dialog->windowTitle(), QStringLiteral("Analyzer0 message description"));
    QVERIFY(dialog->textEdit()->toPlainText().startsWith(QStringLiteral("Description:\nmessage 30\n")));
    QVERIFY(dialog->textEdit()->toPlainText().contains(QStringLiteral("cpu = 1.50000;")));
    s.select(1);
    QCOMPARE(dialog->windowTitle(), QStringLiteral("Analyzer2 message description"));
    QVERIFY(dialog->textEdit()->toPlainText().contains(QStringLiteral("message 29")));
    // Unchecking "Description" hides it; checking again does not show it before the next double click.
    s.view.descriptionBox()->setChecked(false);
    QVERIFY(!dialog->isVisible());
    QVERIFY(!dialog->shown());
    s.view.descriptionBox()->setChecked(true);
    s.select(2);
    QVERIFY(!dialog->isVisible());
    // Closing keeps the geometry for the next show.
    s.view.openCurrentMessage();
    dialog->move(dialog->pos() + QPoint(5, 7));
    dialog->close();
    QVERIFY(!dialog->isVisible());
    QVERIFY(!dialog->shown());
    std::uint32_t width = 0;
    QVERIFY(getDwordOption("Interface", "MessageDescriptionDialogXSize", &width) >= 0);
    QCOMPARE(static_cast<int>(width), dialog->width());
  }

  void counterValuesOpenAndFollowOnlyWhileOpen() {
    Scene s;
    AnalyzersMessagesForm::setCounterValuesWindow(&AlertCounterValues::instance());
    auto& values = AlertCounterValues::instance();
    s.view.countersValuesBox()->setChecked(true);
    s.select(0);
    s.view.openCurrentMessage();
    QVERIFY(values.counterValuesVisible());
    QVERIFY(values.shownFlag());
    auto* window = static_cast<LogPropertiesDialog*>(values.window());
    QCOMPARE(window->windowTitle(), QStringLiteral("Analyzer0 message counters values"));
    QCOMPARE(window->counterList()->rowCount(), 3);
    QCOMPARE(window->counterList()->item(0, 0)->text(), QStringLiteral("cpu"));
    QCOMPARE(window->counterList()->item(0, 1)->text(), QStringLiteral("1.50000"));
    // With the counter values window closed a click refreshes nothing, even the open description.
    auto* dialog = MessageDescriptionDialog::instance();
    QVERIFY(dialog->isVisible());
    const QString before = dialog->windowTitle();
    values.hideCounterValues();
    s.select(1);
    QCOMPARE(dialog->windowTitle(), before);
    s.view.countersValuesBox()->setChecked(false);
    dialog->close();
    AnalyzersMessagesForm::setCounterValuesWindow(nullptr);
  }

  void bothOptionsOffOpenNothing() {
    Scene s;
    s.view.descriptionBox()->setChecked(false);
    auto* dialog = MessageDescriptionDialog::instance();
    dialog->hide();
    s.select(0);
    s.view.openCurrentMessage();
    QVERIFY(!dialog->isVisible());
  }

  void filterPanelAppliesAndLoadsWithoutEnablingApply() {
    Scene s;
    auto* panel = s.view.filterPanel();
    QVERIFY(!panel->isVisible());
    s.view.showOptionsButton()->click();
    QVERIFY(panel->isVisible());
    QCOMPARE(s.view.showOptionsButton()->text(), QStringLiteral("<-Hide filter options"));
    QVERIFY(!panel->applyButton()->isEnabled());
    // The analyzers of the stored logs are the candidates; selecting one lists only its messages after Apply.
    QCOMPARE(panel->filterList()->count(), 0);
    QTest::keyClicks(panel->searchEdit(), "message 2");
    QVERIFY(panel->applyButton()->isEnabled());
    panel->applyButton()->click();
    QVERIFY(!panel->applyButton()->isEnabled());
    QCOMPARE(s.view.listModel()->rowCount(), 11);  // 2 and 20 to 29
    // Switching logs saves the applied settings and loads the new key's without enabling Apply.
    s.view.selectMessageFiles({"Log1"}, {});
    QVERIFY(!panel->applyButton()->isEnabled());
    s.view.selectMessageFiles({}, {});
    QCOMPARE(panel->searchEdit()->text(), QStringLiteral("message 2"));
    QVERIFY(!panel->applyButton()->isEnabled());
    s.view.closeStep();
    std::uint32_t flag = 0;
    QVERIFY(getDwordOption("Interface", "AnalyzersMessagesDialogShowOptionsFlag", &flag) >= 0);
    QCOMPARE(flag, 1u);
    std::uint32_t width = 0;
    QVERIFY(getDwordOption("Interface", "AnalyzersMessagesDialogIP addressColumnWidth", &width) >= 0);
  }

  void damageIsToldOnceAndClearDropsEverything() {
    Scene s;
    // A record in the middle that does not read: the newer ones are listed, the user told once.
    testing_support::writeFile(s.machine.file(), "");
    s.machine.append(1, 3);
    s.machine.appendUnreadableRecord();
    s.machine.append(4, 5);
    s.view.clearMessages();
    QCOMPARE(s.view.listModel()->rowCount(), 0);
    s.view.refreshMessages();
    s.view.refreshMessages();
    QCOMPARE(s.view.listModel()->rowCount(), 2);
    s.machine.append(6, 6);
    s.view.clearMessages();
    s.view.refreshMessages();
    QCOMPARE(s.view.listModel()->rowCount(), 3);
    const auto requests = s.boxes.requests();
    QCOMPARE(requests.size(), std::size_t{1});
    QVERIFY(requests[0].text.find("is damaged") != std::string::npos);
  }

  void theFrameCannotMakeTheViewNarrowerThanItWasLaidOutFor() {
    Scene s;
    PanelParts parts;
    parts.setMessagesView(PanelParts::borrowed<AlertViewPort>(&s.view));
    MainFrame::Options options;
    options.rootDirectory = s.machine.root();
    options.installParts = false;
    options.quitOnClose = false;
    options.makeTray = [] { return std::unique_ptr<TrayIcon>(); };
    {
      MainFrame frame(parts, options);
      // The scene keeps its view, however the case ends.
      const struct GiveBack {
        QWidget* view;
        ~GiveBack() { view->setParent(nullptr); }
      } giveBack{&s.view};
      frame.show();
      QVERIFY(QTest::qWaitForWindowExposed(&frame));
      s.view.showOptionsButton()->click();  // the filter panel shown too
      frame.resize(200, 600);
      QApplication::processEvents();
      // The narrowest the view was laid out for, 570 pixels at a 16-pixel font, grown with a larger one.
      const int designed = 570 * std::max(s.view.fontMetrics().height(), 16) / 16;
      QVERIFY2(s.view.width() >= designed, qPrintable(QString::number(s.view.width())));
      QVERIFY(frame.width() >= frame.explorerBar()->width() + designed);
    }
  }

  void aRefreshWhileABoxIsOpenDoesNothing() {
    Scene s;
    // A box of one refresh runs the event loop; a timer tick there must not start another refresh.
    struct TickingBoxes : ui::MessageBoxes {
      Scene* scene = nullptr;
      int rowsInside = -1;
      ui::MessageAnswer show(const ui::MessageRequest&) override {
        scene->machine.append(100, 101);
        scene->view.refreshMessages();
        rowsInside = scene->view.listModel()->rowCount();
        return ui::MessageAnswer::Ok;
      }
    } boxes;
    boxes.scene = &s;
    ui::setMessageBoxes(&boxes);
    s.machine.appendUnreadableRecord();
    s.machine.append(31, 31);
    s.view.refreshMessages();  // 31, then the damage: the box
    QCOMPARE(boxes.rowsInside, 31);
    s.view.refreshMessages();
    QCOMPARE(s.view.listModel()->rowCount(), 33);
  }

  void filterKindsListTheirCandidates() {
    Scene s;
    s.view.showOptionsButton()->click();
    auto* panel = s.view.filterPanel();
    QRadioButton* logsButton = nullptr;
    for (auto* button : panel->findChildren<QRadioButton*>()) {
      if (button->text() == QStringLiteral("Lo&gs")) logsButton = button;
    }
    QVERIFY(logsButton != nullptr);
    logsButton->click();
    QCOMPARE(s.view.model().filterKind(), FilterKind::logs);
    QCOMPARE(panel->findChild<QGroupBox*>()->title(), QStringLiteral("Logs filter"));
    QCOMPARE(panel->filterList()->count(), 1);  // the one log of the store
    QCOMPARE(panel->filterList()->item(0)->text(), QStringLiteral("Log0"));
    panel->filterList()->item(0)->setSelected(true);
    panel->hideSelectedBox()->click();
    QVERIFY(s.view.model().filter().hideSelectedLogs);
    QVERIFY(panel->applyButton()->isEnabled());
    panel->applyButton()->click();
    for (int row = 0; row < s.view.listModel()->rowCount(); ++row) {
      QCOMPARE(s.view.listModel()->messageAt(row)->logTitle, std::string("Log1"));
    }
    QCOMPARE(s.view.listModel()->rowCount(), 15);
  }

  void showingAnalyzersListsThem() {
    Scene s;
    s.view.selectMessageFiles({"Log1"}, {"Analyzer1"});
    QVERIFY(s.view.listModel()->rowCount() > 0);
    for (int row = 0; row < s.view.listModel()->rowCount(); ++row) {
      QCOMPARE(s.view.listModel()->messageAt(row)->analyzerTitle, std::string("Analyzer1"));
      QCOMPARE(s.view.listModel()->messageAt(row)->logTitle, std::string("Log1"));
    }
  }

  void aClickHidesTheLogAndAnalyzerWindows() {
    Scene s;
    QWidget* properties = &getLogPropertiesDialog();
    QWidget* parameters = &getAnalyzerParametersDialog();
    properties->show();
    parameters->show();
    s.select(3);
    QVERIFY(!properties->isVisible());
    QVERIFY(!parameters->isVisible());
  }

  void aRefreshThatEvictsTheCurrentRowIsNoClick() {
    Scene s(10);  // 11 held: messages 20 to 30
    QCOMPARE(s.view.listModel()->rowCount(), 11);
    s.select(10);
    QCOMPARE(numberAt(s.view, 10), 20u);
    s.view.openCurrentMessage();
    auto* dialog = MessageDescriptionDialog::instance();
    QVERIFY(dialog->isVisible());
    const QString title = dialog->windowTitle();
    const QString text = dialog->textEdit()->toPlainText();
    QVERIFY(text.contains(QStringLiteral("message 20")));
    QWidget* properties = &getLogPropertiesDialog();
    QWidget* parameters = &getAnalyzerParametersDialog();
    properties->show();
    parameters->show();
    // Three new messages push out the three oldest, the current row's among them.
    s.machine.append(31, 33);
    s.view.refreshMessages();
    QCOMPARE(s.view.listModel()->rowCount(), 11);
    QCOMPARE(numberAt(s.view, 0), 33u);
    QCOMPARE(dialog->windowTitle(), title);
    QCOMPARE(dialog->textEdit()->toPlainText(), text);
    QVERIFY(properties->isVisible());
    QVERIFY(parameters->isVisible());
    // The user's own move still refreshes them.
    s.select(0);
    QVERIFY(dialog->textEdit()->toPlainText().contains(QStringLiteral("message 33")));
    QVERIFY(!properties->isVisible());
    QVERIFY(!parameters->isVisible());
    dialog->close();
  }

  // The filter panel keeps its boxes' sizes as the view grows; the search phrase takes the new width.
  void theSearchPhraseStretchesWithTheView() {
    Scene s;
    s.view.showOptionsButton()->click();
    QLineEdit* search = s.view.filterPanel()->searchEdit();
    s.view.resize(800, 600);
    QApplication::processEvents();
    const int narrow = search->width();
    s.view.resize(1400, 600);
    QApplication::processEvents();
    QVERIFY2(search->width() >= narrow + 250, qPrintable(QString("%1 -> %2").arg(narrow).arg(search->width())));
  }

  // The view sits in the main frame under its menu bar: an Alt+letter shared with a menu title or another control
  // of the view would open neither.
  void everyMnemonicOfTheViewIsItsOwn() {
    Scene s;
    s.view.showOptionsButton()->click();
    QStringList texts = test_mnemonics::mnemonicTexts(&s.view);
    for (const MenuEntry& popup : menuBar128()) texts.push_back(QString::fromStdString(popup.caption));
    QCOMPARE(test_mnemonics::clashes(texts), QStringList());
  }
};

QTEST_MAIN(AlertViewTest)
#include "alert_view_qtest.moc"
