// The analysis service's work. BM_CheckCycle: one check cycle over N logs of 10 live counters of this machine, each
// with one analyzer of 1000 rules over the time of day and its counters; with alerting:0 the rules that apply all
// hold (nothing alerts, the common case), with alerting:1 ten of them are broken in every analyzer, so each analyzer
// raises one alert a cycle. BM_ServiceCpu: the CPU the service itself takes at the default 1-second interval with
// 100 such analyzers (morvik -debug run for TEVRANA_BENCH_SERVICE_SECONDS seconds, 30 by default), from the
// scheduler's nanosecond accounting of every thread of the process, reported as cpu_percent of one core.
//
// Both fail when the work was not done: an analyzer that was not loaded, a quiet cycle that wrote an alert, an
// alerting cycle that did not write exactly one alert of the expected shape per analyzer, a service that did not
// run its cycles. Everything lives in a machine directory and root folder of each configuration's own. Needs
// Zantrix.so and morvik built beside the benchmark (<build>/Tevrana), as a whole build leaves them.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "Zantrix/cluster_scale.h"
#include "Zantrix/rule_analyzer.h"
#include "Zantrix/state_file.h"
#include "bench/bench_support.h"
#include "bench/synthetic_table.h"
#include "morvik/check_cycle.h"
#include "platform/perfcounters.h"
#include "platform/process.h"
#include "platform/registry.h"
#include "shared/alert_file.h"
#include "shared/byte_codec.h"
#include "shared/collector_key.h"
#include "shared/counter_title.h"
#include "shared/logs_store.h"
#include "shared/registry_store.h"

namespace {

namespace fs = std::filesystem;

constexpr int kCounters = 50;        // the machine counters the collector is configured with
constexpr int kCountersPerLog = 10;  // each log takes ten of them, the logs in turn
constexpr int kRules = 1000;
// Of every 10 rules one applies to any values; of every 100 one of those is broken when the analyzer alerts, so an
// alerting check scores 10 (10 broken of 100 applicable) and names 10 violated rules.
constexpr int kApplyingEvery = 10;
constexpr int kBrokenEvery = 100;
constexpr int kAlertScore = 10;
constexpr int kViolatedRules = kRules / kBrokenEvery;
constexpr char kAnalyzerTitle[] = "Rules";

fs::path buildFolder() {
  return platform::selfExecutablePath().parent_path().parent_path();
}

// The first counters of this machine (its processes left out), read once.
const std::vector<std::string>& machineCounters() {
  static const std::vector<std::string> paths = [] {
    std::vector<std::string> all;
    if (platform::expandCounterPath("\\*(*/*)\\*", &all) != platform::CounterStatus::kValid) all.clear();
    if (all.size() > static_cast<std::size_t>(kCounters)) all.resize(kCounters);
    return all;
  }();
  return paths;
}

std::string logTitle(int log) {
  return "Log " + std::to_string(log);
}

// An analyzer over the time of day and ten counters whose scales accept any value a counter gives: class 0 is
// every value, class 1 one that no counter reaches, class 2 out of bounds. A rule whose conditions are all on class
// 0 applies; it holds while one of its results is on class 0, and is broken when they are all out of bounds.
Zantrix::RuleAnalyzer ruleModel(bool alerting) {
  constexpr int kColumns = 1 + kCountersPerLog;
  std::vector<std::unique_ptr<Zantrix::Scale>> scales;
  for (int c = 0; c < kColumns; ++c) {
    auto scale = std::make_unique<Zantrix::ClusterScale>();
    scale->setIntervals({{-1e15, 1e15}, {1e16, 2e16}}, 0, 0);
    scales.push_back(std::move(scale));
  }
  bench_tables::Lcg random(17);
  std::vector<int> used;
  const auto column = [&] {
    for (;;) {
      const int c = static_cast<int>(random.uniform() * kColumns);
      bool fresh = true;
      for (int u : used) fresh = fresh && u != c;
      if (fresh) {
        used.push_back(c);
        return c;
      }
    }
  };
  std::vector<Zantrix::Rule> rules;
  for (int i = 0; i < kRules; ++i) {
    used.clear();
    const bool applies = i % kApplyingEvery == 0;
    const int result = alerting && i % kBrokenEvery == 0 ? 2 : 0;
    Zantrix::Rule rule;
    rule.conditions = {{column(), 0}, {column(), applies ? 0 : 1}};
    rule.results = {{column(), result}};
    if (i % 2 == 0) rule.results.push_back({column(), result});
    rule.probability = 0.99;
    rule.pValue = 0.001;
    rules.push_back(std::move(rule));
  }
  Zantrix::RuleAnalyzer analyzer(0.95, 0.01, 0, "");
  analyzer.setModel(std::move(scales), std::move(rules));
  return analyzer;
}

// A machine directory and root folder with the collector's configuration, `analyzers` logs with an activated
// analyzer each, and the counters' ids, made once per configuration.
struct CycleMachine {
  bench_support::ScratchDir scratch{"morvik"};
  fs::path folder = scratch.path();
  int analyzers;
  bool alerting;
  std::vector<std::string> paths;
  std::string failure;

  CycleMachine(int analyzers, bool alerting) : analyzers(analyzers), alerting(alerting) {
    if (folder.empty()) std::abort();
    fs::create_directories(machine());
    fs::create_directories(root() / "States");
    enter();
    failure = prepare();
  }
  fs::path machine() const { return folder / "machine"; }
  fs::path root() const { return folder / "Tevrana"; }
  fs::path alertFile() const { return root() / kAlertFileName; }
  // Makes this configuration's registry the one the store and the cycle read.
  void enter() const { ::setenv("TEVRANA_MACHINE_DIR", machine().c_str(), 1); }

  std::string prepare() {
    const fs::path zantrix = buildFolder() / "Tevrana" / "Plugins" / "Zantrix.so";
    if (!fs::exists(zantrix)) return "build Zantrix first: " + zantrix.string();
    paths = machineCounters();
    if (paths.size() < static_cast<std::size_t>(kCounters)) return "fewer than 50 counters on this machine";

    auto& registry = platform::Registry::local();
    registry.createKey(collectorKeyPath());
    registry.setDword(collectorKeyPath(), "notFirstStartFlag", 1);
    registry.setMultiString(collectorKeyPath(), "optCounters", paths);
    setStringOption("", "rootDirectory", root().string());

    // Every counter has its id, as the control panel stores them when it learns the machine's counters; the time
    // column has none, as always.
    std::vector<std::string> titles;
    for (const std::string& path : paths) {
      const std::string title = counterTitleOfPath(path);
      titles.push_back(title);
      const std::uint64_t id = newCounterId();
      std::vector<std::uint8_t> bytes(8);
      storeU64LE(bytes.data(), id);
      if (!registry.createKey(counterByTitleKey(title)).isOk() ||
          !registry.setBinary(counterByTitleKey(title), "id", bytes).isOk() ||
          !registry.createKey(counterByIdKey(id)).isOk() ||
          !registry.setString(counterByIdKey(id), "title", title).isOk()) {
        return "cannot store the counter " + title;
      }
    }

    const Zantrix::RuleAnalyzer model = ruleModel(alerting);
    for (int log = 0; log < analyzers; ++log) {
      const int first = log * kCountersPerLog % kCounters;
      const std::vector<std::string> counters(titles.begin() + first, titles.begin() + first + kCountersPerLog);
      int result = 0;
      addLog(logTitle(log), counters, &result);
      if (result < 0) return "cannot store " + logTitle(log);
      // A state file of its own for each analyzer, as training leaves them.
      const fs::path state = root() / "States" / (logTitle(log) + ".state");
      if (!Zantrix::writeStateFile(state.string(), model)) return "cannot write " + state.string();
      AnalyzerConfig config(kAnalyzerTitle);
      config.pluginFileName = zantrix.string();
      config.stateFileName = state.string();
      config.usesTime = true;
      config.warningLevelThreshold = kAlertScore;
      config.dayTimeIntervalFrom = 0;
      config.dayTimeIntervalTill = AnalyzerConfig::kWholeDay;
      addTevranaRecord(logTitle(log), config, &result);
      if (result < 0) return "cannot store the analyzer of " + logTitle(log);
    }
    return "";
  }

  void emptyAlerts() const {
    std::error_code ec;
    fs::resize_file(alertFile(), 0, ec);
  }

  // Reads the alerts written since the file was last emptied and empties it: a quiet machine must have none, an
  // alerting one exactly `cycles` alerts of each analyzer, each with the expected level and violated rules.
  // Returns what was wrong, or an empty text.
  std::string takeAlerts(std::int64_t cycles) const {
    std::map<std::string, std::int64_t> perLog;
    std::string wrong;
    AlertWalkEnd end = AlertWalkEnd::badFrame;
    const int read = readAlertsBackward(
        alertFile(), 0,
        [&](AlertMessage& alert) {
          ++perLog[alert.logTitle];
          if (alert.analyzerTitle != kAnalyzerTitle || alert.level != kAlertScore ||
              alert.counterSets.size() != static_cast<std::size_t>(kViolatedRules) ||
              alert.counterValues.size() != static_cast<std::size_t>(kCountersPerLog)) {
            wrong = "an alert of " + alert.logTitle + " is not the one its analyzer raises";
          }
          return true;
        },
        &end);
    emptyAlerts();
    if (read < 0 || end != AlertWalkEnd::startOfFile) return "the alert file cannot be read back";
    if (!wrong.empty()) return wrong;
    if (!alerting) return read == 0 ? "" : "a quiet cycle wrote alerts";
    if (cycles == 0) return read == 0 ? "" : "alerts were written outside the cycles";
    if (perLog.size() != static_cast<std::size_t>(analyzers)) return "not every analyzer alerted";
    for (const auto& [log, count] : perLog) {
      if (count != cycles) return log + " did not write one alert a cycle";
    }
    return "";
  }
};

CycleMachine& cycleMachine(int analyzers, bool alerting) {
  static std::map<std::pair<int, bool>, std::unique_ptr<CycleMachine>> machines;
  auto& machine = machines[{analyzers, alerting}];
  if (machine == nullptr) machine = std::make_unique<CycleMachine>(analyzers, alerting);
  machine->enter();
  return *machine;
}

std::size_t loadedAnalyzers(const CheckCycle& cycle) {
  std::size_t count = 0;
  for (const auto& log : cycle.monitoredLogs()) count += log.analyzers.size();
  return count;
}

void BM_CheckCycle(benchmark::State& state) {
  const int analyzers = static_cast<int>(state.range(0));
  const bool alerting = state.range(1) != 0;
  const CycleMachine& machine = cycleMachine(analyzers, alerting);
  if (!machine.failure.empty()) {
    state.SkipWithError(machine.failure.c_str());
    return;
  }
  // The service's console when the service manager runs it.
  std::ofstream console("/dev/null");
  CheckCycle cycle(nullptr, console);
  // The reload, whose collection only primes the rate counters, then one cycle that reads every state file.
  if (!cycle.runCheckCycle(machine.paths, true) || !cycle.runCheckCycle(machine.paths, false)) {
    state.SkipWithError("the cycle cannot record alerts");
    return;
  }
  if (loadedAnalyzers(cycle) != static_cast<std::size_t>(analyzers)) {
    state.SkipWithError("not every analyzer was loaded");
    return;
  }
  if (const std::string wrong = machine.takeAlerts(1); !wrong.empty()) {
    state.SkipWithError(wrong.c_str());
    return;
  }

  // The alerts are read back and the file emptied every so many cycles, outside the measured time, so the file
  // stays small and every cycle's alerts are counted.
  constexpr std::int64_t kCyclesBetweenCounts = 50;
  std::int64_t uncounted = 0;
  std::int64_t cycles = 0;
  for (auto _ : state) {
    if (!cycle.runCheckCycle(machine.paths, false)) {
      state.SkipWithError("the cycle cannot open the alert file");
      break;
    }
    ++cycles;
    if (++uncounted == kCyclesBetweenCounts) {
      state.PauseTiming();
      const std::string wrong = machine.takeAlerts(uncounted);
      uncounted = 0;
      state.ResumeTiming();
      if (!wrong.empty()) {
        state.SkipWithError(wrong.c_str());
        break;
      }
    }
  }
  if (const std::string wrong = machine.takeAlerts(uncounted); !wrong.empty()) state.SkipWithError(wrong.c_str());
  state.counters["analyzers"] = static_cast<double>(loadedAnalyzers(cycle));
  state.counters["alerts"] =
      benchmark::Counter(alerting ? static_cast<double>(analyzers * cycles) : 0, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_CheckCycle)
    ->ArgNames({"analyzers", "alerting"})
    ->ArgsProduct({{1, 10, 100}, {0, 1}})
    ->Unit(benchmark::kMicrosecond);

// The CPU time every thread of process `pid` has run, in seconds, from the scheduler's accounting in nanoseconds
// (the first field of each /proc/<pid>/task/<tid>/schedstat). Returns -1 when it cannot be read.
double cpuSeconds(pid_t pid) {
  std::error_code ec;
  fs::directory_iterator tasks("/proc/" + std::to_string(pid) + "/task", ec);
  if (ec) return -1;
  double nanoseconds = 0;
  int threads = 0;
  for (const auto& task : tasks) {
    std::ifstream in(task.path() / "schedstat");
    double ran = 0;
    if (in >> ran) {
      nanoseconds += ran;
      ++threads;
    }
  }
  return threads > 0 ? nanoseconds / 1e9 : -1;
}

std::int64_t countLines(const std::string& text, const std::string& line) {
  std::int64_t count = 0;
  for (std::size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + line.size())) ++count;
  return count;
}

void BM_ServiceCpu(benchmark::State& state) {
  const int analyzers = static_cast<int>(state.range(0));
  const bool alerting = state.range(1) != 0;
  const CycleMachine& machine = cycleMachine(analyzers, alerting);
  if (!machine.failure.empty()) {
    state.SkipWithError(machine.failure.c_str());
    return;
  }
  const fs::path morvik = buildFolder() / "Tevrana" / "morvik";
  if (!fs::exists(morvik)) {
    state.SkipWithError("build morvik first");
    return;
  }
  const char* given = std::getenv("TEVRANA_BENCH_SERVICE_SECONDS");
  const int seconds = given != nullptr && std::atoi(given) > 0 ? std::atoi(given) : 30;
  for (auto _ : state) {
    machine.emptyAlerts();
    platform::ChildProcess service;
    platform::ProcessOptions options;
    options.environment = {"TEVRANA_MACHINE_DIR=" + machine.machine().string()};
    options.captureOutput = true;
    if (!platform::startProcess({morvik.string(), "-debug"}, options, &service).isOk()) {
      state.SkipWithError("cannot start morvik");
      return;
    }
    const auto start = std::chrono::steady_clock::now();
    // Waiting collects what the service prints, so its console never blocks it.
    if (service.wait(std::chrono::seconds(seconds)).isOk()) {
      state.SkipWithError("morvik ended early");
      return;
    }
    const double cpu = cpuSeconds(service.pid());
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    service.kill();
    service.wait();
    if (cpu <= 0) {
      state.SkipWithError("the service's CPU time cannot be read");
      return;
    }
    // One "returning from check()" per cycle that checked; the first cycle only primes the counters.
    const std::int64_t cycles = countLines(service.output(), "returning from check()\n");
    if (cycles < seconds / 2) {
      state.SkipWithError(
          ("the service ran " + std::to_string(cycles) + " cycles in " + std::to_string(seconds) + " seconds").c_str());
      return;
    }
    if (alerting) {
      // The kill may come in the middle of a cycle: its alerts so far are in the file too.
      const int alerts = readAlertsBackward(machine.alertFile(), 0, [](AlertMessage&) { return true; });
      if (alerts < analyzers * cycles || alerts >= analyzers * (cycles + 1)) {
        state.SkipWithError("the service did not write one alert per analyzer and cycle");
        return;
      }
    } else if (fs::exists(machine.alertFile()) && fs::file_size(machine.alertFile()) != 0) {
      state.SkipWithError("the quiet service wrote alerts");
      return;
    }
    state.counters["cpu_percent"] = 100.0 * cpu / wall;
    state.counters["cpu_seconds"] = cpu;
    state.counters["cycles"] = static_cast<double>(cycles);
    state.SetIterationTime(wall);
  }
}
BENCHMARK(BM_ServiceCpu)
    ->ArgNames({"analyzers", "alerting"})
    ->Args({100, 0})
    ->Args({100, 1})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
