/*
 * Orders rules by their condition lists and, only when these are equal, by their result lists.
 */
#include "Zantrix/candidate_rule.h"

namespace Zantrix {

namespace {

int compareLists(const std::vector<ColumnClass>& x, const std::vector<ColumnClass>& y) {
  if (x.size() != y.size()) return x.size() < y.size() ? -1 : 1;
  // The last pair decides first: {(1,0),(2,1)} sorts below {(0,0),(3,0)} because column 2 is below
  // 3.
  for (std::size_t i = x.size(); i-- > 0;) {
    if (x[i].column != y[i].column) return x[i].column < y[i].column ? -1 : 1;
    if (x[i].classIndex != y[i].classIndex) return x[i].classIndex < y[i].classIndex ? -1 : 1;
  }
  return 0;
}

}  // namespace

int compareRules(const CandidateRule& x, const CandidateRule& y) {
  const int byConditions = compareLists(x.conditions, y.conditions);
  return byConditions != 0 ? byConditions : compareLists(x.results, y.results);
}

}  // namespace Zantrix
