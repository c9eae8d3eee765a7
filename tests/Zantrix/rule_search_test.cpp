/*
 * Tests a rule search over class tables built in memory. The search tests fill a table with rows
 * of known make-up, then either draw rules with nextRule until it returns null or hand one rule to
 * evaluateRule and read back its support, probability, p-value and acceptance. Drawing passes
 * through an enumeration of small rules first, then through eras of evolution that build larger
 * ones. Hand-countable tables pin the acceptance limits, while seeded random tables hold bitset
 * counting against a plain row walk and check the progress reports.
 */
#include "Zantrix/rule_search.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "Zantrix/cluster_scale.h"
#include "zantrix_test_support.h"

namespace {

using namespace zantrix_testing;
using Zantrix::CandidateRule;
using Zantrix::ClusterScale;
using Zantrix::ColumnClass;
using Zantrix::compareRules;
using Zantrix::PairBitsetCounter;
using Zantrix::RowWalkCounter;
using Zantrix::RuleSearch;
using Zantrix::Scale;
using Zantrix::StatisticsTable;

// A table of class indices built in memory: column c has intervals[c] intervals, so classes 0 .. intervals[c].
class ClassTable {
 public:
  explicit ClassTable(const std::vector<int>& intervals) {
    for (int n : intervals) {
      std::vector<ClusterScale::Interval> list;
      // Two intervals become (0, 5) and (10, 15). The bounds matter little, because rows enter as
      // class indices through appendRow and no cell value is classified here.
      for (int k = 0; k < n; ++k) list.push_back({10.0 * k, 10.0 * k + 5});
      auto scale = std::make_unique<ClusterScale>();
      scale->setIntervals(list, 0, 0);
      scales_.push_back(std::move(scale));
    }
    table_ = std::make_unique<StatisticsTable>("memory", scales_);
  }
  void add(const std::vector<int>& classes, int times = 1) {
    for (int i = 0; i < times; ++i) table_->appendRow(classes);
  }
  const StatisticsTable& table() const { return *table_; }

 private:
  // Declared before table_, so the scales are built first and destroyed last.
  std::vector<std::unique_ptr<Scale>> scales_;
  std::unique_ptr<StatisticsTable> table_;
};

// Leaves the measured fields at their defaults, so comparing such a rule with a found one has to
// rest on conditions and results alone.
CandidateRule ruleOf(std::vector<ColumnClass> conditions, std::vector<ColumnClass> results) {
  CandidateRule rule;
  rule.conditions = std::move(conditions);
  rule.results = std::move(results);
  return rule;
}

// Every combination of two two-class columns five times: each pair holds in half the rows.
ClassTable balancedTable() {
  ClassTable t({1, 1});
  for (int x = 0; x < 2; ++x) {
    for (int y = 0; y < 2; ++y) t.add({x, y}, 5);
  }
  return t;
}

// Two columns of two classes give 4 pairs. That makes 4 rules without a condition, then for each
// pair as condition one rule with no result and three with another pair: 4 + 4 * 4 = 20. A pair is
// not offered as its own result.
TEST(RuleSearch, EnumeratesConditionFreeRulesThenEachConditionInPairOrder) {
  const ClassTable t = balancedTable();
  // Probability 0 and a Fisher threshold no p-value reaches: every candidate is accepted, in enumeration order.
  RuleSearch search(t.table(), 0.0, 2.0, 0, 1);
  using P = ColumnClass;
  const std::vector<CandidateRule> expected = {
      ruleOf({}, {P{0, 0}}), ruleOf({}, {P{0, 1}}),        ruleOf({}, {P{1, 0}}),        ruleOf({}, {P{1, 1}}),
      ruleOf({P{0, 0}}, {}), ruleOf({P{0, 0}}, {P{0, 1}}), ruleOf({P{0, 0}}, {P{1, 0}}), ruleOf({P{0, 0}}, {P{1, 1}}),
      ruleOf({P{0, 1}}, {}), ruleOf({P{0, 1}}, {P{0, 0}}), ruleOf({P{0, 1}}, {P{1, 0}}), ruleOf({P{0, 1}}, {P{1, 1}}),
      ruleOf({P{1, 0}}, {}), ruleOf({P{1, 0}}, {P{0, 0}}), ruleOf({P{1, 0}}, {P{0, 1}}), ruleOf({P{1, 0}}, {P{1, 1}}),
      ruleOf({P{1, 1}}, {}), ruleOf({P{1, 1}}, {P{0, 0}}), ruleOf({P{1, 1}}, {P{0, 1}}), ruleOf({P{1, 1}}, {P{1, 0}}),
  };
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const CandidateRule* rule = search.nextRule(nullptr);
    ASSERT_NE(rule, nullptr) << i;
    EXPECT_EQ(compareRules(*rule, expected[i]), 0) << i;
    // Support counts the rows that meet the conditions: all 20 when there are none, 10 for a
    // single class.
    EXPECT_EQ(rule->support, i < 4 ? 20 : 10) << i;
    EXPECT_TRUE(std::is_sorted(search.population().begin(), search.population().end(),
                               [](const CandidateRule& a, const CandidateRule& b) { return compareRules(a, b) < 0; }));
  }
  EXPECT_EQ(search.currentEra(), 0);
  // With no eras the evolution still runs one era, then the search is over for good.
  while (search.nextRule(nullptr) != nullptr) {
  }
  EXPECT_EQ(search.currentEra(), 1);
  EXPECT_EQ(search.nextRule(nullptr), nullptr);
  EXPECT_EQ(search.currentEra(), 1);
}

TEST(RuleSearch, NoAcceptedCandidateEndsTheSearchAtOnce) {
  const ClassTable t = balancedTable();
  // In the balanced table a class of one column says nothing about the other: the probability
  // stays at 0.5, below 0.99. With an empty population the 100 requested eras do not start, so
  // currentEra stays 0.
  RuleSearch search(t.table(), 0.99, 0.01, 100, 1);
  EXPECT_EQ(search.nextRule(nullptr), nullptr);
  EXPECT_EQ(search.currentEra(), 0);
  EXPECT_TRUE(search.population().empty());
}

TEST(RuleSearch, CoverageOfFivePercentIsEnough) {
  for (const int covered : {5, 4}) {
    ClassTable t({1, 1});
    t.add({0, 0}, covered);
    t.add({1, 0}, 100 - covered);
    RuleSearch search(t.table(), 0.0, 2.0, 0, 1);
    // Column 1 is class 0 in all 100 rows, so the rule holds wherever its condition does and
    // coverage alone decides. With 5 rows the probability is 1.0; with 4 it is reported as 0 and
    // the p-value as 1.
    CandidateRule rule = ruleOf({{0, 0}}, {{1, 0}});
    search.evaluateRule(rule, 0);
    EXPECT_EQ(rule.support, covered);
    EXPECT_EQ(rule.accepted, covered == 5) << covered;
    EXPECT_EQ(rule.probability, covered == 5 ? 1.0 : 0.0) << covered;
    if (covered == 4) {
      EXPECT_EQ(rule.pValue, 1.0);
    }
  }
}

TEST(RuleSearch, RejectsResultsThatCoverEveryClassOfAColumn) {
  ClassTable t({1, 1});
  t.add({0, 0}, 10);
  t.add({1, 1}, 10);
  RuleSearch search(t.table(), 0.0, 2.0, 0, 1);
  // Results on the same column are alternatives: a row has either class 0 or class 1, so this
  // result holds in all 20 rows. Probability 1.0 passes the threshold, yet the rule says nothing
  // and must be refused.
  CandidateRule always = ruleOf({}, {{0, 0}, {0, 1}});
  search.evaluateRule(always, 0);
  EXPECT_EQ(always.probability, 1.0);
  EXPECT_FALSE(always.accepted);
}

TEST(RuleSearch, ReversedAssociationIsNotAccepted) {
  // The result holds exactly where the condition fails: the observed table lies far below the -300 floor, so its
  // tail alone would read as p = 0.
  ClassTable t({1, 1});
  t.add({0, 1}, 1000);
  t.add({1, 0}, 1000);
  RuleSearch search(t.table(), 0.0, 0.5, 0, 1);
  // The condition holds in 1000 rows and the result in none of them, where independence would give
  // 500.
  CandidateRule reversed = ruleOf({{0, 0}}, {{1, 0}});
  search.evaluateRule(reversed, 0);
  EXPECT_EQ(reversed.pValue, 1.0);
  EXPECT_FALSE(reversed.accepted);
  // Same table, opposite result: all 1000 condition rows agree. The exact tail is 1 / C(2000,
  // 1000), about 1e-600, which is below the smallest double, so the p-value is exactly 0.
  CandidateRule along = ruleOf({{0, 0}}, {{1, 1}});
  search.evaluateRule(along, 0);
  EXPECT_TRUE(along.accepted);
  EXPECT_EQ(along.pValue, 0.0);
}

// Columns that follow column 0 with some noise, so the search accepts rules and recombines them.
ClassTable correlatedTable(TableRandom& random, int columns, int rows) {
  std::vector<int> intervals;
  for (int c = 0; c < columns; ++c) intervals.push_back(1 + random.below(4));
  ClassTable t(intervals);
  for (int i = 0; i < rows; ++i) {
    std::vector<int> row(columns);
    row[0] = random.below(intervals[0] + 1);
    for (int c = 1; c < columns; ++c) {
      // Eight draws in ten follow column 0. The modulo keeps the index within this column's
      // classes: class 4 of column 0 becomes 4 % 3 = 1 in a column with two intervals.
      row[c] = random.below(10) < 8 ? row[0] % (intervals[c] + 1) : random.below(intervals[c] + 1);
    }
    t.add(row);
  }
  return t;
}

// Draws between 0 and `most` pairs without filtering, so empty lists, repeated pairs and two
// classes of one column all reach the counters.
std::vector<ColumnClass> randomPairs(TableRandom& random, const StatisticsTable& table, int most) {
  std::vector<ColumnClass> pairs;
  const int count = random.below(most + 1);
  for (int i = 0; i < count; ++i) {
    const int c = random.below(table.scaleCount());
    pairs.push_back({c, random.below(table.classCount(c))});
  }
  return pairs;
}

TEST(RowCounters, BitsetsCountLikeTheRowWalk) {
  TableRandom random(7);
  for (int round = 0; round < 40; ++round) {
    // Row counts around word boundaries as well as longer tables.
    const int rows = round < 10 ? 60 + round : 1 + random.below(5000);
    const ClassTable t = correlatedTable(random, 2 + random.below(6), rows);
    const RowWalkCounter walk(t.table());
    const PairBitsetCounter bits(t.table());
    for (int i = 0; i < 50; ++i) {
      const auto conditions = randomPairs(random, t.table(), 3);
      const auto results = randomPairs(random, t.table(), 4);
      EXPECT_EQ(bits.count(conditions, results), walk.count(conditions, results)) << "round " << round;
    }
  }
}

TEST(RuleSearch, BitsetCountingFindsExactlyTheRulesOfTheRowWalk) {
  TableRandom random(11);
  std::size_t recombined = 0;
  for (int round = 0; round < 12; ++round) {
    const ClassTable t = correlatedTable(random, 3 + random.below(4), 150 + random.below(400));
    const double probability = 0.6 + 0.1 * random.below(4);
    // Both searches get the same seed. The evolution depends on which rules were accepted, so a
    // single differing count can send the two runs apart and show in the comparisons below.
    const std::uint32_t seed = random.next();
    RuleSearch fast(t.table(), probability, 0.05, 300, seed, RuleSearch::Counting::kPairBitsets);
    std::vector<CandidateRule> fastRules;
    while (const CandidateRule* rule = fast.nextRule(nullptr)) fastRules.push_back(*rule);
    RuleSearch plain(t.table(), probability, 0.05, 300, seed, RuleSearch::Counting::kRowWalk);
    std::vector<CandidateRule> plainRules;
    while (const CandidateRule* rule = plain.nextRule(nullptr)) plainRules.push_back(*rule);

    // Stops the test on a mismatch, since the loop below indexes both lists with the same i.
    ASSERT_EQ(fastRules.size(), plainRules.size()) << "round " << round;
    EXPECT_GT(fastRules.size(), 0u) << "round " << round;
    for (std::size_t i = 0; i < fastRules.size(); ++i) {
      EXPECT_EQ(compareRules(fastRules[i], plainRules[i]), 0) << round << " rule " << i;
      EXPECT_EQ(fastRules[i].probability, plainRules[i].probability);
      EXPECT_EQ(fastRules[i].pValue, plainRules[i].pValue);
      EXPECT_EQ(fastRules[i].support, plainRules[i].support);
      // An enumerated rule has at most one condition and one result, so more than two pairs can
      // only come from the evolution.
      if (fastRules[i].results.size() + fastRules[i].conditions.size() > 2) ++recombined;
    }
    // Rejected candidates count here too, so this catches runs that agree on the rules but tried
    // different ones.
    EXPECT_EQ(fast.evaluations(), plain.evaluations()) << "round " << round;
  }
  // The evolution's rules, with their sub-rule checks, are compared too, not only the enumeration's.
  EXPECT_GT(recombined, 20u);
}

TEST(RuleSearch, ProgressClimbsToExactlyOneAndNeverBeyond) {
  TableRandom random(3);
  const ClassTable t = correlatedTable(random, 4, 300);
  for (const int eras : {10, 7, 3, 1}) {
    RecordingProgress progress;
    RuleSearch search(t.table(), 0.7, 0.05, eras, 5);
    int rules = 0;
    while (search.nextRule(&progress) != nullptr) ++rules;
    // Without an accepted rule the search would end in era 0 and the checks below would test
    // nothing about progress.
    ASSERT_GT(rules, 0);
    EXPECT_EQ(search.currentEra(), eras);
    const auto values = progress.values();
    ASSERT_FALSE(values.empty()) << eras;
    for (double v : values) EXPECT_LE(v, 1.0) << eras;
    EXPECT_TRUE(std::is_sorted(values.begin(), values.end())) << eras;
    // Compared exactly: steps such as 1/7 or 1/3 have no exact double, so a plain running sum
    // could end just beside 1.
    EXPECT_EQ(values.back(), 1.0) << eras;
    EXPECT_EQ(search.progressValue(), 1.0) << eras;
  }
}

TEST(RuleSearch, ReportsProgressEveryFewThousandEvaluations) {
  TableRandom random(5);
  // The enumeration grows with the square of the pairs: even 40 columns of two classes give 80 +
  // 80 * 80 = 6480 candidates, beyond one reporting step of 4096.
  const ClassTable t = correlatedTable(random, 40, 200);
  RecordingProgress progress;
  // No era at all: the only reports come from the evaluation count, the enumeration's included.
  RuleSearch search(t.table(), 0.99, 0.01, 0, 5);
  while (search.nextRule(&progress) != nullptr) {
  }
  ASSERT_GT(search.evaluations(), 4096);
  // Integer division drops the unfinished step: 9000 evaluations call for at least 2 reports.
  EXPECT_GE(static_cast<long long>(progress.values().size()), search.evaluations() / 4096);
  for (double v : progress.values()) EXPECT_EQ(v, 0.2);
}

}  // namespace
