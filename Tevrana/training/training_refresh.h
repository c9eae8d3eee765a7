// refreshTrainingJobs: brings the job rows under "Current training jobs" up to date with trainingJobs and ends the
// jobs that are done. A finished job becomes an activated analyzer of its log; a failed or cancelled one is dropped
// with its state file. A finished job whose record the store refuses for a passing fault (-1, such as a registry
// held locked by another process) stays in the map, without a row, and is tried again at every refresh; it is
// dropped with its state file only for causes that cannot heal (its log was deleted, its title exists, a bad
// record). The monitor asks for it (every 500 ms while jobs exist) and the job commands call it after deleting
// jobs.
//
// Runs on the window thread. It decides under trainingJobsMutex (rows, which jobs leave the map, whether a job is
// active) and acts after releasing it: the store is written, messages are shown, the services are paused or
// continued and the analysis service is told to reload only once the lock is free.
#pragma once

#include <functional>
#include <string>

#include "Tevrana/tree/tree_model.h"
#include "shared/analyzer_config.h"

// What the refresh has others do, each called after trainingJobsMutex is released. Any may be empty.
struct TrainingRefreshHooks {
  // Shows an error box (text, caption).
  std::function<void(const std::string& text, const std::string& caption)> showMessage;
  // The services pause while a job is active and continue when none is (the services' own rule decides).
  std::function<void(bool anyActiveJob)> updateServicesForTraining;
  // Tells the analysis service to reload (after an analyzer was added).
  std::function<void()> notifyChecker;
  // The store changed: the tree rebuilds its logs and analyzers.
  std::function<void()> rebuildTree;
  // Adds a finished job's analyzer record to its log, as addTevranaRecord does (its result codes); empty for
  // addTevranaRecord itself.
  std::function<int(const std::string& logTitle, const AnalyzerConfig& record)> addRecord;
};

// What one refresh did.
struct TrainingRefreshResult {
  bool itemsChanged = false;  // rows added or removed
  bool repaint = false;       // a row's text or colour changed
  bool reload = false;        // an analyzer was added
  int finished = 0;           // jobs that left the map
  int retrying = 0;           // finished jobs kept for a record the store could not add this time
};

// The row text of a job: "(%3d%%) " of its progress in percent, truncated, and its key.
std::string jobRowText(double progress, const std::string& key);
// The key of a job row: its text from the eighth character on ("" for a shorter text).
std::string jobRowKey(const std::string& text);

// One refresh of the rows of `tree` (see above). Does nothing while `treeBuilt` is false.
TrainingRefreshResult refreshTrainingJobs(PanelTreeModel& tree, const TrainingRefreshHooks& hooks,
                                          bool treeBuilt = true);
