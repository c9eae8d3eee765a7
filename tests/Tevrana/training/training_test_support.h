// What the training tests share: a machine of their own with a root folder, logs in its store, a backend that
// stands in for the parser and the plug-in with scripted answers, and a clean job map around each test.
// Header-only; the fake backend is called from the training thread, everything else from the test's thread.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "Tevrana/training/training_jobs.h"
#include "Tevrana/training/training_thread.h"
#include "shared/logs_store.h"
#include "shared/registry_store.h"
#include "shared/test_support.h"

namespace training_testing {

// A machine directory and a root folder with States and Temporary, and an empty job map before and after.
class TrainingMachine {
 public:
  TrainingMachine() {
    std::filesystem::create_directories(root() / "States");
    std::filesystem::create_directories(root() / "Temporary");
    setStringOption("", "rootDirectory", root().string());
    clearJobs();
  }
  ~TrainingMachine() { clearJobs(); }

  std::filesystem::path root() const { return machine_.scratch() / "Tevrana"; }
  const std::filesystem::path& scratch() const { return machine_.scratch(); }

  static void clearJobs() {
    std::lock_guard<std::mutex> lock(trainingJobsMutex);
    trainingJobs.clear();
    nextJobId = 0;
  }

  static void addLog(const std::string& title, const std::vector<std::string>& counters) {
    int result = 0;
    ::addLog(title, counters, &result);
    ASSERT_GT(result, 0) << title;
  }

 private:
  testing_support::MachineScope machine_;
};

// A job of run `jobId` for `log`, named under `root`, not yet entered.
inline std::unique_ptr<TrainingJob> makeJob(const std::filesystem::path& root, const std::string& log,
                                            const std::string& title, const std::shared_ptr<TrainingRun>& run) {
  auto job = std::make_unique<TrainingJob>();
  job->logTitle = log;
  job->config.title = title;
  job->config.pluginFileName = (root / "Plugins" / "Fake.so").string();
  job->config.parameters = {Parameter("depth", "", 3, 0, 1, 9, 1)};
  job->thread = run;
  job->jobId = run->jobId();
  job->tuneRate = 0.5;
  job->counters = {"Memory::Available Bytes"};
  job->period = {1000, 2000};
  nameTrainingJob(*job, root);
  return job;
}

// A backend with scripted answers. By default every step succeeds and install writes the state file.
class FakeBackend : public TrainingBackend {
 public:
  std::function<int(const ProgressIndicator& gate)> statistics = [](const ProgressIndicator&) { return 0; };
  std::function<int(const std::string& perLog)> cut = [](const std::string&) { return 3; };
  std::function<PluginLibrary::Call(const std::string& state, ProgressIndicator& progress, int* result)> installs =
      [](const std::string& state, ProgressIndicator& progress, int* result) {
        progress.setProgress(0.5);
        testing_support::writeFile(state, "state");
        *result = 0;
        return PluginLibrary::Call::kDone;
      };
  std::function<PluginLibrary::Call(double* result)> tunes = [](double* result) {
    *result = 0.35;
    return PluginLibrary::Call::kDone;
  };

  // What the thread did, in order.
  std::vector<std::string> calls() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return calls_;
  }
  std::vector<TrainingMessage> messages() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return messages_;
  }

  int makeStatistics(const StatisticsPeriod&, int, const std::string& combined, const ProgressIndicator& gate,
                     const std::vector<LogTableCut>& cuts, std::vector<int>* cutResults) override {
    note("statistics " + std::filesystem::path(combined).filename().string());
    const int result = statistics(gate);
    cutResults->clear();
    if (result != 0) return result;
    for (const auto& each : cuts) {
      note("cut " + each.perLogFile.filename().string());
      cutResults->push_back(cut(each.perLogFile.string()));
    }
    return result;
  }
  PluginLibrary::Call install(const std::string& state, const std::vector<Parameter>&, const std::string&,
                              ProgressIndicator& progress, int* result) override {
    note("install " + std::filesystem::path(state).filename().string());
    return installs(state, progress, result);
  }
  PluginLibrary::Call tune(const std::string& state, double, double* result) override {
    note("tune " + std::filesystem::path(state).filename().string());
    return tunes(result);
  }
  void show(const TrainingMessage& message) override {
    std::lock_guard<std::mutex> lock(mutex_);
    messages_.push_back(message);
  }

 private:
  void note(const std::string& call) {
    std::lock_guard<std::mutex> lock(mutex_);
    calls_.push_back(call);
  }
  mutable std::mutex mutex_;
  std::vector<std::string> calls_;
  std::vector<TrainingMessage> messages_;
};

// Hands a FakeBackend the test keeps to a training thread, which deletes only this forwarder when it ends.
class BackendRef : public TrainingBackend {
 public:
  explicit BackendRef(TrainingBackend& backend) : backend_(backend) {}
  int makeStatistics(const StatisticsPeriod& period, int interval, const std::string& combined,
                     const ProgressIndicator& gate, const std::vector<LogTableCut>& cuts,
                     std::vector<int>* cutResults) override {
    return backend_.makeStatistics(period, interval, combined, gate, cuts, cutResults);
  }
  PluginLibrary::Call install(const std::string& state, const std::vector<Parameter>& params, const std::string& csv,
                              ProgressIndicator& progress, int* result) override {
    return backend_.install(state, params, csv, progress, result);
  }
  PluginLibrary::Call tune(const std::string& state, double rate, double* result) override {
    return backend_.tune(state, rate, result);
  }
  void show(const TrainingMessage& message) override { backend_.show(message); }

 private:
  TrainingBackend& backend_;
};

// A switch a fake step waits at until the test flips it.
class Latch {
 public:
  void release() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      open_ = true;
    }
    changed_.notify_all();
  }
  bool released() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return open_;
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  bool open_ = false;
};

}  // namespace training_testing
