// The wizard's dialog over its model: the buttons' texts and states page by page, the logs a plug-in cannot
// learn from shown but not choosable, Cancel creating nothing, Enter and Escape inside a page doing nothing, the
// step title drawn by the caption button, the white background style on every page, and a name a screen reader
// reads for every control.
#include <QAbstractSpinBox>
#include <QAccessible>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QStackedWidget>
#include <QTableWidget>
#include <QTreeWidget>
#include <QtTest>

#include "Tevrana/app/caption_button.h"
#include "Tevrana/app/tevrana_app.h"
#include "Tevrana/training/training_jobs.h"
#include "Tevrana/training/training_wizard.h"
#include "shared/logs_store.h"
#include "shared/registry_store.h"
#include "tests/shared/mnemonic_support.h"
#include "tests/shared/test_support.h"

class TrainingWizardTest : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<testing_support::MachineScope> machine_;
  std::filesystem::path root_;
  std::vector<std::string> shown_;

  QPushButton* button(TrainingWizard& wizard, const QString& text) {
    for (auto* b : wizard.findChildren<QPushButton*>()) {
      if (b->text() == text) return b;
    }
    return nullptr;
  }

  // The control a label of the wizard names, as a user finds it.
  template <typename Control>
  Control* labelled(TrainingWizard& wizard, const QString& text) {
    for (auto* label : wizard.findChildren<QLabel*>()) {
      if (label->text() == text) return qobject_cast<Control*>(label->buddy());
    }
    return nullptr;
  }

  static QString accessibleName(QWidget* widget) {
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(widget);
    return face != nullptr ? face->text(QAccessible::Name) : QString();
  }

  // The wizard on its last page with the probe chosen for the Memory log.
  void toParametersPage(TrainingWizard& wizard) {
    wizard.findChild<QTreeWidget*>()->topLevelItem(0)->setSelected(true);
    wizard.next();
    wizard.next();
    QCOMPARE(wizard.currentPage(), 2);
  }

 private slots:
  void init() {
    machine_ = std::make_unique<testing_support::MachineScope>();
    root_ = machine_->scratch() / "Tevrana";
    std::filesystem::create_directories(root_ / "Plugins");
    std::filesystem::copy_file(PROBE_PLUGIN, root_ / "Plugins" / "Probe.so");
    setStringOption("", "rootDirectory", root_.string());
    int result = 0;
    addLog("Memory", {"Memory::Available Bytes"}, &result);
    addLog("Disk", {"Disk::Reads"}, &result);
    shown_.clear();
  }
  void cleanup() { machine_.reset(); }

  void pagesButtonsAndDisabledLogs() {
    TrainingWizardHooks hooks;
    hooks.showMessage = [this](const std::string& text, const std::string&) { shown_.push_back(text); };
    TrainingWizard wizard(root_, {"Memory", "Disk"}, TrainingWizard::logsMenuTitles(), hooks);
    QCOMPARE(wizard.windowTitle(), QString("Attaching analyzers to logs"));
    QVERIFY(button(wizard, "<< &Back") != nullptr && !button(wizard, "<< &Back")->isEnabled());
    QVERIFY(button(wizard, "&Next >>") != nullptr);
    wizard.next();
    QCOMPARE(shown_, std::vector<std::string>{"You have to select at least one analyzer plugin"});
    wizard.findChild<QTreeWidget*>()->topLevelItem(0)->setSelected(true);
    wizard.next();
    QCOMPARE(wizard.currentPage(), 1);
    QVERIFY(button(wizard, "<< &Back")->isEnabled());
    auto* logs = wizard.findChild<QListWidget*>();
    QCOMPARE(logs->count(), 2);
    QVERIFY(logs->item(0)->isSelected());
    QVERIFY(!(logs->item(1)->flags() & Qt::ItemIsEnabled));
    QVERIFY(!logs->item(1)->isSelected());
    wizard.next();
    QCOMPARE(wizard.currentPage(), 2);
    QVERIFY(button(wizard, "&End") != nullptr);
    wizard.back();
    QCOMPARE(wizard.currentPage(), 1);
    QVERIFY(button(wizard, "&Next >>") != nullptr);
    wizard.reject();
    std::lock_guard<std::mutex> lock(trainingJobsMutex);
    QVERIFY(trainingJobs.empty());
    std::uint32_t left = 0;
    QVERIFY(getDwordOption("Interface\\Wizard", "wizardLeftCoord", &left) >= 0);
  }

  // A page answers Enter and Escape with nothing: no Next, no End starting a training, no closing.
  void enterAndEscapeInsideAPageDoNothing() {
    TrainingWizard wizard(root_, {"Memory"}, TrainingWizard::logsMenuTitles(), {});
    wizard.show();
    QVERIFY(QTest::qWaitForWindowExposed(&wizard));
    auto* plugins = wizard.findChild<QTreeWidget*>();
    plugins->setFocus();
    plugins->topLevelItem(0)->setSelected(true);
    for (const auto key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape}) QTest::keyClick(plugins, key);
    QCOMPARE(wizard.currentPage(), 0);
    QVERIFY(wizard.isVisible());

    wizard.next();
    wizard.next();
    QCOMPARE(wizard.currentPage(), 2);
    auto* tuning = labelled<QLineEdit>(wizard, "analyzer &tuning level");
    QVERIFY(tuning != nullptr);
    tuning->setFocus();
    for (const auto key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape}) QTest::keyClick(tuning, key);
    QCOMPARE(wizard.currentPage(), 2);
    QVERIFY(wizard.isVisible());
    QVERIFY(wizard.model().runs().empty());
    {
      std::lock_guard<std::mutex> lock(trainingJobsMutex);
      QVERIFY(trainingJobs.empty());
    }
    // The wizard's own buttons keep their keys: Escape on Cancel closes it, without a job.
    button(wizard, "&Cancel")->setFocus();
    QTest::keyClick(button(wizard, "&Cancel"), Qt::Key_Escape);
    QVERIFY(!wizard.isVisible());
    QCOMPARE(wizard.result(), int(QDialog::Rejected));
    QVERIFY(wizard.model().runs().empty());
  }

  // The caption over the pages is the caption button: the step's title in white bold on a gradient from teal
  // (0x808000) at the left to purple (0x800080) at the right, read by a screen reader as that title.
  void theStepTitleIsDrawnByTheCaptionButton() {
    TrainingWizard wizard(root_, {"Memory"}, TrainingWizard::analyzersMenuTitles(), {});
    wizard.show();
    QVERIFY(QTest::qWaitForWindowExposed(&wizard));
    auto* caption = wizard.findChild<CNetButton*>();
    QVERIFY(caption != nullptr);
    QVERIFY(caption->focusPolicy() == Qt::NoFocus);
    const QString titles[] = {"Step 1: select analyzer plugin", "Step 2: select log groups", "Step 3: set parameters"};
    QCOMPARE(caption->text(), titles[0]);
    QCOMPARE(accessibleName(caption), titles[0]);
    const QImage drawn = caption->grab().toImage();
    const int middle = drawn.height() / 2;
    QCOMPARE(drawn.pixelColor(0, middle), QColor(0, 128, 128));
    const QColor right = drawn.pixelColor(drawn.width() - 1, middle);
    QVERIFY2(right.red() >= 126 && right.green() <= 2 && right.blue() == 128, qPrintable(right.name()));
    bool white = false;
    for (int x = 0; x < drawn.width() / 2 && !white; ++x) {
      for (int y = 0; y < drawn.height() && !white; ++y) white = drawn.pixelColor(x, y) == QColor(Qt::white);
    }
    QVERIFY2(white, "the title is drawn in white");

    wizard.findChild<QTreeWidget*>()->topLevelItem(0)->setSelected(true);
    for (int page = 1; page < 3; ++page) {
      wizard.next();
      QCOMPARE(wizard.currentPage(), page);
      QCOMPARE(caption->text(), titles[page]);
      QCOMPARE(accessibleName(caption), titles[page]);
    }
    wizard.back();
    QCOMPARE(caption->text(), titles[1]);
  }

  // Every page is drawn on white while the style is on, and on the style's own colour while it is off.
  void everyPageFollowsTheWhiteBackgroundStyle() {
    const QColor system = QApplication::palette().color(QPalette::Window);
    QVERIFY(system != QColor(Qt::white));  // else the test shows nothing
    for (const bool on : {true, false}) {
      panelSettings().whiteBackgroundStyle = on;
      TrainingWizard wizard(root_, {"Memory"}, TrainingWizard::logsMenuTitles(), {});
      wizard.resize(900, 560);
      auto* pages = wizard.findChild<QStackedWidget*>();
      for (int page = 0; page < pages->count(); ++page) {
        QWidget* shown = pages->widget(page);
        shown->resize(pages->size());
        const QImage drawn = shown->grab().toImage();
        // The bottom right corner of a page holds no control.
        const QColor corner = drawn.pixelColor(drawn.width() - 2, drawn.height() - 2);
        QCOMPARE(corner, on ? QColor(Qt::white) : system);
      }
    }
    panelSettings().whiteBackgroundStyle = true;
  }

  // A screen reader reads a name for every control of every page and for the wizard's own buttons: the logs list,
  // the parameters table and the step caption by name.
  void everyControlHasAnAccessibleName() {
    TrainingWizard wizard(root_, {"Memory"}, TrainingWizard::logsMenuTitles(), {});
    wizard.show();
    QVERIFY(QTest::qWaitForWindowExposed(&wizard));
    toParametersPage(wizard);
    QCOMPARE(accessibleName(wizard.findChild<QListWidget*>()), QString("logs"));
    QCOMPARE(accessibleName(wizard.findChild<QTableWidget*>()), QString("parameters"));
    QCOMPARE(accessibleName(wizard.findChild<CNetButton*>()), QString("Step 3: set training parameters"));
    auto* pages = wizard.findChild<QStackedWidget*>();
    for (int page = 0; page < pages->count(); ++page) {
      for (auto* control : pages->widget(page)->findChildren<QWidget*>()) {
        if (control->focusPolicy() == Qt::NoFocus || !control->isVisibleTo(pages->widget(page))) continue;
        // The edit inside a spin box or a date picker is a part of it: the picker speaks for it.
        if (qobject_cast<QAbstractSpinBox*>(control->parentWidget()) != nullptr) continue;
        QVERIFY2(!accessibleName(control).isEmpty(),
                 qPrintable(QString("page %1: %2").arg(page).arg(control->metaObject()->className())));
      }
    }
    for (auto* own : wizard.findChildren<QPushButton*>()) {
      if (!pages->isAncestorOf(own)) QVERIFY2(!accessibleName(own).isEmpty(), qPrintable(own->objectName()));
    }
  }

  // Each Alt letter of a page, with the wizard's own buttons, reaches one control only.
  void everyPageHasDistinctAltLetters() {
    TrainingWizard wizard(root_, {}, TrainingWizard::logsMenuTitles(), {});
    auto* pages = wizard.findChild<QStackedWidget*>();
    QVERIFY(pages != nullptr);
    for (int page = 0; page < pages->count(); ++page) {
      QStringList texts = test_mnemonics::mnemonicTexts(pages->widget(page));
      texts << "<< &Back" << (page == pages->count() - 1 ? "&End" : "&Next >>") << "&Cancel";
      const QStringList clashes = test_mnemonics::clashes(texts);
      QVERIFY2(clashes.isEmpty(), qPrintable(QString("page %1: %2").arg(page).arg(clashes.join("; "))));
    }
  }
};

QTEST_MAIN(TrainingWizardTest)
#include "training_wizard_qtest.moc"
