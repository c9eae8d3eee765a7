// What the running collector service costs a sample: the real kestrun program, started by the service manager on a
// machine directory of its own, samples the default counter set (the run script's) into a buffer file every minute
// (optTimeInt 1, as the run script configures it) for a few real minutes, and its processor time per sample is
// read from the kernel's accounting of the whole process (the process CPU clock: the nanoseconds every thread of
// it ran, its waits, wake-ups, file handling and records included). Beside it a sadc of Debian's sysstat runs over
// the same minutes ("sadc 60 N+1 file"), and its time per sample is read the same way, so the two compare as
// running processes. The interval is the service's own: no hook shortens it, so a run takes periods + 1 minutes.
//
// Two cases: the first month of a new configuration (the first start makes the buffer file, and every record
// lengthens it), and every month after (a restart on a buffer that already holds the whole month, where every
// record is written over an older one; its slots are laid empty, so that the new records can be told).
//
// Options before Google Benchmark's own: --periods=N, the number of sample periods measured (3 by default).
// Fails (SkipWithError) when the service cannot be run or did not write a record for every period.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "bench/bench_support.h"
#include "bench/collector_counters.h"
#include "buffer/cyclical_buffer.h"
#include "platform/process.h"
#include "platform/registry.h"
#include "platform/services.h"
#include "shared/collector_key.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;
using std::chrono::seconds;

using bench_support::kDefaultCounters;
using bench_support::kSadc;

constexpr int kIntervalMinutes = 1;
constexpr seconds kPeriod(60 * kIntervalMinutes);
// After a sample is taken, how long both processes are left alone before their clocks are read, so that the
// reading falls in the middle of a wait, never inside a sample.
constexpr seconds kSettle(5);

int periods = 3;

// The processor time `pid` has used so far (all its threads, living and ended), in nanoseconds; nullopt when
// the process is gone or its clock cannot be read.
std::optional<std::int64_t> cpuNanoseconds(pid_t pid) {
  clockid_t clock;
  timespec now{};
  if (::clock_getcpuclockid(pid, &clock) != 0 || ::clock_gettime(clock, &now) != 0) return std::nullopt;
  return static_cast<std::int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// The slots of the buffer file that hold a record (date code not 0) among those of the minutes from `since` to now,
// or nullopt when the file does not match its layout. Only those slots are read: a benchmark that read the whole
// month's megabytes while it polls would crowd the caches of the process it measures.
std::optional<std::set<std::int64_t>> writtenSlots(const fs::path& file, int headGrpOffset, int collsCount,
                                                   std::time_t since) {
  std::ifstream in(file, std::ios::binary);
  std::string head(static_cast<std::size_t>(std::max(headGrpOffset, 0)), '\0');
  if (headGrpOffset <= 0 || !in.read(head.data(), static_cast<std::streamsize>(head.size()))) return std::nullopt;
  const auto recordSize = static_cast<std::size_t>(bufferRecordSize(collsCount));
  std::set<std::int64_t> slots;
  std::string bytes(recordSize, '\0');
  for (std::time_t minute = since - 60; minute <= std::time(nullptr) + 60; minute += 60) {
    std::tm local{};
    localtime_r(&minute, &local);
    const int slot = bufferSlotOf(local, kIntervalMinutes);
    in.clear();
    in.seekg(bufferSlotPosition(headGrpOffset, collsCount, slot));
    if (!in.read(bytes.data(), static_cast<std::streamsize>(recordSize))) continue;  // past the file's end
    BufferRecord record;
    if (!decodeBufferRecord(reinterpret_cast<const std::uint8_t*>(bytes.data()), recordSize, &record)) {
      return std::nullopt;
    }
    if (bufferCodeMonth(record.dateCode) != 0) slots.insert(slot);
  }
  return slots;
}

// The records written into the buffer file since the watch began, read again only when the file changed.
class BufferWatch {
 public:
  BufferWatch(fs::path file, int headGrpOffset, int collsCount)
      : file_(std::move(file)), headGrpOffset_(headGrpOffset), collsCount_(collsCount), since_(std::time(nullptr)) {}

  // The number of slots that hold a record; -1 when the file is missing or does not match its layout.
  int records() {
    struct stat info {};
    if (::stat(file_.c_str(), &info) != 0) return -1;
    const std::pair<std::int64_t, std::int64_t> seen(info.st_size,
                                                     info.st_mtim.tv_sec * 1000000000LL + info.st_mtim.tv_nsec);
    if (seen != seen_) {
      seen_ = seen;
      const auto slots = writtenSlots(file_, headGrpOffset_, collsCount_, since_);
      records_ = slots ? static_cast<int>(slots->size()) : -1;
    }
    return records_;
  }

 private:
  fs::path file_;
  int headGrpOffset_;
  int collsCount_;
  std::time_t since_;
  std::pair<std::int64_t, std::int64_t> seen_{-1, -1};
  int records_ = -1;
};

// A sadc over `count` samples `interval` seconds apart into `file`, reaped when the object goes.
class Sadc {
 public:
  Sadc(int interval, int count, const fs::path& file) {
    std::vector<std::string> words = {kSadc, std::to_string(interval), std::to_string(count), file.string()};
    std::vector<char*> argv;
    for (auto& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    if (::access(kSadc, X_OK) != 0 || ::posix_spawn(&pid_, kSadc, nullptr, nullptr, argv.data(), environ) != 0) {
      pid_ = -1;
    }
  }
  ~Sadc() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  Sadc(const Sadc&) = delete;
  Sadc& operator=(const Sadc&) = delete;

  pid_t pid() const { return pid_; }
  // Waits for its end. Returns the processor time of its whole life in nanoseconds, or nullopt when it failed.
  std::optional<std::int64_t> finish() {
    int status = 0;
    rusage usage{};
    const pid_t ended = ::wait4(pid_, &status, 0, &usage);
    pid_ = -1;
    if (ended <= 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
    return (static_cast<std::int64_t>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000000 +
            usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) *
           1000;
  }

 private:
  pid_t pid_ = -1;
};

// The collector service of the scratch machine, stopped (or killed) when the object goes.
class RunningCollector {
 public:
  ~RunningCollector() {
    if (!created_) return;
    platform::ServiceStatus status;
    if (platform::queryServiceStatus(kCollectorServiceName, &status) && status.processId != 0) {
      const pid_t pid = static_cast<pid_t>(status.processId);
      platform::controlService(kCollectorServiceName, platform::kServiceControlStop, &status);
      for (int i = 0; i < 200 && ::kill(pid, 0) == 0; ++i) std::this_thread::sleep_for(milliseconds(50));
      ::kill(pid, SIGKILL);
    }
    platform::deleteService(kCollectorServiceName);
  }

  // Registers and starts kestrun. Returns its process id, or 0.
  pid_t start() {
    platform::ServiceConfig config;
    config.commandLine = platform::quoteArgument(KESTRUN_PROGRAM) + " -service";
    created_ = static_cast<bool>(platform::createService(kCollectorServiceName, config));
    if (!created_ || !platform::startService(kCollectorServiceName)) return 0;
    platform::ServiceStatus status;
    if (!platform::queryServiceStatus(kCollectorServiceName, &status)) return 0;
    return static_cast<pid_t>(status.processId);
  }

 private:
  bool created_ = false;
};

// Polls `condition` every 500 ms until it holds or `limit` has passed.
template <typename Condition>
bool pollUntil(Condition condition, Clock::duration limit) {
  const auto end = Clock::now() + limit;
  for (;;) {
    if (condition()) return true;
    if (Clock::now() >= end) return false;
    std::this_thread::sleep_for(milliseconds(500));
  }
}

// Writes the buffer of a whole month for `header` and `collsCount`, its slots empty (all bytes 0), one record at a
// time as the collector lays them over a month: the kernel then holds the file in its cache as it would by then
// (a file written in large pieces is cached in large blocks, which make each small write dearer). Returns false
// when it cannot be written.
bool writeMonthOldBuffer(const fs::path& file, const std::string& header, int collsCount) {
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  bool written = ::pwrite(fd, header.data(), header.size(), 0) == static_cast<ssize_t>(header.size());
  const std::string empty(static_cast<std::size_t>(bufferRecordSize(collsCount)), '\0');
  for (int slot = 0; written && slot < bufferSlotCount(kIntervalMinutes); ++slot) {
    const auto at = static_cast<off_t>(bufferSlotPosition(static_cast<int>(header.size()), collsCount, slot));
    written = ::pwrite(fd, empty.data(), empty.size(), at) == static_cast<ssize_t>(empty.size());
  }
  written = written && ::fdatasync(fd) == 0;
  return ::close(fd) == 0 && written;
}

void BM_RunningCollectorSample(benchmark::State& state) {
  const bool monthOld = state.range(0) != 0;
  bench_support::ScratchDir scratch("collector-service");
  if (scratch.path().empty()) return state.SkipWithError("no scratch folder");
  fs::create_directories(scratch.path() / "machine");
  ::setenv("TEVRANA_MACHINE_DIR", (scratch.path() / "machine").c_str(), 1);
  const fs::path bufferName = scratch.path() / "cbuffer";
  std::string header;
  makeBufferHeader(kDefaultCounters, &header);
  const int headGrpOffset = static_cast<int>(header.size());
  const int collsCount = static_cast<int>(kDefaultCounters.size()) + kBufferFixedFields;
  platform::Registry& registry = platform::Registry::local();
  const std::string key = collectorKeyPath();
  if (!registry.createKey(key) || !registry.setMultiString(key, "optCounters", kDefaultCounters) ||
      !registry.setDword(key, "optTimeInt", kIntervalMinutes) ||
      !registry.setString(key, "optBufferName", bufferName.string()) ||
      !registry.setDword(key, "notFirstStartFlag", monthOld ? 1 : 0) ||
      (monthOld && (!registry.setDword(key, "optHeadGrpOffset", static_cast<std::uint32_t>(headGrpOffset)) ||
                    !registry.setDword(key, "optCollsCount", static_cast<std::uint32_t>(collsCount))))) {
    return state.SkipWithError("the collector key cannot be written");
  }
  if (monthOld && !writeMonthOldBuffer(bufferName, header, collsCount)) {
    return state.SkipWithError("the month-old buffer cannot be written");
  }

  for (auto _ : state) {
    RunningCollector collector;
    const pid_t pid = collector.start();
    if (pid <= 0) return state.SkipWithError("kestrun cannot be run as a service here (needs an administrator)");
    // A first start writes its first record a second after it runs, a restart one interval after.
    BufferWatch buffer(bufferName, headGrpOffset, collsCount);
    if (!pollUntil([&] { return buffer.records() > 0; }, kPeriod + seconds(30))) {
      return state.SkipWithError("kestrun wrote no first record");
    }
    Sadc sadc(static_cast<int>(kPeriod.count()), periods + 1, scratch.path() / "sa");
    std::this_thread::sleep_for(kSettle);
    const std::optional<std::int64_t> collectorStart = cpuNanoseconds(pid);
    const std::optional<std::int64_t> sadcStart =
        sadc.pid() > 0 ? cpuNanoseconds(sadc.pid()) : std::optional<std::int64_t>();
    if (!collectorStart) return state.SkipWithError("kestrun's processor time cannot be read");

    // Each period ends with the collector's next record; the clock is read in the middle of the wait after the
    // last one.
    const auto recordsBeyondTheFirst = [&] { return buffer.records() - 1; };
    pollUntil([&] { return recordsBeyondTheFirst() >= periods; }, (kPeriod + seconds(10)) * periods);
    std::this_thread::sleep_for(kSettle);
    const int samples = recordsBeyondTheFirst();
    const std::optional<std::int64_t> collectorEnd = cpuNanoseconds(pid);
    if (samples < periods) return state.SkipWithError("kestrun wrote fewer records than periods went by");
    if (!collectorEnd) return state.SkipWithError("kestrun ended while it was measured");
    const double collectorPerSample = static_cast<double>(*collectorEnd - *collectorStart) / 1e9 / samples;
    state.SetIterationTime(collectorPerSample);
    state.counters["samples"] = samples;
    state.counters["collector_ms"] = collectorPerSample * 1e3;

    std::optional<std::int64_t> sadcEnd;
    if (sadcStart) sadcEnd = sadc.finish();
    if (sadcStart && sadcEnd) {
      const double sadcPerSample = static_cast<double>(*sadcEnd - *sadcStart) / 1e9 / periods;
      const double ratio = collectorPerSample / sadcPerSample;
      state.counters["sadc_ms"] = sadcPerSample * 1e3;
      state.counters["ratio"] = ratio;
      state.SetLabel(ratio <= 0.1 ? "target met (at most 0.1 of sadc)" : "TARGET MISSED (at most 0.1 of sadc)");
    } else {
      state.SetLabel("no sadc to compare with (package sysstat)");
    }
  }
}
BENCHMARK(BM_RunningCollectorSample)
    ->ArgName("month_old")
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // --periods=N is ours; everything else is Google Benchmark's.
  std::vector<char*> rest;
  for (int i = 0; i < argc; ++i) {
    if (i > 0 && std::strncmp(argv[i], "--periods=", 10) == 0) {
      periods = std::max(1, std::atoi(argv[i] + 10));
    } else {
      rest.push_back(argv[i]);
    }
  }
  int count = static_cast<int>(rest.size());
  benchmark::Initialize(&count, rest.data());
  if (benchmark::ReportUnrecognizedArguments(count, rest.data())) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
