// The tree's job commands against a real training thread: stop and resume a run through either of its jobs, the
// services following before the run goes on, deletion of a paused job letting its thread go on, "delete all" for
// jobs without a row, and priorities only for jobs the map holds. Run under ThreadSanitizer by the thread-sanitised
// suite.
#include "Tevrana/tree/job_commands.h"

#include <gtest/gtest.h>

#include "Tevrana/training/training_refresh.h"
#include "Tevrana/training/training_test_support.h"
#include "Tevrana/tree/tree_model.h"

namespace {

using testing_support::eventually;
using training_testing::BackendRef;
using training_testing::FakeBackend;
using training_testing::Latch;
using training_testing::makeJob;
using training_testing::TrainingMachine;

class JobCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TrainingMachine::addLog("A", {"Memory::Available Bytes"});
    TrainingMachine::addLog("B", {"Memory::Available Bytes"});
    hooks.confirm = [this](const std::string& question) {
      asked.push_back(question);
      return answer;
    };
    hooks.updateServicesForTraining = [this](bool active) {
      // Whether the run was still held when the services were told.
      servicesSaw.push_back(std::string(active ? "active" : "idle") +
                            (run && run->gate().gateClosed() ? " (run held)" : ""));
    };
    hooks.refresh = [this] { refresh(); };
    // Each install reports progress until the test lets it finish, so the run can be paused inside it.
    backend.installs = [this](const std::string& state, ProgressIndicator& progress, int* result) {
      for (int step = 0; !finish.released(); ++step) progress.setProgress(step % 2 == 0 ? 0.25 : 0.5);
      testing_support::writeFile(state, "state");
      *result = 0;
      return PluginLibrary::Call::kDone;
    };
  }

  std::vector<std::string> enter(const std::vector<std::string>& logs) {
    run = std::make_shared<TrainingRun>(nextJobId++);
    std::vector<std::unique_ptr<TrainingJob>> jobs;
    for (const auto& log : logs) jobs.push_back(makeJob(machine.root(), log, "Fake [t]", run));
    return enterTrainingJobs(std::move(jobs), machine.root());
  }

  void refresh() {
    TrainingRefreshHooks refreshHooks;
    refreshHooks.updateServicesForTraining = hooks.updateServicesForTraining;
    refreshTrainingJobs(tree, refreshHooks);
  }

  bool flag(const std::string& key, bool TrainingJob::*field) {
    std::lock_guard<std::mutex> lock(trainingJobsMutex);
    const TrainingJob* job = findTrainingJob(key);
    return job != nullptr && job->*field;
  }

  ProgressIndicator* progressOf(const std::string& key) {
    std::lock_guard<std::mutex> lock(trainingJobsMutex);
    return findTrainingJob(key)->progress.get();
  }

  std::vector<std::string> rowTexts() const {
    std::vector<std::string> texts;
    for (TreeItemId row : tree.children(tree.jobsRoot())) texts.push_back(tree.text(row));
    return texts;
  }

  TrainingMachine machine;
  PanelTreeModel tree;
  std::shared_ptr<TrainingRun> run;
  FakeBackend backend;
  Latch finish;
  JobCommandHooks hooks;
  bool answer = false;
  std::vector<std::string> asked;
  std::vector<std::string> servicesSaw;
};

TEST_F(JobCommandsTest, StopAndResumeARunThroughEitherOfItsJobs) {
  const auto keys = enter({"A", "B"});
  ASSERT_TRUE(startTrainingThread(run, std::make_unique<BackendRef>(backend)));
  ProgressIndicator* progressA = progressOf(keys[0]);
  ASSERT_TRUE(eventually([&] {
    double p = 0;
    progressA->getProgress(&p);
    return p > 0;
  }));

  // Stop on one job stops its run, so both rows go grey.
  suspendSelectedJobs({keys[1], "not a job"}, hooks);
  EXPECT_TRUE(flag(keys[0], &TrainingJob::suspended));
  EXPECT_TRUE(flag(keys[1], &TrainingJob::suspended));
  ASSERT_TRUE(eventually([&] { return progressA->parkedThreads() == 1; }));
  refresh();
  ASSERT_EQ(rowTexts().size(), 2u) << "both jobs have their row";
  for (TreeItemId row : tree.children(tree.jobsRoot())) EXPECT_EQ(tree.itemColor(row), greyedColor);

  // Resume on the other: the services pause again before the run goes on.
  resumeSelectedJobs({keys[0]}, hooks);
  EXPECT_FALSE(flag(keys[1], &TrainingJob::suspended));
  ASSERT_TRUE(eventually([&] { return progressA->parkedThreads() == 0; }));
  EXPECT_EQ(servicesSaw, (std::vector<std::string>{"idle (run held)", "idle (run held)", "active (run held)"}));
  refresh();
  ASSERT_EQ(rowTexts().size(), 2u);
  for (TreeItemId row : tree.children(tree.jobsRoot())) EXPECT_EQ(tree.itemColor(row), blackColor);

  // All jobs: the same through the whole map.
  suspendAllJobs(hooks);
  ASSERT_TRUE(eventually([&] { return progressA->parkedThreads() == 1; }));
  resumeAllJobs(hooks);
  ASSERT_TRUE(eventually([&] { return progressA->parkedThreads() == 0; }));

  // Priorities reach only the jobs that rows or keys name.
  setAllJobsPriority({"Memory", "Disk"}, 2);
  EXPECT_EQ(run->priority().requested(), 0);
  setSelectedJobsPriority({keys[0]}, -2);
  EXPECT_EQ(run->priority().requested(), 10);
  setAllJobsPriority(rowTexts(), -1);
  EXPECT_EQ(run->priority().requested(), 5);

  finish.release();
  EXPECT_EQ(run->waitEnded(), 0);
  refresh();
  EXPECT_TRUE(rowTexts().empty());
}

TEST_F(JobCommandsTest, DeletingAPausedJobLetsItsRunGoOn) {
  const auto keys = enter({"A", "B"});
  ASSERT_TRUE(startTrainingThread(run, std::make_unique<BackendRef>(backend)));
  ProgressIndicator* progressA = progressOf(keys[0]);
  suspendSelectedJobs({keys[0]}, hooks);
  ASSERT_TRUE(eventually([&] { return progressA->parkedThreads() == 1; }));

  answer = false;
  deleteSelectedJobs({keys[0]}, hooks);
  EXPECT_FALSE(flag(keys[0], &TrainingJob::failed));
  answer = true;
  deleteSelectedJobs({keys[0]}, hooks);
  EXPECT_TRUE(flag(keys[0], &TrainingJob::failed));
  EXPECT_EQ(asked, (std::vector<std::string>(2, "Are you sure to delete selected training job(s) ?")));
  // The deleted job's thread is no longer held; the other job of the run waits for its resume.
  ASSERT_TRUE(eventually([&] { return progressA->parkedThreads() == 0; }));
  finish.release();
  ProgressIndicator* progressB = progressOf(keys[1]);
  ASSERT_TRUE(eventually([&] { return progressB->parkedThreads() == 1; }));
  resumeSelectedJobs({keys[1]}, hooks);
  EXPECT_EQ(run->waitEnded(), 0);
  refresh();
  EXPECT_TRUE(rowTexts().empty());
  int status = 0, result = 0;
  getAnalyzerStatus("B", "Fake [t]", &status, &result);
  EXPECT_GE(result, 0);
  getAnalyzerStatus("A", "Fake [t]", &status, &result);
  EXPECT_LT(result, 0);
}

TEST_F(JobCommandsTest, DeleteAllReachesJobsWithoutARowAndAsksOnlyWhenThereAreJobs) {
  answer = true;
  deleteAllJobs(true, hooks);
  EXPECT_TRUE(asked.empty());

  // Entered since the last refresh, so without a row: "all" still means it.
  const auto keys = enter({"A", "B"});
  EXPECT_TRUE(rowTexts().empty());
  answer = false;
  deleteAllJobs(true, hooks);
  EXPECT_FALSE(flag(keys[0], &TrainingJob::failed));
  deleteAllJobs(false, hooks);
  EXPECT_EQ(asked, std::vector<std::string>{"Are you sure to terminate all training jobs ?"});
  EXPECT_TRUE(flag(keys[0], &TrainingJob::failed));
  EXPECT_TRUE(flag(keys[1], &TrainingJob::failed));
  // The refresh ran at once: the jobs have no rows and never get one.
  EXPECT_TRUE(rowTexts().empty());
}

}  // namespace
