// The statistics behind rule acceptance: log-factorials, the one-sided Fisher exact test on a rule's 2x2 table of
// rows, and the lower tail of the hypergeometric distribution that the rule search uses to judge whether two parts
// of a result complement each other. The rule search calls them for every rule it considers; results depend on
// nothing but the arguments, so every function is safe from any thread.
#pragma once

#include <vector>

namespace Zantrix {

// ln(n!) for n >= 0: the stored three-decimal values for n up to 10, Stirling's series (with the constant 1.8374)
// above. The search's acceptance of rules is tuned to these values, so they are kept as they are. A negative n
// gives 0.
double lnFactorial(int n);

// lnFactorial(n) kept for every n up to a bound, since the rule search asks for the same few values millions of
// times. Built once, then only read.
class LnFactorialTable {
 public:
  explicit LnFactorialTable(int largest);
  // Exactly lnFactorial(n), from the table when n is within it.
  double operator()(int n) const {
    return n >= 0 && static_cast<std::size_t>(n) < values_.size() ? values_[n] : lnFactorial(n);
  }

 private:
  std::vector<double> values_;
};

// The one-sided Fisher exact test of the table (a: condition fails, result fails; b: condition fails, result holds;
// c: condition holds, result fails; d: both hold) toward stronger association of d. Returns true when the
// association is significant (p-value at most `threshold`), false otherwise. Always leaves a p-value in *pValue:
// exactly 1 when d lies below the count expected under independence (such a table never counts as significant,
// whatever its tail), else the full tail, or a partial sum already above the threshold when the sum stops early.
bool fisherExactTest(int a, int b, int c, int d, double threshold, double* pValue);
// The same test, taking its log-factorials from `table`; the same verdict and the same p-value to the last bit.
bool fisherExactTest(int a, int b, int c, int d, double threshold, double* pValue, const LnFactorialTable& table);

// The lower tail P(K <= observed) of the number K of rows in which two results both fail, when `rows` rows hold
// `failuresX` failures of one result and `failuresY` of the other placed independently (hypergeometric). Summed in
// log space from the least possible K, so neither tiny first terms nor large counts lose it. The sum stops as soon
// as it exceeds `limit`; *firstTerm receives the probability of the least possible K. Counts out of their range
// (negative, or failures above rows) give 1.
double hypergeometricLowerTail(int rows, int failuresX, int failuresY, int observed, double limit, double* firstTerm);

}  // namespace Zantrix
