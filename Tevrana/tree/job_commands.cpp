#include "Tevrana/tree/job_commands.h"

#include <memory>
#include <mutex>

#include "Tevrana/training/thread_priority.h"
#include "Tevrana/training/training_jobs.h"
#include "Tevrana/training/training_refresh.h"

namespace {

bool confirmed(const JobCommandHooks& hooks, const char* question) {
  return hooks.confirm && hooks.confirm(question);
}

void servicesFollow(const JobCommandHooks& hooks, bool anyActive) {
  if (hooks.updateServicesForTraining) hooks.updateServicesForTraining(anyActive);
}

// The keys of `keys` whose job the map holds with a thread. Caller holds trainingJobsMutex.
std::vector<TrainingJob*> jobsWithThreads(const std::vector<std::string>& keys) {
  std::vector<TrainingJob*> jobs;
  for (const auto& key : keys) {
    TrainingJob* job = findTrainingJob(key);
    if (job != nullptr && job->thread) jobs.push_back(job);
  }
  return jobs;
}

std::vector<std::string> allKeys() {
  std::vector<std::string> keys;
  for (const auto& [key, job] : trainingJobs) keys.push_back(key);
  return keys;
}

void setPriority(const std::vector<std::string>& keys, int priority) {
  std::vector<std::shared_ptr<TrainingRun>> runs;
  {
    std::lock_guard<std::mutex> lock(trainingJobsMutex);
    for (TrainingJob* job : jobsWithThreads(keys)) runs.push_back(job->thread);
  }
  // The handle knows whether its thread still runs, so an ended thread (whose id may be another's now) is left be.
  const int nice = niceOfThreadPriority(priority);
  for (const auto& run : runs) run->priority().set(nice);
}

void suspend(const std::vector<std::string>& keys, const JobCommandHooks& hooks) {
  bool anyActive = false;
  {
    std::lock_guard<std::mutex> lock(trainingJobsMutex);
    for (TrainingJob* job : jobsWithThreads(keys)) suspendTrainingRun(*job);
    anyActive = anyActiveTrainingJob();
  }
  servicesFollow(hooks, anyActive);
}

void resume(const std::vector<std::string>& keys, const JobCommandHooks& hooks) {
  bool anyActive = false;
  {
    std::lock_guard<std::mutex> lock(trainingJobsMutex);
    for (TrainingJob* job : jobsWithThreads(keys)) {
      for (auto& [key, other] : trainingJobs) {
        if (other->jobId == job->jobId) other->suspended = false;
      }
    }
    anyActive = anyActiveTrainingJob();
  }
  // The services pause for the resumed jobs before these go on.
  servicesFollow(hooks, anyActive);
  std::lock_guard<std::mutex> lock(trainingJobsMutex);
  for (TrainingJob* job : jobsWithThreads(keys)) resumeTrainingRun(*job);
}

}  // namespace

void deleteSelectedJobs(const std::vector<std::string>& keys, const JobCommandHooks& hooks) {
  if (!confirmed(hooks, "Are you sure to delete selected training job(s) ?")) return;
  std::lock_guard<std::mutex> lock(trainingJobsMutex);
  for (const auto& key : keys) {
    // Cancelling opens the job's gate for good, so a paused run goes on to its end instead of waiting forever.
    if (TrainingJob* job = findTrainingJob(key)) cancelTrainingJob(*job);
  }
}

void deleteAllJobs(bool ask, const JobCommandHooks& hooks) {
  bool any = false;
  {
    std::lock_guard<std::mutex> lock(trainingJobsMutex);
    any = !trainingJobs.empty();
  }
  if (ask && any && !confirmed(hooks, "Are you sure to terminate all training jobs ?")) return;
  {
    std::lock_guard<std::mutex> lock(trainingJobsMutex);
    // Every job, also one entered since the last refresh that has no row yet: "all" must leave none training.
    for (auto& [key, job] : trainingJobs) cancelTrainingJob(*job);
  }
  if (hooks.refresh) hooks.refresh();
}

void suspendSelectedJobs(const std::vector<std::string>& keys, const JobCommandHooks& hooks) {
  suspend(keys, hooks);
}

void resumeSelectedJobs(const std::vector<std::string>& keys, const JobCommandHooks& hooks) {
  resume(keys, hooks);
}

void suspendAllJobs(const JobCommandHooks& hooks) {
  std::vector<std::string> keys;
  {
    std::lock_guard<std::mutex> lock(trainingJobsMutex);
    keys = allKeys();
  }
  suspend(keys, hooks);
}

void resumeAllJobs(const JobCommandHooks& hooks) {
  std::vector<std::string> keys;
  {
    std::lock_guard<std::mutex> lock(trainingJobsMutex);
    keys = allKeys();
  }
  resume(keys, hooks);
}

void setSelectedJobsPriority(const std::vector<std::string>& keys, int priority) {
  setPriority(keys, priority);
}

void setAllJobsPriority(const std::vector<std::string>& rowTexts, int priority) {
  std::vector<std::string> keys;
  for (const auto& text : rowTexts) keys.push_back(jobRowKey(text));
  setPriority(keys, priority);
}
