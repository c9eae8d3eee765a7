// The tree's commands on training jobs: delete (cancel), stop (suspend), resume and re-prioritise the selected jobs
// or all of them. A job is cancelled or paused through training_jobs.h (cooperatively: its thread parks at its next
// progress report, holding no lock), never deleted here and its thread never ended here; its row follows at the next
// refresh.
//
// Each command decides under trainingJobsMutex and acts after releasing it: the confirmation box, the services'
// pause or continue and the priority changes all run with the lock free. Window thread only.
#pragma once

#include <functional>
#include <string>
#include <vector>

// What the commands have others do; any may be empty.
struct JobCommandHooks {
  // A Yes/No question with the question icon, No the default; true for Yes. Empty: the answer is No.
  std::function<bool(const std::string& question)> confirm;
  // The services follow whether a job is still active (ServiceControl::updateServicesForTraining).
  std::function<void(bool anyActiveJob)> updateServicesForTraining;
  // refreshTrainingJobs at once.
  std::function<void()> refresh;
};

// Training "Delete" and the Delete key: after "Are you sure to delete selected training job(s) ?", cancels the jobs
// of `keys` that the map holds.
void deleteSelectedJobs(const std::vector<std::string>& keys, const JobCommandHooks& hooks);
// Training "Delete all jobs" (without asking) and the adding of the default logs (asking "Are you sure to terminate
// all training jobs ?" while jobs exist): cancels every job, also one that has no row yet, then refreshes.
void deleteAllJobs(bool ask, const JobCommandHooks& hooks);

// Training "Stop" / "Resume": every run that a selected job belongs to (a run's jobs share its thread). On resume the
// services are paused again before the runs go on.
void suspendSelectedJobs(const std::vector<std::string>& keys, const JobCommandHooks& hooks);
void resumeSelectedJobs(const std::vector<std::string>& keys, const JobCommandHooks& hooks);
// "Stop all jobs" / "Resume all jobs".
void suspendAllJobs(const JobCommandHooks& hooks);
void resumeAllJobs(const JobCommandHooks& hooks);

// The priorities as the Training menu passes them: 15 "Realtime", 2 "High", 1 "AboveNormal", 0 "Normal",
// -1 "BelowNormal", -2 "Low". A run whose thread has ended only records it.
void setSelectedJobsPriority(const std::vector<std::string>& keys, int priority);
// "Set priority for all jobs": the jobs named by the rows under the tree's caret item (`rowTexts`, the texts of its
// children); under any other item than the jobs root the texts name no job and nothing changes.
void setAllJobsPriority(const std::vector<std::string>& rowTexts, int priority);
