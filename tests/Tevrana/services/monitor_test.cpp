#include "Tevrana/services/monitor.h"

#include <gtest/gtest.h>

#include <thread>

#include "Tevrana/training/training_jobs.h"
#include "Tevrana/training/training_refresh.h"
#include "Tevrana/training/training_test_support.h"
#include "Tevrana/tree/tree_model.h"

namespace {

MessageCount counter(std::atomic<int>& count) {
  return {[&count] { return count.load(); }, [&count] { count = 0; }};
}

// One cycle of a scripted run: what the process looks like, how many messages arrive before it, what it asks.
struct Step {
  bool minimised;
  bool hidden;
  int arriving;
  std::optional<bool> jobs;  // nullopt: the jobs mutex was busy
  // expected
  std::optional<TrayForm> tray;
  bool flash;
  bool refresh;
  int countAfter;
};

TEST(MonitorCycle, TrayTipFlashingAndRefreshFollowTheFrameAndTheCounts) {
  const std::optional<TrayForm> none;
  const TrayForm quiet{true, false};
  const TrayForm noMessages{true, true};
  const TrayForm counted{false, false};
  const Step steps[] = {
      // The first cycle refreshes even without jobs, then not again until a job exists.
      {false, false, 0, false, none, false, true, 0},
      {false, false, 2, false, none, false, false, 2},
      // Minimised: the count starts again from 0.
      {true, false, 0, false, noMessages, false, false, 0},
      // Three messages at once flash the button, not only exactly one.
      {true, false, 3, true, counted, true, true, 3},
      // More messages change the tip but do not start a new flashing.
      {true, false, 1, true, counted, false, true, 4},
      // A busy jobs mutex skips the refresh of that cycle and keeps what was known.
      {true, false, 0, std::nullopt, none, false, false, 4},
      {true, false, 0, false, none, false, true, 4},
      {true, false, 0, false, none, false, false, 4},
      // Restored: count and tip go back.
      {false, false, 0, false, quiet, false, false, 0},
      {false, false, 1, false, none, false, false, 1},
      // Hidden in the tray (minimised with it): the quiet form names no messages, then the count form.
      {true, true, 0, false, noMessages, false, false, 0},
      {true, true, 1, false, counted, true, false, 1},
      {false, false, 0, false, quiet, false, false, 0},
  };
  std::atomic<int> count{0};
  MonitorCycle monitor(counter(count));
  int index = 0;
  for (const auto& step : steps) {
    SCOPED_TRACE(index++);
    count += step.arriving;
    const MonitorActions actions = monitor.cycle({step.minimised, step.hidden, step.jobs});
    EXPECT_EQ(actions.tray, step.tray);
    EXPECT_EQ(actions.flash, step.flash);
    EXPECT_EQ(actions.refreshJobs, step.refresh);
    EXPECT_EQ(count.load(), step.countAfter);
  }
}

TEST(MonitorDriver, AJobsMutexHeldElsewhereSkipsTheRefreshInsteadOfWaiting) {
  std::atomic<int> count{0};
  int refreshes = 0;
  MonitorDriver monitor(counter(count), {{}, {}, {}, {}, [&] { ++refreshes; }, {}});
  std::mutex handOver;
  std::unique_lock<std::mutex> held(handOver);
  std::atomic<bool> locked{false};
  std::thread holder([&] {
    std::lock_guard<std::mutex> jobs(trainingJobsMutex);
    locked = true;
    std::lock_guard<std::mutex> wait(handOver);
  });
  while (!locked) std::this_thread::yield();
  monitor.tick();
  EXPECT_EQ(refreshes, 0);
  held.unlock();
  holder.join();
  // Free again: the first cycle that can look refreshes (the map is empty, but nothing was refreshed yet).
  monitor.tick();
  EXPECT_EQ(refreshes, 1);
  monitor.tick();
  EXPECT_EQ(refreshes, 1);
}

// The monitor over real jobs and the real refresh: jobs running, finishing, failing and finishing after their log
// was deleted, cycle by cycle.
TEST(MonitorDriver, RefreshesWhileJobsExistAndOnceAfterTheLast) {
  training_testing::TrainingMachine machine;
  for (const char* log : {"A", "B", "C", "D"}) training_testing::TrainingMachine::addLog(log, {"Memory::Available Bytes"});
  auto run = std::make_shared<TrainingRun>(nextJobId++);
  std::vector<std::unique_ptr<TrainingJob>> jobs;
  for (const char* log : {"A", "B", "C", "D"}) jobs.push_back(training_testing::makeJob(machine.root(), log, "Z [t]", run));
  const auto keys = enterTrainingJobs(std::move(jobs), machine.root());

  PanelTreeModel tree;
  std::vector<std::string> shown;
  std::vector<bool> servicesSaw;
  int reloads = 0;
  std::atomic<int> count{0};
  MonitorDriver monitor(counter(count), {{}, {}, {}, {}, [&] {
                                           TrainingRefreshHooks hooks;
                                           hooks.showMessage = [&](const std::string& text, const std::string&) {
                                             shown.push_back(text);
                                           };
                                           hooks.updateServicesForTraining = [&](bool a) { servicesSaw.push_back(a); };
                                           hooks.notifyChecker = [&] { ++reloads; };
                                           refreshTrainingJobs(tree, hooks);
                                         },
                                         {}});
  const auto rows = [&] { return tree.children(tree.jobsRoot()).size(); };
  const auto mark = [&](int index, bool finished, bool failed) {
    std::lock_guard<std::mutex> lock(trainingJobsMutex);
    TrainingJob* job = findTrainingJob(keys[index]);
    job->finished = finished;
    job->failed = failed;
  };

  monitor.tick();
  EXPECT_EQ(rows(), 4u);
  // B finishes, C fails, D finishes after its log was deleted.
  mark(1, true, false);
  mark(2, true, true);
  mark(3, true, false);
  int result = 0;
  deleteLog("D", &result);
  monitor.tick();
  EXPECT_EQ(rows(), 1u);
  EXPECT_EQ(reloads, 1);
  EXPECT_EQ(shown, std::vector<std::string>{"system internal error:  addTevranaRecord()"});
  // Reported once: the next cycles do not show it again.
  monitor.tick();
  EXPECT_EQ(shown.size(), 1u);
  mark(0, true, true);
  monitor.tick();
  EXPECT_EQ(rows(), 0u);
  const auto refreshes = servicesSaw.size();
  // The map is empty now: one more refresh, then none until a job comes.
  monitor.tick();
  monitor.tick();
  EXPECT_EQ(servicesSaw.size(), refreshes + 1);
  EXPECT_FALSE(servicesSaw.back());
}

}  // namespace
