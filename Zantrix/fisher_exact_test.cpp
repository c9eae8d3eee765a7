#include "Zantrix/fisher_exact_test.h"

#include <math.h>

#include <algorithm>
#include <cmath>

namespace Zantrix {

namespace {

// Below this a table's log-probability adds nothing the thresholds could see, and exp would underflow.
constexpr double kLogProbabilityFloor = -300.0;

// ln(n!) exactly (to double precision) for the hypergeometric tail, whose first terms must not be rounded to
// three decimals. lgamma_r, unlike lgamma, writes no process-wide sign variable.
double exactLnFactorial(long long n) {
  int sign = 0;
  return ::lgamma_r(static_cast<double>(n) + 1.0, &sign);
}

double lnChoose(long long n, long long k) {
  return exactLnFactorial(n) - exactLnFactorial(k) - exactLnFactorial(n - k);
}

}  // namespace

double lnFactorial(int n) {
  static constexpr double kStored[] = {0, 0, 0.692, 1.791, 3.177, 4.787, 6.579, 8.525, 10.604, 12.802, 15.104};
  if (n < 0) return 0.0;
  if (n <= 10) return kStored[n];
  const double x = n;
  const double lnX = std::log(x);
  return x * lnX - x + (lnX + 1.8374) / 2 + 1 / (12 * x) - 1 / (360 * x * x * x);
}

LnFactorialTable::LnFactorialTable(int largest) {
  values_.reserve(largest >= 0 ? static_cast<std::size_t>(largest) + 1 : 0);
  for (int n = 0; n <= largest; ++n) values_.push_back(lnFactorial(n));
}

namespace {

template <typename LnFactorial>
bool fisherWith(const LnFactorial& lnF, int a, int b, int c, int d, double threshold, double* pValue) {
  double p = 0.0;
  *pValue = p;
  const long long n = static_cast<long long>(a) + b + c + d;
  if (n == 0) return false;
  // The tail runs toward larger d only. A table whose d lies below its expectation has a reversed association: it
  // has p = 1 and never counts as significant, whatever part of its tail a sum would have reached before stopping
  // (a partial sum can pass 1 by the stored log-factorials' rounding, or stop below it).
  const double expected = static_cast<double>(b + d) / static_cast<double>(n) * (c + d);
  if (d < expected) {
    *pValue = 1.0;
    return false;
  }
  const double base = lnF(a + c) + lnF(a + b) + lnF(b + d) + lnF(c + d) - lnF(static_cast<int>(n));
  const double observed = base - lnF(d) - lnF(b) - lnF(c) - lnF(a);
  if (observed >= kLogProbabilityFloor) p = std::exp(observed);
  *pValue = p;
  if (p > threshold) return false;
  const int steps = std::min(b, c);
  double previous = observed;
  for (int i = 1; i <= steps; ++i) {
    const double more = base - lnF(d + i) - lnF(b - i) - lnF(c - i) - lnF(a + i);
    if (more < kLogProbabilityFloor) break;
    const double term = std::exp(more);
    // Once a term is less than half the one before (the true ratio of neighbours only falls with i, and the stored
    // log-factorials move it by less than 0.4 %) and lies far below p's last bit, no later term can change p any
    // more: stopping here gives the same p as summing to the end.
    if (more - previous < -0.75 && term < p * 1e-20) break;
    previous = more;
    p += term;
    *pValue = p;
    if (p > threshold) return false;
  }
  return true;
}

}  // namespace

bool fisherExactTest(int a, int b, int c, int d, double threshold, double* pValue) {
  return fisherWith([](int n) { return lnFactorial(n); }, a, b, c, d, threshold, pValue);
}

bool fisherExactTest(int a, int b, int c, int d, double threshold, double* pValue, const LnFactorialTable& table) {
  return fisherWith(table, a, b, c, d, threshold, pValue);
}

double hypergeometricLowerTail(int rows, int failuresX, int failuresY, int observed, double limit, double* firstTerm) {
  *firstTerm = 1.0;
  if (rows < 0 || failuresX < 0 || failuresY < 0 || failuresX > rows || failuresY > rows) return 1.0;
  const long long t = rows;
  const long long x = failuresX;
  const long long y = failuresY;
  const long long lowest = std::max(0LL, x + y - t);
  const long long highest = std::min(x, y);
  const double logTotal = lnChoose(t, y);
  double logTerm = lnChoose(x, lowest) + lnChoose(t - x, y - lowest) - logTotal;
  *firstTerm = std::exp(logTerm);
  if (observed < lowest) return 0.0;
  const long long last = std::min<long long>(observed, highest);
  double sum = *firstTerm;
  for (long long j = lowest + 1; j <= last && sum <= limit; ++j) {
    // P(K = j) / P(K = j - 1), kept as a logarithm so the walk goes on past terms too small for a double.
    const double ratio = (static_cast<double>(x - j + 1) * static_cast<double>(y - j + 1)) /
                         (static_cast<double>(j) * static_cast<double>(t - x - y + j));
    logTerm += std::log(ratio);
    sum += std::exp(logTerm);
  }
  return sum;
}

}  // namespace Zantrix
