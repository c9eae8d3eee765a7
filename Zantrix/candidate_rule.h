// The vocabulary of rules: a (column, class) pair, and a rule as the rule search builds, scores and keeps it. A rule
// reads: IF every condition pair holds in a row THEN at least one result pair holds in it. The search keeps its
// population sorted by compareRules; the analyzer keeps copies of the pairs of accepted rules. Plain values.
#pragma once

#include <cstdint>
#include <vector>

namespace Zantrix {

// A pair holds in a row when the row's class in `column` is `classIndex`. Classes run from 0 to the column's
// out-of-bounds class.
struct ColumnClass {
  std::int32_t column = 0;
  std::int32_t classIndex = 0;

  bool operator==(const ColumnClass&) const = default;
  // Ascending by column, then class: the order the search keeps pairs in when it merges rules.
  bool operator<(const ColumnClass& other) const {
    return column != other.column ? column < other.column : classIndex < other.classIndex;
  }
};

struct CandidateRule {
  std::vector<ColumnClass> results;
  std::vector<ColumnClass> conditions;
  // The share of the rows satisfying the condition in which the result holds.
  double probability = -1.0;
  double pValue = -1.0;
  // The rows satisfying the condition.
  int support = -1;
  bool accepted = false;
  // How often this rule was a parent of a child that was built (accepted duplicates not counted), and how often
  // such a child was accepted.
  int attempts = 0;
  int successes = 0;
};

// The rule order: more condition pairs is greater; with as many, the first difference walking the condition pairs
// from the last to the first decides; then more result pairs, then the result pairs walked the same way. Returns
// a negative number, 0 (equal: both lists equal element by element) or a positive number.
int compareRules(const CandidateRule& x, const CandidateRule& y);

}  // namespace Zantrix
