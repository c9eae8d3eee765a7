// Training jobs: one analyzer being trained in the control panel, one plug-in attached to one log, learning from a
// window of the collected statistics. The training wizard enters the jobs of one run (one plug-in, one or more
// logs) and starts the run's training thread; the tree shows them under "Current training jobs"; the job commands
// stop, resume, re-prioritise and delete them; refreshTrainingJobs turns finished jobs into analyzer records.
//
// Threading contract, for every caller (wizard, tree, monitor, job commands, training threads):
// - trainingJobs and every field of every job in it are read and changed only while holding trainingJobsMutex.
//   The functions below that take a TrainingJob& or read the map say "caller holds trainingJobsMutex".
// - Nothing that holds trainingJobsMutex shows a message box, calls a service, calls a plug-in or runs the parser:
//   decide under the lock, act after it. The only lock taken inside it is a progress indicator's own (jobs first).
// - A job leaves the map only when `finished` is set, and only refreshTrainingJobs removes it. `finished` is set by
//   the training thread (or by the wizard for a run whose thread never started); afterwards no thread touches it.
// - Pausing is cooperative: suspending a run closes the gates of its jobs' progress indicators and of the run's own
//   gate, so the run's thread parks at its next progress report (or its parser child is stopped) while it holds
//   no lock; resuming opens them; deleting a job cancels its indicator, which opens its gate for good. When every
//   job of a run is cancelled the run's gate is cancelled too, so its parser child is killed and the thread ends.
#pragma once

#include <condition_variable>
#include <ctime>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Tevrana/training/thread_priority.h"
#include "shared/analyzer_config.h"
#include "shared/progress_indicator.h"

// What every job of one wizard run shares: its number, the gate the parser run waits at, and its thread's priority
// handle. Safe from any thread.
class TrainingRun {
 public:
  explicit TrainingRun(int jobId, int nice = 0) : jobId_(jobId), nice_(nice) {}
  TrainingRun(const TrainingRun&) = delete;
  TrainingRun& operator=(const TrainingRun&) = delete;

  int jobId() const { return jobId_; }
  // Closed while the run is suspended; cancelled when every job of the run is.
  ProgressIndicator& gate() { return gate_; }
  const ProgressIndicator& gate() const { return gate_; }
  // The run's thread's priority; set() on an ended thread only records the value.
  ThreadNice& priority() { return nice_; }

  // Called by the thread as its last act with its exit code (0, or -1 when the run's statistics were not made).
  void markEnded(int exitCode);
  bool ended() const;
  // Waits until the thread has ended; returns its exit code. For tests and benchmarks: nobody else waits.
  int waitEnded() const;

 private:
  const int jobId_;
  ProgressIndicator gate_;
  ThreadNice nice_;
  mutable std::mutex endMutex_;
  mutable std::condition_variable endChanged_;
  bool ended_ = false;
  int exitCode_ = 0;
};

struct TrainingJob {
  // The analyzer record the job adds to its log when it finishes (title = the job title).
  AnalyzerConfig config;
  std::string stateFilePath;           // <root>/States/<stateName>
  std::string combinedStatisticsFile;  // <root>/Temporary/<combinedName>, shared by the run's jobs
  std::string logStatisticsFile;       // <root>/Temporary/<stateName>.csv
  // Written by the plug-in's install outside trainingJobsMutex, so shared with the thread that trains the job.
  std::shared_ptr<ProgressIndicator> progress = std::make_shared<ProgressIndicator>();
  std::string logTitle;
  std::shared_ptr<TrainingRun> thread;  // the same in every job of the run
  int jobId = 0;
  double tuneRate = 0.0;
  std::vector<std::string> counters;  // the log's counter titles, "time::Time" first when usesTime
  DayInterval period;
  int dayTimeFrom = 0;
  int dayTimeTill = AnalyzerConfig::kWholeDay;
  int statisticsInterval = 60;
  bool suspended = false;
  bool failed = false;
  bool finished = false;
  // The refresh could not add the record of this finished job and said so; it tries again without saying it again.
  bool recordRefused = false;
};

// The jobs by key, in ordinary string order; the map owns them. Guarded by trainingJobsMutex.
extern std::map<std::string, std::unique_ptr<TrainingJob>> trainingJobs;
extern std::mutex trainingJobsMutex;
// The number the next wizard run takes (0 at start). Window thread only.
extern int nextJobId;

// Names. The stamp of a run created at local time `when`: "[dd.mm.20yy hh;mm;ss]".
std::string jobStamp(const std::tm& when);
// The job title: the plug-in's title, a blank, the stamp.
std::string jobTitle(const std::string& pluginTitle, const std::string& stamp);
// The job key: "[" + log title + "] " + job title.
std::string jobKey(const std::string& logTitle, const std::string& title);
// A text made fit to be one file name: every character a file name may not hold here or on the system the names
// come from ("/", "\", ":", "\"", "?", "*", "<", ">", "|" and control characters) becomes a blank, and a name
// made of dots only gets a leading blank so it never names a folder of the path.
std::string safeFileName(const std::string& text);
// The combined table's file name of a run: safeFileName(title + ".csv").
std::string combinedName(const std::string& title);
// The state file name of a job: safeFileName(log title + "." + job title).
std::string stateName(const std::string& logTitle, const std::string& title);

// Fills the names of `job` from its logTitle and config.title under `root` (state file, per-log table, combined
// table, config.stateFileName). Takes no lock: for a job not yet in the map.
void nameTrainingJob(TrainingJob& job, const std::filesystem::path& root);

// Enters the jobs of one run under trainingJobsMutex, each with its three flags false. A job whose key is in the
// map, whose state file or per-log table exists, or whose title is in `takenTitles` of its log (the log's analyzers,
// read by the caller before) gets " 2", " 3" ... after its title until none holds; the run's combined table is
// made unique the same way across the run. Never overwrites a job. Returns the keys entered, in order.
std::vector<std::string> enterTrainingJobs(std::vector<std::unique_ptr<TrainingJob>> jobs,
                                           const std::filesystem::path& root,
                                           const std::map<std::string, std::vector<std::string>>& takenTitles = {});

// Caller holds trainingJobsMutex for all of these.
// The job under `key`, or nullptr.
TrainingJob* findTrainingJob(const std::string& key);
// A job that is neither failed nor suspended and still trains exists (the services pause for training while one
// does); a finished job waiting for its record to be added trains no more.
bool anyActiveTrainingJob();
// Suspends the run of `job`: every job of its run is marked suspended and the run's gates close.
void suspendTrainingRun(const TrainingJob& job);
// Resumes the run of `job`: clears the suspended flag of every job of its run and opens the gates.
void resumeTrainingRun(const TrainingJob& job);
// Deletes (cancels) a job: marks it failed and cancels its indicator; when no job of its run is left uncancelled,
// the run's gate is cancelled too. Its row goes at the next refresh; it leaves the map once its thread is done.
void cancelTrainingJob(TrainingJob& job);
// Marks every job of run `jobId` failed and finished (a run whose thread could not start).
void failTrainingRun(int jobId);
