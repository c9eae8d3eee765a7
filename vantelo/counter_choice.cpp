/*
 * Keeps the ordered list of chosen counter paths and the text rules around it: which browsed paths
 * are taken, which expanded system counters are kept, and how wildcard paths become concrete ones.
 * The list holds paths as given, wildcards included; expandChosenPaths builds a separate result
 * and leaves the list alone.
 */
#include "vantelo/counter_choice.h"

#include <algorithm>
#include <cctype>

#include "platform/perf_path.h"
#include "platform/perfcounters.h"
#include "shared/collector_key.h"

std::vector<std::string> CounterChoice::sortedPaths() const {
  std::vector<std::string> sorted = counterPaths_;
  std::sort(sorted.begin(), sorted.end());
  return sorted;
}

std::size_t CounterChoice::addBrowsed(const std::vector<std::string>& paths, bool* duplicate) {
  *duplicate = false;
  std::size_t taken = 0;
  for (const auto& path : paths) {
    // The search also covers paths pushed earlier in this call, so a repeat within the argument
    // stops the walk too: with an empty list, {A, B, A, C} takes two and leaves C out.
    if (std::find(counterPaths_.begin(), counterPaths_.end(), path) != counterPaths_.end()) {
      *duplicate = true;
      break;
    }
    counterPaths_.push_back(path);
    ++taken;
  }
  return taken;
}

void CounterChoice::append(const std::vector<std::string>& paths) {
  counterPaths_.insert(counterPaths_.end(), paths.begin(), paths.end());
}

void CounterChoice::remove(const std::vector<std::string>& paths) {
  std::erase_if(counterPaths_,
                [&](const std::string& path) { return std::find(paths.begin(), paths.end(), path) != paths.end(); });
}

std::string systemCountersPattern(const std::string& host) {
  return "\\\\" + host + "\\*(*/*)\\*";
}

namespace {

bool holdsTotal(const std::string& path) {
  std::string lower = path;
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return lower.find("total") != std::string::npos;
}

// An instance of the form parent/child: a "/" between the first "(" and the ")" after it.
bool namesParentInstance(const std::string& path) {
  const auto open = path.find('(');
  if (open == std::string::npos) return false;
  const auto close = path.find(')', open);
  if (close == std::string::npos) return false;
  // The search starts at the bracket, so a slash before it does not count. With no slash, find
  // gives npos, which is not below close, and the answer is false.
  return path.find('/', open) < close;
}

}  // namespace

std::vector<std::string> filterSystemCounters(const std::vector<std::string>& expanded) {
  std::vector<std::string> kept;
  for (const auto& path : expanded) {
    // Thus (app/3) is dropped, (_Total/_Total) is kept for its "total" and (app) for having no
    // slash. The whole path is searched, so "total" in the counter's own name keeps a path as
    // well.
    if (holdsTotal(path) || !namesParentInstance(path)) kept.push_back(path);
  }
  return kept;
}

bool expandChosenPaths(const std::vector<std::string>& chosen, const platform::PerfRoots& roots,
                       std::vector<std::string>* out, std::string* failedPath, std::string* why) {
  std::vector<std::string> result;
  const auto take = [&](const std::string& path) {
    if (std::find(result.begin(), result.end(), path) == result.end()) result.push_back(path);
  };
  for (const auto& path : chosen) {
    if (!platform::hasWildcard(path)) {
      take(path);
      continue;
    }
    std::vector<std::string> expanded;
    const platform::CounterStatus status = platform::expandCounterPath(path, &expanded, roots);
    if (status != platform::CounterStatus::kValid) {
      *failedPath = path;
      *why = platform::counterStatusText(status);
      return false;
    }
    for (const auto& one : expanded) take(one);
  }
  // Lengths are checked after the expansion, so a short wildcard path can fail through a long
  // result; failedPath then names the concrete path, not the wildcard.
  for (const auto& path : result) {
    if (path.size() > kMaxCounterPathLength) {
      *failedPath = path;
      *why = "longer than " + std::to_string(kMaxCounterPathLength) + " characters";
      return false;
    }
  }
  *out = std::move(result);
  return true;
}
