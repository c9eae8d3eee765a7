// The wizard's dialog over its model: the buttons' texts and states page by page, the logs a plug-in cannot
// learn from shown but not choosable, and Cancel creating nothing.
#include <QListWidget>
#include <QPushButton>
#include <QStackedWidget>
#include <QTreeWidget>
#include <QtTest>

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
