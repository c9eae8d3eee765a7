// How the values of a buffer record are read: one counter query over the collector's counter paths, opened once,
// each rate primed as it is added. The collector samples its records with it, and the analysis service samples
// the same paths the same way, so that what it checks are the values the buffer would hold. One object per
// thread.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/perfcounters.h"

namespace Kestrun {

// The counters of one process: one query over the counter paths, opened once, each rate primed as it is added.
class CounterSampler {
 public:
  // Opens the query over `paths`, in order. A path that cannot be added keeps its place and reads 0.0; each such
  // path gets one line in *problems ("<path>: <why>").
  void open(const std::vector<std::string>& paths, const platform::PerfRoots& roots,
            std::vector<std::string>* problems);
  bool isOpen() const { return query_ != nullptr; }
  // One collection: a value per path, in order. 0.0 for a counter that was not added or has no valid value in
  // this collection, and for every counter when nothing could be collected.
  std::vector<double> collect();

 private:
  std::unique_ptr<platform::CounterQuery> query_;
  std::vector<std::optional<platform::CounterHandle>> handles_;
};

}  // namespace Kestrun
