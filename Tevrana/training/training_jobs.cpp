#include "Tevrana/training/training_jobs.h"

#include <algorithm>
#include <cstdio>
#include <set>
#include <system_error>

std::map<std::string, std::unique_ptr<TrainingJob>> trainingJobs;
std::mutex trainingJobsMutex;
int nextJobId = 0;

void TrainingRun::markEnded(int exitCode) {
  {
    std::lock_guard<std::mutex> lock(endMutex_);
    ended_ = true;
    exitCode_ = exitCode;
  }
  endChanged_.notify_all();
}

bool TrainingRun::ended() const {
  std::lock_guard<std::mutex> lock(endMutex_);
  return ended_;
}

int TrainingRun::waitEnded() const {
  std::unique_lock<std::mutex> lock(endMutex_);
  endChanged_.wait(lock, [this] { return ended_; });
  return exitCode_;
}

std::string jobStamp(const std::tm& when) {
  char text[64];
  std::snprintf(text, sizeof text, "[%02d.%02d.20%02d %02d;%02d;%02d]", when.tm_mday, when.tm_mon + 1,
                when.tm_year % 100, when.tm_hour, when.tm_min, when.tm_sec);
  return text;
}

std::string jobTitle(const std::string& pluginTitle, const std::string& stamp) {
  return pluginTitle + " " + stamp;
}

std::string jobKey(const std::string& logTitle, const std::string& title) {
  return "[" + logTitle + "] " + title;
}

std::string safeFileName(const std::string& text) {
  std::string name = text;
  for (char& c : name) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F || std::string_view("/\\:\"?*<>|").find(c) != std::string_view::npos) c = ' ';
  }
  if (name.find_first_not_of('.') == std::string::npos) name.insert(name.begin(), ' ');
  return name;
}

std::string combinedName(const std::string& title) {
  return safeFileName(title + ".csv");
}

std::string stateName(const std::string& logTitle, const std::string& title) {
  return safeFileName(logTitle + "." + title);
}

void nameTrainingJob(TrainingJob& job, const std::filesystem::path& root) {
  const std::string state = stateName(job.logTitle, job.config.title);
  job.stateFilePath = (root / "States" / state).string();
  job.logStatisticsFile = (root / "Temporary" / (state + ".csv")).string();
  job.combinedStatisticsFile = (root / "Temporary" / combinedName(job.config.title)).string();
  job.config.stateFileName = job.stateFilePath;
}

namespace {

bool fileExists(const std::string& path) {
  // A name the system refuses to look at (too long, in a folder that cannot be searched) counts as free: the same
  // refusal would meet every number tried, and nothing can be written over through a name that cannot be looked at.
  std::error_code ec;
  return std::filesystem::exists(path, ec);
}

std::string numbered(const std::string& title, int n) {
  return n == 1 ? title : title + " " + std::to_string(n);
}

// Calls `body` for every job of run `jobId`. Caller holds trainingJobsMutex.
template <typename Body>
void forEachJobOfRun(int jobId, Body body) {
  for (auto& [key, job] : trainingJobs) {
    if (job->jobId == jobId) body(*job);
  }
}

}  // namespace

std::vector<std::string> enterTrainingJobs(std::vector<std::unique_ptr<TrainingJob>> jobs,
                                           const std::filesystem::path& root,
                                           const std::map<std::string, std::vector<std::string>>& takenTitles) {
  std::vector<std::string> keys;
  std::lock_guard<std::mutex> lock(trainingJobsMutex);
  // The combined table: one name for the whole run, free on disk and among the runs in the map.
  std::set<std::string> combinedInUse;
  for (const auto& [key, job] : trainingJobs) combinedInUse.insert(job->combinedStatisticsFile);
  std::string combined;
  if (!jobs.empty()) {
    const std::string base = jobs.front()->config.title;
    for (int n = 1;; ++n) {
      combined = (root / "Temporary" / combinedName(numbered(base, n))).string();
      if (combinedInUse.count(combined) == 0 && !fileExists(combined)) break;
    }
  }
  std::set<std::string> filesInUse;
  for (const auto& [key, job] : trainingJobs) {
    filesInUse.insert(job->stateFilePath);
    filesInUse.insert(job->logStatisticsFile);
  }
  for (auto& job : jobs) {
    const std::string base = job->config.title;
    const auto taken = takenTitles.find(job->logTitle);
    for (int n = 1;; ++n) {
      job->config.title = numbered(base, n);
      nameTrainingJob(*job, root);
      const bool titleTaken = taken != takenTitles.end() && std::find(taken->second.begin(), taken->second.end(),
                                                                      job->config.title) != taken->second.end();
      if (!titleTaken && trainingJobs.count(jobKey(job->logTitle, job->config.title)) == 0 &&
          filesInUse.count(job->stateFilePath) == 0 && filesInUse.count(job->logStatisticsFile) == 0 &&
          !fileExists(job->stateFilePath) && !fileExists(job->logStatisticsFile)) {
        break;
      }
    }
    job->combinedStatisticsFile = combined;
    job->suspended = job->failed = job->finished = false;
    filesInUse.insert(job->stateFilePath);
    filesInUse.insert(job->logStatisticsFile);
    std::string key = jobKey(job->logTitle, job->config.title);
    keys.push_back(key);
    trainingJobs.emplace(std::move(key), std::move(job));
  }
  return keys;
}

TrainingJob* findTrainingJob(const std::string& key) {
  const auto found = trainingJobs.find(key);
  return found == trainingJobs.end() ? nullptr : found->second.get();
}

bool anyActiveTrainingJob() {
  for (const auto& [key, job] : trainingJobs) {
    if (!job->failed && !job->suspended && !job->finished) return true;
  }
  return false;
}

void suspendTrainingRun(const TrainingJob& job) {
  forEachJobOfRun(job.jobId, [](TrainingJob& each) {
    each.suspended = true;
    each.progress->closeGate();
  });
  if (job.thread) job.thread->gate().closeGate();
}

void resumeTrainingRun(const TrainingJob& job) {
  forEachJobOfRun(job.jobId, [](TrainingJob& each) {
    each.suspended = false;
    each.progress->openGate();
  });
  if (job.thread) job.thread->gate().openGate();
}

void cancelTrainingJob(TrainingJob& job) {
  job.failed = true;
  job.progress->cancel();
  bool anyLeft = false;
  forEachJobOfRun(job.jobId, [&anyLeft](TrainingJob& each) { anyLeft = anyLeft || !each.failed; });
  // Nothing of the run is left to train: let a parser child that is kept stopped die, so the thread can end.
  if (!anyLeft && job.thread) job.thread->gate().cancel();
}

void failTrainingRun(int jobId) {
  forEachJobOfRun(jobId, [](TrainingJob& each) {
    each.failed = true;
    each.finished = true;
    each.progress->cancel();
  });
}
