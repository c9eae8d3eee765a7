// The counters the administrator chooses in the configuration tool: the list of counter paths in the order they
// were added (which becomes the order of optCounters and so of the buffer's columns), the rules for taking paths
// from the counter browser and for "Add all sys. counters", and the expansion of wildcard paths into the concrete
// ones the collector samples (it keeps one value per path, so a wildcard is never stored). No window and no
// registry here; the catalogue is read under settable roots so that tests run on fixture trees. One thread.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "platform/perf_source.h"

class CounterChoice {
 public:
  // The paths in the order they were added.
  const std::vector<std::string>& counterPaths() const { return counterPaths_; }
  // The same paths sorted as the list box shows them.
  std::vector<std::string> sortedPaths() const;
  bool empty() const { return counterPaths_.empty(); }

  // Takes the paths the browser hands over, in order, up to the first one already chosen. Returns how many were
  // taken; *duplicate tells whether the walk stopped at a path chosen earlier (the ones after it are not taken).
  std::size_t addBrowsed(const std::vector<std::string>& paths, bool* duplicate);
  // Appends without looking for duplicates ("Add all sys. counters").
  void append(const std::vector<std::string>& paths);
  // Removes each of these paths (by its text) wherever it stands.
  void remove(const std::vector<std::string>& paths);
  void clear() { counterPaths_.clear(); }
  void assign(std::vector<std::string> paths) { counterPaths_ = std::move(paths); }

 private:
  std::vector<std::string> counterPaths_;
};

// The wildcard path of every counter of the machine `host` but the per-process ones: "\\host\*(*/*)\*".
std::string systemCountersPattern(const std::string& host);

// The system counters "Add all sys. counters" takes out of the expansion of systemCountersPattern, in order: a
// path whose lower-case form holds "total" is kept; a path whose instance names a parent ("(parent/child)") is
// dropped; every other is kept.
std::vector<std::string> filterSystemCounters(const std::vector<std::string>& expanded);

// The paths to store for `chosen`: each wildcard path replaced by the paths it stands for now, each path once, at
// the place of its first occurrence. Returns false, with *failedPath and *why set, when a wildcard path matches
// nothing or a path is longer than the collector takes (kMaxCounterPathLength; never cut, which would name another
// counter); *out is then untouched.
bool expandChosenPaths(const std::vector<std::string>& chosen, const platform::PerfRoots& roots,
                       std::vector<std::string>* out, std::string* failedPath, std::string* why);
