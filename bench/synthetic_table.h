// The statistics tables the analyzer benchmarks train on, and the random sequence that makes them: tables of one-
// minute rows with the shape of a server's counters. The analyzer's tests train on the same tables to check that
// what learning stores for them does not change. Header-only, pure.
#pragma once

#include <charconv>
#include <cmath>
#include <cstdint>
#include <string>

namespace bench_tables {

// A 64-bit linear congruential sequence of numbers uniform in [0, 1).
class Lcg {
 public:
  explicit Lcg(std::uint32_t seed) : state_(seed) {}
  double uniform() {
    state_ = state_ * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<double>(state_ >> 11) / 9007199254740992.0;
  }

 private:
  std::uint64_t state_;
};

// Counters of a server's working day: a third follow office hours, a third a quarter-hourly job, a third drift
// slowly; some are whole numbers with few values (queue lengths, process counts), and one row in 200 has a spike.
inline std::string syntheticTable(int days, int counters) {
  Lcg random(static_cast<std::uint32_t>(days * 100 + counters));
  std::string text = "time";
  for (int c = 0; c < counters; ++c) text += ";Object" + std::to_string(c);
  text += "\nTime";
  for (int c = 0; c < counters; ++c) text += ";Counter " + std::to_string(c);
  text += "\n";
  double drift = 50;
  char digits[40];
  for (int day = 0; day < days; ++day) {
    for (int minute = 0; minute < 1440; ++minute) {
      const double office = minute >= 480 && minute < 1080 ? 70 + 20 * random.uniform() : 8 + 6 * random.uniform();
      const double job = minute % 15 < 3 ? 90 + 10 * random.uniform() : 5 * random.uniform();
      drift = std::fmin(100, std::fmax(0, drift + 2 * (random.uniform() - 0.5)));
      text += std::to_string(minute);
      for (int c = 0; c < counters; ++c) {
        const double signal = c % 3 == 0 ? office : c % 3 == 1 ? job : drift;
        double value = (1 + c % 4) * signal + 10 * c + 3 * random.uniform();
        if (random.uniform() < 0.005) value *= 4;
        if (c % 5 == 4) value = std::floor(value / 40);
        const auto end = std::to_chars(digits, digits + sizeof digits, value, std::chars_format::general, 18).ptr;
        text += ';';
        text.append(digits, end);
      }
      text += '\n';
    }
  }
  return text;
}

}  // namespace bench_tables
