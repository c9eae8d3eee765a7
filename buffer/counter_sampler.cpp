/*
 * Samples a fixed list of performance counters through one query. open gives each path a slot, and
 * collect refreshes the query once and fills a vector by slot, so value i belongs to path i;
 * before open that vector is empty.
 */
#include "buffer/counter_sampler.h"

namespace Kestrun {

void CounterSampler::open(const std::vector<std::string>& paths, const platform::PerfRoots& roots,
                          std::vector<std::string>* problems) {
  query_ = std::make_unique<platform::CounterQuery>(roots);
  handles_.clear();
  for (const std::string& path : paths) {
    platform::CounterHandle handle = 0;
    const platform::CounterStatus status = query_->addCounter(path, &handle);
    // A path without an instance keeps its handle and is still read at each collection, though it
    // is also reported as a problem.
    const bool added = status == platform::CounterStatus::kValid || status == platform::CounterStatus::kNoInstance;
    handles_.push_back(added ? std::optional(handle) : std::nullopt);
    if (status != platform::CounterStatus::kValid && problems) {
      problems->push_back(path + ": " + platform::counterStatusText(status));
    }
  }
}

std::vector<double> CounterSampler::collect() {
  std::vector<double> values(handles_.size(), 0.0);
  if (!query_ || query_->collect() != platform::CounterStatus::kValid) return values;
  for (std::size_t i = 0; i < handles_.size(); ++i) {
    if (!handles_[i]) continue;
    const platform::CounterValue value = query_->formattedValue(*handles_[i]);
    if (value.valid()) values[i] = value.value;
  }
  return values;
}

}  // namespace Kestrun
