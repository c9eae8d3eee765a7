/*
 * Keeps one chosen object with its counters and instances, and builds counter paths from indices
 * into those lists. selectObject has to succeed before the other calls have anything to work on,
 * and it replaces the whole state, so indices taken from an earlier object no longer apply.
 */
#include "vantelo/counter_browser_model.h"

#include <algorithm>

#include "platform/perf_objects.h"
#include "platform/perf_path.h"
#include "platform/perfcounters.h"

CounterBrowserModel::CounterBrowserModel(platform::PerfRoots roots) : roots_(std::move(roots)) {
  // The per-process object too: an administrator may want to follow one program.
  objects_ = platform::listObjects(true);
}

// An index out of range returns false and leaves the former choice whole. multiInstance_ is set
// before refreshInstances, which reads it; an object without a definition counts as
// single-instance.
bool CounterBrowserModel::selectObject(std::size_t index) {
  if (index >= objects_.size()) return false;
  object_ = objects_[index];
  platform::listCounters(object_, &counters_);
  const platform::ObjectDef* def = platform::findPerfObject(object_);
  multiInstance_ = def != nullptr && def->multiInstance;
  refreshInstances();
  return true;
}

void CounterBrowserModel::refreshInstances() {
  instances_.clear();
  instancesProblem_.clear();
  if (!multiInstance_) return;
  const platform::CounterStatus status = platform::listInstances(object_, &instances_, roots_);
  if (status != platform::CounterStatus::kValid) instancesProblem_ = platform::counterStatusText(status);
}

std::string CounterBrowserModel::explanation(std::size_t counterIndex) const {
  std::string text;
  if (counterIndex < counters_.size()) {
    platform::CounterPath path;
    path.object = object_;
    path.hasInstance = multiInstance_;
    path.instance = "x";  // any: the explanation is the counter's, whatever the instance
    path.counter = counters_[counterIndex];
    platform::explainCounter(platform::makeCounterPath(path), &text);
  } else {
    platform::explainObject(object_, &text);
  }
  return text;
}

// Paths are grouped by instance: counters {1, 0} with instances {2, 0} give instance 0 with
// counters 0 and 1, then instance 2 with the same two. A single-instance object ignores both
// instance arguments; a multi-instance one with no instance chosen gives no paths.
std::vector<std::string> CounterBrowserModel::selectedPaths(std::vector<std::size_t> counterIndices,
                                                            std::vector<std::size_t> instanceIndices,
                                                            bool allInstances) const {
  // A view hands its selection over in the order it was made; the paths follow the lists' order.
  std::sort(counterIndices.begin(), counterIndices.end());
  std::sort(instanceIndices.begin(), instanceIndices.end());
  std::vector<std::string> paths;
  platform::CounterPath path;
  path.object = object_;
  // Works on the shared `path`, so the instance must be set before each call.
  const auto emit = [&] {
    for (const std::size_t c : counterIndices) {
      if (c >= counters_.size()) continue;
      path.counter = counters_[c];
      paths.push_back(platform::makeCounterPath(path));
    }
  };
  if (!multiInstance_) {
    emit();
    return paths;
  }
  path.hasInstance = true;
  if (allInstances) {
    // Gives one wildcard path for each counter, however many instances are listed, even none.
    path.instance = "*";
    emit();
    return paths;
  }
  for (const std::size_t i : instanceIndices) {
    if (i >= instances_.size()) continue;
    path.instance = instances_[i];
    emit();
  }
  return paths;
}
