// Small cyclical buffers for the parser's tests, built with the shared buffer-format module.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "buffer/cyclical_buffer.h"

namespace tallox_test {

const std::vector<std::string> kDefaultPaths = {"\\\\HOST\\Processor(_Total)\\% Processor Time",
                                                "\\Memory\\Available Bytes"};

// A buffer image in memory: the header for `paths`, then the slots put into it (the rest stay zero).
class TestBuffer {
 public:
  explicit TestBuffer(int interval, std::vector<std::string> paths = kDefaultPaths)
      : interval_(interval), collsCount_(static_cast<int>(paths.size()) + kBufferFixedFields) {
    EXPECT_TRUE(makeBufferHeader(paths, &header_));
    bytes_.assign(header_.begin(), header_.end());
  }

  int interval() const { return interval_; }
  int headGrpOffset() const { return static_cast<int>(header_.size()); }
  int collsCount() const { return collsCount_; }

  // A sample of `month`/`day` at `hour`:`minute`, in the slot of that time, like the collector writes it.
  void put(int month, int day, int hour, int minute, std::vector<double> values) {
    BufferRecord record;
    record.dateCode = bufferDateCode(month, day);
    record.minuteOfDay = hour * 60 + minute;
    record.values = std::move(values);
    putRecord(bufferSlotOf(day, hour, minute, interval_), record);
  }
  // One sample every `step` minutes from `from` to `to` (minutes of the day), its values the day and the minute.
  void fill(int month, int day, int from, int to, int step) {
    for (int m = from; m <= to; m += step) put(month, day, m / 60, m % 60, {double(day), double(m)});
  }
  void putRecord(int slot, const BufferRecord& record) {
    const std::vector<std::uint8_t> encoded = encodeBufferRecord(record);
    const auto position = static_cast<std::size_t>(bufferSlotPosition(headGrpOffset(), collsCount_, slot));
    if (bytes_.size() < position + encoded.size()) bytes_.resize(position + encoded.size());
    std::copy(encoded.begin(), encoded.end(), bytes_.begin() + position);
  }
  // Cuts the image `bytes` short of its end (a record the collector is still writing).
  void cut(std::size_t bytes) { bytes_.resize(bytes_.size() - bytes); }

  void write(const std::filesystem::path& file) const {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes_.data()), static_cast<std::streamsize>(bytes_.size()));
  }
  const std::vector<std::uint8_t>& bytes() const { return bytes_; }

 private:
  int interval_;
  int collsCount_;
  std::string header_;
  std::vector<std::uint8_t> bytes_;
};

// The table header of kDefaultPaths.
inline const std::string kDefaultTableHeader =
    "time;Processor(_Total);Memory\n"
    "Time;% Processor Time;Available Bytes\n";

}  // namespace tallox_test
