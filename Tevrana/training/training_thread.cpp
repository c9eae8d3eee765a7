#include "Tevrana/training/training_thread.h"

#include <algorithm>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

namespace {

// The header lines of a statistics table, before its records.
constexpr int kHeaderLines = 2;

std::string recordsText(int records) {
  return std::to_string(records) + (records == 1 ? " record" : " records");
}

// What the thread copies out of a job under the lock to work on it after releasing it.
struct JobInputs {
  std::string title;
  std::string logTitle;
  std::string pluginFileName;
  std::string stateFile;
  std::vector<Parameter> parameters;
  std::string logFile;
  std::vector<std::string> counters;
  std::shared_ptr<ProgressIndicator> progress;
  double tuneRate = 0.0;
  bool failed = false;
};

// The job's inputs, when it is still in the map. Caller holds trainingJobsMutex.
std::optional<JobInputs> jobInputs(const std::string& key) {
  const TrainingJob* job = findTrainingJob(key);
  if (job == nullptr) return std::nullopt;
  JobInputs in;
  in.title = job->config.title;
  in.logTitle = job->logTitle;
  in.pluginFileName = job->config.pluginFileName;
  in.stateFile = job->config.stateFileName;
  in.parameters = job->config.parameters;
  in.logFile = job->logStatisticsFile;
  in.counters = job->counters;
  in.progress = job->progress;
  in.tuneRate = job->tuneRate;
  in.failed = job->failed;
  return in;
}

// The run-wide values, read from the first job of the run.
struct RunInputs {
  StatisticsPeriod period;
  int interval = 60;
  std::shared_ptr<TrainingRun> run;
};

// Marks every failed job of the run finished: cancelled jobs go to the refresh before the thread reaches them.
// Caller holds trainingJobsMutex.
void finishCancelledJobs(int jobId) {
  for (auto& [key, job] : trainingJobs) {
    if (job->jobId == jobId && job->failed) job->finished = true;
  }
}

// Under the lock: sets the job's flags when it is still in the map. Returns the job title when the job was not
// cancelled, so that a failure message is due; nothing otherwise.
std::optional<std::string> endJob(const std::string& key, bool failed) {
  std::lock_guard<std::mutex> lock(trainingJobsMutex);
  TrainingJob* job = findTrainingJob(key);
  if (job == nullptr) return std::nullopt;
  std::optional<std::string> title;
  if (!job->failed) title = job->config.title;
  if (failed) job->failed = true;
  job->finished = true;
  return title;
}

class PluginTrainingBackend : public TrainingBackend {
 public:
  PluginTrainingBackend(PluginLibrary plugin, TrainingMessageSink sink)
      : plugin_(std::move(plugin)), sink_(std::move(sink)) {}

  int makeStatistics(const StatisticsPeriod& period, int intervalSeconds, const std::string& combinedFile,
                     const ProgressIndicator& gate, const std::vector<LogTableCut>& cuts,
                     std::vector<int>* cutResults) override {
    TableCutter cutter(cuts);
    int result = -1;
    ::makeStatistics(period, intervalSeconds, combinedFile, &result, &gate, &cutter);
    *cutResults = cutter.finish();
    return result;
  }
  PluginLibrary::Call install(const std::string& stateFile, const std::vector<Parameter>& params,
                              const std::string& csvFile, ProgressIndicator& progress, int* result) override {
    return plugin_.install(stateFile, params, csvFile, progress, result);
  }
  PluginLibrary::Call tune(const std::string& stateFile, double rate, double* result) override {
    return plugin_.tune(stateFile, rate, result);
  }
  void show(const TrainingMessage& message) override {
    if (sink_) sink_(message);
  }

 private:
  PluginLibrary plugin_;
  TrainingMessageSink sink_;
};

}  // namespace

std::unique_ptr<TrainingBackend> makeTrainingBackend(PluginLibrary plugin, TrainingMessageSink sink) {
  return std::make_unique<PluginTrainingBackend>(std::move(plugin), std::move(sink));
}

int trainingThread(int jobId, TrainingBackend& backend) {
  std::vector<std::string> keys;
  RunInputs run;
  {
    std::lock_guard<std::mutex> lock(trainingJobsMutex);
    for (const auto& [key, job] : trainingJobs) {
      if (job->jobId != jobId) continue;
      if (keys.empty()) {
        run.period.from = job->period.from;
        run.period.till = job->period.till;
        run.period.dayTimeFrom = job->dayTimeFrom;
        run.period.dayTimeTill = job->dayTimeTill;
        run.interval = job->statisticsInterval;
        run.run = job->thread;
      }
      keys.push_back(key);
    }
  }
  // A run without its shared values still needs a gate for the parser.
  const auto ownGate = run.run ? nullptr : std::make_unique<ProgressIndicator>();
  const ProgressIndicator& gate = run.run ? run.run->gate() : *ownGate;

  // One parser run for the run, made for the jobs still there; every job's table is cut from it as it is written.
  std::string combinedFile, firstTitle;
  std::vector<LogTableCut> cuts;
  std::vector<std::string> cutKeys;
  {
    std::lock_guard<std::mutex> lock(trainingJobsMutex);
    finishCancelledJobs(jobId);
    for (const std::string& key : keys) {
      const TrainingJob* job = findTrainingJob(key);
      if (job == nullptr) continue;
      if (combinedFile.empty()) {
        combinedFile = job->combinedStatisticsFile;
        firstTitle = job->config.title;
      }
      if (job->failed) continue;
      cuts.push_back({job->counters, job->logStatisticsFile});
      cutKeys.push_back(key);
    }
  }
  if (combinedFile.empty()) return 0;
  std::vector<int> cutResults;
  if (backend.makeStatistics(run.period, run.interval, combinedFile, gate, cuts, &cutResults) < 0) {
    bool anyLeft = false;
    {
      std::lock_guard<std::mutex> lock(trainingJobsMutex);
      for (auto& [each, job] : trainingJobs) {
        if (job->jobId != jobId) continue;
        anyLeft = anyLeft || !job->failed;
        job->failed = true;
        job->finished = true;
      }
    }
    // A run whose every job was deleted killed its own parser: nobody is left to tell.
    if (anyLeft) backend.show({"can't get system statistics" + firstTitle, true});
    return -1;
  }

  for (const std::string& key : keys) {
    std::optional<JobInputs> found;
    {
      // Read again: the parser run may have taken long enough for the user to delete the job.
      std::lock_guard<std::mutex> lock(trainingJobsMutex);
      finishCancelledJobs(jobId);
      found = jobInputs(key);
    }
    if (!found) continue;
    JobInputs in = std::move(*found);
    if (in.failed) {
      endJob(key, true);
      continue;
    }
    const auto cut = std::find(cutKeys.begin(), cutKeys.end(), key);
    const auto index = static_cast<std::size_t>(cut - cutKeys.begin());
    const int lines = index < cutResults.size() ? cutResults[index] : -1;

    // From here a failure ends the job failed; a message is due only for a job the user did not delete meanwhile.
    const auto fail = [&](const std::string& message) {
      const auto title = endJob(key, true);
      if (title && !message.empty()) backend.show({message});
    };
    if (lines < 0) {
      fail("system internal error:  getCountersStatisticsFile() for log " + in.logTitle + " failed");
      continue;
    }
    // The per-log table holds its two header lines and then one line per record of the period.
    const int records = std::max(lines - kHeaderLines, 0);
    if (records == 0) {
      fail("analyzer \"" + in.title + "\" was not trained: the chosen days and daily window held no records");
      continue;
    }
    int installed = -1;
    const auto installCall = backend.install(in.stateFile, in.parameters, in.logFile, *in.progress, &installed);
    if (installCall == PluginLibrary::Call::kMissing) {
      fail("system internal error:  plugin doesn't have required interface");
      continue;
    }
    if (installCall == PluginLibrary::Call::kDone && installed == kInstallNoRuleLearned) {
      fail("analyzer \"" + in.title + "\" was not trained: no rule was found in the " + recordsText(records) +
           " that the chosen period gave for log " + in.logTitle);
      continue;
    }
    if (installCall != PluginLibrary::Call::kDone || installed < 0) {
      const auto title = endJob(key, true);
      if (title) backend.show({"analyzer \"" + *title + "\" plugin exception : training failed"});
      continue;
    }
    double before = -1.0;
    const auto tuneCall = backend.tune(in.stateFile, in.tuneRate, &before);
    if (tuneCall == PluginLibrary::Call::kMissing) {
      fail("system internal error:  plugin \"" + in.pluginFileName + "\" doesn't have required interface");
      continue;
    }
    if (tuneCall != PluginLibrary::Call::kDone || before < 0.0) {
      const auto title = endJob(key, true);
      if (title) backend.show({"analyzer \"" + *title + "\" plugin exception :  setting tuning level failed"});
      continue;
    }
    // Outside the lock: a paused run may park here, and must not hold trainingJobsMutex while it does.
    in.progress->setProgress(1.0);
    endJob(key, false);
  }
  return 0;
}

bool startTrainingThread(std::shared_ptr<TrainingRun> run, std::unique_ptr<TrainingBackend> backend) {
  try {
    std::thread([run, backend = std::move(backend)]() mutable {
      run->priority().attachCurrentThread();
      const int code = trainingThread(run->jobId(), *backend);
      backend.reset();
      // Withdrawn before the end is announced, so no priority reaches a thread id that is gone.
      run->priority().detach();
      run->markEnded(code);
    }).detach();
    return true;
  } catch (const std::system_error&) {
    return false;
  }
}
