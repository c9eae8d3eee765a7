// Training jobs from the wizard's entry to the refresh that ends them: names and their uniqueness, and the job
// state machine across threads (the training thread marking jobs, the refresh removing them, pause, resume and
// cancel of a run, a paused thread holding no lock). Run under ThreadSanitizer by the thread-sanitised suite.
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "Tevrana/training/training_refresh.h"
#include "Tevrana/tree/tree_model.h"
#include "training_test_support.h"

namespace {

namespace fs = std::filesystem;
using testing_support::eventually;
using training_testing::BackendRef;
using training_testing::FakeBackend;
using training_testing::Latch;
using training_testing::makeJob;
using training_testing::TrainingMachine;

struct NameCase {
  std::string log, plugin, key, state, combined;
};
const NameCase kNames[] = {
    {"Processor", "Zantrix", "[Processor] Zantrix [01.01.2006 09;05;03]", "Processor.Zantrix [01.01.2006 09;05;03]",
     "Zantrix [01.01.2006 09;05;03].csv"},
    {"a/b:c", "Zantrix", "[a/b:c] Zantrix [01.01.2006 09;05;03]", "a b c.Zantrix [01.01.2006 09;05;03]",
     "Zantrix [01.01.2006 09;05;03].csv"},
    // A "?" or "\" in the plug-in's title would make the combined file unnameable or a path of folders.
    {"Disk", "Rules?\\v2", "[Disk] Rules?\\v2 [01.01.2006 09;05;03]", "Disk.Rules  v2 [01.01.2006 09;05;03]",
     "Rules  v2 [01.01.2006 09;05;03].csv"},
    {"..", "Z", "[..] Z [01.01.2006 09;05;03]", "...Z [01.01.2006 09;05;03]", "Z [01.01.2006 09;05;03].csv"},
};

TEST(TrainingJobNames, StampTitleKeyAndFiles) {
  std::tm when{};
  when.tm_year = 106;
  when.tm_mon = 0;
  when.tm_mday = 1;
  when.tm_hour = 9;
  when.tm_min = 5;
  when.tm_sec = 3;
  EXPECT_EQ(jobStamp(when), "[01.01.2006 09;05;03]");
  for (const auto& c : kNames) {
    const std::string title = jobTitle(c.plugin, jobStamp(when));
    EXPECT_EQ(jobKey(c.log, title), c.key);
    EXPECT_EQ(stateName(c.log, title), c.state) << c.log;
    EXPECT_EQ(combinedName(title), c.combined) << c.plugin;
  }
  for (const std::string& text : {std::string("."), std::string(".."), std::string("a\nb\x7f")}) {
    const std::string name = safeFileName(text);
    EXPECT_NE(name.find_first_not_of('.'), std::string::npos) << text;
    EXPECT_EQ(name.find_first_of("\n\x7f/"), std::string::npos) << text;
  }
}

TEST(TrainingJobNames, EnteredJobsAreUniqueAndNeverOverwritten) {
  TrainingMachine machine;
  const fs::path root = machine.root();
  const std::string title = "Zantrix [01.01.2006 09;05;03]";
  // A state file left by an older analyzer, and an analyzer of that title stored under another log.
  testing_support::writeFile(root / "States" / ("Disk." + title), "older");
  auto first = std::make_shared<TrainingRun>(0);
  std::vector<std::unique_ptr<TrainingJob>> run1;
  run1.push_back(makeJob(root, "Memory", title, first));
  run1.push_back(makeJob(root, "Disk", title, first));
  run1.push_back(makeJob(root, "Net", title, first));
  const auto keys1 = enterTrainingJobs(std::move(run1), root, {{"Net", {title}}});
  EXPECT_EQ(keys1, (std::vector<std::string>{"[Memory] " + title, "[Disk] " + title + " 2", "[Net] " + title + " 2"}));

  // A second run of the same second on the same log while the first is in the map.
  auto second = std::make_shared<TrainingRun>(1);
  std::vector<std::unique_ptr<TrainingJob>> run2;
  run2.push_back(makeJob(root, "Memory", title, second));
  const auto keys2 = enterTrainingJobs(std::move(run2), root);
  ASSERT_EQ(keys2, (std::vector<std::string>{"[Memory] " + title + " 2"}));

  std::lock_guard<std::mutex> lock(trainingJobsMutex);
  ASSERT_EQ(trainingJobs.size(), 4u);
  const TrainingJob& a = *trainingJobs.at(keys1[0]);
  const TrainingJob& b = *trainingJobs.at(keys2[0]);
  EXPECT_EQ(a.jobId, 0);
  EXPECT_EQ(b.jobId, 1);
  EXPECT_EQ(a.stateFilePath, (root / "States" / ("Memory." + title)).string());
  EXPECT_EQ(b.stateFilePath, (root / "States" / ("Memory." + title + " 2")).string());
  EXPECT_EQ(b.config.stateFileName, b.stateFilePath);
  EXPECT_EQ(b.config.title, title + " 2");
  // One combined table per run, distinct between the runs.
  EXPECT_EQ(a.combinedStatisticsFile, trainingJobs.at(keys1[1])->combinedStatisticsFile);
  EXPECT_EQ(a.combinedStatisticsFile, (root / "Temporary" / (title + ".csv")).string());
  EXPECT_EQ(b.combinedStatisticsFile, (root / "Temporary" / (title + " 2.csv")).string());
  EXPECT_EQ(testing_support::readFile(root / "States" / ("Disk." + title)), "older");
}

TEST(TrainingJobNames, ALogTitleTooLongForAFileNameIsStillEnteredOnce) {
  // No number makes such a name fit, and the system answers every look at it with an error: the job is entered
  // (its training then fails with a message) instead of the naming trying numbers for ever under the lock.
  TrainingMachine machine;
  const std::string log(300, 'L');
  auto run = std::make_shared<TrainingRun>(0);
  std::vector<std::unique_ptr<TrainingJob>> jobs;
  jobs.push_back(makeJob(machine.root(), log, "Zantrix [01.01.2006 09;05;03]", run));
  const auto keys = enterTrainingJobs(std::move(jobs), machine.root());
  EXPECT_EQ(keys, std::vector<std::string>{"[" + log + "] Zantrix [01.01.2006 09;05;03]"});
  std::lock_guard<std::mutex> lock(trainingJobsMutex);
  EXPECT_EQ(trainingJobs.count(keys.at(0)), 1u);
}

class TrainingRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TrainingMachine::addLog("A", {"Memory::Available Bytes"});
    TrainingMachine::addLog("B", {"Memory::Available Bytes"});
  }

  // Enters one job per log of a run and returns its keys.
  std::vector<std::string> enter(const std::vector<std::string>& logs, const std::string& title = "Fake [t]") {
    run = std::make_shared<TrainingRun>(nextJobId++);
    std::vector<std::unique_ptr<TrainingJob>> jobs;
    for (const auto& log : logs) jobs.push_back(makeJob(machine.root(), log, title, run));
    return enterTrainingJobs(std::move(jobs), machine.root());
  }

  // Runs the run's thread to its end.
  int runToEnd(FakeBackend& fake) {
    EXPECT_TRUE(start(fake));
    return run->waitEnded();
  }
  int runToEnd() { return runToEnd(backend); }
  bool start(FakeBackend& fake) { return startTrainingThread(run, std::make_unique<BackendRef>(fake)); }

  TrainingRefreshResult refresh() {
    TrainingRefreshHooks hooks;
    hooks.addRecord = addRecord;
    hooks.showMessage = [this](const std::string& text, const std::string& caption) {
      shown.push_back(caption + ": " + text);
    };
    hooks.updateServicesForTraining = [this](bool active) { activeSeen.push_back(active); };
    hooks.notifyChecker = [this] { ++reloads; };
    return refreshTrainingJobs(tree, hooks);
  }

  std::vector<std::string> rows() const {
    std::vector<std::string> texts;
    for (TreeItemId row : tree.children(tree.jobsRoot())) texts.push_back(tree.text(row));
    return texts;
  }

  bool jobFlag(const std::string& key, bool TrainingJob::*flag) {
    std::lock_guard<std::mutex> lock(trainingJobsMutex);
    const TrainingJob* job = findTrainingJob(key);
    return job != nullptr && job->*flag;
  }

  static int analyzerStatus(const std::string& log, const std::string& title) {
    int status = 0, result = 0;
    getAnalyzerStatus(log, title, &status, &result);
    return result < 0 ? -1 : status;
  }

  TrainingMachine machine;
  PanelTreeModel tree;
  std::shared_ptr<TrainingRun> run;
  FakeBackend backend;
  std::vector<std::string> shown;
  std::vector<bool> activeSeen;
  int reloads = 0;
  // Stands in for the store's addTevranaRecord when set.
  std::function<int(const std::string&, const AnalyzerConfig&)> addRecord;
};

TEST_F(TrainingRunTest, TrainsInKeyOrderWithOneParserRunAndTheRefreshStoresTheAnalyzers) {
  const auto keys = enter({"B", "A"});
  ASSERT_EQ(keys, (std::vector<std::string>{"[B] Fake [t]", "[A] Fake [t]"}));
  refresh();
  EXPECT_EQ(rows(), (std::vector<std::string>{"(  0%) [A] Fake [t]", "(  0%) [B] Fake [t]"}));
  EXPECT_EQ(activeSeen, std::vector<bool>{true});

  // install answering 1 (an analyzer of that state file exists) is a success; tune still runs.
  backend.installs = [](const std::string& state, ProgressIndicator& progress, int* result) {
    progress.setProgress(0.049);
    testing_support::writeFile(state, "state");
    *result = 1;
    return PluginLibrary::Call::kDone;
  };
  ASSERT_EQ(runToEnd(), 0);
  // Every table is cut while the parser writes the combined one.
  EXPECT_EQ(backend.calls(), (std::vector<std::string>{"statistics Fake [t].csv", "cut A.Fake [t].csv",
                                                       "cut B.Fake [t].csv", "install A.Fake [t]", "tune A.Fake [t]",
                                                       "install B.Fake [t]", "tune B.Fake [t]"}));
  EXPECT_TRUE(backend.messages().empty());
  EXPECT_TRUE(jobFlag(keys[0], &TrainingJob::finished));
  EXPECT_FALSE(jobFlag(keys[0], &TrainingJob::failed));

  const auto result = refresh();
  EXPECT_EQ(result.finished, 2);
  EXPECT_TRUE(result.itemsChanged);
  EXPECT_TRUE(result.reload);
  EXPECT_EQ(reloads, 1);
  EXPECT_TRUE(rows().empty());
  EXPECT_EQ(analyzerStatus("A", "Fake [t]"), analyzerActivated);
  EXPECT_EQ(analyzerStatus("B", "Fake [t]"), analyzerActivated);
  int count = 0;
  const auto records = getAnalyzerRecords("A", &count);
  ASSERT_EQ(count, 1);
  EXPECT_EQ(records[0].stateFileName, (machine.root() / "States" / "A.Fake [t]").string());
  EXPECT_TRUE(fs::exists(records[0].stateFileName));
  std::lock_guard<std::mutex> lock(trainingJobsMutex);
  EXPECT_TRUE(trainingJobs.empty());
}

TEST_F(TrainingRunTest, ARowShowsTheTruncatedPercentInThreeCharacters) {
  EXPECT_EQ(jobRowText(0.049, "[A] x"), "(  4%) [A] x");
  EXPECT_EQ(jobRowText(1.0, "[A] x"), "(100%) [A] x");
  EXPECT_EQ(jobRowKey(jobRowText(1.0, "[A] x")), "[A] x");
  EXPECT_EQ(jobRowKey("short"), "");
}

TEST_F(TrainingRunTest, APausedRunHoldsNoLockAndResumesWhereItStopped) {
  const auto keys = enter({"A", "B"});
  Latch done;
  backend.installs = [&done](const std::string& state, ProgressIndicator& progress, int* result) {
    for (int step = 0; !done.released(); ++step) progress.setProgress(step % 2 == 0 ? 0.25 : 0.5);
    testing_support::writeFile(state, "state");
    *result = 0;
    return PluginLibrary::Call::kDone;
  };
  ASSERT_TRUE(start(backend));
  ProgressIndicator* progressA = nullptr;
  ASSERT_TRUE(eventually([&] { return backend.calls().size() >= 3; }));
  {
    std::lock_guard<std::mutex> lock(trainingJobsMutex);
    progressA = findTrainingJob(keys[0])->progress.get();
    suspendTrainingRun(*findTrainingJob(keys[1]));  // either job of the run suspends the run
  }
  ASSERT_TRUE(eventually([&] { return progressA->parkedThreads() == 1; }));
  // Parked: the map, the jobs and the progress can be read and changed from here.
  refresh();
  EXPECT_EQ(rows().size(), 2u);
  {
    std::lock_guard<std::mutex> lock(trainingJobsMutex);
    EXPECT_TRUE(findTrainingJob(keys[0])->suspended);
    EXPECT_TRUE(findTrainingJob(keys[1])->suspended);
    EXPECT_FALSE(anyActiveTrainingJob());
  }
  EXPECT_EQ(tree.itemColor(tree.children(tree.jobsRoot())[0]), greyedColor);
  EXPECT_EQ(activeSeen.back(), false);
  done.release();
  {
    std::lock_guard<std::mutex> lock(trainingJobsMutex);
    resumeTrainingRun(*findTrainingJob(keys[0]));
  }
  ASSERT_EQ(run->waitEnded(), 0);
  refresh();
  EXPECT_EQ(analyzerStatus("A", "Fake [t]"), analyzerActivated);
  EXPECT_EQ(analyzerStatus("B", "Fake [t]"), analyzerActivated);
}

TEST_F(TrainingRunTest, CancellingEveryJobOfAPausedRunLetsItsParserDieAndTheThreadEnd) {
  const auto keys = enter({"A", "B"});
  // The parser is kept stopped while the run's gate is closed and killed when it is cancelled.
  backend.statistics = [](const ProgressIndicator& gate) {
    while (!gate.cancelled()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return -1;
  };
  ASSERT_TRUE(start(backend));
  ASSERT_TRUE(eventually([&] { return !backend.calls().empty(); }));
  {
    std::lock_guard<std::mutex> lock(trainingJobsMutex);
    suspendTrainingRun(*findTrainingJob(keys[0]));
    EXPECT_TRUE(run->gate().gateClosed());
    cancelTrainingJob(*findTrainingJob(keys[0]));
    EXPECT_FALSE(run->gate().cancelled()) << "one job of the run still wants the table";
    cancelTrainingJob(*findTrainingJob(keys[1]));
  }
  EXPECT_EQ(run->waitEnded(), -1);
  EXPECT_TRUE(backend.messages().empty()) << "the user deleted them; nothing to report";
  const auto result = refresh();
  EXPECT_EQ(result.finished, 2);
  EXPECT_FALSE(result.reload);
  EXPECT_TRUE(rows().empty());
}

TEST_F(TrainingRunTest, AJobDeletedWhileAnotherTrainsIsDroppedSilentlyWithItsStateFile) {
  const auto keys = enter({"A", "B"});
  Latch training, proceed;
  backend.installs = [&](const std::string& state, ProgressIndicator& progress, int* result) {
    training.release();
    while (!proceed.released()) progress.setProgress(0.1);
    testing_support::writeFile(state, "state");
    *result = 0;
    return PluginLibrary::Call::kDone;
  };
  ASSERT_TRUE(start(backend));
  ASSERT_TRUE(eventually([&] { return training.released(); }));
  testing_support::writeFile(machine.root() / "States" / "B.Fake [t]", "left by a crash");
  {
    std::lock_guard<std::mutex> lock(trainingJobsMutex);
    cancelTrainingJob(*findTrainingJob(keys[1]));
  }
  refresh();
  ASSERT_EQ(rows().size(), 1u) << "the deleted row goes at once";
  EXPECT_EQ(jobRowKey(rows()[0]), keys[0]);
  proceed.release();
  ASSERT_EQ(run->waitEnded(), 0);
  const auto calls = backend.calls();
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "install B.Fake [t]"), 0) << "B is never trained";
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "tune A.Fake [t]"), 1);
  refresh();
  EXPECT_EQ(analyzerStatus("A", "Fake [t]"), analyzerActivated);
  EXPECT_EQ(analyzerStatus("B", "Fake [t]"), -1);
  EXPECT_FALSE(fs::exists(machine.root() / "States" / "B.Fake [t]"));
  EXPECT_TRUE(backend.messages().empty());
}

TEST_F(TrainingRunTest, AFailedCutIsReportedInItsJobsTurnAndTheOtherJobsTrain) {
  enter({"A", "B"});
  backend.cut = [](const std::string& perLog) { return perLog.find("B.") != std::string::npos ? -12 : 3; };
  ASSERT_EQ(runToEnd(), 0);
  EXPECT_EQ(backend.messages(),
            (std::vector<TrainingMessage>{{"system internal error:  getCountersStatisticsFile() for log B failed"}}));
  const auto calls = backend.calls();
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "install B.Fake [t]"), 0);
  refresh();
  EXPECT_EQ(analyzerStatus("A", "Fake [t]"), analyzerActivated);
  EXPECT_EQ(analyzerStatus("B", "Fake [t]"), -1);
}

struct FailureCase {
  const char* name;
  int statistics;
  int cut;
  PluginLibrary::Call install;
  int installResult;
  PluginLibrary::Call tune;
  double tuneResult;
  std::vector<TrainingMessage> messages;
  int exitCode;
};

TEST_F(TrainingRunTest, EachFailureShowsItsMessageOnceAndDropsTheJob) {
  using Call = PluginLibrary::Call;
  const std::vector<FailureCase> cases = {
      {"statistics", -10, 3, Call::kDone, 0, Call::kDone, 0.3, {{"can't get system statisticsFake [t]", true}}, -1},
      {"cut",
       0,
       -12,
       Call::kDone,
       0,
       Call::kDone,
       0.3,
       {{"system internal error:  getCountersStatisticsFile() for log A failed"}},
       0},
      {"no install",
       0,
       3,
       Call::kMissing,
       0,
       Call::kDone,
       0.3,
       {{"system internal error:  plugin doesn't have required interface"}},
       0},
      {"no records in the period",
       0,
       2,
       Call::kDone,
       0,
       Call::kDone,
       0.3,
       {{"analyzer \"Fake [t]\" was not trained: the chosen days and daily window held no records"}},
       0},
      {"no rule learned",
       0,
       3,
       Call::kDone,
       kInstallNoRuleLearned,
       Call::kDone,
       0.3,
       {{"analyzer \"Fake [t]\" was not trained: no rule was found in the 1 record that the chosen period gave for log "
         "A"}},
       0},
      {"install fails",
       0,
       3,
       Call::kDone,
       -1,
       Call::kDone,
       0.3,
       {{"analyzer \"Fake [t]\" plugin exception : training failed"}},
       0},
      {"install throws",
       0,
       3,
       Call::kThrew,
       0,
       Call::kDone,
       0.3,
       {{"analyzer \"Fake [t]\" plugin exception : training failed"}},
       0},
      {"no tune",
       0,
       3,
       Call::kDone,
       0,
       Call::kMissing,
       0.3,
       {{"system internal error:  plugin \"" + (machine.root() / "Plugins" / "Fake.so").string() +
         "\" doesn't have required interface"}},
       0},
      {"tune fails",
       0,
       3,
       Call::kDone,
       0,
       Call::kDone,
       -1.0,
       {{"analyzer \"Fake [t]\" plugin exception :  setting tuning level failed"}},
       0},
  };
  for (const auto& c : cases) {
    TrainingMachine::clearJobs();
    shown.clear();
    FakeBackend fake;
    fake.statistics = [&c](const ProgressIndicator&) { return c.statistics; };
    fake.cut = [&c](const std::string&) { return c.cut; };
    fake.installs = [&c](const std::string& state, ProgressIndicator&, int* result) {
      testing_support::writeFile(state, "half");
      *result = c.installResult;
      return c.install;
    };
    fake.tunes = [&c](double* result) {
      *result = c.tuneResult;
      return c.tune;
    };
    enter({"A"});
    EXPECT_EQ(runToEnd(fake), c.exitCode) << c.name;
    EXPECT_EQ(fake.messages(), c.messages) << c.name;
    const auto calls = fake.calls();
    // A table of its header lines alone is not handed to the plug-in.
    if (c.cut == 2) {
      EXPECT_EQ(std::count(calls.begin(), calls.end(), "install A.Fake [t]"), 0) << c.name;
    }
    const auto result = refresh();
    EXPECT_EQ(result.finished, 1) << c.name;
    EXPECT_FALSE(result.reload) << c.name;
    EXPECT_EQ(analyzerStatus("A", "Fake [t]"), -1) << c.name;
    EXPECT_FALSE(fs::exists(machine.root() / "States" / "A.Fake [t]")) << c.name;
    EXPECT_TRUE(shown.empty()) << c.name;
  }
}

TEST_F(TrainingRunTest, AFinishedJobWhoseLogWasDeletedIsReportedOnceAndDropped) {
  const auto keys = enter({"A"});
  ASSERT_EQ(runToEnd(), 0);
  int result = 0;
  deleteLog("A", &result);
  ASSERT_GE(result, 0);
  refresh();
  EXPECT_EQ(shown, (std::vector<std::string>{"Error: system internal error:  addTevranaRecord()"}));
  EXPECT_FALSE(fs::exists(machine.root() / "States" / "A.Fake [t]"));
  refresh();
  EXPECT_EQ(shown.size(), 1u);
  std::lock_guard<std::mutex> lock(trainingJobsMutex);
  EXPECT_TRUE(trainingJobs.empty());
}

TEST_F(TrainingRunTest, AFinishedJobTheStoreRefusesForAMomentIsKeptAndRecordedLater) {
  const auto keys = enter({"A"});
  ASSERT_EQ(runToEnd(), 0);
  // The registry is held by another process: addTevranaRecord fails with -1, twice.
  int refusals = 2;
  addRecord = [&refusals](const std::string& log, const AnalyzerConfig& config) {
    if (refusals > 0) {
      --refusals;
      return -1;
    }
    int result = 0;
    addTevranaRecord(log, config, &result);
    return result;
  };
  auto result = refresh();
  EXPECT_EQ(result.finished, 0);
  EXPECT_EQ(result.retrying, 1);
  EXPECT_FALSE(result.reload);
  EXPECT_EQ(shown, (std::vector<std::string>{"Error: system internal error:  addTevranaRecord()"}));
  EXPECT_TRUE(fs::exists(machine.root() / "States" / "A.Fake [t]")) << "the state file waits for its record";
  EXPECT_TRUE(rows().empty()) << "a finished job has no row";
  {
    std::lock_guard<std::mutex> lock(trainingJobsMutex);
    EXPECT_NE(findTrainingJob(keys[0]), nullptr);
    EXPECT_FALSE(anyActiveTrainingJob()) << "a job that trains no more pauses no service";
  }

  // Tried again at every refresh, the box shown once.
  result = refresh();
  EXPECT_EQ(result.retrying, 1);
  EXPECT_TRUE(rows().empty());
  result = refresh();
  EXPECT_EQ(result.finished, 1);
  EXPECT_TRUE(result.reload);
  EXPECT_EQ(reloads, 1);
  EXPECT_EQ(shown.size(), 1u);
  EXPECT_EQ(analyzerStatus("A", "Fake [t]"), analyzerActivated);
  EXPECT_TRUE(fs::exists(machine.root() / "States" / "A.Fake [t]"));
  std::lock_guard<std::mutex> lock(trainingJobsMutex);
  EXPECT_TRUE(trainingJobs.empty());
}

TEST_F(TrainingRunTest, ARunWhoseThreadNeverStartedEndsFailed) {
  const auto keys = enter({"A", "B"});
  {
    std::lock_guard<std::mutex> lock(trainingJobsMutex);
    failTrainingRun(run->jobId());
  }
  EXPECT_EQ(refresh().finished, 2);
  EXPECT_TRUE(rows().empty());
}

}  // namespace
