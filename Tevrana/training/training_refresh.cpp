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

// A job that left the map, handled after the lock.
struct EndedJob {
  std::string logTitle;
  AnalyzerConfig config;
  std::string stateFile;
  bool failed = false;
};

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
      ended.push_back({job.logTitle, job.config, job.stateFilePath, job.failed});
      it = trainingJobs.erase(it);
      ++out.finished;
    }
    for (const auto& [key, job] : trainingJobs) {
      if (job->failed || shown.count(key) != 0) continue;
      double progress = 0.0;
      job->progress->getProgress(&progress);
      tree.insert(tree.jobsRoot(), kKindJob, jobRowText(progress, key), job->suspended ? greyedColor : blackColor);
      out.itemsChanged = true;
    }
    anyActive = anyActiveTrainingJob();
  }

  for (const EndedJob& job : ended) {
    if (job.failed) {
      dropStateFile(job.logTitle, job.stateFile);
      continue;
    }
    int result = 0;
    addTevranaRecord(job.logTitle, job.config, &result);
    if (result >= 0) {
      out.reload = true;
      continue;
    }
    // Its log was deleted, the analyzer exists, or the store failed: trying again at every refresh would show the
    // box forever. It is reported once and dropped like a failed job.
    if (hooks.showMessage) hooks.showMessage("system internal error:  addTevranaRecord()", "Error");
    dropStateFile(job.logTitle, job.stateFile);
  }
  if (hooks.updateServicesForTraining) hooks.updateServicesForTraining(anyActive);
  if (out.reload && hooks.notifyChecker) hooks.notifyChecker();
  if ((out.itemsChanged || out.reload) && hooks.rebuildTree) hooks.rebuildTree();
  if (out.itemsChanged) tree.setExpanded(tree.jobsRoot(), true);
  return out;
}
