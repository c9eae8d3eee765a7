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

bool fisherExactTest(int a, int b, int c, int d, double threshold, double* pValue) {
  double p = 0.0;
  *pValue = p;
  const long long n = static_cast<long long>(a) + b + c + d;
  if (n == 0) return false;
  const double base = lnFactorial(a + c) + lnFactorial(a + b) + lnFactorial(b + d) + lnFactorial(c + d) -
                      lnFactorial(static_cast<int>(n));
  const double observed = base - lnFactorial(d) - lnFactorial(b) - lnFactorial(c) - lnFactorial(a);
  if (observed >= kLogProbabilityFloor) p = std::exp(observed);
  *pValue = p;
  if (p > threshold) return false;
  const int steps = std::min(b, c);
  for (int i = 1; i <= steps; ++i) {
    const double more = base - lnFactorial(d + i) - lnFactorial(b - i) - lnFactorial(c - i) - lnFactorial(a + i);
    if (more < kLogProbabilityFloor) break;
    p += std::exp(more);
    *pValue = p;
    if (p > threshold) return false;
  }
  // The tail runs toward larger d only. A table whose d lies below its expectation has a reversed association, and
  // its small tail (0 when even the observed table lies below the floor) must not pass for significance.
  const double expected = static_cast<double>(b + d) / static_cast<double>(n) * (c + d);
  if (d < expected) {
    *pValue = 1.0;
    return false;
  }
  return true;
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
