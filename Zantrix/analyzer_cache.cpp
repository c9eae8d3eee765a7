/*
 * Holds the path-to-analyzer map, in which a path is absent, null while its training runs, or
 * filled and usable. Training calls reserve first and then publish or withdraw, while find fills
 * an absent path from disk.
 */
#include "Zantrix/analyzer_cache.h"

#include "Zantrix/state_file.h"

namespace Zantrix {

AnalyzerCache& AnalyzerCache::instance() {
  static AnalyzerCache cache;
  return cache;
}

bool AnalyzerCache::reserve(const std::string& path) {
  std::lock_guard<std::mutex> lock(mutex_);
  return entries_.try_emplace(path, nullptr).second;
}

void AnalyzerCache::publish(const std::string& path, std::unique_ptr<RuleAnalyzer> analyzer) {
  auto entry = std::make_shared<Entry>();
  entry->analyzer = std::move(analyzer);
  std::lock_guard<std::mutex> lock(mutex_);
  entries_[path] = std::move(entry);
}

void AnalyzerCache::withdraw(const std::string& path) {
  std::lock_guard<std::mutex> lock(mutex_);
  const auto at = entries_.find(path);
  // Erases only a null entry, so a withdraw after publish leaves the usable analyzer alone.
  if (at != entries_.end() && at->second == nullptr) entries_.erase(at);
}

std::shared_ptr<AnalyzerCache::Entry> AnalyzerCache::find(const std::string& path) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto at = entries_.find(path);
    if (at != entries_.end()) return at->second;
  }
  auto analyzer = std::make_unique<RuleAnalyzer>();
  if (!readStateFile(path, analyzer.get())) return nullptr;
  auto entry = std::make_shared<Entry>();
  entry->analyzer = std::move(analyzer);
  std::lock_guard<std::mutex> lock(mutex_);
  // Another thread may have read or reserved the path meanwhile; the first entry wins.
  const auto [at, inserted] = entries_.try_emplace(path, entry);
  // Can be null although the file was read: a reservation made during the read wins and the fresh
  // analyzer is dropped.
  return at->second;
}

}  // namespace Zantrix
