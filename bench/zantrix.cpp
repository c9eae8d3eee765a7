// What learning and scoring cost the analyzer plug-in. Training runs on synthetic statistics tables of one day, one
// week, one month and three months of one-minute rows with 10 and 30 counters, under the parameters every profile
// name outside the list gets (probability 0.95, Fisher 0.01, 10000 eras), with a fixed search seed. The row-walk rows
// train the same tables with the plain walk over the rows, so the two columns show the speed-up of counting on
// per-pair bitsets; the counting rows compare the two on single rules of a month-long table. One check scores a
// vector against an analyzer of 1000 rules. Target: three months of 30 counters trains in under 0.8 s.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Zantrix/cluster_scale.h"
#include "Zantrix/plugin_interface.h"
#include "Zantrix/row_counter.h"
#include "Zantrix/rule_analyzer.h"
#include "Zantrix/rule_search.h"
#include "Zantrix/statistics_table.h"
#include "bench/bench_support.h"
#include "bench/synthetic_table.h"

namespace {

namespace fs = std::filesystem;

bench_support::ScratchDir& scratch() {
  static bench_support::ScratchDir dir("zantrix");
  return dir;
}

using bench_tables::Lcg;
using bench_tables::syntheticTable;

const std::string& tablePath(int days, int counters) {
  static std::map<std::pair<int, int>, std::string> paths;
  auto& path = paths[{days, counters}];
  if (path.empty()) {
    path = (scratch().path() / ("table-" + std::to_string(days) + "-" + std::to_string(counters) + ".csv")).string();
    std::ofstream(path, std::ios::binary) << syntheticTable(days, counters);
  }
  return path;
}

std::vector<Parameter> defaultParameters() {
  return Zantrix::getModuleDefaultParameters("", nullptr);
}

// The first profile the wizard offers, whose Fisher threshold of 1 makes every test sum its whole tail.
std::vector<Parameter> combinedParameters() {
  return Zantrix::getModuleDefaultParameters("Combined logs, various counters", nullptr);
}

void train(benchmark::State& state, const std::vector<Parameter>& params) {
  const int days = static_cast<int>(state.range(0));
  const int counters = static_cast<int>(state.range(1));
  const std::string& path = tablePath(days, counters);
  std::size_t rules = 0;
  for (auto _ : state) {
    Zantrix::RuleAnalyzer analyzer(params[0].getFloatValue(), params[1].getFloatValue(), params[2].getIntValue(), "");
    analyzer.setSearchSeed(12345);
    ProgressIndicator progress;
    analyzer.learn(path.c_str(), progress);
    rules = analyzer.rules().size();
  }
  // Every table here has rules to learn: an analyzer without any was not trained.
  if (rules == 0) state.SkipWithError("no rule learned");
  state.counters["rules"] = static_cast<double>(rules);
}

void BM_Train(benchmark::State& state) {
  train(state, defaultParameters());
}
void BM_TrainCombinedProfile(benchmark::State& state) {
  train(state, combinedParameters());
}
BENCHMARK(BM_TrainCombinedProfile)
    ->ArgNames({"days", "counters"})
    ->Args({30, 30})
    ->Unit(benchmark::kSecond)
    ->Iterations(1)
    ->UseRealTime();
BENCHMARK(BM_Train)
    ->ArgNames({"days", "counters"})
    ->Args({1, 10})
    ->Args({1, 30})
    ->Args({7, 10})
    ->Args({7, 30})
    ->Args({30, 10})
    ->Args({30, 30})
    ->Args({90, 10})
    ->Args({90, 30})
    ->Unit(benchmark::kSecond)
    ->Iterations(1)
    ->UseRealTime();

// The rule search alone on the classes of a learned table, counting with bitsets or walking the rows.
void searchOnly(benchmark::State& state, Zantrix::RuleSearch::Counting counting) {
  const int days = static_cast<int>(state.range(0));
  const int counters = static_cast<int>(state.range(1));
  const std::string& path = tablePath(days, counters);
  const auto params = defaultParameters();
  // Scales as learning builds them: learn once with no eras and keep its scales.
  Zantrix::RuleAnalyzer scaled(params[0].getFloatValue(), params[1].getFloatValue(), 0, "");
  ProgressIndicator progress;
  scaled.learn(path.c_str(), progress);
  std::vector<std::unique_ptr<Zantrix::Scale>> scales;
  for (int c = 0; c < scaled.scaleCount(); ++c) {
    auto copy = std::make_unique<Zantrix::ClusterScale>();
    const auto& learned = dynamic_cast<const Zantrix::ClusterScale&>(scaled.scale(c));
    copy->setIntervals(learned.intervals(), learned.mean(), learned.variance());
    scales.push_back(std::move(copy));
  }
  Zantrix::StatisticsTable table(path.c_str(), scales);
  table.loadTable();
  std::size_t rules = 0;
  long long evaluations = 0;
  for (auto _ : state) {
    Zantrix::RuleSearch search(table, params[0].getFloatValue(), params[1].getFloatValue(), params[2].getIntValue(),
                               12345, counting);
    rules = 0;
    while (search.nextRule(nullptr) != nullptr) ++rules;
    evaluations = search.evaluations();
  }
  state.counters["rules"] = static_cast<double>(rules);
  state.counters["evaluations"] = static_cast<double>(evaluations);
}

void BM_SearchBitsets(benchmark::State& state) {
  searchOnly(state, Zantrix::RuleSearch::Counting::kPairBitsets);
}
void BM_SearchRowWalk(benchmark::State& state) {
  searchOnly(state, Zantrix::RuleSearch::Counting::kRowWalk);
}
// The tables both ways of counting search, once each: the row walk takes long on a month.
void searchedTables(benchmark::internal::Benchmark* search) {
  search->ArgNames({"days", "counters"})
      ->Args({1, 10})
      ->Args({1, 30})
      ->Args({7, 10})
      ->Args({30, 30})
      ->Unit(benchmark::kSecond)
      ->Iterations(1)
      ->UseRealTime();
}
BENCHMARK(BM_SearchBitsets)->Apply(searchedTables);
BENCHMARK(BM_SearchRowWalk)->Apply(searchedTables);

// Counting single rules on a month of rows: one condition and one result, and three of each.
template <typename Counter>
void countRules(benchmark::State& state) {
  static std::vector<std::unique_ptr<Zantrix::Scale>> scales;
  static std::unique_ptr<Zantrix::StatisticsTable> table;
  if (table == nullptr) {
    for (int c = 0; c < 31; ++c) {
      auto scale = std::make_unique<Zantrix::ClusterScale>();
      scale->setIntervals({{0, 1}, {2, 3}, {4, 5}}, 0, 0);
      scales.push_back(std::move(scale));
    }
    table = std::make_unique<Zantrix::StatisticsTable>("memory", scales);
    Lcg random(5);
    std::vector<int> row(31);
    for (int i = 0; i < 43200; ++i) {
      for (auto& cls : row) cls = static_cast<int>(random.uniform() * 4);
      table->appendRow(row);
    }
  }
  const Counter counter(*table);
  const int pairs = static_cast<int>(state.range(0));
  std::vector<Zantrix::ColumnClass> conditions;
  std::vector<Zantrix::ColumnClass> results;
  for (int i = 0; i < pairs; ++i) {
    conditions.push_back({i, 1});
    results.push_back({10 + i, 2});
  }
  for (auto _ : state) benchmark::DoNotOptimize(counter.count(conditions, results));
}
BENCHMARK_TEMPLATE(countRules, Zantrix::PairBitsetCounter)->ArgName("pairs")->Arg(1)->Arg(3);
BENCHMARK_TEMPLATE(countRules, Zantrix::RowWalkCounter)->ArgName("pairs")->Arg(1)->Arg(3);

// One check against 1000 rules of two conditions and one or two results over 30 counters and the time. With
// argument 0 the values fit few conditions (the common case); with 1 every rule applies and is violated, the most a
// check can have to report.
void BM_Check(benchmark::State& state) {
  const bool everyRule = state.range(0) == 1;
  const std::string stateFile = (scratch().path() / (everyRule ? "all.state" : "some.state")).string();
  if (!fs::exists(stateFile)) {
    Zantrix::RuleAnalyzer analyzer(0.95, 0.01, 0, "");
    std::vector<std::unique_ptr<Zantrix::Scale>> scales;
    for (int c = 0; c <= 30; ++c) {
      auto scale = std::make_unique<Zantrix::ClusterScale>();
      scale->setIntervals({{0, 10}, {20, 30}, {40, 50}, {60, 70}}, 0, 0);
      scales.push_back(std::move(scale));
    }
    Lcg random(7);
    const auto pair = [&](int cls) {
      return Zantrix::ColumnClass{static_cast<int>(random.uniform() * 31),
                                  cls >= 0 ? cls : static_cast<int>(random.uniform() * 5)};
    };
    std::vector<Zantrix::Rule> rules;
    for (int i = 0; i < 1000; ++i) {
      Zantrix::Rule rule;
      // Every value is 5, class 0 of every column: conditions on class 0 hold, results on class 1 fail.
      rule.conditions = {pair(everyRule ? 0 : -1), pair(everyRule ? 0 : -1)};
      rule.results = {pair(everyRule ? 1 : -1)};
      if (i % 2 == 0) rule.results.push_back(pair(everyRule ? 2 : -1));
      rules.push_back(rule);
    }
    analyzer.setModel(std::move(scales), std::move(rules));
    ByteWriter out;
    analyzer.saveState(out);
    std::ofstream(stateFile, std::ios::binary)
        .write(reinterpret_cast<const char*>(out.bytes().data()), static_cast<std::streamsize>(out.size()));
  }
  std::vector<double> values(31, 5.0);
  if (!everyRule) {
    Lcg random(11);
    for (auto& v : values) v = 70 * random.uniform();
  }
  char message[1024];
  const std::vector<RuleColumnSet>* violated = nullptr;
  int score = Zantrix::check(stateFile, values, message, sizeof message, &violated);
  for (auto _ : state) {
    score = Zantrix::check(stateFile, values, message, sizeof message, &violated);
    benchmark::DoNotOptimize(score);
  }
  state.counters["violated"] = violated != nullptr ? static_cast<double>(violated->size()) : -1;
}
BENCHMARK(BM_Check)->ArgName("everyRule")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
