// The rule search: finds the rules an analyzer judges fresh values by, on a statistics table already turned into
// classes. It first enumerates every rule of at most one condition pair and exactly one result pair, then
// recombines accepted rules over a fixed number of eras. A rule is accepted when enough rows satisfy its condition,
// the result follows the condition often enough, a one-sided Fisher test finds the association significant, and it
// beats the shorter rules it contains. Learning calls nextRule until it returns nothing.
// One search is driven by one thread; it draws from the process's private random source.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "Zantrix/candidate_rule.h"
#include "Zantrix/fisher_exact_test.h"
#include "Zantrix/row_counter.h"
#include "Zantrix/statistics_table.h"
#include "shared/progress_indicator.h"

namespace Zantrix {

// One pair two parents share, and the part (result 1, condition 0) it stands in in each of them.
struct SharedPair {
  int column;
  int classIndex;
  int inResult1;
  int inResult2;
};

class RuleSearch {
 public:
  enum class Counting { kPairBitsets, kRowWalk };

  // A search over `table` (which must outlive it). Seeds the random source with `seed`, by default the current
  // time in seconds. `counting` chooses how rows are counted; both ways give the same rules.
  RuleSearch(const StatisticsTable& table, double probabilityThreshold, double fisherThreshold, int eras,
             std::optional<std::uint32_t> seed = std::nullopt, Counting counting = Counting::kPairBitsets);

  // The next newly accepted rule, valid until the next call, or nullptr when the search is over. Stores progress
  // (never above 1) into `progress` when not null, at least every few thousand evaluations.
  const CandidateRule* nextRule(ProgressIndicator* progress);

  // Fills the probability, p-value, support and accepted flag of `rule`; depth is 0 for a rule the search
  // considers and one more for each level of the shorter rules it contains.
  void evaluateRule(CandidateRule& rule, int depth);

  double progressValue() const { return progressValue_; }
  int currentEra() const { return era_; }
  const std::vector<CandidateRule>& population() const { return population_; }
  // The number of evaluations so far, every depth included.
  long long evaluations() const { return evaluations_; }

 private:
  bool advanceEnumeration();
  const CandidateRule* runEra();
  int drawIndex(std::size_t size) const;
  CandidateRule recombine(const CandidateRule& first, const CandidateRule& second,
                          const std::vector<SharedPair>& shared);
  CandidateRule unite(const CandidateRule& x, const CandidateRule& y);
  CandidateRule cross(const CandidateRule& x, const CandidateRule& y);
  bool passesResultChecks(CandidateRule& rule, int depth, int failures);
  bool passesConditionChecks(CandidateRule& rule, int depth);

  int eras_;
  int era_ = 0;
  const StatisticsTable& table_;
  double probabilityThreshold_;
  double fisherThreshold_;
  double progressValue_ = 0.2;
  std::vector<CandidateRule> population_;
  int cursor_ = 0;
  bool enumerating_ = true;
  bool evolving_ = false;
  CandidateRule candidate_;

  std::unique_ptr<RowCounter> counter_;
  LnFactorialTable lnFactorials_;   // up to the row count, the largest argument the Fisher test takes
  std::vector<ColumnClass> pairs_;  // every pair, column by column, class by class
  int conditionPair_ = -1;          // enumeration state: -1 before the first condition
  int resultPair_ = -1;             // -1 for the empty result
  bool enumerationStarted_ = false;
  ProgressIndicator* progress_ = nullptr;
  long long evaluations_ = 0;
};

}  // namespace Zantrix
