// The analyzer under a locale whose decimal separator is a comma, as a host with a German desktop may run it: the
// tables it reads, the state and rules files it writes and the texts it scores must not change.
#include <gtest/gtest.h>

#include <clocale>

#include "Zantrix/cluster_scale.h"
#include "Zantrix/plugin_interface.h"
#include "Zantrix/rule_analyzer.h"
#include "Zantrix/value_text.h"
#include "zantrix_test_support.h"

namespace {

using namespace zantrix_testing;

struct Learned {
  std::vector<std::uint8_t> state;
  std::string rules;
};

Learned learnDay(const TempDir& dir, const std::string& table) {
  const auto rulesFile = (dir.path() / "rules.txt").string();
  Zantrix::RuleAnalyzer analyzer(0.95, 0.01, 50, rulesFile);
  analyzer.setSearchSeed(21);
  ProgressIndicator progress;
  analyzer.learn(table.c_str(), progress);
  ByteWriter out;
  analyzer.saveState(out);
  return {out.bytes(), readFile(rulesFile)};
}

TEST(CommaDecimalLocale, LearnsWritesAndScoresAsInTheCLocale) {
  TempDir dir;
  const auto table = (dir.path() / "day.csv").string();
  // Values with fractions, which a comma locale's strtod would cut at the point.
  auto rows = dayRows(1440, 3, 8);
  for (auto& row : rows) {
    for (std::size_t i = 1; i < row.size(); ++i) row[i] += 0.25;
  }
  writeFile(table, tableText(rows, 3));
  const Learned plain = learnDay(dir, table);
  ASSERT_NE(plain.rules.find(".250000"), std::string::npos);
  const auto stateFile = (dir.path() / "a.state").string();
  auto params = Zantrix::getModuleDefaultParameters("", nullptr);
  params[2].setValue(std::int32_t{20});
  ProgressIndicator progress;
  ASSERT_EQ(Zantrix::install(stateFile, params, table, progress), 0);
  char message[256];
  const std::vector<RuleColumnSet>* violated = nullptr;
  const int score = Zantrix::check(stateFile, {100, 80.25, 16.25, 210.25}, message, sizeof message, &violated);
  const std::string plainMessage = message;

  if (!testing_support::useCommaDecimalLocale(dir.path())) GTEST_SKIP() << "no comma-decimal locale on this machine";
  const Learned comma = learnDay(dir, table);
  EXPECT_EQ(comma.state, plain.state);
  EXPECT_EQ(comma.rules, plain.rules);
  EXPECT_EQ(Zantrix::formatFixed6(0.5), "0.500000");
  EXPECT_EQ(Zantrix::leadingNumber("12.75"), 12.75);
  Zantrix::ClusterScale scale;
  scale.setIntervals({{0.5, 1.5}}, 0, 0);
  EXPECT_EQ(scale.intervalText(0).value_or(""), "(0.500000,1.500000)");
  EXPECT_EQ(scale.classify("1.25"), 0);
  EXPECT_EQ(Zantrix::check(stateFile, {100, 80.25, 16.25, 210.25}, message, sizeof message, &violated), score);
  EXPECT_EQ(std::string(message), plainMessage);
  EXPECT_EQ(Zantrix::tune(stateFile, 0.25), 1.0);
  EXPECT_DOUBLE_EQ(Zantrix::tune(stateFile, -1), 0.25);
  std::setlocale(LC_ALL, "C");
}

}  // namespace
