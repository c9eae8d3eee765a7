// The training thread of one wizard run: it has the buffer parser make one statistics table for the run's period,
// cuts each job's log columns out of it, lets the run's plug-in learn from them (install) and sets the chosen tuning
// level (tune), and marks each job finished, or failed and finished, for refreshTrainingJobs to collect. A job whose
// period held no records is not handed to the plug-in, and one whose table gave the plug-in no rule to learn
// (kInstallNoRuleLearned) fails too: each message says which it was.
//
// The thread follows the contract of training_jobs.h: it looks at the jobs only under trainingJobsMutex, takes its
// own list of the run's keys and looks each job up again before it touches it, and never holds the lock while the
// parser, a plug-in function or a message runs. Every job's table is cut while the parser writes the combined
// table, so the plug-in can start learning as soon as the parser has ended. Its messages are handed to the backend's
// show(), which posts them to the window thread; the thread never waits for them. A suspended run parks at its progress
// gates (see training_jobs.h), holding no lock.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Tevrana/training/training_jobs.h"
#include "shared/parameter.h"
#include "shared/plugin_library.h"
#include "shared/statistics_runs.h"
#include "shared/table_cutter.h"

// A message of the training thread: its text, and whether it is captioned with the application's title (else
// "Error").
struct TrainingMessage {
  std::string text;
  bool applicationCaption = false;
  bool operator==(const TrainingMessage&) const = default;
};

// What a training thread hands out: the parser run with the column cuts, the plug-in calls and its messages. The
// real one (makeTrainingBackend) runs the parser and the run's plug-in; tests stand in for it. Used by its one
// thread.
class TrainingBackend {
 public:
  virtual ~TrainingBackend() = default;
  // makeStatistics' result: 0, or negative. `gate` keeps the parser stopped while closed and kills it on cancel.
  // Each of `cuts` is cut out of the combined table while the parser writes it; when the result is 0, *cutResults
  // holds their getCountersStatisticsFile results (the lines written, or negative) in the same order.
  virtual int makeStatistics(const StatisticsPeriod& period, int intervalSeconds, const std::string& combinedFile,
                             const ProgressIndicator& gate, const std::vector<LogTableCut>& cuts,
                             std::vector<int>* cutResults) = 0;
  // The plug-in's install, under the library's lock (waited for without limit).
  virtual PluginLibrary::Call install(const std::string& stateFile, const std::vector<Parameter>& params,
                                      const std::string& csvFile, ProgressIndicator& progress, int* result) = 0;
  // The plug-in's tune, likewise.
  virtual PluginLibrary::Call tune(const std::string& stateFile, double rate, double* result) = 0;
  // Hands a message to the window thread without waiting for it.
  virtual void show(const TrainingMessage& message) = 0;
};

// Where the real backend's messages go (posted to the window thread by the caller's function).
using TrainingMessageSink = std::function<void(const TrainingMessage&)>;

// The real backend over `plugin` (loaded by the wizard for the run and owned by the thread from now on).
std::unique_ptr<TrainingBackend> makeTrainingBackend(PluginLibrary plugin, TrainingMessageSink sink);

// Trains the jobs of run `jobId` on the calling thread. Returns 0 when it went through all its jobs, -1 when the
// run's statistics were not made.
int trainingThread(int jobId, TrainingBackend& backend);

// Starts the run's thread, detached: it attaches to run->priority() (taking the nice value asked for), runs
// trainingThread and ends with run->markEnded. Returns false when no thread could be started (the caller then
// fails the run's jobs).
bool startTrainingThread(std::shared_ptr<TrainingRun> run, std::unique_ptr<TrainingBackend> backend);
