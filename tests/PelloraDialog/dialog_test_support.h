// What the notification dialog's tests share besides the notification library's own helpers: counters and logs in
// the test's private registry, for the filter panel's lists and its counter check.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Pellora/pellora_test_support.h"
#include "platform/registry.h"
#include "shared/byte_codec.h"
#include "shared/logs_store.h"

namespace dialog_test {

// Stores a counter title with its id in both directions, as the statistics runs do.
inline void storeCounter(const std::string& title, std::uint64_t id) {
  auto& registry = platform::Registry::local();
  std::vector<std::uint8_t> bytes(8);
  storeU64LE(bytes.data(), id);
  ASSERT_TRUE(registry.createKey(counterByTitleKey(title)).isOk());
  ASSERT_TRUE(registry.setBinary(counterByTitleKey(title), "id", bytes).isOk());
  ASSERT_TRUE(registry.createKey(counterByIdKey(id)).isOk());
  ASSERT_TRUE(registry.setString(counterByIdKey(id), "title", title).isOk());
}

// A log of `counters`, each stored with an id counting up from `firstId`.
inline void storeLog(const std::string& title, const std::vector<std::string>& counters, std::uint64_t firstId) {
  int result = 0;
  addLog(title, counters, &result);
  ASSERT_GT(result, 0) << title;
  for (const auto& counter : counters) storeCounter(counter, firstId++);
}

}  // namespace dialog_test
