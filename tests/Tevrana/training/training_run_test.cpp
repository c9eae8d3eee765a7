// One training run end to end through the real parser and the real analyzer: a buffer laid out as the collector
// lays it, the default logs the parser reads from it, the wizard's steps with a chosen period, the training thread
// to its end, and the refresh that stores the analyzer activated beside its state file, or, for a period with
// nothing to learn, drops the job with a message that says why.
#include <gtest/gtest.h>

#include <mutex>

#include "Tevrana/training/training_refresh.h"
#include "Tevrana/training/training_wizard_model.h"
#include "Tevrana/tree/tree_controller.h"
#include "shared/statistics_runs.h"
#include "training_buffer.h"
#include "training_test_support.h"

namespace {

namespace fs = std::filesystem;
using training_testing::TrainingMachine;

class RealTrainingRun : public ::testing::Test {
 protected:
  void SetUp() override {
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
  }

  // Runs the wizard for the log Memory over the last three days with records every 5 minutes, within the daily
  // window [windowFrom, windowTill] (seconds after midnight), and the run's thread to its end. Returns the job key.
  std::string train(int windowFrom, int windowTill) {
    TrainingWizardHooks hooks;
    hooks.showMessage = [this](const std::string& text, const std::string&) { note(text); };
    hooks.trainingMessage = [this](const std::string& text, bool) { note(text); };
    TrainingWizardModel wizard(machine.root(), {"Memory"}, hooks);
    wizard.loadPlugins();
    EXPECT_EQ(wizard.plugins().size(), 1u);
    if (wizard.plugins().size() != 1) return "";
    wizard.plugins()[0].selected = true;
    EXPECT_EQ(wizard.next(), TrainingWizardModel::kLogsPage);
    const std::tm first = training_testing::localNoon(3), last = training_testing::localNoon(1);
    wizard.period().from = {first.tm_year + 1900, first.tm_mon + 1, first.tm_mday};
    wizard.period().till = {last.tm_year + 1900, last.tm_mon + 1, last.tm_mday};
    wizard.period().tillEnabled = true;
    wizard.period().windowFrom = windowFrom;
    wizard.period().windowTill = windowTill;
    wizard.period().intervalText = "5";
    EXPECT_EQ(wizard.next(), TrainingWizardModel::kParametersPage) << shownText();
    wizard.parameters().thresholdText = "50";
    EXPECT_EQ(wizard.next(), -1) << shownText();
    EXPECT_EQ(wizard.runs().size(), 1u);
    if (wizard.runs().size() != 1) return "";
    const std::string key = wizard.runs()[0].at(0);
    std::shared_ptr<::TrainingRun> run;
    {
      std::lock_guard<std::mutex> lock(trainingJobsMutex);
      run = findTrainingJob(key)->thread;
      stateFile = findTrainingJob(key)->stateFilePath;
    }
    EXPECT_EQ(run->waitEnded(), 0);
    return key;
  }

  TrainingRefreshResult refresh() {
    TrainingRefreshHooks hooks;
    hooks.showMessage = [this](const std::string& text, const std::string&) { note(text); };
    hooks.rebuildTree = [this] { controller.rebuildFromStore(); };
    return refreshTrainingJobs(tree, hooks);
  }

  void note(const std::string& text) {
    std::lock_guard<std::mutex> lock(mutex);
    messages.push_back(text);
  }
  std::vector<std::string> shown() {
    std::lock_guard<std::mutex> lock(mutex);
    return messages;
  }
  // The messages as one text, for a failure report.
  std::string shownText() {
    std::string text;
    for (const auto& message : shown()) text += message + "\n";
    return text;
  }

  TrainingMachine machine;
  PanelTreeModel tree;
  TreeController controller{tree};
  std::mutex mutex;
  std::vector<std::string> messages;
  std::string stateFile;
};

TEST_F(RealTrainingRun, WizardToActivatedAnalyzerThroughTheRealParserAndAnalyzer) {
  const std::string key = train(0, 86340);
  ASSERT_FALSE(key.empty());
  EXPECT_TRUE(shown().empty());

  const auto refreshed = refresh();
  EXPECT_EQ(refreshed.finished, 1);
  EXPECT_TRUE(refreshed.reload);
  EXPECT_TRUE(shown().empty()) << shownText();

  const std::string title = key.substr(std::string("[Memory] ").size());
  int status = 0, result = 0;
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

// A period that gives too few records, or none, trains no analyzer: the job ends failed with what happened, and
// the log gets no analyzer that could never alert.
TEST_F(RealTrainingRun, APeriodWithNothingToLearnEndsFailedAndSaysWhy) {
  struct Case {
    const char* what;
    int windowFrom, windowTill;
    std::string message;  // after the quoted job title
  };
  const Case cases[] = {
      // 00:00 to 00:05 of three days: six records, all of one level.
      {"too few records", 0, 300,
       " was not trained: no rule was found in the 6 records that the chosen period gave for log Memory"},
      // 00:01 to 00:04: the records lie every five minutes.
      {"no records", 60, 240, " was not trained: the chosen days and daily window held no records"},
  };
  for (const auto& c : cases) {
    TrainingMachine::clearJobs();
    messages.clear();
    const std::string key = train(c.windowFrom, c.windowTill);
    ASSERT_FALSE(key.empty()) << c.what;
    const std::string title = key.substr(std::string("[Memory] ").size());
    EXPECT_EQ(shown(), std::vector<std::string>{"analyzer \"" + title + "\"" + c.message}) << c.what;
    EXPECT_EQ(refresh().finished, 1) << c.what;
    EXPECT_FALSE(fs::exists(stateFile)) << c.what;
    int result = 0;
    getAnalyzerRecords("Memory", &result);
    EXPECT_EQ(result, 0) << c.what;
  }
}

}  // namespace
