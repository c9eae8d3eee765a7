// What the counter browser decides, without a window: the catalogue's objects (platform/perfcounters.h), the
// counters and live instances of the chosen object, the explanation of a counter, and the counter paths a
// selection stands for ("All instances" is the wildcard instance, which the tool expands before it stores it).
// The browser hands these paths to the dialog and stays open for more. Window thread only.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "platform/perf_source.h"

class CounterBrowserModel {
 public:
  // Lists the objects at once; instances are read under `roots` when an object is chosen.
  explicit CounterBrowserModel(platform::PerfRoots roots = {});

  const std::vector<std::string>& objects() const { return objects_; }
  // Chooses the object at `index` of objects() and reads its counters and instances now. False for an index out of
  // range (nothing changes).
  bool selectObject(std::size_t index);
  // Reads the chosen object's instances again (they come and go).
  void refreshInstances();
  const std::string& object() const { return object_; }
  const std::vector<std::string>& counters() const { return counters_; }
  const std::vector<std::string>& instances() const { return instances_; }
  // Whether the chosen object has instances at all (single-instance objects have none to choose).
  bool multiInstance() const { return multiInstance_; }
  // Why the instances could not be read ("" when they could).
  const std::string& instancesProblem() const { return instancesProblem_; }

  // The explanation of the counter at `index` of counters(), or of the object for an index out of range.
  std::string explanation(std::size_t counterIndex) const;

  // The paths of the chosen counters and instances (indices into counters() and instances()): for each instance in
  // list order (or the wildcard instance with `allInstances`), each counter in list order. A multi-instance object
  // with no instance chosen gives no path.
  std::vector<std::string> selectedPaths(std::vector<std::size_t> counterIndices,
                                         std::vector<std::size_t> instanceIndices, bool allInstances) const;

 private:
  platform::PerfRoots roots_;
  std::vector<std::string> objects_;
  std::string object_;
  std::vector<std::string> counters_;
  std::vector<std::string> instances_;
  bool multiInstance_ = false;
  std::string instancesProblem_;
};
