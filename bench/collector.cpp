// What one sample of the collector costs: one collection of the default counter set (a dozen counters of
// Processor, System, Memory, PhysicalDisk and Network Interface, read from this machine's /proc and /sys) and one
// record written into a buffer file, beside what sysstat's data collector spends on one sample of the same
// machine. The sadc rows time the child's own processor time (user + system, from wait4), so they compare with the
// collector's CPU column.
#include "kestrun/collector.h"

#include <benchmark/benchmark.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "bench/collector_counters.h"
#include "buffer/cyclical_buffer.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

using bench_support::kDefaultCounters;
using bench_support::kSadc;
using bench_support::ScratchDir;

void BM_CollectorSample(benchmark::State& state) {
  ScratchDir scratch("collector");
  Kestrun::BufferFile file;
  if (!file.open((scratch.path() / "cbuffer").string(), true)) return state.SkipWithError("no buffer file");
  const int headGrpOffset = Kestrun::writeGroups(kDefaultCounters, file.fd());
  std::vector<std::string> problems;
  Kestrun::CounterSampler sampler;
  sampler.open(kDefaultCounters, {}, &problems);
  if (headGrpOffset < 0 || !problems.empty()) return state.SkipWithError("default counters not all available");

  std::tm local{};
  local.tm_mon = 5;
  local.tm_mday = 15;
  int minute = 0;
  for (auto _ : state) {
    local.tm_hour = (minute / 60) % 24;
    local.tm_min = minute % 60;
    const BufferRecord record = bufferRecordAt(local, sampler.collect());
    if (!Kestrun::writeBufferRecord(file.fd(), headGrpOffset, bufferSlotOf(local, 1), record)) {
      return state.SkipWithError("record not written");
    }
    ++minute;
  }
}
BENCHMARK(BM_CollectorSample);

// Runs sadc with `args` and returns the processor time it used, in seconds; a negative value when it failed.
double sadcCpuSeconds(std::vector<std::string> args) {
  std::vector<char*> argv;
  for (auto& word : args) argv.push_back(word.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  if (::posix_spawn(&pid, kSadc, nullptr, nullptr, argv.data(), environ) != 0) return -1;
  int status = 0;
  rusage usage{};
  if (::wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// One sample the way the task compares it: "sadc 1 1 file", a new process each time.
void BM_SadcOneSample(benchmark::State& state) {
  ScratchDir scratch("collector");
  const std::string out = (scratch.path() / "sa").string();
  for (auto _ : state) {
    fs::remove(out);
    const double cpu = sadcCpuSeconds({kSadc, "1", "1", out});
    if (cpu < 0) return state.SkipWithError("sadc did not run (package sysstat)");
    state.SetIterationTime(cpu);
  }
}
BENCHMARK(BM_SadcOneSample)->UseManualTime()->Iterations(200);

// What one more sample costs a sadc that is already running: "sadc 1 6" less "sadc 1 1", over five samples.
// Takes five seconds per iteration, since sadc sleeps its interval between samples.
void BM_SadcSampleInARunningProcess(benchmark::State& state) {
  ScratchDir scratch("collector");
  const std::string out = (scratch.path() / "sa").string();
  for (auto _ : state) {
    fs::remove(out);
    const double one = sadcCpuSeconds({kSadc, "1", "1", out});
    fs::remove(out);
    const double six = sadcCpuSeconds({kSadc, "1", "6", out});
    if (one < 0 || six < 0) return state.SkipWithError("sadc did not run (package sysstat)");
    state.SetIterationTime(std::max(0.0, six - one) / 5);
  }
}
BENCHMARK(BM_SadcSampleInARunningProcess)->UseManualTime()->Iterations(3)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
