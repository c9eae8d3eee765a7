// Helpers for the analyzer's tests: statistics tables written as the buffer parser writes them (two header lines,
// then the minute of the day and %.18g values per row), and a progress indicator that records what it was given.
// Header-only; used by one thread of each test process unless a test says otherwise.
#pragma once

#include <charconv>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "shared/progress_indicator.h"
#include "shared/test_support.h"

namespace zantrix_testing {

using testing_support::eventually;
using testing_support::readFile;
using testing_support::TempDir;
using testing_support::writeFile;

// The text of a statistics table: "time" and one object per counter, "Time" and one counter part per counter, then
// each row's first value as the minute of the day and the others printed like %.18g.
inline std::string tableText(const std::vector<std::vector<double>>& rows, int counters) {
  std::string text = "time";
  for (int i = 0; i < counters; ++i) text += ";Object" + std::to_string(i);
  text += "\nTime";
  for (int i = 0; i < counters; ++i) text += ";Counter " + std::to_string(i);
  text += "\n";
  for (const auto& row : rows) {
    for (std::size_t i = 0; i < row.size(); ++i) {
      char digits[40];
      const auto result = i == 0
                              ? std::to_chars(digits, digits + sizeof digits, static_cast<long long>(row[0]))
                              : std::to_chars(digits, digits + sizeof digits, row[i], std::chars_format::general, 18);
      if (i > 0) text += ";";
      text.append(digits, result.ptr);
    }
    text += "\n";
  }
  return text;
}

// A small deterministic pseudo-random sequence for building tables (independent of the system's random source).
class TableRandom {
 public:
  explicit TableRandom(std::uint32_t seed) : state_(seed) {}
  std::uint32_t next() {
    state_ = state_ * 1664525u + 1013904223u;
    return state_ >> 8;
  }
  // 0 .. n - 1
  int below(int n) { return static_cast<int>(next() % static_cast<std::uint32_t>(n)); }

 private:
  std::uint32_t state_;
};

// A day of one-minute rows of `counters` counters that follow each other: counter 0 is busy by day (480 - 1080),
// counter 1 follows counter 0, the rest are noise around their own levels.
inline std::vector<std::vector<double>> dayRows(int minutes, int counters, std::uint32_t seed) {
  TableRandom random(seed);
  std::vector<std::vector<double>> rows;
  for (int m = 0; m < minutes; ++m) {
    std::vector<double> row = {static_cast<double>(m % 1440)};
    const int minute = m % 1440;
    const bool busy = minute >= 480 && minute < 1080;
    const double load = busy ? 60 + random.below(30) : 5 + random.below(10);
    for (int c = 0; c < counters; ++c) {
      if (c == 0) {
        row.push_back(load);
      } else if (c == 1) {
        row.push_back(load * 2 + random.below(3));
      } else {
        row.push_back(100 * c + random.below(20) + (random.below(50) == 0 ? 500 : 0));
      }
    }
    rows.push_back(row);
  }
  return rows;
}

// Records every value stored, so tests can look at the whole course of a training.
class RecordingProgress : public ProgressIndicator {
 public:
  bool setProgress(double x) override {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      values_.push_back(x);
    }
    return ProgressIndicator::setProgress(x);
  }
  std::vector<double> values() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return values_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<double> values_;
};

}  // namespace zantrix_testing
