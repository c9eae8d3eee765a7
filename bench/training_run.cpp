// One training run of the control panel, and the tree's refresh while many jobs train.
//
// BM_TrainingRun: a wizard run of 3 logs x 10 counters over a week of 1-minute records, from the start of its
// thread to its last job finished, through the real parser and the real analyzer. Its counters give the analyzer's
// own time on the same three tables (its install and tune calls), the parser run apart (the column cuts are made
// while the parser writes the combined table, so they are part of it), the time from creating the thread to its first
// step (start_s, part of the thread's own share), and the run's overhead over the analyzer's time in percent
// (thread_pct: the thread's own share of it). BM_RefreshTrainingJobs: one refresh of 200 job rows whose progress moved,
// with 100 logs in the tree. BM_RebuildTree: one rebuild of 100 logs with two analyzers each from the store.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "Tevrana/training/training_refresh.h"
#include "Tevrana/training/training_thread.h"
#include "Tevrana/tree/tree_controller.h"
#include "bench_support.h"
#include "shared/logs_store.h"
#include "shared/registry_store.h"
#include "shared/statistics_runs.h"
#include "tests/Tevrana/training/training_buffer.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kLogs = 3;
constexpr int kCounters = 10;
constexpr int kDays = 7;

// A machine directory and root folder of the benchmark's own.
struct BenchMachine {
  explicit BenchMachine(const char* name) : dir(name) {
    fs::create_directories(dir.path() / "machine");
    ::setenv("TEVRANA_MACHINE_DIR", (dir.path() / "machine").c_str(), 1);
    for (const char* folder : {"Plugins", "States", "Temporary"}) fs::create_directories(root() / folder);
    setStringOption("", "rootDirectory", root().string());
  }
  ~BenchMachine() { ::unsetenv("TEVRANA_MACHINE_DIR"); }
  fs::path root() const { return dir.path() / "Tevrana"; }
  bench_support::ScratchDir dir;
};

// Values like a machine's: each counter follows its own few levels through the day, with a little noise.
double counterValue(int counter, int minute) {
  const int period = 20 + 7 * (counter % kCounters);
  const int level = (minute / period + counter) % 5 + 1;
  const unsigned noise = (static_cast<unsigned>(minute) * 2654435761u + static_cast<unsigned>(counter) * 40503u) >> 24;
  return level * 100.0 * (counter % kCounters + 1) + noise % 40 * (counter % kCounters + 1);
}

double seconds(Clock::duration d) {
  return std::chrono::duration<double>(d).count();
}

// The real backend with the time of each of its steps added up.
class TimedBackend : public TrainingBackend {
 public:
  TimedBackend(std::unique_ptr<TrainingBackend> inner, std::optional<Clock::time_point>* firstStep, double* parser,
               double* plugin)
      : inner_(std::move(inner)), firstStep_(firstStep), parser_(parser), plugin_(plugin) {}
  int makeStatistics(const StatisticsPeriod& period, int interval, const std::string& combined,
                     const ProgressIndicator& gate, const std::vector<LogTableCut>& cuts,
                     std::vector<int>* cutResults) override {
    const auto start = Clock::now();
    if (!*firstStep_) *firstStep_ = start;
    const int result = inner_->makeStatistics(period, interval, combined, gate, cuts, cutResults);
    *parser_ += seconds(Clock::now() - start);
    return result;
  }
  PluginLibrary::Call install(const std::string& stateFile, const std::vector<Parameter>& params,
                              const std::string& csv, ProgressIndicator& progress, int* result) override {
    const auto start = Clock::now();
    const auto call = inner_->install(stateFile, params, csv, progress, result);
    *plugin_ += seconds(Clock::now() - start);
    return call;
  }
  PluginLibrary::Call tune(const std::string& stateFile, double rate, double* result) override {
    const auto start = Clock::now();
    const auto call = inner_->tune(stateFile, rate, result);
    *plugin_ += seconds(Clock::now() - start);
    return call;
  }
  void show(const TrainingMessage& message) override { inner_->show(message); }

 private:
  std::unique_ptr<TrainingBackend> inner_;
  std::optional<Clock::time_point>* firstStep_;  // when the run's thread reached its first step
  double* parser_;                               // the parser run, with the cuts made while it writes
  double* plugin_;
};

void BM_TrainingRun(benchmark::State& state) {
  BenchMachine machine("training");
  // The built root folder beside the benchmarks' folder.
  const fs::path built = fs::read_symlink("/proc/self/exe").parent_path().parent_path() / "Tevrana";
  fs::copy_file(built / "tallox", machine.root() / "tallox");
  const fs::path zantrix = machine.root() / "Plugins" / "Zantrix.so";
  fs::copy_file(built / "Plugins" / "Zantrix.so", zantrix);
  std::vector<std::string> paths;
  for (int log = 0; log < kLogs; ++log) {
    for (int counter = 0; counter < kCounters; ++counter) {
      paths.push_back("\\Object " + std::to_string(log) + "\\Counter " + std::to_string(counter));
    }
  }
  if (!training_testing::layTrainingBuffer(machine.dir.path() / "cbuffer", paths, kDays, 1,
                                           [](int counter, int minute) { return counterValue(counter, minute); })) {
    state.SkipWithError("the buffer could not be laid");
    return;
  }
  int result = 0;
  createDefaultLogs(&result);
  if (result != 0) {
    state.SkipWithError("no default logs");
    return;
  }
  const std::tm first = training_testing::localNoon(kDays), last = training_testing::localNoon(1);
  std::tm firstDay = first, lastDay = last;
  const auto from = static_cast<std::int32_t>(std::mktime(&firstDay));
  const auto till = static_cast<std::int32_t>(std::mktime(&lastDay));

  std::vector<Parameter> parameters;
  {
    PluginLibrary defaults;
    double defaultRate = 0;
    if (!defaults.load(zantrix).isOk() || defaults.exports().getModuleDefaultParameters == nullptr) {
      state.SkipWithError("no analyzer");
      return;
    }
    parameters = defaults.exports().getModuleDefaultParameters("", &defaultRate);
  }

  // The wizard keeps every plug-in library it loaded for the life of the panel, so the end of a run's thread never
  // unloads one; the runs here keep theirs loaded the same way.
  PluginLibrary resident;
  if (!resident.load(zantrix).isOk()) {
    state.SkipWithError("no analyzer");
    return;
  }

  double runSeconds = 0, startSeconds = 0, parserSeconds = 0, inRunPluginSeconds = 0;
  int runs = 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::vector<std::unique_ptr<TrainingJob>> jobs;
    auto run = std::make_shared<TrainingRun>(nextJobId++);
    for (int log = 0; log < kLogs; ++log) {
      auto job = std::make_unique<TrainingJob>();
      job->logTitle = "Object " + std::to_string(log);
      job->config.title = "Zantrix [bench " + std::to_string(runs) + "]";
      job->config.pluginFileName = zantrix.string();
      job->config.parameters = parameters;
      job->config.usesTime = true;
      job->thread = run;
      job->jobId = run->jobId();
      job->tuneRate = 0.5;
      job->counters = getLogCountersTitles(job->logTitle, &result);
      job->counters.insert(job->counters.begin(), "time::Time");
      job->period = {from, till};
      job->statisticsInterval = 60;
      nameTrainingJob(*job, machine.root());
      jobs.push_back(std::move(job));
    }
    const auto keys = enterTrainingJobs(std::move(jobs), machine.root());
    PluginLibrary plugin;
    plugin.load(zantrix);
    state.ResumeTiming();

    std::optional<Clock::time_point> firstStep;
    auto backend = std::make_unique<TimedBackend>(makeTrainingBackend(std::move(plugin), {}), &firstStep,
                                                  &parserSeconds, &inRunPluginSeconds);
    const auto start = Clock::now();
    startTrainingThread(run, std::move(backend));
    const int code = run->waitEnded();
    runSeconds += seconds(Clock::now() - start);
    if (firstStep) startSeconds += seconds(*firstStep - start);

    state.PauseTiming();
    if (code != 0) state.SkipWithError("the run failed");
    {
      std::lock_guard<std::mutex> lock(trainingJobsMutex);
      for (const auto& key : keys) {
        const TrainingJob* job = findTrainingJob(key);
        if (job == nullptr || job->failed) state.SkipWithError("a job failed");
      }
      trainingJobs.clear();
    }
    ++runs;
    for (const auto& entry : fs::directory_iterator(machine.root() / "States")) fs::remove(entry.path());
    state.ResumeTiming();
  }
  // The analyzer's own time is what its install and tune took on the run's tables; the overhead is everything else
  // from the thread's start to its end (the parser run with the column cuts, and the thread's own work).
  const double plugin = inRunPluginSeconds;
  state.counters["run_s"] = runSeconds / runs;
  state.counters["plugin_s"] = plugin / runs;
  state.counters["parser_s"] = parserSeconds / runs;
  state.counters["start_s"] = startSeconds / runs;
  state.counters["overhead_pct"] = plugin > 0 ? (runSeconds - plugin) * 100.0 / plugin : 0;
  state.counters["thread_pct"] = plugin > 0 ? (runSeconds - plugin - parserSeconds) * 100.0 / plugin : 0;
}
BENCHMARK(BM_TrainingRun)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// 100 logs with two analyzers each in the store and the tree.
void fillStore(int logs) {
  int result = 0;
  for (int log = 0; log < logs; ++log) {
    const std::string title = "Log " + std::to_string(log);
    addLog(title, {"Object::Counter"}, &result);
    for (const char* name : {"A", "B"}) {
      AnalyzerConfig config(name);
      config.pluginFileName = "/p/Zantrix.so";
      config.stateFileName = "/s/" + title + name;
      addTevranaRecord(title, config, &result);
    }
  }
}

void BM_RefreshTrainingJobs(benchmark::State& state) {
  BenchMachine machine("refresh");
  fillStore(100);
  PanelTreeModel tree;
  TreeController controller(tree);
  controller.rebuildFromStore();
  auto run = std::make_shared<TrainingRun>(nextJobId++);
  std::vector<std::unique_ptr<TrainingJob>> jobs;
  for (int i = 0; i < 200; ++i) {
    auto job = std::make_unique<TrainingJob>();
    job->logTitle = "Log " + std::to_string(i % 100);
    job->config.title = "Zantrix [" + std::to_string(i) + "]";
    job->thread = run;
    job->jobId = run->jobId();
    jobs.push_back(std::move(job));
  }
  enterTrainingJobs(std::move(jobs), machine.root());
  TrainingRefreshHooks hooks;
  hooks.rebuildTree = [&controller] { controller.rebuildFromStore(); };
  refreshTrainingJobs(tree, hooks);  // the rows appear once
  double progress = 0;
  for (auto _ : state) {
    state.PauseTiming();
    progress = progress >= 0.99 ? 0 : progress + 0.01;
    {
      std::lock_guard<std::mutex> lock(trainingJobsMutex);
      for (auto& [key, job] : trainingJobs) job->progress->setProgress(progress);
    }
    state.ResumeTiming();
    benchmark::DoNotOptimize(refreshTrainingJobs(tree, hooks));
  }
  std::lock_guard<std::mutex> lock(trainingJobsMutex);
  trainingJobs.clear();
}
BENCHMARK(BM_RefreshTrainingJobs)->Unit(benchmark::kMicrosecond);

void BM_RebuildTree(benchmark::State& state) {
  BenchMachine machine("rebuild");
  fillStore(100);
  PanelTreeModel tree;
  TreeController controller(tree);
  controller.rebuildFromStore();
  for (auto _ : state) benchmark::DoNotOptimize(controller.rebuildFromStore());
}
BENCHMARK(BM_RebuildTree)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
