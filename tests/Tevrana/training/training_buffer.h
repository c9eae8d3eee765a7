// A collector's buffer for the training tests and the training benchmark: the collector's key configured as the
// configuration tool leaves it, and a month-cyclic buffer laid out as the collector lays it out, with one record
// per interval over the last days before today, each value a function of the counter and the minute of the day.
// Header-only; used from one thread.
#pragma once

#include <algorithm>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "buffer/bc_options.h"
#include "buffer/cyclical_buffer.h"
#include "platform/registry.h"
#include "shared/collector_key.h"
#include "tests/shared/test_support.h"

namespace training_testing {

using testing_support::localNoon;

// Writes the collector's key and `buffer` with `days` days of records at `interval` minutes before today.
// Returns false when a step failed.
inline bool layTrainingBuffer(const std::filesystem::path& buffer, const std::vector<std::string>& paths, int days,
                              int interval, const std::function<double(int counter, int minuteOfDay)>& value) {
  auto& registry = platform::Registry::local();
  const std::string key = collectorKeyPath();
  if (!registry.createKey(key) || !registry.setMultiString(key, "optCounters", paths) ||
      !registry.setDword(key, "optTimeInt", static_cast<std::uint32_t>(interval)) ||
      !registry.setString(key, "optBufferName", buffer.string()) || !registry.setDword(key, "notFirstStartFlag", 1)) {
    return false;
  }
  std::string header;
  if (!makeBufferHeader(paths, &header)) return false;
  const int collsCount = static_cast<int>(paths.size()) + kBufferFixedFields;
  const int headerSize = static_cast<int>(header.size());
  std::vector<std::uint8_t> bytes(header.begin(), header.end());
  bytes.resize(static_cast<std::size_t>(bufferSlotPosition(headerSize, collsCount, bufferSlotCount(interval))));
  for (int back = days; back >= 1; --back) {
    std::tm day = localNoon(back);
    for (int minute = 0; minute < kBufferMinutesPerDay; minute += interval) {
      day.tm_hour = minute / 60;
      day.tm_min = minute % 60;
      std::vector<double> values;
      for (int counter = 0; counter < static_cast<int>(paths.size()); ++counter) {
        values.push_back(value(counter, minute));
      }
      const auto record = encodeBufferRecord(bufferRecordAt(day, std::move(values)));
      const auto at = static_cast<std::size_t>(bufferSlotPosition(headerSize, collsCount, bufferSlotOf(day, interval)));
      if (at + record.size() > bytes.size()) return false;
      std::copy(record.begin(), record.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at));
    }
  }
  testing_support::writeFile(buffer, std::string(bytes.begin(), bytes.end()));
  Kestrun::BCOptions options(false);
  options.setHeadGrpOffset(headerSize);
  options.setCollsCount(collsCount);
  return options.saveBufferLayout() == 0;
}

}  // namespace training_testing
