// One training run end to end through the real parser and the real analyzer: a buffer laid out as the collector
// lays it, the default logs the parser reads from it, the wizard's steps with a chosen period, the training thread
// to its end, and the refresh that stores the analyzer activated beside its state file.
#include <gtest/gtest.h>

#include "Tevrana/training/training_refresh.h"
#include "Tevrana/training/training_wizard_model.h"
#include "Tevrana/tree/tree_controller.h"
#include "shared/statistics_runs.h"
#include "training_buffer.h"
#include "training_test_support.h"

namespace {

namespace fs = std::filesystem;
using training_testing::TrainingMachine;

TEST(TrainingRun, WizardToActivatedAnalyzerThroughTheRealParserAndAnalyzer) {
  TrainingMachine machine;
  const fs::path built = TEVRANA_ROOT_OUTPUT;
  fs::create_directories(machine.root() / "Plugins");
  fs::copy_file(built / "tallox", machine.root() / "tallox");
  fs::copy_file(built / "Plugins" / "Zantrix.so", machine.root() / "Plugins" / "Zantrix.so");
  const std::vector<std::string> paths = {"\\Memory\\Available Bytes", "\\Memory\\Committed Bytes",
                                          "\\Memory\\Cache Bytes"};
  // Four levels of normal behaviour a day, each counter a fixed multiple of its half hour's level.
  ASSERT_TRUE(training_testing::layTrainingBuffer(
      machine.scratch() / "cbuffer", paths, 3, 5,
      [](int counter, int minute) { return (minute / 30 % 4 + 1) * 1000.0 * (counter + 1); }));
  int result = 0;
  createDefaultLogs(&result);
  ASSERT_EQ(result, 0);

  std::vector<std::string> messages;
  TrainingWizardHooks hooks;
  hooks.showMessage = [&messages](const std::string& text, const std::string&) { messages.push_back(text); };
  TrainingWizardModel wizard(machine.root(), {"Memory"}, hooks);
  wizard.loadPlugins();
  ASSERT_EQ(wizard.plugins().size(), 1u);
  wizard.plugins()[0].selected = true;
  ASSERT_EQ(wizard.next(), TrainingWizardModel::kLogsPage);
  const std::tm first = training_testing::localNoon(3), last = training_testing::localNoon(1);
  wizard.period().from = {first.tm_year + 1900, first.tm_mon + 1, first.tm_mday};
  wizard.period().till = {last.tm_year + 1900, last.tm_mon + 1, last.tm_mday};
  wizard.period().tillEnabled = true;
  wizard.period().intervalText = "5";
  ASSERT_EQ(wizard.next(), TrainingWizardModel::kParametersPage) << (messages.empty() ? "" : messages[0]);
  wizard.parameters().thresholdText = "50";
  ASSERT_EQ(wizard.next(), -1) << (messages.empty() ? "" : messages[0]);
  ASSERT_EQ(wizard.runs().size(), 1u);
  const std::string key = wizard.runs()[0].at(0);

  std::shared_ptr<TrainingRun> run;
  std::string stateFile;
  {
    std::lock_guard<std::mutex> lock(trainingJobsMutex);
    run = findTrainingJob(key)->thread;
    stateFile = findTrainingJob(key)->stateFilePath;
  }
  ASSERT_EQ(run->waitEnded(), 0);
  EXPECT_TRUE(messages.empty());

  PanelTreeModel tree;
  TreeController controller(tree);
  TrainingRefreshHooks refreshHooks;
  refreshHooks.showMessage = [&messages](const std::string& text, const std::string&) { messages.push_back(text); };
  refreshHooks.rebuildTree = [&controller] { controller.rebuildFromStore(); };
  const auto refreshed = refreshTrainingJobs(tree, refreshHooks);
  EXPECT_EQ(refreshed.finished, 1);
  EXPECT_TRUE(refreshed.reload);
  EXPECT_TRUE(messages.empty()) << messages.front();

  const std::string title = key.substr(std::string("[Memory] ").size());
  int status = 0;
  getAnalyzerStatus("Memory", title, &status, &result);
  ASSERT_EQ(result, 0);
  EXPECT_EQ(status, analyzerActivated);
  const auto records = getAnalyzerRecords("Memory", &result);
  ASSERT_EQ(result, 1);
  EXPECT_EQ(records[0].stateFileName, stateFile);
  EXPECT_EQ(records[0].warningLevelThreshold, 50);
  EXPECT_TRUE(records[0].usesTime);
  EXPECT_GT(fs::file_size(stateFile), 0u);
  // The new analyzer is in the tree, black, under its log.
  ASSERT_EQ(tree.children(tree.logsRoot()).size(), 1u);
  const TreeItemId log = tree.children(tree.logsRoot())[0];
  ASSERT_EQ(tree.children(log).size(), 1u);
  EXPECT_EQ(tree.text(tree.children(log)[0]), title);
  EXPECT_EQ(tree.itemColor(tree.children(log)[0]), blackColor);
}

}  // namespace
