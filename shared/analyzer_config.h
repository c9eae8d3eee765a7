// One analyzer as the system stores it: a trained instance of a plug-in attached to a log, with the state file it
// learned into, its parameters, its learning period and daily window, and the warning level an alert needs. The
// training wizard fills one per job, the store keeps it under its log (logs_store.h), the analysis service reads the
// records of every log, and the control panel's dialogs show and rewrite them. The status (activated, training,
// deactivated) is kept beside the record by the store, not in it.
// Plain values with public fields; one record is used by one thread at a time.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "shared/parameter.h"

// The first and the last day of a period, as times (seconds since 1970).
struct DayInterval {
  DayInterval() = default;
  DayInterval(std::int32_t from, std::int32_t till) : from(from), till(till) {}
  bool operator==(const DayInterval& other) const = default;

  std::int32_t from = 0;
  std::int32_t till = 0;
};

class AnalyzerConfig {
 public:
  // The seconds of a whole day: the end of a daily window that runs to midnight.
  static constexpr std::int32_t kWholeDay = 86400;

  // Empty texts and no parameters; no time input, the whole day as window, threshold 0 (every positive score).
  AnalyzerConfig() = default;
  explicit AnalyzerConfig(std::string title) : title(std::move(title)) {}

  // Member-wise; parameters compare with Parameter's own equality.
  bool operator==(const AnalyzerConfig& other) const = default;

  std::string title;           // also the name of its registry key under the log
  std::string pluginFileName;  // path of the plug-in library
  std::string stateFileName;   // full path of the state file, in the root folder's States
  std::vector<Parameter> parameters;
  bool usesTime = false;  // the minute of the day is the first value the analyzer gets
  DayInterval dayInterval;
  std::int32_t dayTimeIntervalFrom = 0;  // seconds after midnight
  std::int32_t dayTimeIntervalTill = kWholeDay;
  std::uint8_t warningLevelThreshold = 0;  // 0 to 100: a score above 0 and at least this raises an alert
};
