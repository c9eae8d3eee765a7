// The one scale the analyzer learns: a one-dimensional k-means clustering of a column's values, weighted by how
// often each value occurs; every cluster that carries enough weight becomes an interval from its smallest to its
// largest value, and neighbouring intervals lying close together are made to touch. Built once by learning or
// read from a state file, then only read (see Scale for the threading contract).
#pragma once

#include <span>
#include <utility>
#include <vector>

#include "Zantrix/scale.h"

namespace Zantrix {

class ClusterScale : public Scale {
 public:
  struct Interval {
    double lower;
    double upper;

    bool operator==(const Interval&) const = default;
  };

  // The scale used before a record is read, which then replaces every field: 5 clusters, 0.001, 0.001, 1000.
  ClusterScale();
  // A scale to be built from `clusters` clusters; learning uses (4, 0.001, 0.01, 100).
  ClusterScale(int clusters, double minimumWeight, double tolerance, int passLimit);

  void saveScale(ByteWriter& out) const override;
  void loadScale(ByteReader& in) override;
  const TypeId& getTypeId() const override;
  bool buildScale(const std::map<std::string, double>& frequencies, int rowCount) override;
  // One distinct value text of a column, by its number: the number it starts with and its frequency.
  struct ValueFrequency {
    double value;
    double frequency;
  };
  // How a clustering pass gives each point its nearest centre. Both give the same scale, to the last bit.
  enum class Assignment {
    kRanges,  // by the runs of the sorted points each centre takes, found by bisection, wherever the centres' values
              // make that the scan's answer (the scan otherwise)
    kScan,    // every point against every centre: the reference
  };
  // The same scale from the distinct texts' numbers and frequencies, given in ascending order of their texts (the
  // order of the map above, in which the mean is summed and equal numbers stay when sorted).
  void buildScale(std::span<const ValueFrequency> inTextOrder, Assignment assignment = Assignment::kRanges);
  int classCount() const override { return static_cast<int>(intervals_.size()) + 1; }
  int classify(std::string_view text) const override;
  std::optional<std::string> intervalText(int cls) const override;
  double mean() const override { return mean_; }
  double variance() const override { return variance_; }
  bool reset() override;
  int classifyNumber(double value) const override;
  int classifySixDecimals(double value) const override;
  bool textBounds(int cls, double* lower, double* upper) const override;

  const std::vector<Interval>& intervals() const { return intervals_; }
  int distinctValueCount() const { return distinctValues_; }
  // Makes neighbours (ascending by lower bound) that lie close for their widths touch at the middle of their gap:
  // when sqrt(width of the next x width of the current) is above the gap. Works left to right on moved bounds.
  static void joinNeighbours(std::vector<Interval>* intervals);
  // Replaces the intervals (ascending by lower bound) and the stored mean and variance; for tests and tools that
  // need a scale of known shape.
  void setIntervals(std::vector<Interval> intervals, double mean, double variance);

 private:
  void refreshTextBounds();

  int count_;
  double minimumWeight_;
  double tolerance_;
  int passLimit_;
  int distinctValues_ = 0;
  double mean_ = 0.0;
  double variance_ = 0.0;
  std::vector<Interval> intervals_;
  // The bounds as their texts carry them, kept so that scoring need not print and read them at every check.
  std::vector<Interval> textBounds_;
};

}  // namespace Zantrix
