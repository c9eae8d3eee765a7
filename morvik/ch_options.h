// The analysis service's options: the collector's counter paths (read from the collector key with the one
// optCounters reader, once per service start) and the pause between check cycles (intervalBetweenCheckings under
// the product key). The service body reads them at start; the check cycle uses the paths at every reload.
// One ChOptions is used by the service thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Why the options cannot be read; plain classes thrown by value.
class ChOptNoBCOptionsException {};     // the collector key or its notFirstStartFlag is missing
class ChOptBadBCOptionsException {};    // the collector's counter list cannot be read
class ChNotEnoughMemoryException {};    // no memory for reading it
class ChNoOptionsChException {};        // the product key is missing
class ChOptNotInitializedException {};  // the options were used before they were read

class ChOptions {
 public:
  // The interval when none (or 0) is stored.
  static constexpr std::int64_t kDefaultCheckInterval = 1000;

  ChOptions() = default;

  // Reads the options from the machine's registry; the counter paths only when `reload` is set or nothing was
  // read yet. Returns true, or throws one of the exceptions above (nothing is changed then).
  bool readOptions(bool reload);

  bool loaded() const { return loaded_; }
  // The distinct counter paths in stored order. Throws ChOptNotInitializedException before readOptions succeeded.
  const std::vector<std::string>& counterPaths() const;
  // Milliseconds between check cycles: the stored value, or 1000 when it is missing, unreadable or 0.
  std::int64_t checkInterval() const { return checkInterval_; }

 private:
  bool loaded_ = false;
  std::vector<std::string> counterPaths_;
  std::int64_t checkInterval_ = kDefaultCheckInterval;
};
