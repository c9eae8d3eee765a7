#include "Tevrana/training_thread.h"

#include <optional>
#include <system_error>
#include <thread>
#include <utility>

namespace {

// What the thread copies out of a job under the lock to work on it after releasing it.
struct JobInputs {
  std::string title;
  std::string logTitle;
  std::string pluginFileName;
  std::string stateFile;
  std::vector<Parameter> parameters;
  std::string combinedFile;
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
  in.combinedFile = job->combinedStatisticsFile;
  in.logFile = job->logStatisticsFile;
  in.counters = job->counters;
  in.progress = job->progress;
  in.tuneRate = job->tuneRate;
  in.failed = job->failed;
  return in;
}

// The next job's table, cut on a thread of its own while the plug-in learns from the current one: every cut reads
// the whole combined table, and the run would otherwise wait for it between each two jobs. One cut at a time, so
// a paused run does at most one cut's work before it parks. The helper is started by the run's thread and so
// takes that thread's nice value.
class CutAhead {
 public:
  explicit CutAhead(TrainingBackend& backend) : backend_(backend) {}
  ~CutAhead() { join(); }
  CutAhead(const CutAhead&) = delete;
  CutAhead& operator=(const CutAhead&) = delete;

  // Starts the cut of job `key`; without a thread the job is cut when its turn comes.
  void start(const std::string& key, const JobInputs& in) {
    join();
    key_ = key;
    result_ = -1;
    try {
      worker_ = std::thread([this, counters = in.counters, combined = in.combinedFile, logFile = in.logFile] {
        result_ = backend_.cutColumns(counters, combined, logFile);
      });
    } catch (const std::system_error&) {
      key_.clear();
    }
  }

  // The result of the cut started for `key`, once it has ended; nothing when none was started for it.
  std::optional<int> take(const std::string& key) {
    if (!worker_.joinable() || key_ != key) return std::nullopt;
    join();
    return result_;
  }

 private:
  void join() {
    if (worker_.joinable()) worker_.join();
    key_.clear();
  }

  TrainingBackend& backend_;
  std::thread worker_;
  std::string key_;
  int result_ = -1;
};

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
                     const ProgressIndicator& gate) override {
    int result = -1;
    ::makeStatistics(period, intervalSeconds, combinedFile, &result, &gate);
    return result;
  }
  int cutColumns(const std::vector<std::string>& counters, const std::string& combinedFile,
                 const std::string& perLogFile) override {
    int result = -1;
    getCountersStatisticsFile(counters, combinedFile, perLogFile, &result);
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

  bool statisticsMade = false;
  CutAhead cutAhead(backend);
  for (std::size_t index = 0; index < keys.size(); ++index) {
    const std::string& key = keys[index];
    // Taken even when the job has gone meanwhile, so that no cut outlives its turn.
    const std::optional<int> cutEarlier = cutAhead.take(key);
    std::optional<JobInputs> found;
    {
      std::lock_guard<std::mutex> lock(trainingJobsMutex);
      finishCancelledJobs(jobId);
      found = jobInputs(key);
    }
    if (!found) continue;
    JobInputs in = std::move(*found);

    if (!statisticsMade) {
      if (backend.makeStatistics(run.period, run.interval, in.combinedFile, gate) < 0) {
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
        if (anyLeft) backend.show({"can't get system statistics" + in.title, true});
        return -1;
      }
      statisticsMade = true;
    }

    {
      // Read again: the parser run may have taken long enough for the user to delete the job.
      std::lock_guard<std::mutex> lock(trainingJobsMutex);
      const TrainingJob* job = findTrainingJob(key);
      in.failed = job == nullptr || job->failed;
    }
    if (in.failed) {
      endJob(key, true);
      continue;
    }

    // From here a failure ends the job failed; a message is due only for a job the user did not delete meanwhile.
    const auto fail = [&](const std::string& message) {
      const auto title = endJob(key, true);
      if (title && !message.empty()) backend.show({message});
    };
    const int cut = cutEarlier ? *cutEarlier : backend.cutColumns(in.counters, in.combinedFile, in.logFile);
    if (cut < 0) {
      fail("system internal error:  getCountersStatisticsFile() for log " + in.logTitle + " failed");
      continue;
    }
    for (std::size_t next = index + 1; next < keys.size(); ++next) {
      std::optional<JobInputs> ahead;
      {
        std::lock_guard<std::mutex> lock(trainingJobsMutex);
        ahead = jobInputs(keys[next]);
      }
      if (!ahead || ahead->failed) continue;
      cutAhead.start(keys[next], *ahead);
      break;
    }
    int installed = -1;
    const auto installCall = backend.install(in.stateFile, in.parameters, in.logFile, *in.progress, &installed);
    if (installCall == PluginLibrary::Call::kMissing) {
      fail("system internal error:  plugin doesn't have required interface");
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
