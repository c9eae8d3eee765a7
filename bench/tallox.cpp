// The buffer parser turning a full month of samples into a statistics table: one minute per slot, 50 counters
// (about 18 MB of buffer), every record kept, the table written to /dev/null. Reports values per second. The table
// must hold the rows put in: one run before the measured ones is read back whole (each row's minute and every
// value), and each measured run must write as many rows and bytes as that one, or the benchmark fails.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <streambuf>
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

// The value of counter `i` in slot `slot`, like real counters: percentages with every digit in use, byte counts,
// small gauges.
double sampleValue(int slot, int i) {
  const double x = std::sin(slot * 0.37 + i * 1.7);
  if (i % 3 == 0) return 50.0 + 50.0 * x;
  if (i % 3 == 1) return std::floor(8e9 * (1.0 + x));
  return std::floor(10 * (1.0 + x));
}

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
    if (!makeBufferHeader(paths, &text) || !parseBufferHeader(text, &header)) std::abort();
    headGrpOffset = static_cast<int>(text.size());
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    for (int slot = 0; slot < bufferSlotCount(kInterval); ++slot) {
      BufferRecord record;
      record.dateCode = bufferDateCode(kMonth, slot / kBufferMinutesPerDay + 1);
      record.minuteOfDay = slot % kBufferMinutesPerDay;
      for (int i = 0; i < kCounters; ++i) record.values.push_back(sampleValue(slot, i));
      const std::vector<std::uint8_t> bytes = encodeBufferRecord(record);
      out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
      ++records;
    }
  }

  // What is wrong with `table` as the table of every record put in, or an empty text: the two header lines, then
  // one row per record in slot order with its minute and every value as it was put in.
  std::string check(const std::string& table) const {
    std::istringstream lines(table);
    std::string line;
    if (!std::getline(lines, line) || line.rfind("time;", 0) != 0) return "no first header line";
    if (!std::getline(lines, line) || line.rfind("Time;", 0) != 0) return "no second header line";
    std::int64_t slot = 0;
    for (; std::getline(lines, line); ++slot) {
      if (slot == records) return "more rows than records";
      const std::string where = "row " + std::to_string(slot);
      const char* p = line.data();
      const char* const end = p + line.size();
      int minute = -1;
      auto read = std::from_chars(p, end, minute);
      if (read.ec != std::errc() || minute != slot % kBufferMinutesPerDay) return where + ": not its minute";
      p = read.ptr;
      for (int i = 0; i < kCounters; ++i) {
        double value = 0;
        if (p == end || *p != ';') return where + ": too few values";
        read = std::from_chars(p + 1, end, value);
        if (read.ec != std::errc() || value != sampleValue(static_cast<int>(slot), i)) {
          return where + ": value " + std::to_string(i) + " is not the one put in";
        }
        p = read.ptr;
      }
      if (p != end) return where + ": more values than counters";
    }
    return slot == records ? "" : "rows missing: " + std::to_string(records - slot) + " of " + std::to_string(records);
  }
};

// An output that hands every byte on to /dev/null, as the parser's output file takes them, counting the bytes and
// the lines.
class CountingSink : public std::streambuf {
 public:
  CountingSink() : fd_(::open("/dev/null", O_WRONLY | O_CLOEXEC)) {}
  bool valid() const { return fd_.valid(); }
  std::int64_t bytes() const { return bytes_; }
  std::int64_t lines() const { return lines_; }
  void reset() { bytes_ = lines_ = 0; }

 protected:
  std::streamsize xsputn(const char* text, std::streamsize size) override {
    for (const char* p = text; (p = static_cast<const char*>(std::memchr(p, '\n', text + size - p))) != nullptr; ++p) {
      ++lines_;
    }
    bytes_ += size;
    for (std::streamsize written = 0; written < size;) {
      const ssize_t n = ::write(fd_.get(), text + written, static_cast<std::size_t>(size - written));
      if (n <= 0) return written;
      written += n;
    }
    return size;
  }
  int_type overflow(int_type c) override {
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    const char ch = traits_type::to_char_type(c);
    return xsputn(&ch, 1) == 1 ? c : traits_type::eof();
  }

 private:
  platform::UniqueFd fd_;
  std::int64_t bytes_ = 0;
  std::int64_t lines_ = 0;
};

// One run of the parser's table over the whole month into `output`. False when the table reported a failure.
bool monthToTable(const MonthBuffer& buffer, int fd, std::ostream& output) {
  const Tallox::DateSource now = [](Tallox::LocalDate* out) {
    *out = {kMonth, 31};
    return true;
  };
  Tallox::ParserOptions options;
  options.month = kMonth;
  Tallox::BufferReader reader(fd, bufferRecordSize(buffer.collsCount));
  Tallox::StatisticsTable table(reader, buffer.header, {buffer.headGrpOffset, buffer.collsCount, kInterval}, options,
                                now, output);
  return table.printStats() == 0 && table.flush();
}

void BM_MonthToTable(benchmark::State& state) {
  static const MonthBuffer buffer;
  const platform::UniqueFd fd(::open(buffer.file.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.valid()) {
    state.SkipWithError("cannot open the buffer");
    return;
  }
  std::ostringstream whole;
  if (!monthToTable(buffer, fd.get(), whole)) {
    state.SkipWithError("table failed");
    return;
  }
  const std::string table = std::move(whole).str();
  if (const std::string wrong = buffer.check(table); !wrong.empty()) {
    state.SkipWithError(("the table does not hold the rows put in: " + wrong).c_str());
    return;
  }
  const std::int64_t tableLines = buffer.records + 2;
  const auto tableBytes = static_cast<std::int64_t>(table.size());

  CountingSink counted;
  if (!counted.valid()) {
    state.SkipWithError("cannot open /dev/null");
    return;
  }
  std::ostream sink(&counted);
  for (auto _ : state) {
    counted.reset();
    if (!monthToTable(buffer, fd.get(), sink)) {
      state.SkipWithError("table failed");
      break;
    }
    if (counted.lines() != tableLines || counted.bytes() != tableBytes) {
      state.SkipWithError(("the table has " + std::to_string(counted.lines() - 2) + " rows in " +
                           std::to_string(counted.bytes()) + " bytes, not the " + std::to_string(buffer.records) +
                           " rows put in (" + std::to_string(tableBytes) + " bytes)")
                              .c_str());
      break;
    }
  }
  const double values = static_cast<double>(buffer.records) * kCounters;
  state.counters["rows"] = static_cast<double>(buffer.records);
  state.counters["values"] = values;
  state.counters["values/s"] = benchmark::Counter(values, benchmark::Counter::kIsIterationInvariantRate);
  state.counters["buffer_MB"] = static_cast<double>(std::filesystem::file_size(buffer.file)) / 1e6;
}
BENCHMARK(BM_MonthToTable)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
