// The rule base of an analyzer laid out for scoring: for every (column, class) pair of its scales, the rules that
// name it in their condition part and the rules that name it in their result part. A check then marks, from the
// one pair of each column that holds, the rules whose every condition pair holds, and, from the result pairs that
// do not fail, the rules that are kept, instead of walking every pair of every rule; the lists take as much room as
// the rules' pairs themselves. Sets of rules are bitsets of 64-bit words, one bit per rule. Built by the analyzer
// whenever its rules or scales change, then only read: const use from several threads is safe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "Zantrix/candidate_rule.h"

namespace Zantrix {

class RuleIndex {
 public:
  // Lays out `rules` (a list of anything with `conditions` and `results` lists of pairs) over scales whose
  // column c has classCounts[c] classes. A pair whose column or class the scales lack is listed under the number
  // pairCount(): as a condition it never holds, as a result it leaves its rule unscorable.
  template <typename Rules>
  void build(const Rules& rules, const std::vector<int>& classCounts) {
    start(classCounts);
    for (const auto& rule : rules) add(rule.conditions, rule.results);
    finish();
  }

  int ruleCount() const { return static_cast<int>(conditionCounts_.size()); }
  // The 64-bit words of a set of rules.
  std::size_t words() const { return (conditionCounts_.size() + 63) / 64; }
  // The rules without condition pairs, which always apply.
  const std::vector<std::uint64_t>& unconditional() const { return unconditional_; }
  // The pairs of the scales, numbered column after column, class by class.
  int pairCount() const { return static_cast<int>(pairColumns_.size()); }
  int pairOf(int column, int cls) const { return firstPair_[column] + cls; }
  int pairColumn(int pair) const { return pairColumns_[pair]; }
  int pairClass(int pair) const { return pairClasses_[pair]; }

  // The columns some condition names, each once, in column order; the known pairs some result names, each once.
  const std::vector<int>& conditionColumns() const { return conditionColumns_; }
  const std::vector<int>& resultPairs() const { return resultPairs_; }
  // The rules naming `pair` (pairCount(): a pair the scales lack) in their condition part, once for each time they
  // name it, and in their result part, in rule order.
  std::span<const std::uint32_t> conditionRules(int pair) const { return listOf(conditionLists_, pair); }
  std::span<const std::uint32_t> resultRules(int pair) const { return listOf(resultLists_, pair); }
  // How many condition pairs each rule names; a rule applies when that many of them hold.
  const std::vector<std::uint32_t>& conditionCounts() const { return conditionCounts_; }

  // Where the columns of a rule's condition pairs, then those of its result pairs, lie in columns(), in the rule's
  // order.
  struct ColumnsOfRule {
    std::uint32_t first;
    std::uint32_t conditions;
    std::uint32_t results;
  };
  const ColumnsOfRule& columnsOf(int rule) const { return columnsOf_[rule]; }
  const int* columns() const { return columns_.data(); }

 private:
  // Rule numbers grouped by pair: the rules of pair p are rules[first[p]] up to rules[first[p + 1]].
  struct Lists {
    std::vector<std::size_t> first;
    std::vector<std::uint32_t> rules;
  };

  void start(const std::vector<int>& classCounts);
  void add(const std::vector<ColumnClass>& conditions, const std::vector<ColumnClass>& results);
  void finish();
  int numberOf(const ColumnClass& pair) const;
  static std::span<const std::uint32_t> listOf(const Lists& lists, int pair) {
    return {lists.rules.data() + lists.first[pair], lists.first[pair + 1] - lists.first[pair]};
  }
  // Groups (pair, rule) entries, made in rule order, by pair, and empties them.
  void group(std::vector<std::pair<int, std::uint32_t>>& entries, Lists* lists) const;

  std::vector<int> classCounts_;
  std::vector<int> firstPair_;
  std::vector<int> pairColumns_;
  std::vector<int> pairClasses_;
  std::vector<int> conditionColumns_;
  std::vector<int> resultPairs_;
  std::vector<std::pair<int, std::uint32_t>> conditionEntries_;  // while building
  std::vector<std::pair<int, std::uint32_t>> resultEntries_;
  Lists conditionLists_;
  Lists resultLists_;
  std::vector<ColumnsOfRule> columnsOf_;
  std::vector<std::uint32_t> conditionCounts_;
  std::vector<std::uint64_t> unconditional_;
  std::vector<int> columns_;
};

}  // namespace Zantrix
