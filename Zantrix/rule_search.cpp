#include "Zantrix/rule_search.h"

#include <algorithm>
#include <cmath>
#include <ctime>

#include "Zantrix/fisher_exact_test.h"
#include "shared/random_source.h"

namespace Zantrix {

namespace {

// How many evaluations may pass between two progress reports: each report is also where a paused job parks, and a
// few thousand evaluations take well under a second even on a month of rows.
constexpr long long kProgressEvery = 2048;

// The share of the rows a condition must cover.
constexpr double kMinimumCoverage = 0.05;

// The sub-rule tests reject a combination whose chance explanation is at least this likely.
constexpr double kChanceLimit = 0.25;

constexpr int kTournamentDraws = 15;

bool contains(const std::vector<ColumnClass>& list, const ColumnClass& pair) {
  return std::find(list.begin(), list.end(), pair) != list.end();
}

void erasePair(std::vector<ColumnClass>& list, const ColumnClass& pair) {
  const auto at = std::find(list.begin(), list.end(), pair);
  if (at != list.end()) list.erase(at);
}

// Inserts `pair` before the first greater pair unless it is there already.
void insertInOrder(std::vector<ColumnClass>& list, const ColumnClass& pair) {
  if (contains(list, pair)) return;
  const auto at = std::find_if(list.begin(), list.end(), [&](const ColumnClass& e) { return pair < e; });
  list.insert(at, pair);
}

}  // namespace

RuleSearch::RuleSearch(const StatisticsTable& table, double probabilityThreshold, double fisherThreshold, int eras,
                       std::optional<std::uint32_t> seed, Counting counting)
    : eras_(eras),
      table_(table),
      probabilityThreshold_(probabilityThreshold),
      fisherThreshold_(fisherThreshold),
      lnFactorials_(table.rowCount()) {
  seedRandom(seed ? *seed : static_cast<std::uint32_t>(std::time(nullptr)));
  if (counting == Counting::kRowWalk) {
    counter_ = std::make_unique<RowWalkCounter>(table);
  } else {
    counter_ = std::make_unique<PairBitsetCounter>(table);
  }
  for (int c = 0; c < table.scaleCount(); ++c) {
    for (int k = 0; k < table.classCount(c); ++k) pairs_.push_back({c, k});
  }
}

int RuleSearch::drawIndex(std::size_t size) const {
  const auto index = static_cast<std::size_t>(static_cast<double>(random15()) / 32767 * static_cast<double>(size));
  return static_cast<int>(index >= size ? size - 1 : index);
}

void RuleSearch::evaluateRule(CandidateRule& rule, int depth) {
  if (++evaluations_ % kProgressEvery == 0 && progress_ != nullptr) progress_->setProgress(progressValue_);
  const RowCounts counts = counter_->count(rule.conditions, rule.results);
  const int rows = counter_->rowCount();
  rule.support = counts.support;
  if (rule.support < kMinimumCoverage * rows || rule.support == 0) {
    rule.accepted = false;
    rule.probability = 0.0;
    rule.pValue = 1.0;
    return;
  }
  const int b = counts.resultHoldsWithout;
  const int a = counts.conditionFails - b;
  const int d = counts.bothHold;
  const int c = counts.support - d;
  rule.probability = static_cast<double>(d) / counts.support;
  fisherExactTest(a, b, c, d, fisherThreshold_, &rule.pValue, lnFactorials_);
  rule.accepted = rule.probability >= probabilityThreshold_ && rule.pValue <= fisherThreshold_;
  if (!rule.accepted || depth >= 2) return;
  rule.accepted = passesResultChecks(rule, depth, c) && passesConditionChecks(rule, depth);
}

bool RuleSearch::passesResultChecks(CandidateRule& rule, int depth, int failures) {
  const int r = static_cast<int>(rule.results.size());
  const int checked = r < 3 ? r - 1 : r;
  for (int i = 0; i < checked; ++i) {
    const ColumnClass pair = rule.results[i];
    const auto sameColumn = std::count_if(rule.results.begin(), rule.results.end(),
                                          [&](const ColumnClass& e) { return e.column == pair.column; });
    // Results covering every class of a column hold in every row.
    if (sameColumn == table_.classCount(pair.column)) return false;
    CandidateRule alone = rule;
    alone.results = {pair};
    CandidateRule others = rule;
    others.results.erase(others.results.begin() + i);
    evaluateRule(alone, depth + 1);
    evaluateRule(others, depth + 1);
    if (!(rule.probability > alone.probability) || !(rule.probability > others.probability)) return false;
    const bool aloneWeaker = alone.probability <= others.probability;
    const double weaker = aloneWeaker ? alone.probability : others.probability;
    const double stronger = aloneWeaker ? others.probability : alone.probability;
    const int t = rule.support;
    const int x = static_cast<int>(std::floor(t * (1 - weaker) + 0.5));
    const int y = static_cast<int>(std::floor(t * (1 - stronger) + 0.5));
    // Whether the rows in which both parts fail are fewer than chance would give, summed in log space: on a month
    // of rows the first terms are far below what a double holds, and their counts overflow 32-bit products.
    double first = 0.0;
    const double tail = hypergeometricLowerTail(t, x, y, failures, kChanceLimit, &first);
    if (first > kChanceLimit || tail > kChanceLimit) return false;
  }
  return true;
}

bool RuleSearch::passesConditionChecks(CandidateRule& rule, int depth) {
  const int q = static_cast<int>(rule.conditions.size());
  const int checked = q < 3 ? q - 1 : q;
  if (checked <= 0) return true;
  CandidateRule prior = rule;
  prior.conditions.clear();
  evaluateRule(prior, depth + 1);
  const double p0 = prior.probability;
  const double rows = counter_->rowCount();
  for (int j = 0; j < checked; ++j) {
    CandidateRule alone = rule;
    alone.conditions = {rule.conditions[j]};
    CandidateRule others = rule;
    others.conditions.erase(others.conditions.begin() + j);
    evaluateRule(alone, depth + 1);
    evaluateRule(others, depth + 1);
    if (!(rule.probability > alone.probability) || !(rule.probability > others.probability)) return false;
    const double p1 = alone.probability;
    const double s1 = alone.support;
    const double p2 = others.probability;
    const double s2 = others.support;
    if ((alone.accepted || others.accepted) && p1 > 0 && s1 > 0 && p2 > 0 && s2 > 0 && p0 > 0 && prior.support > 0 &&
        p0 != 1.0) {
      // The two parts combined as independent evidence: the rule must do better than that.
      const double t = (p1 * s1) * (p2 * s2) / (p0 * rows);
      const double u = ((1 - p1) * s1) * ((1 - p2) * s2) / ((1 - p0) * rows);
      if (t / (t + u) >= rule.probability) return false;
    }
  }
  return true;
}

bool RuleSearch::advanceEnumeration() {
  const int pairs = static_cast<int>(pairs_.size());
  if (pairs == 0) return false;
  if (!enumerationStarted_) {
    enumerationStarted_ = true;
    conditionPair_ = -1;
    resultPair_ = 0;
  } else if (conditionPair_ < 0) {
    if (++resultPair_ == pairs) {
      conditionPair_ = 0;
      resultPair_ = -1;
    }
  } else {
    ++resultPair_;
    if (resultPair_ == conditionPair_) ++resultPair_;
    if (resultPair_ >= pairs) {
      if (++conditionPair_ == pairs) return false;
      resultPair_ = -1;
    }
  }
  candidate_ = CandidateRule();
  if (conditionPair_ >= 0) candidate_.conditions.push_back(pairs_[conditionPair_]);
  if (resultPair_ >= 0) candidate_.results.push_back(pairs_[resultPair_]);
  return true;
}

const CandidateRule* RuleSearch::nextRule(ProgressIndicator* progress) {
  progress_ = progress;
  bool endedNow = false;
  while (enumerating_) {
    if (!advanceEnumeration()) {
      enumerating_ = false;
      evolving_ = true;
      endedNow = true;
      break;
    }
    evaluateRule(candidate_, 0);
    // The enumeration yields rules in ascending order, so appending keeps the population sorted.
    if (candidate_.accepted) {
      population_.push_back(candidate_);
      return &population_.back();
    }
  }
  if (endedNow && population_.empty()) evolving_ = false;
  while (evolving_) {
    if (const CandidateRule* child = runEra()) return child;
  }
  return nullptr;
}

const CandidateRule* RuleSearch::runEra() {
  ++era_;
  // With no eras asked for, the one era that still runs reports nothing.
  if (eras_ > 0) {
    const int percent = static_cast<int>(20 + 80.0 * era_ / eras_);
    if (percent != static_cast<int>(100 * progressValue_)) {
      progressValue_ = era_ >= eras_ ? 1.0 : std::min(1.0, 0.2 + 0.8 * era_ / eras_);
      if (progress_ != nullptr) progress_->setProgress(progressValue_);
    }
  }
  const std::size_t size = population_.size();
  int first = 0;
  if (size > static_cast<std::size_t>(era_)) {
    cursor_ = cursor_ + 1 >= static_cast<int>(size) ? 0 : cursor_ + 1;
    first = cursor_;
  } else {
    double best = -1.0;
    for (int draw = 0; draw < kTournamentDraws; ++draw) {
      const int index = drawIndex(size);
      const auto& rule = population_[index];
      const double score = rule.attempts > 0 ? static_cast<double>(rule.successes) / rule.attempts : 0.0;
      if (score > best) {
        best = score;
        first = index;
      }
    }
    cursor_ = first;
  }
  const int second = drawIndex(size);

  std::vector<SharedPair> shared;
  const auto& x = population_[first];
  const auto& y = population_[second];
  const auto collect = [&](const ColumnClass& pair, int inResult1) {
    for (const auto& other : y.results) {
      if (other == pair) shared.push_back({pair.column, pair.classIndex, inResult1, 1});
    }
    for (const auto& other : y.conditions) {
      if (other == pair) shared.push_back({pair.column, pair.classIndex, inResult1, 0});
    }
  };
  for (const auto& pair : x.results) collect(pair, 1);
  for (const auto& pair : x.conditions) collect(pair, 0);

  const CandidateRule* inserted = nullptr;
  if (!shared.empty()) {
    CandidateRule child = recombine(population_[first], population_[second], shared);
    if (!child.accepted) {
      ++population_[first].attempts;
      ++population_[second].attempts;
    } else {
      const auto at =
          std::lower_bound(population_.begin(), population_.end(), child,
                           [](const CandidateRule& e, const CandidateRule& v) { return compareRules(e, v) < 0; });
      if (at == population_.end() || compareRules(*at, child) != 0) {
        ++population_[first].attempts;
        ++population_[first].successes;
        ++population_[second].attempts;
        ++population_[second].successes;
        // Counting first: the insertion moves the parents.
        const auto position = at - population_.begin();
        inserted = &*population_.insert(population_.begin() + position, std::move(child));
      }
    }
  }
  // The era that yields a rule ends the evolution as well when it is the last, so no era runs past the number asked
  // for and the progress never passes 1.
  if (era_ >= eras_) evolving_ = false;
  return inserted;
}

CandidateRule RuleSearch::recombine(const CandidateRule& first, const CandidateRule& second,
                                    const std::vector<SharedPair>& shared) {
  const auto samePart =
      std::count_if(shared.begin(), shared.end(), [](const SharedPair& s) { return s.inResult1 == s.inResult2; });
  const bool crossFirst = static_cast<std::size_t>(samePart) * 2 > shared.size();
  CandidateRule child;
  for (int step = 0; step < 3; ++step) {
    const int op = crossFirst ? step : (step + 2) % 3;  // 0 cross(first, second), 1 cross(second, first), 2 union
    if (op == 0) {
      child = cross(first, second);
    } else if (op == 1) {
      child = cross(second, first);
    } else {
      child = unite(first, second);
    }
    if (child.accepted) break;
  }
  return child;
}

CandidateRule RuleSearch::unite(const CandidateRule& x, const CandidateRule& y) {
  // A child starts as a whole copy of its first parent, the parent's record of attempts and successes included:
  // the tournament then draws the child of a fruitful rule as readily as the rule itself.
  CandidateRule child = x;
  for (const auto& pair : y.conditions) insertInOrder(child.conditions, pair);
  for (const auto& pair : y.results) insertInOrder(child.results, pair);
  std::vector<ColumnClass> conflicts;
  for (const auto& pair : child.conditions) {
    if (contains(child.results, pair)) {
      erasePair(child.results, pair);
      conflicts.push_back(pair);
    }
  }
  evaluateRule(child, 0);
  if (child.accepted) return child;
  for (const auto& pair : conflicts) {
    erasePair(child.conditions, pair);
    evaluateRule(child, 0);
    if (child.accepted) return child;
  }
  for (const auto& pair : conflicts) {
    child.results.push_back(pair);
    evaluateRule(child, 0);
    if (child.accepted) return child;
  }
  return child;
}

CandidateRule RuleSearch::cross(const CandidateRule& x, const CandidateRule& y) {
  // A whole copy, as in unite.
  CandidateRule child = x;
  for (const auto& pair : y.conditions) insertInOrder(child.results, pair);
  for (const auto& pair : y.results) insertInOrder(child.conditions, pair);
  std::vector<ColumnClass> both;
  for (const auto& pair : child.conditions) {
    if (contains(child.results, pair)) both.push_back(pair);
  }
  for (const auto& pair : both) {
    erasePair(child.conditions, pair);
    erasePair(child.results, pair);
  }
  evaluateRule(child, 0);
  return child;
}

}  // namespace Zantrix
