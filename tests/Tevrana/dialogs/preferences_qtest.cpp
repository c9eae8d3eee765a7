// The preferences dialog on the offscreen platform: typing enables Apply, Apply stores what the boxes hold and
// reloads the analysis service once, the boxes put back what they refuse, a level goes to the selected analyzers,
// a header click sorts the list, a reload shows what changed meanwhile, and closing keeps the placement while Escape
// does not.
#include <QCheckBox>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTreeWidget>
#include <QtTest>

#include "Tevrana/alerts/message_description_dialog.h"
#include "Tevrana/app/tevrana_app.h"
#include "Tevrana/dialogs/analyzer_parameters_dialog.h"
#include "Tevrana/dialogs/log_properties_dialog.h"
#include "Tevrana/dialogs/preferences_dialog.h"
#include "shared/logs_store.h"
#include "shared/registry_store.h"
#include "tests/shared/test_support.h"
#include "ui/window_geometry.h"

// Qt Test calls init() before and cleanup() after each test slot, so every test starts with a new
// private machine, a new shown dialog and empty records of the hook calls.
class PreferencesDialogTest : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<testing_support::MachineScope> machine_;
  std::unique_ptr<CControlPanelDialog> dialog_;
  // Handed to the dialog by address, so it has to outlive the dialogs that use it.
  ServiceSwitches switches_;
  std::vector<std::string> tuned_;
  std::vector<bool> white_;
  int reloads_ = 0;

  // The start value 12345 is not expected by any test here, so an option left unread cannot pass
  // for a stored 0 or 1.
  static std::uint32_t option(const char* name) {
    std::uint32_t value = 12345;
    getDwordOption("", name, &value);
    return value;
  }
  // Reads one column from top to bottom in the order shown, so it also serves to check the
  // sorting.
  QStringList column(int index) const {
    QStringList texts;
    for (int i = 0; i < dialog_->analyzerList()->topLevelItemCount(); ++i) {
      texts << dialog_->analyzerList()->topLevelItem(i)->text(index);
    }
    return texts;
  }

 private slots:
  void init() {
    machine_ = std::make_unique<testing_support::MachineScope>();
    int result = 0;
    addLog("Memory", {"Memory::Pages/sec"}, &result);
    addLog("Disk", {"PhysicalDisk::Disk Bytes/sec"}, &result);
    // Stored in the order Rules, Disk rules, Night; the list shows them log by log, so the tests
    // find Rules, Night and Disk rules at rows 0, 1 and 2.
    for (const auto& [log, title] : {std::pair{"Memory", "Rules"}, {"Disk", "Disk rules"}, {"Memory", "Night"}}) {
      AnalyzerConfig record(title);
      record.pluginFileName = std::string("/plugins/") + title + ".so";
      record.stateFileName = std::string("/states/") + title;
      addTevranaRecord(log, record, &result);
    }
    // The store keeps milliseconds and the box shows seconds, so this appears as 5. It is written
    // before the dialog is made, since the dialog reads the options when it is built.
    setDwordOption("", "intervalBetweenCheckings", 5000);
    tuned_.clear();
    white_.clear();
    reloads_ = 0;
    PreferenceHooks hooks;
    hooks.switches = &switches_;
    // Stands in for the plug-in call: it notes only which plug-in was asked and reports success,
    // so no plug-in file is needed.
    hooks.tune = [this](const std::string& plugin, const std::string&, double, double* result) {
      tuned_.push_back(plugin);
      *result = 0.5;
      return TuneCall::kDone;
    };
    hooks.setWhiteBackground = [this](bool on) { white_.push_back(on); };
    hooks.notifyChecker = [this] { ++reloads_; };
    dialog_ = std::make_unique<CControlPanelDialog>(nullptr, hooks);
    dialog_->show();
    QVERIFY(QTest::qWaitForWindowExposed(dialog_.get()));
  }
  void cleanup() {
    // The dialog goes first, while the private machine it works on still exists.
    dialog_.reset();
    machine_.reset();
  }

  void applyStoresTheBoxesAndReloadsOnce() {
    QCOMPARE(dialog_->intervalEdit()->text(), QString("5"));
    QVERIFY(!dialog_->applyButton()->isEnabled());
    dialog_->intervalEdit()->selectAll();
    // Typing replaces the selected 5 through the texts "2" and "20"; the box accepts both, so
    // nothing is put back halfway.
    QTest::keyClicks(dialog_->intervalEdit(), "20");
    QCOMPARE(dialog_->intervalEdit()->text(), QString("20"));
    QVERIFY(dialog_->applyButton()->isEnabled());
    // The force and white style options were not stored, so their boxes start checked by default
    // and one click unchecks each.
    dialog_->forceCheck()->click();
    dialog_->whiteBackgroundCheck()->click();
    QTest::mouseClick(dialog_->applyButton(), Qt::LeftButton);
    QCOMPARE(option("intervalBetweenCheckings"), 20000u);
    QCOMPARE(option("forceTrainingTimeIntervals"), 0u);
    QCOMPARE(option("whiteBackgroundStyle"), 0u);
    QCOMPARE(white_, std::vector<bool>{false});
    // The interval and the force option each call for a reload; one Apply sends a single one for
    // both.
    QCOMPARE(reloads_, 1);
    QVERIFY(!dialog_->applyButton()->isEnabled());
    // Back to the stored value: nothing differs any more.
    dialog_->forceCheck()->click();
    QVERIFY(dialog_->applyButton()->isEnabled());
    dialog_->forceCheck()->click();
    QVERIFY(!dialog_->applyButton()->isEnabled());
  }

  void theIntervalBoxPutsBackWhatItRefuses() {
    dialog_->intervalEdit()->selectAll();
    // Deleting the selected text leaves an empty box, which is refused at once like any other bad
    // text.
    QTest::keyClick(dialog_->intervalEdit(), Qt::Key_Backspace);
    QCOMPARE(dialog_->intervalEdit()->text(), QString("5"));
    dialog_->intervalEdit()->selectAll();
    QTest::keyClicks(dialog_->intervalEdit(), "0");
    QCOMPARE(dialog_->intervalEdit()->text(), QString("5"));
    dialog_->intervalEdit()->selectAll();
    // The 8 is accepted and becomes the text to fall back on. "8x" and then "0" are refused, and
    // both times 8 comes back, not the stored 5, although nothing has been applied yet.
    QTest::keyClicks(dialog_->intervalEdit(), "8");
    QTest::keyClicks(dialog_->intervalEdit(), "x");
    QCOMPARE(dialog_->intervalEdit()->text(), QString("8"));
    dialog_->intervalEdit()->selectAll();
    QTest::keyClicks(dialog_->intervalEdit(), "0");
    QCOMPARE(dialog_->intervalEdit()->text(), QString("8"));
    QVERIFY(dialog_->applyButton()->isEnabled());
    QTest::mouseClick(dialog_->applyButton(), Qt::LeftButton);
    QCOMPARE(option("intervalBetweenCheckings"), 8000u);
  }

  void aLevelGoesToTheSelectedAnalyzers() {
    // The texts on the way, "0" and "0.", must be accepted too, or a fraction could never be
    // typed.
    QTest::keyClicks(dialog_->tuningLevelEdit(), "0.4");
    QVERIFY(!dialog_->applyButton()->isEnabled());  // no row selected
    QTest::keyClicks(dialog_->tuningLevelEdit(), "7");
    QCOMPARE(dialog_->tuningLevelEdit()->text(), QString("0.47"));
    QTest::keyClicks(dialog_->tuningLevelEdit(), "x");  // still reads as 0.47, as the box always read it
    dialog_->tuningLevelEdit()->selectAll();
    // 3 lies outside 0 to 1, so the last accepted level returns.
    QTest::keyClicks(dialog_->tuningLevelEdit(), "3");
    QCOMPARE(dialog_->tuningLevelEdit()->text(), QString("0.47"));
    // Rows 0 and 2 are Rules and Disk rules; Night between them stays unselected and must not be
    // tuned.
    dialog_->analyzerList()->topLevelItem(0)->setSelected(true);
    dialog_->analyzerList()->topLevelItem(2)->setSelected(true);
    QVERIFY(dialog_->applyButton()->isEnabled());
    QTest::mouseClick(dialog_->applyButton(), Qt::LeftButton);
    QCOMPARE(tuned_, (std::vector<std::string>{"/plugins/Rules.so", "/plugins/Disk rules.so"}));
    // Apply empties the box, so another Apply does not tune the same analyzers again.
    QVERIFY(dialog_->tuningLevelEdit()->text().isEmpty());
    QCOMPARE(reloads_, 1);
  }

  void aHeaderClickSortsAndKeepsTheSelection() {
    QCOMPARE(column(0), (QStringList{"Rules", "Night", "Disk rules"}));
    dialog_->analyzerList()->topLevelItem(1)->setSelected(true);
    // The signal is emitted directly, which spares finding the header section's position on the
    // screen.
    emit dialog_->analyzerList()->header()->sectionClicked(1);
    QCOMPARE(column(1), (QStringList{"Disk", "Memory", "Memory"}));
    // Disk comes before Memory, and the two Memory rows are ordered by analyzer title, so Night
    // precedes Rules.
    QCOMPARE(column(0), (QStringList{"Disk rules", "Night", "Rules"}));
    QVERIFY(dialog_->analyzerList()->topLevelItem(1)->isSelected());
    // Night is on row 1 before and after the sort, so the row number alone would not show that the
    // selection followed the analyzer; the form names it.
    QCOMPARE(dialog_->form().selected, (std::vector<AnalyzerRow>{{"Night", "Memory"}}));
    // The first click on another column sorts it ascending, which here gives the order already
    // shown; the second click turns it round.
    emit dialog_->analyzerList()->header()->sectionClicked(0);
    QCOMPARE(column(0), (QStringList{"Disk rules", "Night", "Rules"}));
    emit dialog_->analyzerList()->header()->sectionClicked(0);
    QCOMPARE(column(0), (QStringList{"Rules", "Night", "Disk rules"}));
  }

  void aReloadShowsWhatChangedElsewhere() {
    dialog_->analyzerList()->topLevelItem(0)->setSelected(true);
    // Leaves a selection and a typed threshold behind, so the checks below can show that reload()
    // drops both.
    QTest::keyClicks(dialog_->thresholdEdit(), "50");
    dialog_->hide();
    setDwordOption("", "alwaysOnTop", 1);
    // The box cannot show 0 seconds; it shows 1, the least it takes.
    setDwordOption("", "intervalBetweenCheckings", 0);
    int result = 0;
    deleteAnalyzerRecord("Memory", "Night", &result);
    dialog_->reload();
    QVERIFY(dialog_->alwaysOnTopCheck()->isChecked());
    QCOMPARE(dialog_->intervalEdit()->text(), QString("1"));
    QCOMPARE(column(0), (QStringList{"Rules", "Disk rules"}));
    QVERIFY(dialog_->form().selected.empty());
    QVERIFY(dialog_->thresholdEdit()->text().isEmpty());
    QVERIFY(!dialog_->applyButton()->isEnabled());
  }

  void theWhiteStyleReachesTheSingleWindows() {
    // The dialog over the real process: the single instances are made when the style changes.
    QVERIFY(MessageDescriptionDialog::existing() == nullptr);
    setDwordOption("", "whiteBackgroundStyle", 1);
    // The stored option and the style in force are set alike, so the click below is a real change
    // from white to not white.
    panelSettings().whiteBackgroundStyle = true;
    // Made without hooks, so it acts on the real settings and windows of the process.
    CControlPanelDialog real;
    real.whiteBackgroundCheck()->click();
    real.onApply();
    QVERIFY(!panelSettings().whiteBackgroundStyle);
    QCOMPARE(option("whiteBackgroundStyle"), 0u);
    const auto white = [](const QWidget* window) { return window->palette().color(QPalette::Window) == Qt::white; };
    QVERIFY(MessageDescriptionDialog::existing() != nullptr);
    QVERIFY(!white(MessageDescriptionDialog::existing()));
    // These getters return the single instances that the style change must have reached.
    QVERIFY(!white(&getAnalyzerParametersDialog()));
    QVERIFY(!white(&getLogPropertiesDialog()));
    QVERIFY(!white(&real));
    real.whiteBackgroundCheck()->click();
    real.onApply();
    QVERIFY(white(&getLogPropertiesDialog()) && white(&real));
    QVERIFY(panelSettings().whiteBackgroundStyle);
  }

  void itPaintsByTheWhiteStyleThePanelRunsWith() {
    // The check box shows the stored option; the window is painted by the style in force, as every other window.
    const bool was = panelSettings().whiteBackgroundStyle;
    for (const bool inForce : {false, true}) {
      panelSettings().whiteBackgroundStyle = inForce;
      // The option is stored opposite to the style in force, so a dialog painting itself by the
      // option would get the wrong colour in both rounds.
      setDwordOption("", "whiteBackgroundStyle", inForce ? 0 : 1);
      PreferenceHooks hooks;
      hooks.switches = &switches_;
      CControlPanelDialog dialog(nullptr, hooks);
      QCOMPARE(dialog.whiteBackgroundCheck()->isChecked(), !inForce);
      QCOMPARE(dialog.palette().color(QPalette::Window) == Qt::white, inForce);
      QCOMPARE(dialog.autoFillBackground(), inForce);
    }
    // panelSettings() is shared by the whole process, so the style found at the start is put back
    // for the tests that follow.
    panelSettings().whiteBackgroundStyle = was;
  }

  void itOpensInTheBottomRightCornerOrWhereItWasClosed() {
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    // The outer frame, not the client area, has to touch the corner, or the window border would
    // reach past the available screen area.
    QCOMPARE(dialog_->frameGeometry().right(), area.right());
    QCOMPARE(dialog_->frameGeometry().bottom(), area.bottom());
    dialog_->move(area.x() + 10, area.y() + 20);
    const QRect closed = dialog_->geometry();
    dialog_->close();
    PreferenceHooks hooks;
    hooks.switches = &switches_;
    // A new dialog finds the placement only through the store, since it shares no state with the
    // closed one except the switches.
    CControlPanelDialog next(nullptr, hooks);
    next.show();
    QVERIFY(QTest::qWaitForWindowExposed(&next));
    QCOMPARE(next.geometry(), closed);
  }

  void closingKeepsThePlacementAndEscapeDoesNot() {
    const ui::GeometryValueNames names{"controlPanelLeftCoord", "controlPanelTopCoord", "controlPanelRightCoord",
                                       "controlPanelBottomCoord"};
    QTest::keyClick(dialog_.get(), Qt::Key_Escape);
    QVERIFY(!dialog_->isVisible());
    // Nothing was stored before and Escape only hides the window, so there is still no placement
    // to load.
    QVERIFY(!ui::loadStoredRect(names).has_value());
    dialog_->show();
    dialog_->close();
    QVERIFY(!dialog_->isVisible());
    QVERIFY(ui::loadStoredRect(names).has_value());
    // OK applies, then closes the same way.
    dialog_->show();
    // Unchecks the option, so the 0 read at the end shows that OK applied the form before closing.
    dialog_->forceCheck()->click();
    QTest::mouseClick(dialog_->okButton(), Qt::LeftButton);
    QVERIFY(!dialog_->isVisible());
    QCOMPARE(option("forceTrainingTimeIntervals"), 0u);
  }
};

QTEST_MAIN(PreferencesDialogTest)
#include "preferences_qtest.moc"
