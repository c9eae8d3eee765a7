// The buffer parser turning a full month of samples into a statistics table: one minute per slot, 50 counters
// (about 18 MB of buffer), every record kept, the table written to /dev/null. Reports values per second.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "buffer/cyclical_buffer.h"
#include "platform/unique_fd.h"
#include "tallox/buffer_reader.h"
#include "tallox/statistics_table.h"

namespace {

// Writes a synthetic buffer file once, then times a fresh reader and table over it in each
// iteration. The generator and the parser share the month, interval and column count below, so a
// change to one of these constants reaches both sides.
constexpr int kCounters = 50;
constexpr int kInterval = 1;
constexpr int kMonth = 3;

struct MonthBuffer {
  // Must stay declared before `folder`, whose initializer reads its path; it also keeps the folder
  // on disk as long as the buffer is in use.
  bench_support::ScratchDir scratch{"tallox"};
  std::filesystem::path folder = scratch.path();
  std::filesystem::path file;
  BufferHeader header;
  int headGrpOffset = 0;
  int collsCount = kCounters + kBufferFixedFields;
  std::int64_t records = 0;

  MonthBuffer() {
    if (folder.empty()) std::abort();
    file = folder / "buffer";
    std::vector<std::string> paths;
    for (int i = 0; i < kCounters; ++i)
      paths.push_back("\\Object(" + std::to_string(i) + ")\\Counter " + std::to_string(i));
    std::string text;
    // The header is parsed back from the very text that goes into the file, so the column
    // description handed to the table matches the bytes on disk.
    if (!makeBufferHeader(paths, &text) || !parseBufferHeader(text, &header)) std::abort();
    headGrpOffset = static_cast<int>(text.size());
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    // Values like real counters: percentages with every digit in use, byte counts, small gauges.
    for (int slot = 0; slot < bufferSlotCount(kInterval); ++slot) {
      // Slots run minute by minute from day 1: with 1440 minutes a day, slot 1441 becomes day 2,
      // minute 1.
      BufferRecord record;
      record.dateCode = bufferDateCode(kMonth, slot / kBufferMinutesPerDay + 1);
      record.minuteOfDay = slot % kBufferMinutesPerDay;
      for (int i = 0; i < kCounters; ++i) {
        // x stays within -1 to 1, so the three kinds of value span 0 to 100, 0 to 16e9 (past 32
        // bits) and 0 to 20.
        const double x = std::sin(slot * 0.37 + i * 1.7);
        if (i % 3 == 0) {
          record.values.push_back(50.0 + 50.0 * x);
        } else if (i % 3 == 1) {
          record.values.push_back(std::floor(8e9 * (1.0 + x)));
        } else {
          record.values.push_back(std::floor(10 * (1.0 + x)));
        }
      }
      const std::vector<std::uint8_t> bytes = encodeBufferRecord(record);
      out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
      ++records;
    }
  }
};

void BM_MonthToTable(benchmark::State& state) {
  // Static, so repeated calls by the benchmark library reuse one file, and building it stays
  // outside the timed loop.
  static const MonthBuffer buffer;
  const platform::UniqueFd fd(::open(buffer.file.c_str(), O_RDONLY | O_CLOEXEC));
  // A fixed date keeps the result independent of the day the benchmark runs.
  const Tallox::DateSource now = [](Tallox::LocalDate* out) {
    *out = {kMonth, 31};
    return true;
  };
  std::ofstream sink("/dev/null", std::ios::binary);
  for (auto _ : state) {
    Tallox::ParserOptions options;
    options.month = kMonth;
    Tallox::BufferReader reader(fd.get(), bufferRecordSize(buffer.collsCount));
    Tallox::StatisticsTable table(reader, buffer.header, {buffer.headGrpOffset, buffer.collsCount, kInterval}, options,
                                  now, sink);
    if (table.printStats() != 0 || !table.flush()) state.SkipWithError("table failed");
  }
  const double values = static_cast<double>(buffer.records) * kCounters;
  state.counters["values"] = values;
  // The library multiplies this per-iteration count by the iterations before dividing by time: 10
  // iterations in 2 seconds report five times `values`.
  state.counters["values/s"] = benchmark::Counter(values, benchmark::Counter::kIsIterationInvariantRate);
  state.counters["buffer_MB"] = static_cast<double>(std::filesystem::file_size(buffer.file)) / 1e6;
}
BENCHMARK(BM_MonthToTable)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
