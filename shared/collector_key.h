// The collector key: the registry key of the collector service "Tevrana buffer creator", which holds the
// collector's options (optCounters, optTimeInt, optBufferName, notFirstStartFlag, optHeadGrpOffset,
// optCollsCount, optErrNo) beside the service manager's own values; and the one reader of its counter list,
// optCounters, which the collector, the analysis service and the collector configuration tool all take the same
// way. Also the two services' names. Pure functions and registry reads; any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace platform {
class Registry;
}

inline constexpr char kCollectorServiceName[] = "Tevrana buffer creator";
inline constexpr char kCheckerServiceName[] = "Tevrana stat checker";

// The longest counter path the system samples; a longer one is refused, never cut to another counter's path.
inline constexpr std::size_t kMaxCounterPathLength = 255;

// "System\CurrentControlSet\Services\Tevrana buffer creator" and the analysis service's own key.
std::string collectorKeyPath();
std::string checkerKeyPath();

enum class CounterListStatus {
  Ok,
  Unreadable,   // no key, no optCounters, or the registry failed
  PathTooLong,  // a path of more than kMaxCounterPathLength characters
  NoPath,       // the value holds no path at all
};

// The paths of optCounters bytes as stored: the strings up to the first empty one (or the end of the data, so a
// value without its final NULs reads the same), each path once, at the place of its first occurrence.
CounterListStatus parseCounterList(const std::vector<std::uint8_t>& data, std::vector<std::string>* paths);

// Reads optCounters from the collector key of `registry` and parses it as above; *paths is set only with Ok.
CounterListStatus readCollectorCounters(platform::Registry& registry, std::vector<std::string>* paths);
