// The analysis service's work: one check cycle over 5 logs of 10 live counters each, one trained Zantrix analyzer
// per log (BM_CheckCycle), and the CPU the service itself takes at the default 1-second interval with that
// configuration (BM_ServiceCpu: morvik -debug run for TEVRANA_BENCH_SERVICE_SECONDS seconds, 30 by default, its
// CPU time read from /proc and reported as cpu_percent of one core).
//
// Everything lives in a machine directory and root folder of the benchmark's own; the counters are this machine's.
// Needs Zantrix.so and morvik built beside the benchmark (<build>/Tevrana), as a whole build leaves them.
#include <benchmark/benchmark.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_support.h"
#include "morvik/check_cycle.h"
#include "platform/perfcounters.h"
#include "platform/process.h"
#include "platform/registry.h"
#include "shared/collector_key.h"
#include "shared/counter_title.h"
#include "shared/logs_store.h"
#include "shared/number_text.h"
#include "shared/plugin_library.h"
#include "shared/registry_store.h"

namespace {

constexpr int kLogs = 5;
constexpr int kCountersPerLog = 10;

std::filesystem::path buildFolder() {
  return platform::selfExecutablePath().parent_path().parent_path();
}

// The machine directory, root folder, collector configuration, logs and trained analyzers, made once.
struct CheckSetup {
  bench_support::ScratchDir scratch{"morvik"};
  std::filesystem::path folder = scratch.path();
  std::vector<std::string> paths;
  std::string failure;

  CheckSetup() {
    if (folder.empty()) std::abort();
    std::filesystem::create_directories(folder / "machine");
    std::filesystem::create_directories(root() / "States");
    ::setenv("TEVRANA_MACHINE_DIR", (folder / "machine").c_str(), 1);
    failure = prepare();
  }
  std::filesystem::path root() const { return folder / "Tevrana"; }

  std::string prepare() {
    const auto zantrix = buildFolder() / "Tevrana" / "Plugins" / "Zantrix.so";
    if (!std::filesystem::exists(zantrix)) return "build Zantrix first: " + zantrix.string();

    // The first counters of the machine (its processes left out), 10 to a log.
    std::vector<std::string> all;
    if (platform::expandCounterPath("\\*(*/*)\\*", &all) != platform::CounterStatus::kValid) return "no counters";
    if (all.size() < kLogs * kCountersPerLog) return "fewer than 50 counters on this machine";
    paths.assign(all.begin(), all.begin() + kLogs * kCountersPerLog);

    auto& registry = platform::Registry::local();
    registry.createKey(collectorKeyPath());
    registry.setDword(collectorKeyPath(), "notFirstStartFlag", 1);
    registry.setMultiString(collectorKeyPath(), "optCounters", paths);
    setStringOption("", "rootDirectory", root().string());

    // Each analyzer learns values around the counters' current ones, so its rules apply to what it is given.
    platform::CounterQuery query;
    std::vector<platform::CounterHandle> handles;
    for (const auto& path : paths) {
      platform::CounterHandle handle = 0;
      query.addCounter(path, &handle);
      handles.push_back(handle);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    query.collect();

    PluginLibrary plugin;
    if (!plugin.load(zantrix)) return "cannot load " + zantrix.string();
    for (int log = 0; log < kLogs; ++log) {
      const std::string title = "Log " + std::to_string(log);
      std::vector<std::string> titles;
      std::vector<double> base;
      for (int c = 0; c < kCountersPerLog; ++c) {
        const std::size_t i = static_cast<std::size_t>(log * kCountersPerLog + c);
        titles.push_back(counterTitleOfPath(paths[i]));
        const double value = query.formattedValue(handles[i]).value;
        base.push_back(value == 0 ? 1.0 : value);
      }
      int result = 0;
      addLog(title, titles, &result);
      if (result < 0) return "cannot store " + title;

      const auto table = folder / (title + ".csv");
      {
        std::ofstream out(table);
        for (const auto& t : titles) out << (&t == &titles.front() ? "" : ";") << t.substr(0, t.find("::"));
        out << "\n";
        for (const auto& t : titles) out << (&t == &titles.front() ? "" : ";") << t.substr(t.find("::") + 2);
        out << "\n";
        for (int row = 0; row < 1440; ++row) {
          const double level = 0.85 + 0.1 * (row / 30 % 4);
          for (int c = 0; c < kCountersPerLog; ++c) out << (c ? ";" : "") << formatDouble(base[c] * level);
          out << "\n";
        }
      }
      double rate = 0;
      std::vector<Parameter> params =
          plugin.exports().getModuleDefaultParameters("Single log, oscillating counters", &rate);
      params[2].setValue(std::int32_t{100});
      const auto state = root() / "States" / (title + ".state");
      ProgressIndicator progress;
      if (plugin.install(state.string(), params, table.string(), progress, &result) != PluginLibrary::Call::kDone ||
          result != 0) {
        return "cannot train " + title;
      }
      AnalyzerConfig config("Rules");
      config.pluginFileName = zantrix.string();
      config.stateFileName = state.string();
      config.warningLevelThreshold = 100;
      addTevranaRecord(title, config, &result);
      if (result < 0) return "cannot store the analyzer of " + title;
    }
    return "";
  }
};

CheckSetup& setup() {
  static CheckSetup instance;
  return instance;
}

void BM_CheckCycle(benchmark::State& state) {
  CheckSetup& s = setup();
  if (!s.failure.empty()) {
    state.SkipWithError(s.failure.c_str());
    return;
  }
  std::ostringstream console;
  CheckCycle cycle(nullptr, console);
  if (!cycle.runCheckCycle(s.paths, true) || !cycle.runCheckCycle(s.paths, false)) {
    state.SkipWithError("the cycle cannot record alerts");
    return;
  }
  std::size_t analyzers = 0;
  for (const auto& log : cycle.monitoredLogs()) analyzers += log.analyzers.size();
  for (auto _ : state) {
    if (!cycle.runCheckCycle(s.paths, false)) state.SkipWithError("the cycle failed");
  }
  state.counters["analyzers"] = static_cast<double>(analyzers);
  state.counters["alert_file_bytes"] = static_cast<double>(std::filesystem::file_size(s.root() / "alertmessages"));
}
BENCHMARK(BM_CheckCycle)->Unit(benchmark::kMicrosecond);

// User and system time of process `pid` in seconds, from /proc/<pid>/stat.
double cpuSeconds(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The fields after the command name, which may itself hold blanks, start after its closing parenthesis.
  std::istringstream fields(text.substr(text.rfind(')') + 2));
  std::string field;
  double ticks = 0;
  for (int i = 3; fields >> field; ++i) {
    if (i == 14 || i == 15) ticks += std::strtod(field.c_str(), nullptr);
    if (i == 15) break;
  }
  return ticks / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

void BM_ServiceCpu(benchmark::State& state) {
  CheckSetup& s = setup();
  if (!s.failure.empty()) {
    state.SkipWithError(s.failure.c_str());
    return;
  }
  const auto morvik = buildFolder() / "Tevrana" / "morvik";
  if (!std::filesystem::exists(morvik)) {
    state.SkipWithError("build morvik first");
    return;
  }
  const char* given = std::getenv("TEVRANA_BENCH_SERVICE_SECONDS");
  const int seconds = given != nullptr && std::atoi(given) > 0 ? std::atoi(given) : 30;
  for (auto _ : state) {
    platform::ChildProcess service;
    platform::ProcessOptions options;
    if (!platform::startProcess({morvik.string(), "-debug"}, options, &service)) {
      state.SkipWithError("cannot start morvik");
      return;
    }
    const auto start = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    if (!service.running() || service.wait(std::chrono::milliseconds(0))) {
      state.SkipWithError("morvik ended early");
      return;
    }
    const double cpu = cpuSeconds(service.pid());
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    service.kill();
    service.wait();
    state.counters["cpu_percent"] = 100.0 * cpu / wall;
    state.counters["cpu_seconds"] = cpu;
    state.SetIterationTime(wall);
  }
}
BENCHMARK(BM_ServiceCpu)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
