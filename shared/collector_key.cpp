/*
 * Derives the registry key paths of two services and loads the collector's counter list:
 * readCollectorCounters fetches the raw value, and parseCounterList splits, checks and
 * deduplicates it.
 */
#include "shared/collector_key.h"

#include <algorithm>

#include "platform/registry.h"
#include "platform/services.h"

std::string collectorKeyPath() {
  return platform::serviceKeyPath(kCollectorServiceName);
}

std::string checkerKeyPath() {
  return platform::serviceKeyPath(kCheckerServiceName);
}

CounterListStatus parseCounterList(const std::vector<std::uint8_t>& data, std::vector<std::string>* paths) {
  // Only the bytes the registry returned are read; the list ends at its first empty string.
  const std::vector<std::string> strings = platform::splitMultiString(data);
  if (strings.empty()) return CounterListStatus::NoPath;
  std::vector<std::string> distinct;
  for (const auto& path : strings) {
    // One overlong path rejects the whole list; *paths stays unchanged because results gather in
    // distinct until the end.
    if (path.size() > kMaxCounterPathLength) return CounterListStatus::PathTooLong;
    // Keeps the first occurrence and the stored order: A, B, A gives A, B.
    if (std::find(distinct.begin(), distinct.end(), path) == distinct.end()) distinct.push_back(path);
  }
  *paths = std::move(distinct);
  return CounterListStatus::Ok;
}

CounterListStatus readCollectorCounters(platform::Registry& registry, std::vector<std::string>* paths) {
  platform::Value value;
  if (!registry.queryValue(collectorKeyPath(), "optCounters", &value)) return CounterListStatus::Unreadable;
  return parseCounterList(value.data, paths);
}
