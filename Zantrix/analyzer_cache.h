// The plug-in's process-wide analyzers, one per state-file path exactly as callers spell it. An analyzer enters by
// `install` (reserved while it learns, published once its state file is written, withdrawn when training fails) or
// by the first `check` or `tune` of a path, which reads its state file. Published analyzers stay until the library
// is unloaded. The cache has its own lock, held only to look up or change the map, never while an analyzer learns
// or a file is read; each analyzer has a lock of its own that serialises the calls that use it.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "Zantrix/rule_analyzer.h"

namespace Zantrix {

class AnalyzerCache {
 public:
  // A published analyzer and the lock its users hold while they score, tune or store it.
  struct Entry {
    std::mutex mutex;
    std::unique_ptr<RuleAnalyzer> analyzer;
  };

  // The cache of this loaded library.
  static AnalyzerCache& instance();

  // Claims `path` for an analyzer about to learn. Returns false when the path has an entry already (published or
  // reserved).
  bool reserve(const std::string& path);
  // Makes the learned analyzer of a reserved path available to check and tune.
  void publish(const std::string& path, std::unique_ptr<RuleAnalyzer> analyzer);
  // Drops a reservation whose training failed, so a later install of the path starts afresh.
  void withdraw(const std::string& path);

  // The analyzer of `path`, read from its state file when the path has no entry. Returns nullptr when the file
  // cannot be read whole and consistent (nothing is cached then) or while the path's analyzer is still learning.
  std::shared_ptr<Entry> find(const std::string& path);

 private:
  std::mutex mutex_;
  // A null entry marks a reservation.
  std::map<std::string, std::shared_ptr<Entry>> entries_;
};

}  // namespace Zantrix
