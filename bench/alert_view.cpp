// The alert view's loads and filter over an alert file of 100 000 records: a full load of N = 201, a refresh that
// finds nothing new, a refresh that finds 100 new records, and a filter change (Apply) over the 202 held messages.
// Targets: full load under 50 ms, empty refresh under 1 ms, filter change under 20 ms.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <string>

#include "Tevrana/alerts/alert_rows.h"
#include "Tevrana/alerts/alert_store.h"
#include "Tevrana/alerts/alert_view_model.h"
#include "bench_support.h"
#include "shared/alert_file.h"
#include "shared/registry_store.h"

namespace {

constexpr std::uint32_t kRecords = 100000;

AlertMessage benchAlert(std::uint32_t n) {
  AlertMessage message(static_cast<std::uint8_t>(1 + n % 100), "Log" + std::to_string(n % 4),
                       "Analyzer" + std::to_string(n % 7),
                       "counter values out of their usual ranges #" + std::to_string(n));
  message.id = (std::uint64_t{n} << 32) | n;
  message.time = 1700000000 + static_cast<std::int32_t>(n) * 30;
  message.counterSets = {{{1, 2, 3}, {4, 5}}};
  for (std::uint64_t id = 1; id <= 8; ++id) message.counterValues[id] = static_cast<double>(n % 97) / id;
  return message;
}

// A scratch machine and root folder with the alert file, made once for the program.
struct Fixture {
  bench_support::ScratchDir scratch{"alert_view"};
  std::filesystem::path file;
  std::uint32_t next = 1;

  Fixture() {
    std::filesystem::create_directories(scratch.path() / "machine");
    ::setenv("TEVRANA_MACHINE_DIR", (scratch.path() / "machine").c_str(), 1);
    setStringOption("", "rootDirectory", scratch.path().string());
    file = scratch.path() / kAlertFileName;
    next = 1;
    append(kRecords);
  }
  // Appends `count` records numbered on from the last.
  void append(std::uint32_t count) {
    AlertFileWriter writer;
    writer.open(file);
    for (std::uint32_t i = 0; i < count; ++i) writer.append(benchAlert(next++));
  }
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

class RowsList : public AlertListSink {
 public:
  void rebuildRows(const std::vector<AlertPtr>& source, const Passes& passes) override { rows.rebuild(source, passes); }
  void updateRows(const std::vector<AlertPtr>& evicted, const std::vector<AlertPtr>& fresh,
                  const Passes& passes) override {
    rows.update(evicted, fresh, passes);
  }
  AlertRows rows;
};

void BM_FullLoad(benchmark::State& state) {
  auto& f = fixture();
  AlertStore store;
  for (auto _ : state) {
    store.loadMessagesFrom(f.file);
    benchmark::DoNotOptimize(store.loadedMessages().size());
  }
  state.counters["held"] = static_cast<double>(store.loadedMessages().size());
}
BENCHMARK(BM_FullLoad)->Unit(benchmark::kMillisecond);

void BM_RefreshNothingNew(benchmark::State& state) {
  auto& f = fixture();
  AlertStore store;
  store.loadMessagesFrom(f.file);
  for (auto _ : state) {
    const auto outcome = store.loadNewMessagesFrom(f.file);
    benchmark::DoNotOptimize(outcome.recordsRead);
  }
}
BENCHMARK(BM_RefreshNothingNew)->Unit(benchmark::kMicrosecond);

// The same as the timer runs it: `rootDirectory` read from the registry first.
void BM_RefreshNothingNewWithRegistry(benchmark::State& state) {
  auto& f = fixture();
  AlertStore store;
  store.loadMessagesFrom(f.file);
  for (auto _ : state) {
    const auto outcome = store.loadNewMessages();
    benchmark::DoNotOptimize(outcome.recordsRead);
  }
}
BENCHMARK(BM_RefreshNothingNewWithRegistry)->Unit(benchmark::kMicrosecond);

void BM_RefreshHundredNew(benchmark::State& state) {
  auto& f = fixture();
  AlertStore store;
  RowsList list;
  store.loadMessagesFrom(f.file);
  list.rows.rebuild(store.loadedMessages(), nullptr);
  for (auto _ : state) {
    state.PauseTiming();
    f.append(100);
    state.ResumeTiming();
    const auto outcome = store.loadNewMessagesFrom(f.file);
    list.updateRows(store.evictedMessages(), store.newMessages(), nullptr);
    store.clearEvicted();
    benchmark::DoNotOptimize(outcome.added);
  }
}
BENCHMARK(BM_RefreshHundredNew)->Unit(benchmark::kMillisecond);

void BM_FilterChange(benchmark::State& state) {
  fixture();
  AlertStore store;
  RowsList list;
  AlertViewModel model(store, list);
  model.initialize();
  model.selectMessageFiles({}, {}, true, FilterPanelValues{});
  FilterPanelValues values;
  values.messagesToShow = "201";
  values.updatePeriod = "1000";
  values.upperBound = "100";
  model.filter().selectedAnalyzers = {"Analyzer1", "Analyzer3"};
  model.filter().hideSelectedAnalyzers = true;
  model.filter().searchPhrase = "ranges #9";
  // The time filter and a plug-in selection too: every test of a message runs.
  model.filter().timeFilterOn = true;
  values.startDate = {2023, 1, 0, 1, 0, 0, 0, 0};
  values.endDate = {2030, 12, 0, 31, 0, 0, 0, 0};
  values.endTime = {0, 0, 0, 0, 23, 59, 59, 0};
  model.filter().selectedPlugins = {"Rule analyzer"};
  model.filter().hideSelectedPlugins = true;
  int lower = 0;
  for (auto _ : state) {
    values.lowerBound = std::to_string(lower);
    lower = (lower + 1) % 50;
    model.apply(values);
    benchmark::DoNotOptimize(list.rows.size());
  }
  state.counters["held"] = static_cast<double>(store.loadedMessages().size());
}
BENCHMARK(BM_FilterChange)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
