// What learning stores for the tables the benchmarks train on: the state file of each, byte for byte, as it was
// recorded before table loading and scale building were made fast. A change in which values form a column's
// frequencies, in the order they are summed or sorted, or in how a cell is classified shows here as another digest.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "Zantrix/plugin_interface.h"
#include "Zantrix/rule_analyzer.h"
#include "bench/synthetic_table.h"
#include "zantrix_test_support.h"

namespace {

using namespace zantrix_testing;

// FNV-1a over the bytes: enough to tell two state files apart, and short enough to write down.
std::uint64_t digest(const std::vector<std::uint8_t>& bytes) {
  std::uint64_t hash = 14695981039346656037ULL;
  for (const std::uint8_t byte : bytes) {
    hash ^= byte;
    hash *= 1099511628211ULL;
  }
  return hash;
}

struct LearnedState {
  const char* profile;  // the profile whose default parameters learning runs with
  int days;
  int counters;
  std::size_t size;       // of the state file
  std::uint64_t digest;   // of the state file
  std::size_t ruleCount;  // learned
};

// The profile "" is the one every name outside the profile list gets; the other makes every Fisher test sum its
// whole tail.
const LearnedState kStates[] = {
    {"", 1, 10, 13835, 0x82a771ba7f1b005f, 261},
    {"", 1, 30, 35375, 0x9adef65227e3f2ed, 742},
    {"", 7, 10, 3203, 0x31903b13298fcc49, 52},
    {"", 7, 30, 18759, 0x66235adf6da5c06a, 389},
    {"", 30, 10, 2699, 0x982578bab4e2f664, 39},
    {"", 30, 30, 19567, 0xcc7434599b032ae3, 411},
    {"", 90, 10, 2699, 0x2c1bebda9a9c0cfa, 39},
    {"", 90, 30, 19735, 0x6f3d07e41e5b9292, 414},
    {"Combined logs, various counters", 30, 30, 40951, 0x6b363aa33d5e6b0e, 793},
};

class LearnedStateTest : public ::testing::TestWithParam<LearnedState> {};

TEST_P(LearnedStateTest, StateFileIsTheRecordedOne) {
  const LearnedState& expected = GetParam();
  TempDir dir;
  const auto table = dir.path() / "table.csv";
  writeFile(table, bench_tables::syntheticTable(expected.days, expected.counters));

  const std::vector<Parameter>& params = Zantrix::getModuleDefaultParameters(expected.profile, nullptr);
  Zantrix::RuleAnalyzer analyzer(params[0].getFloatValue(), params[1].getFloatValue(), params[2].getIntValue(), "");
  analyzer.setSearchSeed(12345);
  ProgressIndicator progress;
  analyzer.learn(table.string().c_str(), progress);
  ByteWriter out;
  analyzer.saveState(out);

  EXPECT_EQ(analyzer.rules().size(), expected.ruleCount);
  EXPECT_EQ(out.size(), expected.size);
  EXPECT_EQ(digest(out.bytes()), expected.digest) << std::hex << "0x" << digest(out.bytes());
}

INSTANTIATE_TEST_SUITE_P(BenchmarkTables, LearnedStateTest, ::testing::ValuesIn(kStates),
                         [](const ::testing::TestParamInfo<LearnedState>& info) {
                           return std::string(*info.param.profile ? "Combined" : "Default") + "Days" +
                                  std::to_string(info.param.days) + "Counters" + std::to_string(info.param.counters);
                         });

}  // namespace
