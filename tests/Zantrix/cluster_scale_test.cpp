/*
 * Checks a scale that sorts numbers into learned intervals, with one more class for whatever lies
 * outside them. Scales come either from learning, where row counts become frequencies and
 * buildScale turns those into intervals, or from setIntervals, where the bounds are given
 * outright. Classifying, texts and saved records are then compared with values worked out by hand.
 * Where two ways must agree, as with printed against direct classification or ranges against a
 * full scan, the tests run both over many values and compare the results.
 */
#include "Zantrix/cluster_scale.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "Zantrix/load_data_exception.h"
#include "Zantrix/value_text.h"

namespace {

using Zantrix::ClusterScale;
using Interval = ClusterScale::Interval;

// Frequencies as learning makes them: each count times the reciprocal of the row count.
std::map<std::string, double> frequencies(const std::map<std::string, int>& counts) {
  int rows = 0;
  for (const auto& [text, count] : counts) rows += count;
  std::map<std::string, double> result;
  // Multiplying by the reciprocal can differ from count / rows in the last bit. Keep it this way:
  // some cases hang on a weight that lands just below 1.
  for (const auto& [text, count] : counts) result[text] = count * (1.0 / rows);
  return result;
}

ClusterScale learned(const std::map<std::string, int>& counts, int clusters = 4) {
  // The arguments are the number of clusters, the minimum weight, the tolerance and the limit on
  // passes.
  ClusterScale scale(clusters, 0.001, 0.01, 100);
  scale.buildScale(frequencies(counts), 0);
  return scale;
}

struct BuildCase {
  const char* what;
  std::map<std::string, int> counts;
  int clusters;
  std::vector<Interval> intervals;
};

// An interval runs from the smallest to the largest value of its cluster, as {-5, -2} shows. In
// the dropped case the value 5 has the weight 1 / 2000 = 0.0005, which is not above 0.001, so only
// 100 keeps an interval.
const BuildCase kBuildCases[] = {
    {"one distinct value", {{"7.5", 10}}, 4, {{7.5, 7.5}}},
    {"fewer values than clusters: repeated seeds get no points", {{"1", 3}, {"2", 5}}, 4, {{1, 1}, {2, 2}}},
    {"a cluster of weight at most 0.001 is dropped", {{"5", 1}, {"100", 1999}}, 4, {{100, 100}}},
    {"negative values", {{"-5", 1}, {"-4", 1}, {"-3", 1}, {"-2", 1}, {"10", 1}, {"11", 1}}, 2, {{-5, -2}, {10, 11}}},
    {"texts are read as numbers, in value order",
     {{"2.5e1", 2}, {"-1", 2}, {"300", 2}},
     4,
     {{-1, -1}, {25, 25}, {300, 300}}},
    // 93 rows make the rarest value's weight (1 / s) x f fall just below 1, so it weighs 0; its cluster keeps its
    // centre instead of turning NaN and swallowing every point.
    {"points that weigh nothing keep their centre", {{"1", 1}, {"100", 46}, {"200", 46}}, 4, {{100, 100}, {200, 200}}},
};

TEST(ClusterScale, BuildsIntervalsFromFrequencies) {
  for (const auto& c : kBuildCases) {
    const ClusterScale scale = learned(c.counts, c.clusters);
    EXPECT_EQ(scale.intervals(), c.intervals) << c.what;
    // The extra class is the one for out of bounds. Dropped values still count as distinct: {"5",
    // "100"} gives one interval, two classes and two distinct values.
    EXPECT_EQ(scale.classCount(), static_cast<int>(c.intervals.size()) + 1) << c.what;
    EXPECT_EQ(scale.distinctValueCount(), static_cast<int>(c.counts.size())) << c.what;
  }
}

TEST(ClusterScale, ClassifiesIntoIntervalsOrOutOfBounds) {
  const ClusterScale weightless = learned({{"1", 1}, {"100", 46}, {"200", 46}});
  // The value 1 was seen in learning but weighed nothing and has no interval, so it gets class 2,
  // the one after the intervals 0 and 1.
  EXPECT_EQ(weightless.classify("1"), 2);
  const ClusterScale single = learned({{"7.5", 10}});
  EXPECT_EQ(single.classify("7.5"), 0);
  EXPECT_EQ(single.classify("7.500000"), 0);
  EXPECT_EQ(single.classify("7.4"), 1);
  const ClusterScale dropped = learned({{"5", 1}, {"100", 1999}});
  EXPECT_EQ(dropped.classify("5"), 1);

  ClusterScale joined;
  // Both ends belong to an interval and the first match wins: the shared bound 1.25 goes to class
  // 0, 1.250001 to class 1.
  joined.setIntervals({{0, 1.25}, {1.25, 4}}, 0, 0);
  struct Case {
    const char* text;
    int cls;
  };
  // Only the leading number of a text counts: "3xyz" is read as 3, and "abc" has none and is read
  // as 0, which lies in the first interval. No interval holds nan or inf.
  const Case cases[] = {{"0", 0},   {"1.25", 0}, {"1.250001", 1}, {"4", 1},   {"4.5", 2}, {"-0.1", 2},
                        {"abc", 0}, {"3xyz", 1}, {" 2", 1},       {"nan", 2}, {"inf", 2}};
  for (const auto& c : cases) EXPECT_EQ(joined.classify(c.text), c.cls) << c.text;
}

TEST(ClusterScale, ClassifiesPrintedValuesLikeTheirTexts) {
  ClusterScale scale;
  // Several bounds have a seventh decimal or more, so rounding to six decimals decides on which
  // side a value falls.
  scale.setIntervals({{-3.0000005, 0.1234565}, {0.1234565, 1.25}, {2.5000004999, 7e9}}, 0, 0);
  std::vector<double> values = {std::numeric_limits<double>::quiet_NaN(),
                                std::numeric_limits<double>::infinity(),
                                -std::numeric_limits<double>::infinity(),
                                1e300,
                                -1e300,
                                0.0,
                                -0.0};
  for (const double bound : {-3.0000005, 0.1234565, 1.25, 2.5000004999, 7e9}) {
    for (int k = -30; k <= 30; ++k) {
      values.push_back(bound + k * 1e-7);
      // Steps of half a millionth land on or next to rounding ties, and nextafter moves one double
      // towards zero from there. Around 7e9 neighbouring doubles lie about 9.5e-7 apart, so many
      // of the steps fall together.
      values.push_back(std::nextafter(bound + k * 5e-7, 0.0));
    }
  }
  for (const double v : values) {
    EXPECT_EQ(scale.classifySixDecimals(v), scale.classify(Zantrix::formatFixed6(v))) << Zantrix::formatFixed6(v);
  }
}

TEST(ClusterScale, JoinsNeighboursThatLieClose) {
  struct Case {
    std::vector<Interval> before, after;
  };
  const Case cases[] = {
      {{{0, 1}, {1.5, 4}}, {{0, 1.25}, {1.25, 4}}},  // sqrt(2.5 x 1) = 1.58 > 0.5
      {{{0, 1}, {3, 4}}, {{0, 1}, {3, 4}}},          // 1 is not above 2
      {{{2, 2}, {2.1, 3}}, {{2, 2}, {2.1, 3}}},      // width 0 never joins
      {{{0, 4}, {5, 6}, {6.5, 9}}, {{0, 4.5}, {4.5, 6.25}, {6.25, 9}}},
  };
  for (const auto& c : cases) {
    auto intervals = c.before;
    // Joining keeps both intervals and moves their facing bounds to the middle of the gap, if the
    // root of the product of their widths exceeds it. In the last case 4 and 5 meet at 4.5, then 6
    // and 6.5 at 6.25.
    ClusterScale::joinNeighbours(&intervals);
    EXPECT_EQ(intervals, c.after);
  }
}

TEST(ClusterScale, IntervalTexts) {
  ClusterScale scale;
  scale.setIntervals({{0, 1.25}, {-3.5, 12.5}}, 0, 0);
  EXPECT_EQ(scale.intervalText(0).value_or("?"), "(0.000000,1.250000)");
  EXPECT_EQ(scale.intervalText(1).value_or("?"), "(-3.500000,12.500000)");
  // The index equal to the number of intervals is the out of bounds class and has a text; beyond
  // it, or below 0, there is none.
  EXPECT_EQ(scale.intervalText(2).value_or("?"), "(out of bounds)");
  EXPECT_FALSE(scale.intervalText(3).has_value());
  EXPECT_FALSE(scale.intervalText(-1).has_value());
  // Scoring compares with the bounds as the texts carry them: six decimals.
  scale.setIntervals({{0.1234567, 2.0000004}}, 0, 0);
  double lo = 0;
  double hi = 0;
  ASSERT_TRUE(scale.textBounds(0, &lo, &hi));
  EXPECT_EQ(lo, 0.123457);
  EXPECT_EQ(hi, 2.0);
  // Class 1 is out of bounds here, and it has no bounds to give.
  EXPECT_FALSE(scale.textBounds(1, &lo, &hi));
}

TEST(ClusterScale, RecordRoundTripAndTruncation) {
  const ClusterScale original = learned({{"1", 3}, {"2", 5}, {"40", 2}});
  ByteWriter writer;
  // The fixed fields take 41 bytes and each interval 16, two doubles, so a scale with three
  // intervals needs 89.
  original.saveScale(writer);
  // count, minimum weight, tolerance, pass limit, distinct values, the intervals, mean, variance
  EXPECT_EQ(writer.size(), 1 + 8 + 8 + 4 + 4 + original.intervals().size() * 16 + 8 + 8);
  ClusterScale copy;
  ByteReader reader(writer.bytes());
  copy.loadScale(reader);
  EXPECT_EQ(reader.remaining(), 0u);
  EXPECT_EQ(copy.intervals(), original.intervals());
  EXPECT_EQ(copy.mean(), original.mean());
  EXPECT_EQ(copy.variance(), original.variance());
  EXPECT_EQ(copy.distinctValueCount(), 3);

  // Tries each shorter length from 0 up, so the end of the data falls inside every field once.
  // Each cut gets a fresh target, and loading must throw instead of returning with half a scale.
  for (std::size_t cut = 0; cut < writer.size(); ++cut) {
    ByteReader shortReader(writer.bytes().data(), cut);
    ClusterScale target;
    try {
      target.loadScale(shortReader);
      ADD_FAILURE() << "a record cut to " << cut << " bytes was read";
    } catch (const Zantrix::LoadDataException& e) {
      EXPECT_STREQ(e.message(), "bad scale format in stream");
    }
  }
}

// Frequencies of random values in text order: whole and fractional values, a run of near twins, both zeros, values
// far beyond the rest (whose distances to close centres round alike), and counts that make some weights 0.
std::vector<ClusterScale::ValueFrequency> randomFrequencies(std::uint32_t seed) {
  std::uint32_t state = seed;
  const auto below = [&state](int n) {
    // Unsigned arithmetic wraps at 32 bits by definition, so a seed gives the same values
    // everywhere and a failing round can be repeated. The shift drops the low bits, which repeat
    // after short periods in such a generator.
    state = state * 1664525u + 1013904223u;
    return static_cast<int>((state >> 8) % static_cast<std::uint32_t>(n));
  };
  std::map<std::string, int> counts;
  const int values = 1 + below(300);
  for (int i = 0; i < values; ++i) {
    std::string text;
    switch (below(7)) {
      case 0:
        text = std::to_string(below(20));
        break;
      case 1:
        text = Zantrix::formatFixed6(below(100000) / 997.0);
        break;
      case 2:
        text = "1e17";
        // The digit extends the exponent: "1e17" with a 5 becomes "1e175".
        text += below(2) == 0 ? "" : std::to_string(below(10));
        break;
      case 3:
        text = below(2) == 0 ? "-0" : "0";
        break;
      case 4:
        text = "-" + std::to_string(below(50)) + "." + std::to_string(below(100));
        break;
      case 5:
        // Doubles near 1e16 are 2 apart, so these values are direct neighbours.
        text = std::to_string(1e16 + below(8) * 2.0);
        break;
      default:
        text = std::to_string(below(4)) + "e" + std::to_string(below(600) - 300);
        break;
    }
    counts[text] += below(10) == 0 ? 1 + below(2000) : 1;
  }
  int rows = 0;
  for (const auto& [text, count] : counts) rows += count;
  std::vector<ClusterScale::ValueFrequency> frequencies;
  for (const auto& [text, count] : counts) frequencies.push_back({Zantrix::leadingNumber(text), count * (1.0 / rows)});
  return frequencies;
}

TEST(ClusterScale, RangesOfSortedPointsGiveWhatTheScanGives) {
  int clustered = 0;
  for (std::uint32_t round = 0; round < 3000; ++round) {
    const auto frequencies = randomFrequencies(round);
    const int clusters = 1 + static_cast<int>(round % 6);
    ClusterScale byRanges(clusters, 0.001, round % 2 == 0 ? 0.01 : 0.0, 100);
    ClusterScale byScan(clusters, 0.001, round % 2 == 0 ? 0.01 : 0.0, 100);
    byRanges.buildScale(frequencies, ClusterScale::Assignment::kRanges);
    byScan.buildScale(frequencies, ClusterScale::Assignment::kScan);
    ByteWriter ranges;
    ByteWriter scan;
    byRanges.saveScale(ranges);
    byScan.saveScale(scan);
    // The saved bytes are compared, not rounded numbers, so a difference in the last bit of a
    // bound, the mean or the variance fails too.
    ASSERT_EQ(ranges.bytes(), scan.bytes()) << "round " << round;
    if (byScan.intervals().size() > 1) ++clustered;
  }
  // Guards against agreement that means little: more than 1000 of the 3000 rounds must end with at
  // least two intervals.
  EXPECT_GT(clustered, 1000);
}

TEST(ClusterScale, MeanAndVarianceAreFrequencyWeighted) {
  // Four rows give the weights 0.25 and 0.75, so the mean is 2.5 and the variance 0.5625 + 0.1875
  // = 0.75, with no correction for the sample size.
  const ClusterScale scale = learned({{"1", 1}, {"3", 3}});
  EXPECT_DOUBLE_EQ(scale.mean(), 0.25 * 1 + 0.75 * 3);
  EXPECT_DOUBLE_EQ(scale.variance(), 0.25 * 1.5 * 1.5 + 0.75 * 0.5 * 0.5);
}

}  // namespace
