/*
 * Builds the index in three steps that must run in order: pairs are numbered from the class
 * counts, each rule leaves one entry per pair it names, and a counting sort groups those entries
 * by pair. A rule's number is its position in the order of adding, and bit positions and lists
 * alike use it. Starting again clears what adding appends to, so one index can be rebuilt.
 */
#include "Zantrix/rule_index.h"

namespace Zantrix {

void RuleIndex::start(const std::vector<int>& classCounts) {
  classCounts_ = classCounts;
  firstPair_.clear();
  pairColumns_.clear();
  pairClasses_.clear();
  for (std::size_t c = 0; c < classCounts.size(); ++c) {
    // Class counts {3, 2} give first pairs {0, 3}, so class 1 of column 1 is pair 4.
    firstPair_.push_back(static_cast<int>(pairColumns_.size()));
    for (int k = 0; k < classCounts[c]; ++k) {
      pairColumns_.push_back(static_cast<int>(c));
      pairClasses_.push_back(k);
    }
  }
  conditionEntries_.clear();
  resultEntries_.clear();
  columnsOf_.clear();
  conditionCounts_.clear();
  columns_.clear();
}

int RuleIndex::numberOf(const ColumnClass& p) const {
  const bool known = p.column >= 0 && static_cast<std::size_t>(p.column) < classCounts_.size() && p.classIndex >= 0 &&
                     p.classIndex < classCounts_[p.column];
  return known ? pairOf(p.column, p.classIndex) : pairCount();
}

void RuleIndex::add(const std::vector<ColumnClass>& conditions, const std::vector<ColumnClass>& results) {
  const auto rule = static_cast<std::uint32_t>(conditionCounts_.size());
  // Taken before the loops below append, so the size of columns_ is where this rule's columns
  // begin.
  columnsOf_.push_back({static_cast<std::uint32_t>(columns_.size()), static_cast<std::uint32_t>(conditions.size()),
                        static_cast<std::uint32_t>(results.size())});
  conditionCounts_.push_back(static_cast<std::uint32_t>(conditions.size()));
  for (const auto& pair : conditions) {
    conditionEntries_.emplace_back(numberOf(pair), rule);
    columns_.push_back(pair.column);
  }
  for (const auto& pair : results) {
    resultEntries_.emplace_back(numberOf(pair), rule);
    columns_.push_back(pair.column);
  }
}

void RuleIndex::group(std::vector<std::pair<int, std::uint32_t>>& entries, Lists* lists) const {
  // Two extra slots: the list of unknown pairs and the closing offset. With two pairs and entries
  // for pairs 0, 2, 2, the sums become {0, 1, 1, 3}: pair 1 is empty and the unknown list spans 1
  // to 3.
  lists->first.assign(static_cast<std::size_t>(pairCount()) + 2, 0);
  for (const auto& entry : entries) ++lists->first[static_cast<std::size_t>(entry.first) + 1];
  for (std::size_t p = 1; p < lists->first.size(); ++p) lists->first[p] += lists->first[p - 1];
  // Entries come in rule order, so each pair's rules do too.
  std::vector<std::size_t> next(lists->first.begin(), lists->first.end() - 1);
  lists->rules.resize(entries.size());
  for (const auto& [pair, rule] : entries) lists->rules[next[pair]++] = rule;
  entries.clear();
  entries.shrink_to_fit();
}

void RuleIndex::finish() {
  unconditional_.assign(words(), 0);
  for (std::size_t rule = 0; rule < conditionCounts_.size(); ++rule) {
    if (conditionCounts_[rule] == 0) unconditional_[rule / 64] |= std::uint64_t{1} << (rule % 64);
  }
  group(conditionEntries_, &conditionLists_);
  group(resultEntries_, &resultLists_);
  conditionColumns_.clear();
  resultPairs_.clear();
  for (int pair = 0; pair < pairCount(); ++pair) {
    const int column = pairColumns_[pair];
    // Pairs of one column are adjacent, so comparing with the last column added is enough to avoid
    // duplicates.
    if (!conditionRules(pair).empty() && (conditionColumns_.empty() || conditionColumns_.back() != column)) {
      conditionColumns_.push_back(column);
    }
    if (!resultRules(pair).empty()) resultPairs_.push_back(pair);
  }
}

}  // namespace Zantrix
