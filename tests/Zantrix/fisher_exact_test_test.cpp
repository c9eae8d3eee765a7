#include "Zantrix/fisher_exact_test.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace {

using Zantrix::fisherExactTest;
using Zantrix::hypergeometricLowerTail;
using Zantrix::lnFactorial;

TEST(LnFactorial, StoredValuesThenStirlingSeries) {
  const double stored[] = {0, 0, 0.692, 1.791, 3.177, 4.787, 6.579, 8.525, 10.604, 12.802, 15.104};
  for (int n = 0; n <= 10; ++n) EXPECT_EQ(lnFactorial(n), stored[n]) << n;
  // The series with its constant 1.8374, a little below the true ln(11!) = 17.5023 and ln(1000!) = 5912.1282.
  EXPECT_DOUBLE_EQ(lnFactorial(11), 17.50206930777146);
  EXPECT_DOUBLE_EQ(lnFactorial(1000), 5912.1279399549585);
}

struct FisherCase {
  int a, b, c, d;
  double threshold;
  bool significant;
  double p;
  const char* what;
};

// p-values from an independent rendering of the same test (same stored log-factorials).
const FisherCase kFisherCases[] = {
    {0, 0, 5, 5, 0.5, false, 0.9999999999999982, "condition never fails: p is 1 up to rounding"},
    {5, 0, 3, 10, 0.05, true, 0.006536971091703494, "b = 0: the observed table alone"},
    {10, 2, 3, 20, 0.05, true, 8.139280491725126e-05, "full tail below the threshold"},
    {10, 5, 5, 10, 0.05, false, 0.05820020410950909, "tail stops as soon as it passes the threshold"},
    {10, 5, 5, 10, 1.0, true, 0.07164339707333252, "the same table summed to its end"},
    {1000, 0, 0, 1000, 0.01, true, 0.0, "observed table below the -300 floor adds nothing"},
    {0, 1000, 1000, 0, 0.01, false, 1.0, "reversed association below the floor counts as p = 1"},
    {20, 30, 30, 20, 1.0, false, 1.0, "reversed association (tail 0.987) fails even a threshold of 1"},
    {2, 8, 8, 2, 1.0, false, 1.0, "reversed: p = 1 though the stored log-factorials lift its tail above 1"},
    {2, 8, 8, 2, 0.5, false, 1.0, "reversed: p = 1 though the sum would stop early above the threshold"},
    {0, 0, 0, 0, 0.5, false, 0.0, "no rows"},
};

TEST(FisherExactTest, TableOfCases) {
  for (const auto& t : kFisherCases) {
    double p = -1;
    EXPECT_EQ(fisherExactTest(t.a, t.b, t.c, t.d, t.threshold, &p), t.significant) << t.what;
    EXPECT_DOUBLE_EQ(p, t.p) << t.what;
  }
}

// The test as written out, summing every tail term down to the floor: the shortcuts of the search's test must give
// the same verdict and the same p to the last bit.
bool fullSumFisher(int a, int b, int c, int d, double threshold, double* pValue) {
  double p = 0.0;
  const int n = a + b + c + d;
  *pValue = 0.0;
  if (n == 0) return false;
  if (d < static_cast<double>(b + d) / n * (c + d)) {
    *pValue = 1.0;
    return false;
  }
  const double base =
      lnFactorial(a + c) + lnFactorial(a + b) + lnFactorial(b + d) + lnFactorial(c + d) - lnFactorial(n);
  const double observed = base - lnFactorial(d) - lnFactorial(b) - lnFactorial(c) - lnFactorial(a);
  if (observed >= -300) p = std::exp(observed);
  *pValue = p;
  if (p > threshold) return false;
  for (int i = 1; i <= std::min(b, c); ++i) {
    const double more = base - lnFactorial(d + i) - lnFactorial(b - i) - lnFactorial(c - i) - lnFactorial(a + i);
    if (more < -300) break;
    p += std::exp(more);
    *pValue = p;
    if (p > threshold) return false;
  }
  return true;
}

TEST(FisherExactTest, TableAndShortcutsGiveTheSameBits) {
  const Zantrix::LnFactorialTable table(20000);
  std::uint32_t state = 12345;
  const auto below = [&](int limit) {
    state = state * 1664525u + 1013904223u;
    return static_cast<int>((state >> 8) % static_cast<std::uint32_t>(limit));
  };
  const double thresholds[] = {0.01, 0.05, 1.0, 2.0};
  for (int round = 0; round < 20000; ++round) {
    const int scale = round % 4 == 0 ? 5000 : round % 4 == 1 ? 300 : 40;
    const int a = below(scale), b = below(scale / 3 + 1), c = below(scale / 5 + 1), d = below(scale);
    const double threshold = thresholds[round % 4];
    double expected = -1, withTable = -2, plain = -3;
    const bool verdict = fullSumFisher(a, b, c, d, threshold, &expected);
    EXPECT_EQ(fisherExactTest(a, b, c, d, threshold, &withTable, table), verdict);
    EXPECT_EQ(fisherExactTest(a, b, c, d, threshold, &plain), verdict);
    ASSERT_EQ(withTable, expected) << a << " " << b << " " << c << " " << d << " " << threshold;
    ASSERT_EQ(plain, expected) << a << " " << b << " " << c << " " << d << " " << threshold;
  }
}

struct TailCase {
  int rows, x, y, observed;
  double tail, first;
};

// Exact sums (rational arithmetic) of the hypergeometric probabilities from the least possible count on.
const TailCase kTailCases[] = {
    {20, 6, 5, 1, 0.5165118679050568, 0.1291279669762641},
    {20, 6, 5, 5, 1.0, 0.1291279669762641},
    {10, 8, 7, 5, 0.4666666666666667, 0.4666666666666667},  // at least 5 rows fail both
    {10, 8, 7, 4, 0.0, 0.4666666666666667},                 // fewer than possible
};

TEST(HypergeometricLowerTail, SmallTablesMatchExactSums) {
  for (const auto& t : kTailCases) {
    double first = -1;
    EXPECT_NEAR(hypergeometricLowerTail(t.rows, t.x, t.y, t.observed, 2.0, &first), t.tail, 1e-12) << t.observed;
    EXPECT_NEAR(first, t.first, 1e-12) << t.observed;
  }
}

TEST(HypergeometricLowerTail, MonthLongCountsNeitherUnderflowNorOverflow) {
  double first = -1;
  // A month of rows: the probability of no shared failure is about e^-1240, far below any double, yet the tail at
  // the expected count is about one half.
  EXPECT_NEAR(hypergeometricLowerTail(43200, 20000, 2000, 926, 2.0, &first), 0.5107201753298475, 1e-9);
  EXPECT_EQ(first, 0.0);
  EXPECT_NEAR(hypergeometricLowerTail(43200, 20000, 2000, 850, 2.0, &first), 0.0002595353442771217, 1e-12);
  // Counts whose products pass 2^31.
  EXPECT_NEAR(hypergeometricLowerTail(100000, 50000, 50000, 25000, 2.0, &first), 0.5025231136219794, 1e-9);
  EXPECT_NEAR(hypergeometricLowerTail(100000, 50000, 50000, 24800, 2.0, &first), 0.00580950660737259, 1e-11);
}

TEST(HypergeometricLowerTail, StopsOncePastTheLimitAndRefusesImpossibleCounts) {
  double first = -1;
  const double partial = hypergeometricLowerTail(43200, 20000, 2000, 1500, 0.25, &first);
  EXPECT_GT(partial, 0.25);
  EXPECT_LT(partial, 0.6);
  EXPECT_EQ(hypergeometricLowerTail(10, 11, 2, 1, 2.0, &first), 1.0);
  EXPECT_EQ(hypergeometricLowerTail(10, -1, 2, 1, 2.0, &first), 1.0);
}

}  // namespace
