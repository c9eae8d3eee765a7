/*
 * Tests the analyzer directly, without the plugin functions around it. Models put together by hand
 * are scored, tuned, saved and loaded, and small tables on disk are learned. In a model, a scale
 * turns a column's value into a class index, and a rule joins condition pairs to result pairs of
 * column and class. A rule counts as broken when all its conditions hold and all its results fail;
 * the score is the share of broken rules among those that apply. A plain second version of that
 * scoring serves as the reference for random models.
 */
#include "Zantrix/rule_analyzer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <regex>
#include <sstream>

#include "Zantrix/cluster_scale.h"
#include "Zantrix/load_data_exception.h"
#include "Zantrix/value_text.h"
#include "zantrix_test_support.h"

namespace {

using namespace zantrix_testing;
using Zantrix::ClusterScale;
using Zantrix::ColumnClass;
using Zantrix::LoadDataException;
using Zantrix::Rule;
using Zantrix::RuleAnalyzer;
using Zantrix::Scale;

// The interval at position k becomes class k, and one more class after the last stands for out of
// bounds. The single interval (0, 10) therefore gives class 0 for inside and class 1 for outside.
std::unique_ptr<Scale> scaleOf(std::vector<ClusterScale::Interval> intervals, double mean = 0, double variance = 0) {
  auto scale = std::make_unique<ClusterScale>();
  scale->setIntervals(std::move(intervals), mean, variance);
  return scale;
}

// The probability and p-value are fixed because scoring looks only at the pairs.
Rule ruleOf(std::vector<ColumnClass> conditions, std::vector<ColumnClass> results) {
  Rule rule;
  rule.conditions = std::move(conditions);
  rule.results = std::move(results);
  rule.probability = 0.99;
  rule.pValue = 0.001;
  return rule;
}

// Two columns with the one interval (0, 10): `broken` condition-free rules on column 0 and `kept` on column 1;
// values {20, 5} break exactly the first ones.
RuleAnalyzer scoringAnalyzer(int broken, int kept) {
  RuleAnalyzer analyzer;
  std::vector<std::unique_ptr<Scale>> scales;
  scales.push_back(scaleOf({{0, 10}}));
  scales.push_back(scaleOf({{0, 10}}));
  std::vector<Rule> rules;
  // Without conditions a rule applies to any row, so the two loops alone decide the share: 20 lies
  // outside (0, 10) and fails class 0 on column 0, while 5 lies inside and satisfies it on column
  // 1.
  for (int i = 0; i < broken; ++i) rules.push_back(ruleOf({}, {{0, 0}}));
  for (int i = 0; i < kept; ++i) rules.push_back(ruleOf({}, {{1, 0}}));
  analyzer.setModel(std::move(scales), std::move(rules));
  return analyzer;
}

// The share is cut and not rounded, so 1 broken rule of 150 scores 0 although the message still
// reports it. With no rules at all the score is 0 as well, with no division by zero.
TEST(RuleAnalyzerCheck, ScoreIsTheShareOfViolatedApplicableRulesCut) {
  struct Case {
    int broken, kept, score;
    std::string message;
  };
  const Case cases[] = {
      {29, 71, 28, " Zantrix: 29 of 100 rules is anomal. "},  // 29 / 100 x 100 is just below 29
      {57, 43, 56, " Zantrix: 57 of 100 rules is anomal. "},
      {1, 149, 0, " Zantrix: 1 of 150 rules is anomal. "},
      {3, 1, 75, " Zantrix: 3 of 4 rules is anomal. "},
      {0, 10, 0, ""},
      {0, 0, 0, ""},
  };
  for (const auto& c : cases) {
    const RuleAnalyzer analyzer = scoringAnalyzer(c.broken, c.kept);
    // The old text has to be replaced even when nothing is broken and the new message is empty.
    std::string message = "stale";
    std::vector<RuleColumnSet> violated;
    EXPECT_EQ(analyzer.checkValues({20, 5}, &message, &violated), c.score) << c.broken;
    EXPECT_EQ(message, c.message) << c.broken;
    EXPECT_EQ(violated.size(), static_cast<std::size_t>(c.broken));
  }
}

TEST(RuleAnalyzerCheck, OnlyRulesWhoseConditionHoldsApply) {
  RuleAnalyzer analyzer;
  std::vector<std::unique_ptr<Scale>> scales;
  // The two intervals leave a gap between 479 and 480. A value in it belongs to neither, so it
  // matters whether the value is classified before or after it is printed.
  scales.push_back(scaleOf({{0, 479}, {480, 1439}}));
  scales.push_back(scaleOf({{0, 10}, {50, 60}}));
  scales.push_back(scaleOf({{0, 1}}));
  std::vector<Rule> rules;
  rules.push_back(ruleOf({{0, 1}}, {{1, 1}}));                  // by day column 1 is high: broken by 5
  rules.push_back(ruleOf({{0, 0}}, {{1, 0}}));                  // by night: not applicable at 600
  rules.push_back(ruleOf({{0, 1}, {2, 0}}, {{1, 1}, {2, 1}}));  // both results fail: broken
  rules.push_back(ruleOf({{0, 1}}, {}));                        // no result: broken whenever it applies
  rules.push_back(ruleOf({{0, 1}}, {{1, 2}}));                  // out of bounds fails: 5 lies inside (0, 10)
  analyzer.setModel(std::move(scales), std::move(rules));
  std::string message;
  std::vector<RuleColumnSet> violated;
  // Conditions classify the value's six-decimal text: 479.9999996 reads as 480.000000, by day.
  EXPECT_EQ(analyzer.checkValues({479.9999996, 5, 0.5}, &message, &violated), 100);
  EXPECT_EQ(message, " Zantrix: 4 of 4 rules is anomal. ");
  // The sets follow the order of the rules and hold column numbers only, without classes. The
  // night rule does not apply and so has no entry, and it is missing from the 4 that the message
  // counts as applicable.
  EXPECT_EQ(violated, (std::vector<RuleColumnSet>{{{0}, {1}}, {{0, 2}, {1, 2}}, {{0}, {}}, {{0}, {1}}}));
  violated.clear();
  // At 100 only the night rule applies, and 5 lies in the interval it asks for, so 0 of 1 is
  // broken.
  EXPECT_EQ(analyzer.checkValues({100, 5, 0.5}, &message, &violated), 0);
  EXPECT_EQ(message, "");
  EXPECT_TRUE(violated.empty());
}

TEST(RuleAnalyzerCheck, OddsWidenOrNarrowTheAcceptedIntervals) {
  struct Case {
    double odds, value;
    bool inIntervalFails, outOfBoundsFails;
  };
  // The interval (0, 10): an in-interval pair accepts mid +- 5 / (odds - 0.000001), an out-of-bounds pair fails
  // strictly inside mid +- 5 x odds.
  const Case cases[] = {
      {1.0, 10.0, false, false}, {1.0, 0.0, false, false},  {1.0, 10.00001, true, false}, {1.0, 0.1, false, true},
      {1.0, 9.99, false, true},  {0.5, 15.0, false, false}, {0.5, 15.0001, true, false},  {0.5, -5.0, false, false},
      {0.5, 2.5, false, false},  {0.5, 3.0, false, true},   {0.5, 1.0, false, false},     {2.0, 7.5, false, true},
      {2.0, 7.6, true, true},    {2.0, 2.4, true, true},    {2.0, -5.0, true, false},     {2.0, 16.0, true, false},
      {2.0, 12.0, true, true},
  };
  for (const auto& c : cases) {
    // Class 0 is the interval itself and class 1 is out of bounds.
    for (const int cls : {0, 1}) {
      RuleAnalyzer analyzer;
      std::vector<std::unique_ptr<Scale>> scales;
      scales.push_back(scaleOf({{0, 10}}));
      std::vector<Rule> rules = {ruleOf({}, {{0, cls}})};
      analyzer.setModel(std::move(scales), std::move(rules));
      analyzer.setOdds(c.odds);
      std::string message;
      std::vector<RuleColumnSet> violated;
      analyzer.checkValues({c.value}, &message, &violated);
      // The rule has no condition and a single result, so it is listed exactly when that one pair
      // fails.
      EXPECT_EQ(violated.size() == 1, cls == 0 ? c.inIntervalFails : c.outOfBoundsFails)
          << "odds " << c.odds << " value " << c.value << " class " << cls;
    }
  }
}

// The scoring written out rule by rule, on texts as a check sees them: every value printed with six decimals and
// classified from that text, and every interval bound read back from the interval's text.
int walkRules(const RuleAnalyzer& analyzer, const std::vector<double>& values, std::string* message,
              std::vector<RuleColumnSet>* violated) {
  const auto bounds = [&](int column, int cls, double* lo, double* hi) {
    // Held in a named string because the views below point into it. The text looks like
    // "(0.500000,1.500000)": one number starts after the parenthesis and the other after the
    // comma, and reading stops at the first character that is not part of the number.
    const std::string text = *analyzer.scale(column).intervalText(cls);
    *lo = Zantrix::leadingNumber(std::string_view(text).substr(1));
    *hi = Zantrix::leadingNumber(std::string_view(text).substr(text.find(',') + 1));
  };
  const double odds = analyzer.odds();
  int applicable = 0;
  int broken = 0;
  for (const Rule& rule : analyzer.rules()) {
    // Stays true for a rule without conditions, which therefore applies to every row.
    bool holds = true;
    for (const auto& p : rule.conditions) {
      holds = holds && analyzer.scale(p.column).classify(Zantrix::formatFixed6(values[p.column])) == p.classIndex;
    }
    if (!holds) continue;
    ++applicable;
    // One result that is met saves the rule. Starting from true also means that a rule without
    // results is broken whenever it applies.
    bool allFail = true;
    for (const auto& p : rule.results) {
      const int outOfBounds = analyzer.scale(p.column).classCount() - 1;
      // Results are compared with the value itself, while the conditions above use its six-decimal
      // text. A value such as 479.9999996 can thus count as 480 in a condition and stay below 480
      // in a result.
      const double v = values[p.column];
      double lo = 0;
      double hi = 0;
      bool fails = false;
      if (p.classIndex == outOfBounds) {
        // The value has to keep clear of every interval of the column, each one scaled about its
        // own middle, so a single hit makes the pair fail. A column without intervals never enters
        // the loop, and its only pair cannot fail.
        for (int k = 0; k < outOfBounds; ++k) {
          bounds(p.column, k, &lo, &hi);
          const double mid = (lo + hi) / 2;
          fails = fails || (mid + (lo - mid) * odds < v && v < mid + (hi - mid) * odds);
        }
      } else {
        bounds(p.column, p.classIndex, &lo, &hi);
        const double mid = (lo + hi) / 2;
        // The small subtraction widens the accepted range a little: at odds 1, (0, 10) grows by
        // about 0.000005 on each side, so a value on a bound is not lost to rounding. The lowest
        // odds that tuning sets are about 0.0001, which keeps the divisor positive.
        const double e = odds - 0.000001;
        fails = v < mid + (lo - mid) / e || v > mid + (hi - mid) / e;
      }
      allFail = allFail && fails;
    }
    if (!allFail) continue;
    ++broken;
    RuleColumnSet set;
    // Columns are listed in the order of the pairs, and a column that is named twice appears
    // twice.
    for (const auto& p : rule.conditions) set.conditions.push_back(p.column);
    for (const auto& p : rule.results) set.results.push_back(p.column);
    violated->push_back(set);
  }
  *message = broken == 0
                 ? ""
                 : " Zantrix: " + std::to_string(broken) + " of " + std::to_string(applicable) + " rules is anomal. ";
  // Testing for no broken rule first also covers the case of no applicable rule, where the
  // division would be by zero. The division comes before the multiplication because the other
  // order can give another whole number after the cut.
  return broken == 0 ? 0 : static_cast<int>(static_cast<double>(broken) / applicable * 100);
}

TEST(RuleAnalyzerCheck, ScoresLikeTheRuleByRuleWalk) {
  TableRandom random(17);
  std::size_t scoredViolations = 0;
  for (int round = 0; round < 300; ++round) {
    const int columns = 1 + random.below(6);
    std::vector<std::unique_ptr<Scale>> scales;
    std::vector<std::vector<ClusterScale::Interval>> shapes;
    for (int c = 0; c < columns; ++c) {
      std::vector<ClusterScale::Interval> intervals;
      // The steps of 1e-7 lie below the six printed decimals, so a bound can differ from the bound
      // read back from its own text.
      double at = random.below(20) - 10 + random.below(1000) * 1e-7;
      for (int k = random.below(5); k > 0; --k) {
        // About a third of the intervals have no width and consist of a single point.
        const double width = random.below(3) == 0 ? 0.0 : random.below(100) * 0.0625 + random.below(10) * 1e-7;
        intervals.push_back({at, at + width});
        // Touching neighbours, as joined intervals are, or a gap.
        at += width + (random.below(2) == 0 ? 0.0 : 0.5 + random.below(5));
      }
      // The scales are moved into the analyzer later, so the intervals are kept here for choosing
      // classes and for placing values near the bounds.
      shapes.push_back(intervals);
      scales.push_back(scaleOf(intervals));
    }
    std::vector<Rule> rules;
    // Rule counts on both sides of the 64-rule words the check works in.
    const int ruleCount = round % 5 == 0 ? 63 + random.below(3) : random.below(200);
    for (int r = 0; r < ruleCount; ++r) {
      const auto pair = [&] {
        const int c = random.below(columns);
        // The extra 1 makes the out-of-bounds class reachable, and for a column without intervals
        // it is the only class.
        return ColumnClass{c, random.below(static_cast<int>(shapes[c].size()) + 1)};
      };
      // Up to two conditions and three results, with none of either allowed. Pairs are drawn
      // independently, so a rule may name a column twice or contradict itself.
      std::vector<ColumnClass> conditions(random.below(3));
      for (auto& p : conditions) p = pair();
      std::vector<ColumnClass> results(random.below(4));
      for (auto& p : results) p = pair();
      rules.push_back(ruleOf(conditions, results));
    }
    RuleAnalyzer analyzer;
    analyzer.setModel(std::move(scales), std::move(rules));
    // The fourth and fifth odds are about those of the lowest and highest level that tuning can
    // set. Six odds against the period of five for the rule counts bring each of the odds together
    // with both kinds of rule count.
    const double odds[] = {1.0, 0.5, 2.0, 0.0001 / 0.9999, 9999.0, 0.75};
    analyzer.setOdds(odds[round % 6]);

    // The sets of every check overwrite those of the one before, whatever their numbers.
    std::vector<RuleColumnSet> reused;
    // Handed over on every other check only: the result has to be the same with and without the
    // optional argument, also when the vector still holds what an earlier check left in it.
    std::vector<RuleColumnSet> spare;
    for (int check = 0; check < 8; ++check) {
      std::vector<double> values;
      for (int c = 0; c < columns; ++c) {
        const auto& intervals = shapes[c];
        const int pick = random.below(4);
        double v = random.below(400) * 0.1 - 20;
        if (pick > 0 && !intervals.empty()) {
          const auto& interval = intervals[random.below(static_cast<int>(intervals.size()))];
          // On a bound, a hair beside it, or where a scaled bound lies.
          const double bound = random.below(2) == 0 ? interval.lower : interval.upper;
          const double mid = (interval.lower + interval.upper) / 2;
          // A shift of 4e-7 is less than half of the last printed decimal, so the text may stay
          // the same while the value moves. The last form doubles the distance from the middle,
          // which is where the range accepted at odds 0.5 and the range forbidden at odds 2 end:
          // for (0, 10) that is -5 or 15.
          v = pick == 1 ? bound : pick == 2 ? bound + (random.below(3) - 1) * 4e-7 : mid + (bound - mid) / 0.5;
        }
        values.push_back(v);
      }
      std::string expectedMessage;
      std::vector<RuleColumnSet> expected;
      const int expectedScore = walkRules(analyzer, values, &expectedMessage, &expected);
      std::string message = "stale";
      EXPECT_EQ(analyzer.checkValues(values, &message, &reused, check % 2 == 0 ? &spare : nullptr), expectedScore)
          << "round " << round << " check " << check;
      EXPECT_EQ(message, expectedMessage) << "round " << round;
      ASSERT_EQ(reused, expected) << "round " << round << " check " << check;
      scoredViolations += expected.size();
    }
  }
  // Guards against an empty success: if hardly any random row broke a rule, the comparisons above
  // would only match empty lists.
  EXPECT_GT(scoredViolations, 1000u);
}

TEST(RuleAnalyzerCheck, RefusesWhatItCannotScore) {
  RuleAnalyzer analyzer = scoringAnalyzer(1, 1);
  std::string message = "kept";
  std::vector<RuleColumnSet> violated;
  // Two columns need two values. The row is refused before the message is touched.
  EXPECT_EQ(analyzer.checkValues({20}, &message, &violated), -1);
  EXPECT_EQ(message, "kept");

  std::vector<std::unique_ptr<Scale>> scales;
  scales.push_back(scaleOf({{0, 10}}));
  // A column with one interval has the classes 0 and 1, so class 5 does not exist. The model is
  // accepted with it, and the check is where it shows.
  std::vector<Rule> rules = {ruleOf({}, {{0, 5}})};
  analyzer.setModel(std::move(scales), std::move(rules));
  testing::internal::CaptureStdout();
  EXPECT_EQ(analyzer.checkValues({20}, &message, &violated), -1);
  // The two numbers are the class that was asked for and the number of classes the column has.
  EXPECT_EQ(testing::internal::GetCapturedStdout(), " Error in intervals 5 2\n");
}

// Level p is kept as the odds p / (1 - p), so 0.5 becomes 1. Setting a level returns the previous
// odds, and -1 returns the current level without changing it, so each expected value here depends
// on the call before it.
TEST(RuleAnalyzerTune, LevelsAndOdds) {
  RuleAnalyzer analyzer;
  EXPECT_EQ(analyzer.tuneOdds(-1), 0.5);
  EXPECT_EQ(analyzer.tuneOdds(0.5), 1.0);
  EXPECT_EQ(analyzer.odds(), 1.0);
  EXPECT_EQ(analyzer.tuneOdds(0), 1.0);
  EXPECT_DOUBLE_EQ(analyzer.odds(), 0.0001 / (1 - 0.0001));
  EXPECT_DOUBLE_EQ(analyzer.tuneOdds(-1), 0.0001);
  EXPECT_DOUBLE_EQ(analyzer.tuneOdds(1), 0.0001 / 0.9999);
  EXPECT_DOUBLE_EQ(analyzer.odds(), 0.9999 / (1 - 0.9999));
  for (const double bad : {1.5, -0.5, -1.0000001, std::numeric_limits<double>::quiet_NaN()}) {
    EXPECT_EQ(analyzer.tuneOdds(bad), -1.0) << bad;
  }
  // Still the odds of the last accepted level: a refused value must not change anything.
  EXPECT_DOUBLE_EQ(analyzer.odds(), 0.9999 / (1 - 0.9999));
}

class RuleAnalyzerLearn : public ::testing::Test {
 protected:
  // Returns the path by value. A temporary string lives until the end of the full expression, so
  // its c_str() can go straight into learn, but a pointer kept for later would dangle.
  std::string table(const std::string& name, const std::string& text) {
    const auto path = dir_.path() / name;
    writeFile(path, text);
    return path.string();
  }
  TempDir dir_;
};

TEST_F(RuleAnalyzerLearn, LearnsScalesAndRulesWithProgressEndingAtOne) {
  const auto rules = (dir_.path() / "rules.txt").string();
  // The era count is 0, and rules are still expected from this table.
  RuleAnalyzer analyzer(0.95, 0.01, 0, rules);
  analyzer.setSearchSeed(9);
  RecordingProgress progress;
  analyzer.learn(table("day.csv", tableText(dayRows(1440, 3, 4), 3)).c_str(), progress);
  EXPECT_EQ(analyzer.scaleCount(), 4);
  ASSERT_FALSE(analyzer.rules().empty());
  const auto values = progress.values();
  ASSERT_FALSE(values.empty());
  for (double v : values) EXPECT_LE(v, 1.0);
  EXPECT_EQ(values.back(), 1.0);
  EXPECT_EQ(analyzer.odds(), 1.0);

  // One line per rule: result pairs joined by " | ", " <- ", condition pairs joined by " & ".
  const std::string pair = R"(\(X\d+ in \((out of bounds|-?\d+\.\d{6},-?\d+\.\d{6})\)\))";
  // The group after the arrow is optional because a rule without conditions ends right after " <-
  // ", with its trailing space.
  const std::regex line("^" + pair + "( \\| " + pair + ")* <- (" + pair + "( & " + pair + ")*)?$");
  std::istringstream text(readFile(rules));
  std::size_t lines = 0;
  for (std::string l; std::getline(text, l); ++lines) EXPECT_TRUE(std::regex_match(l, line)) << l;
  EXPECT_EQ(lines, analyzer.rules().size());
  // The first line spelt out from the first rule.
  const Rule& first = analyzer.rules().front();
  // The interval text brings its own parentheses, for a range and for "(out of bounds)" alike, so
  // only the outer pair is added here.
  const auto pairText = [&](const ColumnClass& p) {
    return "(X" + std::to_string(p.column) + " in " + *analyzer.scale(p.column).intervalText(p.classIndex) + ")";
  };
  std::string expected;
  for (std::size_t i = 0; i < first.results.size(); ++i) expected += (i > 0 ? " | " : "") + pairText(first.results[i]);
  expected += " <- ";
  for (std::size_t i = 0; i < first.conditions.size(); ++i) {
    expected += (i > 0 ? " & " : "") + pairText(first.conditions[i]);
  }
  EXPECT_EQ(readFile(rules).substr(0, readFile(rules).find('\n')), expected);
}

TEST_F(RuleAnalyzerLearn, LastLineWithoutLineBreakIsNotLearned) {
  RuleAnalyzer analyzer(0.95, 0.01, 0, "");
  ProgressIndicator progress;
  analyzer.learn(table("t.csv", "time;A\nTime;B\n10;1\n20;2\n30;999").c_str(), progress);
  // Column 0 is the time and column 1 the counter. Had the unfinished line been used, 999 would be
  // a third value. The cast to a reference throws if the scale is of another kind.
  EXPECT_EQ(dynamic_cast<const ClusterScale&>(analyzer.scale(1)).distinctValueCount(), 2);
}

TEST_F(RuleAnalyzerLearn, ExtraFieldsPassLearningButTheLoaderEndsItWithoutRules) {
  // A probability threshold of 0 and a Fisher threshold of 2 should turn no rule away, so an empty
  // rule list points to the loader and not to the thresholds.
  RuleAnalyzer analyzer(0.0, 2.0, 0, "");
  ProgressIndicator progress;
  testing::internal::CaptureStdout();
  // The last row has one field too many. Building the scales passes over it, but the later loading
  // step prints its error to standard output instead of throwing, which is why the output is
  // captured and the scales are still there afterwards.
  analyzer.learn(table("t.csv", "time;A\nTime;B\n10;1\n20;2;7\n").c_str(), progress);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("\terror\nBad file format\n"), std::string::npos) << out;
  EXPECT_EQ(analyzer.scaleCount(), 2);
  EXPECT_TRUE(analyzer.rules().empty());
}

TEST_F(RuleAnalyzerLearn, UnreadableTablesAreErrors) {
  struct Case {
    const char* what;
    std::string text;
    std::string message;
  };
  // The long first line fails although its structure is right: a line that does not fit the buffer
  // is refused, not cut.
  const std::string longHeader = "time;" + std::string(40000, 'x') + "\nTime;y\n10;1\n";
  const Case cases[] = {
      {"a row with too few fields", "time;A;B\nTime;a;b\n10;1;2\n20;1\n", "Bad csv file format"},
      {"no rows", "time;A\nTime;a\n", "no rows in statistic file"},
      {"only a first line", "time;A\n", "no rows in statistic file"},
      {"no columns", "\nTime\n10\n", "Bad csv file format"},
      {"an empty file", "", "Bad csv file format"},
      {"a header longer than the line buffer", longHeader, "Bad csv file format"},
      {"a row longer than the line buffer", "time;A\nTime;a\n10;" + std::string(40000, '1') + "\n",
       "Bad csv file format"},
      {"a value that is not finite", "time;A\nTime;a\n10;1\n20;-inf\n", "Bad csv file format"},
      {"an empty row", "time;A\nTime;a\n10;1\n\n", "Bad csv file format"},
  };
  for (const auto& c : cases) {
    RuleAnalyzer analyzer(0.95, 0.01, 0, "");
    ProgressIndicator progress;
    // Caught by hand because the message has to be compared as well as the type. The failure line
    // inside is reached only when learn returns normally.
    try {
      analyzer.learn(table("bad.csv", c.text).c_str(), progress);
      ADD_FAILURE() << c.what << " was learned";
    } catch (const LoadDataException& e) {
      EXPECT_EQ(std::string(e.message()), c.message) << c.what;
    }
  }
  RuleAnalyzer analyzer(0.95, 0.01, 0, "");
  ProgressIndicator progress;
  const auto missing = (dir_.path() / "missing.csv").string();
  // Whatever is printed for the missing file is captured and dropped, so it does not mix with the
  // test's own output.
  testing::internal::CaptureStdout();
  try {
    analyzer.learn(missing.c_str(), progress);
    ADD_FAILURE() << "a missing table was learned";
  } catch (const LoadDataException& e) {
    EXPECT_EQ(std::string(e.message()), "File not found " + missing + ".");
  }
  testing::internal::GetCapturedStdout();
}

// Little-endian fields written by hand, independent of the codec the analyzer uses.
class Bytes {
 public:
  // Each call returns the object itself, so the fields of a file can be chained in the order in
  // which they are stored.
  Bytes& i32(std::int32_t v) { return raw(&v, 4); }
  Bytes& u8(std::uint8_t v) { return raw(&v, 1); }
  Bytes& f64(double v) {
    std::uint64_t bits;
    // Copying the bytes takes the exact bit pattern of the double without reading it through a
    // pointer of another type, which the language does not allow.
    std::memcpy(&bits, &v, 8);
    return raw(&bits, 8);
  }
  const std::vector<std::uint8_t>& bytes() const { return bytes_; }

 private:
  Bytes& raw(const void* p, std::size_t n) {
    // The test machine is little-endian; the assertion keeps the test honest elsewhere.
    static_assert(std::endian::native == std::endian::little);
    const auto* b = static_cast<const std::uint8_t*>(p);
    bytes_.insert(bytes_.end(), b, b + n);
    return *this;
  }
  std::vector<std::uint8_t> bytes_;
};

// Values are chosen so that a mix-up shows: two results against one condition, intervals of
// different number on the two scales, and odds, eras and a file name that differ from those of a
// new analyzer.
RuleAnalyzer oneRuleAnalyzer() {
  RuleAnalyzer analyzer(0.95, 0.01, 10, "rules.txt");
  std::vector<std::unique_ptr<Scale>> scales;
  scales.push_back(scaleOf({{0, 479}, {480, 1439}}, 720, 43200));
  scales.push_back(scaleOf({{0, 12.5}}, 6.25, 4));
  Rule rule = ruleOf({{0, 1}}, {{1, 0}, {1, 1}});
  rule.probability = 0.9975;
  rule.pValue = 0.0004;
  analyzer.setModel(std::move(scales), {rule});
  analyzer.setOdds(0.25);
  return analyzer;
}

TEST(RuleAnalyzerState, ExactBytesOfAOneRuleAnalyzer) {
  ByteWriter writer;
  oneRuleAnalyzer().saveState(writer);
  Bytes expected;
  expected.f64(0.95).f64(0.01).i32(1);                                  // thresholds, one rule
  expected.f64(0.9975).f64(0.0004).i32(2).i32(1).i32(0).i32(1).i32(1);  // results (1,0) (1,1)
  expected.i32(1).i32(0).i32(1);                                        // condition (0,1)
  expected.i32(2);                                                      // two scales
  // The leading byte is the number of intervals, 2 here and 1 for the next scale, and tells how
  // many pairs of bounds follow the header.
  expected.u8(2).f64(0.001).f64(0.001).i32(1000).i32(0);                // scale 0 header
  expected.f64(0).f64(479).f64(480).f64(1439).f64(720).f64(43200);      // intervals, mean, variance
  expected.u8(1).f64(0.001).f64(0.001).i32(1000).i32(0).f64(0).f64(12.5).f64(6.25).f64(4);
  expected.f64(0.25);  // odds
  EXPECT_EQ(writer.bytes(), expected.bytes());
}

TEST(RuleAnalyzerState, RoundTripScoresTheSameAndForgetsWhatIsNotStored) {
  const RuleAnalyzer original = oneRuleAnalyzer();
  ByteWriter writer;
  original.saveState(writer);
  RuleAnalyzer copy;
  // The reader works on the writer's bytes, so the writer has to stay alive until loading is done.
  ByteReader reader(writer.bytes());
  copy.loadState(reader);
  EXPECT_EQ(copy.rules(), original.rules());
  EXPECT_EQ(copy.scaleCount(), 2);
  EXPECT_EQ(copy.odds(), 0.25);
  EXPECT_EQ(copy.probabilityThreshold(), 0.95);
  EXPECT_EQ(copy.fisherThreshold(), 0.01);
  // Of the constructor's values only the two thresholds are stored; the era count and the file
  // name fall back to those of a new analyzer, not to the 10 and "rules.txt" of the original.
  EXPECT_EQ(copy.eras(), 10000);
  EXPECT_EQ(copy.rulesFileName(), "");
  // The rows lie above, inside and below the interval of column 1 by day, and once above it by
  // night, when the rule's condition does not hold.
  for (const auto& values : std::vector<std::vector<double>>{{600, 50}, {600, 5}, {100, 50}, {1000, -3}}) {
    std::string a, b;
    std::vector<RuleColumnSet> va, vb;
    EXPECT_EQ(copy.checkValues(values, &a, &va), original.checkValues(values, &b, &vb));
    EXPECT_EQ(a, b);
    EXPECT_EQ(va, vb);
  }
}

TEST(RuleAnalyzerState, EveryTruncationIsRefusedAndLeavesTheAnalyzerAsItWas) {
  ByteWriter writer;
  oneRuleAnalyzer().saveState(writer);
  for (std::size_t cut = 0; cut < writer.size(); ++cut) {
    // The target already holds five rules while the file holds one, so a load that replaced parts
    // as it read them would be noticed. The whole file has to be read before anything is taken
    // over.
    RuleAnalyzer target = scoringAnalyzer(2, 3);
    ByteReader reader(writer.bytes().data(), cut);
    EXPECT_THROW(target.loadState(reader), LoadDataException) << cut;
    EXPECT_EQ(target.rules().size(), 5u) << cut;
    EXPECT_EQ(target.scaleCount(), 2) << cut;
  }
}

TEST(RuleAnalyzerState, DamagedContentsAreRefused) {
  ByteWriter writer;
  oneRuleAnalyzer().saveState(writer);
  const std::vector<std::uint8_t> good = writer.bytes();
  // Byte offsets in the one-rule file: rule count 16, result count 36, first result column 40, its class 44,
  // condition column 60, condition class 64, scale count 68, odds at the end.
  const auto patchI32 = [&](std::size_t at, std::int32_t v) {
    // The offsets follow from the field sizes: two doubles put the rule count at 16, the count and
    // two more doubles put the result count at 36, and two result pairs of 8 bytes put the
    // condition count at 56. A change in the stored layout moves them all.
    auto bytes = good;
    std::memcpy(bytes.data() + at, &v, 4);
    return bytes;
  };
  const auto patchOdds = [&](double v) {
    auto bytes = good;
    std::memcpy(bytes.data() + bytes.size() - 8, &v, 8);
    return bytes;
  };
  auto trailing = good;
  trailing.push_back(0);
  // Counts are held against the bytes left before they are used, so a huge one cannot lead to a
  // huge allocation. The limits for classes differ by column: column 1 has classes 0 and 1, so 2
  // is too high there, while column 0 has 0 to 2, so its condition needs a 3.
  const std::vector<std::pair<const char*, std::vector<std::uint8_t>>> cases = {
      {"negative rule count", patchI32(16, -1)},
      {"rule count beyond the bytes left", patchI32(16, 0x7fffffff)},
      {"pair count beyond the bytes left", patchI32(36, 1000000)},
      {"negative pair count", patchI32(36, -2)},
      {"result column beyond the scales", patchI32(40, 2)},
      {"negative column", patchI32(40, -1)},
      {"class beyond its column's classes", patchI32(44, 2)},
      {"condition class beyond its column's classes", patchI32(64, 3)},
      {"negative class", patchI32(64, -1)},
      {"scale count beyond the bytes left", patchI32(68, 3)},
      {"odds of zero", patchOdds(0.0)},
      {"negative odds", patchOdds(-1.0)},
      {"odds that are not a number", patchOdds(std::numeric_limits<double>::quiet_NaN())},
      {"infinite odds", patchOdds(std::numeric_limits<double>::infinity())},
      {"bytes after the odds", trailing},
  };
  {
    // The unchanged bytes have to load first; otherwise each case below could be refused for a
    // reason that has nothing to do with its damage.
    RuleAnalyzer check;
    ByteReader reader(good);
    ASSERT_NO_THROW(check.loadState(reader));
  }
  for (const auto& [what, bytes] : cases) {
    // A new analyzer for each case starts without rules, so any rule found after the refusal would
    // have come from the damaged bytes.
    RuleAnalyzer target;
    ByteReader reader(bytes);
    EXPECT_THROW(target.loadState(reader), LoadDataException) << what;
    EXPECT_TRUE(target.rules().empty()) << what;
  }
}

}  // namespace
