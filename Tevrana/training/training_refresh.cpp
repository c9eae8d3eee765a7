#include "Tevrana/training/training_refresh.h"

#include <cmath>
#include <cstdio>
#include <memory>
#include <set>
#include <system_error>
#include <vector>

#include "Tevrana/training/training_jobs.h"
#include "shared/logs_store.h"

namespace {

constexpr std::size_t kRowPrefix = 7;  // "(100%) "

// A job done with, handled after the lock: a failed one has left the map; a finished one leaves it once its record
// is added or cannot ever be.
struct EndedJob {
  std::string key;
  std::string logTitle;
  AnalyzerConfig config;
  std::string stateFile;
  bool failed = false;
  bool refusedBefore = false;
};

// addTevranaRecord's result for a store that failed this time (a locked registry, a full disk): the same record may
// be added later. Its other failures (no such log, the title exists, a bad record) stay as they are.
constexpr int kPassingStoreFault = -1;

// Deletes a dropped job's state file unless an analyzer of its log is stored with that very file.
void dropStateFile(const std::string& logTitle, const std::string& stateFile) {
  int result = 0;
  const auto& records = getAnalyzerRecords(logTitle, &result);
  for (const auto& record : records) {
    if (record.stateFileName == stateFile) return;
  }
  std::error_code ec;
  std::filesystem::remove(stateFile, ec);  // one that cannot be deleted stays, without a message
}

}  // namespace

std::string jobRowText(double progress, const std::string& key) {
  char prefix[16];
  const double percent = std::isfinite(progress) ? std::trunc(progress * 100.0) : 0.0;
  std::snprintf(prefix, sizeof prefix, "(%3d%%) ", static_cast<int>(std::max(0.0, std::min(percent, 100.0))));
  return prefix + key;
}

std::string jobRowKey(const std::string& text) {
  return text.size() < kRowPrefix ? std::string() : text.substr(kRowPrefix);
}

TrainingRefreshResult refreshTrainingJobs(PanelTreeModel& tree, const TrainingRefreshHooks& hooks, bool treeBuilt) {
  TrainingRefreshResult out;
  if (!treeBuilt) return out;
  std::vector<EndedJob> ended;
  bool anyActive = false;
  {
    std::lock_guard<std::mutex> lock(trainingJobsMutex);
    std::set<std::string> shown;
    const std::vector<TreeItemId> rows = tree.children(tree.jobsRoot());
    for (TreeItemId row : rows) {
      const std::string key = jobRowKey(tree.text(row));
      const TrainingJob* job = findTrainingJob(key);
      if (job == nullptr || job->finished || job->failed) {
        tree.remove(row);
        out.itemsChanged = true;
        continue;
      }
      shown.insert(key);
      double progress = 0.0;
      job->progress->getProgress(&progress);
      out.repaint |= tree.setText(row, jobRowText(progress, key));
      out.repaint |= tree.setItemColor(row, job->suspended ? greyedColor : blackColor);
    }
    for (auto it = trainingJobs.begin(); it != trainingJobs.end();) {
      TrainingJob& job = *it->second;
      if (!job.finished) {
        ++it;
        continue;
      }
      ended.push_back({it->first, job.logTitle, job.config, job.stateFilePath, job.failed, job.recordRefused});
      if (!job.failed) {
        ++it;  // leaves once its record is added
        continue;
      }
      it = trainingJobs.erase(it);
      ++out.finished;
    }
    for (const auto& [key, job] : trainingJobs) {
      if (job->failed || job->finished || shown.count(key) != 0) continue;
      double progress = 0.0;
      job->progress->getProgress(&progress);
      tree.insert(tree.jobsRoot(), kKindJob, jobRowText(progress, key), job->suspended ? greyedColor : blackColor);
      out.itemsChanged = true;
    }
    anyActive = anyActiveTrainingJob();
  }

  std::vector<std::string> done;     // finished jobs that leave the map
  std::vector<std::string> refused;  // finished jobs kept, whose refusal was shown now
  for (const EndedJob& job : ended) {
    if (job.failed) {
      dropStateFile(job.logTitle, job.stateFile);
      continue;
    }
    int result = 0;
    if (hooks.addRecord) {
      result = hooks.addRecord(job.logTitle, job.config);
    } else {
      addTevranaRecord(job.logTitle, job.config, &result);
    }
    if (result >= 0) {
      out.reload = true;
      done.push_back(job.key);
      continue;
    }
    // Shown once per job: a record the store keeps refusing would otherwise bring the box back every 500 ms.
    if (!job.refusedBefore && hooks.showMessage)
      hooks.showMessage("system internal error:  addTevranaRecord()", "Error");
    if (result == kPassingStoreFault) {
      ++out.retrying;
      if (!job.refusedBefore) refused.push_back(job.key);
      continue;
    }
    dropStateFile(job.logTitle, job.stateFile);
    done.push_back(job.key);
  }
  if (!done.empty() || !refused.empty()) {
    std::lock_guard<std::mutex> lock(trainingJobsMutex);
    for (const std::string& key : done) {
      if (trainingJobs.erase(key) != 0) ++out.finished;
    }
    for (const std::string& key : refused) {
      if (TrainingJob* job = findTrainingJob(key)) job->recordRefused = true;
    }
  }
  if (hooks.updateServicesForTraining) hooks.updateServicesForTraining(anyActive);
  if (out.reload && hooks.notifyChecker) hooks.notifyChecker();
  if ((out.itemsChanged || out.reload) && hooks.rebuildTree) hooks.rebuildTree();
  if (out.itemsChanged) tree.setExpanded(tree.jobsRoot(), true);
  return out;
}
