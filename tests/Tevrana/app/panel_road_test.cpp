// The control panel's whole road through the windows' logic, on a machine of the test's own: a buffer laid out as
// the collector lays it, "Add default logs" with the real parser behind it, the training wizard attaching the real
// analyzer to one log and its training thread to the end, the refresh that stores the analyzer, "Deactivate" and
// "Activate" on it in the tree, the real analysis cycle over a fixture counter tree, and the alert view's refresh.
// Only the collector's sampling (the test writes the records) and the windows' pixels are left out; the clock of
// the cycle is fixed at noon.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <QApplication>
#include <algorithm>
#include <sstream>

#include "Tevrana/alerts/alert_list_model.h"
#include "Tevrana/alerts/alert_view.h"
#include "Tevrana/alerts/message_description.h"
#include "Tevrana/training/training_buffer.h"
#include "Tevrana/training/training_refresh.h"
#include "Tevrana/training/training_test_support.h"
#include "Tevrana/training/training_wizard_model.h"
#include "Tevrana/tree/log_commands.h"
#include "Tevrana/tree/message_commands.h"
#include "Tevrana/tree/tree_controller.h"
#include "morvik/check_cycle.h"
#include "morvik/morvik_test_support.h"
#include "shared/statistics_runs.h"

namespace {

namespace fs = std::filesystem;
using morvik_testing::kMemoryPaths;
using morvik_testing::kMemoryTitles;
using morvik_testing::memoryBytes;
using morvik_testing::normalLevelAt;
using morvik_testing::normalMemoryKiB;

constexpr int kInterval = 5;  // minutes between the collector's samples
constexpr int kDays = 3;
constexpr char kLog[] = "Memory";
constexpr char kProfile[] = "Single log, oscillating counters";
constexpr int kWarningLevel = 50;

// The alert view is a widget: one application for the program, on the offscreen platform.
QApplication& application() {
  ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
  static int argc = 1;
  static char name[] = "Tevrana_panel_road_test";
  static char* argv[] = {name, nullptr};
  static QApplication app(argc, argv);
  return app;
}

class PanelRoad : public ::testing::Test {
 protected:
  void SetUp() override {
    application();
    const fs::path built = TEVRANA_ROOT_OUTPUT;
    fs::create_directories(machine.root() / "Plugins");
    fs::copy_file(built / "tallox", machine.root() / "tallox");
    fs::copy_file(built / "Plugins" / "Zantrix.so", machine.root() / "Plugins" / "Zantrix.so");
    ASSERT_TRUE(training_testing::layTrainingBuffer(machine.scratch() / "cbuffer", kMemoryPaths, kDays, kInterval,
                                                    [](int counter, int minute) {
                                                      const auto kib = normalMemoryKiB(normalLevelAt(minute));
                                                      return memoryBytes(kib[0], kib[1], kib[2])[counter];
                                                    }));
    cycle.setPerfRoots({counters.proc(), machine.scratch() / "sys"});
    cycle.setLocalClock([] { return training_testing::localNoon(0); });
    tree.rebuildFromStore();
  }

  // The tree commands' hooks as the panel binds them, over this test's tree and selection. Every question is
  // answered Yes and written down with every box.
  LogCommandHooks commandHooks() {
    LogCommandHooks hooks;
    hooks.selectedLogs = [this] { return tree.selectedLogs(selection); };
    hooks.selectedAnalyzers = [this] { return tree.selectedAnalyzers(selection); };
    hooks.rebuildTree = [this] { tree.rebuildFromStore(); };
    hooks.notifyChecker = [this] { reloadAsked = true; };
    hooks.confirm = [this](const std::string& question) {
      boxes.push_back("? " + question);
      return true;
    };
    hooks.internal = [this](const std::string& text) { boxes.push_back("Internal: " + text); };
    hooks.warning = [this](const std::string& text) { boxes.push_back("Warning: " + text); };
    hooks.createDefaultLogs = [] {
      int result = 1;
      createDefaultLogs(&result);
      EXPECT_EQ(result, 0);
    };
    hooks.jobsExist = [] {
      std::lock_guard<std::mutex> lock(trainingJobsMutex);
      return !trainingJobs.empty();
    };
    hooks.cancelJobsOfLogs = cancelTrainingJobsOfLogs;
    return hooks;
  }

  // The tree's items under the logs root and under a log.
  std::vector<TreeItemId> logItems() const { return model.children(model.logsRoot()); }
  TreeItemId analyzerItem() const {
    const auto logs = logItems();
    if (logs.size() != 1 || model.children(logs[0]).size() != 1) return 0;
    return model.children(logs[0])[0];
  }

  // The wizard as the user goes through it for the selected log: the one plug-in, the buffer's days at the
  // collector's interval, the profile for oscillating counters and a warning level of 50. Returns the job's key.
  std::string attachAnalyzer(const std::vector<std::string>& logs) {
    TrainingWizardHooks hooks;
    hooks.showMessage = [this](const std::string& text, const std::string&) { boxes.push_back(text); };
    hooks.trainingMessage = [this](const std::string& text, bool) {
      std::lock_guard<std::mutex> lock(threadMessagesMutex);
      threadMessages.push_back(text);
    };
    TrainingWizardModel wizard(machine.root(), logs, hooks);
    wizard.loadPlugins();
    EXPECT_EQ(wizard.plugins().size(), 1u);
    if (wizard.plugins().size() != 1) return "";
    wizard.plugins()[0].selected = true;
    EXPECT_EQ(wizard.next(), TrainingWizardModel::kLogsPage);
    const std::tm first = training_testing::localNoon(kDays), last = training_testing::localNoon(1);
    wizard.period().from = {first.tm_year + 1900, first.tm_mon + 1, first.tm_mday};
    wizard.period().till = {last.tm_year + 1900, last.tm_mon + 1, last.tm_mday};
    wizard.period().tillEnabled = true;
    wizard.period().intervalText = std::to_string(kInterval);
    EXPECT_EQ(wizard.next(), TrainingWizardModel::kParametersPage) << testing::PrintToString(boxes);
    const auto& profiles = wizard.parameters().profiles;
    const auto profile = std::find(profiles.begin(), profiles.end(), kProfile);
    EXPECT_NE(profile, profiles.end());
    if (profile == profiles.end()) return "";
    EXPECT_TRUE(wizard.changeProfile(static_cast<int>(profile - profiles.begin())));
    wizard.parameters().thresholdText = std::to_string(kWarningLevel);
    EXPECT_EQ(wizard.next(), -1) << testing::PrintToString(boxes);
    EXPECT_EQ(wizard.runs().size(), 1u);
    if (wizard.runs().size() != 1 || wizard.runs()[0].size() != 1) return "";
    return wizard.runs()[0][0];
  }

  // One cycle of the analysis service with the counters at `kib`, reloading when the panel asked for it.
  void cycleAt(const std::vector<double>& kib) {
    counters.setMeminfo(kib);
    const bool reload = reloadAsked;
    reloadAsked = false;
    ASSERT_TRUE(cycle.runCheckCycle(kMemoryPaths, reload)) << console.str();
  }
  // A reload's first collection only primes the counters.
  void reloadAt(const std::vector<double>& kib) {
    ASSERT_TRUE(reloadAsked);
    ASSERT_NO_FATAL_FAILURE(cycleAt(kib));
  }

  training_testing::TrainingMachine machine;
  morvik_testing::MorvikMachine counters{machine.scratch()};
  PanelTreeModel model;
  TreeController tree{model};
  std::vector<TreeItemId> selection;
  std::vector<std::string> boxes;
  std::mutex threadMessagesMutex;
  std::vector<std::string> threadMessages;
  bool reloadAsked = false;
  RunControl runState;
  std::ostringstream console;
  CheckCycle cycle{&runState, console};
};

TEST_F(PanelRoad, DefaultLogsToAnAlertOfTheActivatedAnalyzerInTheAlertView) {
  // The panel opens with the alert view on every log, before the analysis service has written any file.
  AlertStore store;
  std::vector<AlertNotice> notices;
  AnalyzersMessagesForm view(store);
  view.setNoticeHandler([&notices](const AlertNotice& notice) { notices.push_back(notice); });
  view.initialize();
  EXPECT_EQ(view.listModel()->rowCount(), 0);

  // "Add default logs" on an empty store asks nothing; the parser's header names the log and its counters.
  addDefaultLogs(commandHooks());
  EXPECT_EQ(boxes, std::vector<std::string>{"Warning: This can take a while. Please be patient."});
  boxes.clear();
  EXPECT_TRUE(reloadAsked);
  int result = 0;
  ASSERT_EQ(getLogCountersTitles(kLog, &result), kMemoryTitles);
  ASSERT_EQ(logItems().size(), 1u);
  ASSERT_EQ(model.text(logItems()[0]), kLog);
  ASSERT_NO_FATAL_FAILURE(reloadAt(normalMemoryKiB(1)));

  // The wizard on the selected log, its training thread to the end, and the refresh that stores the analyzer.
  selection = {logItems()[0]};
  const std::string key = attachAnalyzer(tree.selectedLogs(selection));
  ASSERT_FALSE(key.empty());
  std::shared_ptr<TrainingRun> run;
  {
    std::lock_guard<std::mutex> lock(trainingJobsMutex);
    ASSERT_NE(findTrainingJob(key), nullptr);
    run = findTrainingJob(key)->thread;
  }
  ASSERT_EQ(run->waitEnded(), 0);
  {
    std::lock_guard<std::mutex> lock(threadMessagesMutex);
    EXPECT_TRUE(threadMessages.empty()) << threadMessages.front();
  }
  TrainingRefreshHooks refreshHooks;
  refreshHooks.showMessage = [this](const std::string& text, const std::string&) { boxes.push_back(text); };
  refreshHooks.notifyChecker = [this] { reloadAsked = true; };
  refreshHooks.rebuildTree = [this] { tree.rebuildFromStore(); };
  EXPECT_EQ(refreshTrainingJobs(model, refreshHooks).finished, 1);
  EXPECT_TRUE(boxes.empty()) << boxes.front();
  const std::string analyzer = key.substr(std::string("[Memory] ").size());
  ASSERT_NE(analyzerItem(), 0u);
  ASSERT_EQ(model.text(analyzerItem()), analyzer);

  // "Deactivate" on the analyzer: the service reloads without it, and values outside the relation raise nothing.
  const std::vector<double> anomalous = {1000, 12000, 100};
  selection = {analyzerItem()};
  setSelectedAnalyzersStatus(kDeactivate, commandHooks());
  EXPECT_EQ(model.itemColor(analyzerItem()), greyedColor);
  ASSERT_NO_FATAL_FAILURE(reloadAt(normalMemoryKiB(1)));
  ASSERT_NO_FATAL_FAILURE(cycleAt(anomalous));
  ASSERT_EQ(cycle.monitoredLogs().size(), 1u);
  EXPECT_TRUE(cycle.monitoredLogs()[0].analyzers.empty());
  EXPECT_EQ(counters.alerts().size(), 0u) << console.str();

  // "Activate": the service reloads with it, and the learned behaviour raises nothing.
  selection = {analyzerItem()};
  setSelectedAnalyzersStatus(kActivate, commandHooks());
  EXPECT_EQ(model.itemColor(analyzerItem()), blackColor);
  int status = 0;
  getAnalyzerStatus(kLog, analyzer, &status, &result);
  EXPECT_EQ(status, analyzerActivated);
  ASSERT_NO_FATAL_FAILURE(reloadAt(normalMemoryKiB(1)));
  ASSERT_NO_FATAL_FAILURE(cycleAt(normalMemoryKiB(1)));
  ASSERT_EQ(cycle.monitoredLogs().size(), 1u);
  ASSERT_EQ(cycle.monitoredLogs()[0].analyzers.size(), 1u) << console.str();
  EXPECT_EQ(counters.alerts().size(), 0u) << console.str();

  // The alert view on the selected analyzer, as the tree's selection opens it: nothing yet.
  const MessageSelection shown = messageSelection(tree.selectedLogs(selection), tree.selectedAnalyzers(selection));
  EXPECT_EQ(shown, (MessageSelection{{kLog}, {analyzer}}));
  view.showMessages(shown.logs, shown.analyzers);
  EXPECT_EQ(view.listModel()->rowCount(), 0);
  EXPECT_TRUE(notices.empty()) << notices.front().text;

  // Committed memory as high as at the highest level while the rest stays at noon's level: one alert, recorded.
  ASSERT_NO_FATAL_FAILURE(cycleAt(anomalous));
  const std::vector<AlertMessage> alerts = counters.alerts();
  ASSERT_EQ(alerts.size(), 1u) << console.str();
  EXPECT_EQ(alerts[0].logTitle, kLog);
  EXPECT_EQ(alerts[0].analyzerTitle, analyzer);
  EXPECT_GE(alerts[0].level, kWarningLevel);

  // The view's refresh brings it in as the one new message and lists it.
  view.refreshMessages();
  EXPECT_TRUE(notices.empty()) << notices.front().text;
  ASSERT_EQ(store.newMessages().size(), 1u);
  EXPECT_EQ(store.newMessages()[0]->id, alerts[0].id);
  EXPECT_EQ(view.newMessageCount(), 1);
  ASSERT_EQ(view.listModel()->rowCount(), 1);
  const AlertPtr row = view.listModel()->messageAt(0);
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(row->id, alerts[0].id);
  EXPECT_EQ(row->logTitle, kLog);
  EXPECT_EQ(row->analyzerTitle, analyzer);
  EXPECT_EQ(row->level, alerts[0].level);

  // Its description and counter values name the log's counters by the titles "Add default logs" stored.
  std::vector<DescribedCounter> expected;
  const std::vector<double> bytes = memoryBytes(anomalous[0], anomalous[1], anomalous[2]);
  for (std::size_t i = 0; i < kMemoryTitles.size(); ++i) expected.push_back({kMemoryTitles[i], bytes[i]});
  std::vector<DescribedCounter> values = describeCounterValues(*row, storedCounterTitles());
  const auto byTitle = [](const DescribedCounter& a, const DescribedCounter& b) { return a.title < b.title; };
  std::sort(values.begin(), values.end(), byTitle);
  std::sort(expected.begin(), expected.end(), byTitle);
  EXPECT_EQ(values, expected);
  const std::vector<DescribedRule> rules = describeRules(*row, storedCounterTitles());
  ASSERT_FALSE(rules.empty());
  for (const DescribedRule& rule : rules) {
    EXPECT_FALSE(rule.results.empty());
    for (const auto& part : {rule.conditions, rule.results}) {
      for (const DescribedCounter& counter : part) EXPECT_NE(counter.title, "") << counter.value;
    }
  }
}

}  // namespace
