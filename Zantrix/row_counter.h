// Counting the rows of a statistics table that bear on one rule: in how many rows the condition holds, and in how
// many of those and of the others the result holds. The rule search asks this for every rule it evaluates, so it
// is the hot loop of learning. Two counters give the same counts: RowWalkCounter walks the rows as they stand (the
// reference), PairBitsetCounter keeps one bitset of rows per (column, class) pair and counts by AND, OR and
// popcount. A counter only reads its table; const use from several threads is safe.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "Zantrix/candidate_rule.h"
#include "Zantrix/statistics_table.h"

namespace Zantrix {

struct RowCounts {
  int support = 0;             // rows where the condition holds
  int bothHold = 0;            // ... and the result holds too
  int conditionFails = 0;      // rows where the condition fails
  int resultHoldsWithout = 0;  // ... and the result holds all the same

  bool operator==(const RowCounts&) const = default;
};

class RowCounter {
 public:
  virtual ~RowCounter() = default;
  // The counts of the rule with these pairs. An empty condition holds in every row; an empty result in none.
  // Pairs must name columns and classes of the table.
  virtual RowCounts count(std::span<const ColumnClass> conditions, std::span<const ColumnClass> results) const = 0;
  virtual int rowCount() const = 0;
};

class RowWalkCounter final : public RowCounter {
 public:
  // Refers to `table`, which must outlive the counter.
  explicit RowWalkCounter(const StatisticsTable& table) : table_(table) {}
  RowCounts count(std::span<const ColumnClass> conditions, std::span<const ColumnClass> results) const override;
  int rowCount() const override { return table_.rowCount(); }

 private:
  const StatisticsTable& table_;
};

class PairBitsetCounter final : public RowCounter {
 public:
  // Builds the bitsets from `table`; the table is not needed afterwards.
  explicit PairBitsetCounter(const StatisticsTable& table);
  RowCounts count(std::span<const ColumnClass> conditions, std::span<const ColumnClass> results) const override;
  int rowCount() const override { return rows_; }

 private:
  const std::uint64_t* bitsOf(const ColumnClass& pair) const {
    return bits_.data() + (static_cast<std::size_t>(firstPair_[pair.column]) + pair.classIndex) * words_;
  }

  int rows_ = 0;
  std::size_t words_ = 0;
  std::vector<int> firstPair_;       // index of each column's class 0 among all pairs
  std::vector<std::uint64_t> bits_;  // pair after pair, words_ words each
};

}  // namespace Zantrix
