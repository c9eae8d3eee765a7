#include "Zantrix/cluster_scale.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "Zantrix/load_data_exception.h"
#include "Zantrix/value_text.h"

namespace Zantrix {

namespace {

const TypeId kClusterScaleTypeId = {0x5a, 0x43, 0x53, 0x63, 0x61, 0x6c, 0x65, 0x01,
                                    0x8e, 0x21, 0x4b, 0x07, 0xb3, 0x9d, 0x60, 0x15};

// One interval of a scale record: lower and upper bound.
constexpr std::size_t kIntervalBytes = 16;

[[noreturn]] void badScale() {
  throw LoadDataException("bad scale format in stream");
}

struct Point {
  double value;
  double frequency;
  std::uint32_t weight;
};

// The active centres of a pass in index order, for finding the nearest to each point: the nearest to `value`, on
// equal distance the one of the lower index.
class ActiveCentres {
 public:
  // Copies the centres, so it has to be made anew after they move; indices_ leads from the packed
  // position back to the cluster number.
  ActiveCentres(const std::vector<double>& centres, const std::vector<char>& active) {
    for (std::size_t h = 0; h < centres.size(); ++h) {
      if (!active[h]) continue;
      values_.push_back(centres[h]);
      indices_.push_back(static_cast<int>(h));
    }
  }
  int nearest(double value) const {
    std::size_t best = 0;
    // Needs at least one active centre. That holds because the build has at least one point, and
    // the centre that takes a point in a pass stays active.
    double bestDistance = std::fabs(value - values_[0]);
    for (std::size_t k = 1; k < values_.size(); ++k) {
      const double distance = std::fabs(value - values_[k]);
      if (distance < bestDistance) {
        best = k;
        bestDistance = distance;
      }
    }
    return indices_[best];
  }

 private:
  std::vector<double> values_;
  std::vector<int> indices_;
};

// Whether every point of a pass may be given its centre by ranges of the sorted points: the active centres, in index
// order, ascend with gaps wider than twice the rounding step of the largest distance at hand. Then the rounded
// distances from a point to the centres below it fall strictly towards it and those to the centres above it rise
// strictly away from it, so the nearest is one of the two centres around it, it never moves back as the points
// ascend, and each centre takes one run of them, in index order: what the scan of every centre gives.
bool centresTakeRanges(const std::vector<double>& centres, const std::vector<char>& active, double largestValue) {
  double largest = largestValue;
  for (std::size_t h = 0; h < centres.size(); ++h) {
    if (active[h]) largest = std::max(largest, std::fabs(centres[h]));
  }
  const double distance = 2 * largest;
  if (!std::isfinite(distance)) return false;
  const double step = std::nextafter(distance, INFINITY) - distance;
  bool first = true;
  double below = 0.0;
  for (std::size_t h = 0; h < centres.size(); ++h) {
    if (!active[h]) continue;
    if (!first && !(centres[h] - below > 2 * step)) return false;
    first = false;
    below = centres[h];
  }
  return true;
}

}  // namespace

ClusterScale::ClusterScale() : ClusterScale(5, 0.001, 0.001, 1000) {}

ClusterScale::ClusterScale(int clusters, double minimumWeight, double tolerance, int passLimit)
    : count_(clusters), minimumWeight_(minimumWeight), tolerance_(tolerance), passLimit_(passLimit) {}

const TypeId& ClusterScale::getTypeId() const {
  return kClusterScaleTypeId;
}

bool ClusterScale::reset() {
  intervals_.clear();
  textBounds_.clear();
  return true;
}

void ClusterScale::setIntervals(std::vector<Interval> intervals, double mean, double variance) {
  intervals_ = std::move(intervals);
  count_ = static_cast<int>(intervals_.size());
  mean_ = mean;
  variance_ = variance;
  refreshTextBounds();
}

// Has to run after every change to intervals_, since textBounds takes its class range from this
// copy.
void ClusterScale::refreshTextBounds() {
  textBounds_.clear();
  textBounds_.reserve(intervals_.size());
  for (const auto& interval : intervals_) {
    textBounds_.push_back({roundedToSixDecimals(interval.lower), roundedToSixDecimals(interval.upper)});
  }
}

bool ClusterScale::buildScale(const std::map<std::string, double>& frequencies, int /*rowCount*/) {
  std::vector<ValueFrequency> inTextOrder;
  inTextOrder.reserve(frequencies.size());
  // The map yields ascending text order, which is not numeric order: "10" comes before "9".
  for (const auto& [text, frequency] : frequencies) inTextOrder.push_back({leadingNumber(text), frequency});
  buildScale(inTextOrder);
  return true;
}

void ClusterScale::buildScale(std::span<const ValueFrequency> inTextOrder, Assignment assignment) {
  reset();
  distinctValues_ = static_cast<int>(inTextOrder.size());
  mean_ = 0.0;
  variance_ = 0.0;
  std::vector<Point> points;
  points.reserve(inTextOrder.size());
  double smallest = 1.0;
  for (const auto& [value, frequency] : inTextOrder) {
    points.push_back({value, frequency, 0});
    smallest = std::min(smallest, frequency);
    mean_ += value * frequency;
  }
  const int clusters = count_;
  count_ = 0;
  if (points.empty() || clusters <= 0) return;
  for (const auto& point : points) variance_ += point.frequency * (point.value - mean_) * (point.value - mean_);
  for (auto& point : points) {
    // Cut, not rounded: the rarest value weighs 1 unless the product falls just below it.
    const double weight = (1.0 / smallest) * point.frequency;
    point.weight = weight >= 4294967295.0 ? UINT32_MAX : weight > 0.0 ? static_cast<std::uint32_t>(weight) : 0;
  }
  std::stable_sort(points.begin(), points.end(), [](const Point& x, const Point& y) { return x.value < y.value; });

  const auto m = static_cast<long long>(points.size());
  std::vector<double> centres(clusters);
  for (int i = 0; i + 1 < clusters; ++i) centres[i] = points[static_cast<std::size_t>(i * m / (clusters - 1))].value;
  centres[clusters - 1] = points.back().value;

  // What a pass over a run of points adds up, in the order the scan adds it: each point's value times its weight,
  // and (exactly, as whole numbers below 2^53 are summed) the weights before it.
  std::vector<double> weighted;
  std::vector<std::uint64_t> weightsBefore;
  const double largestValue = std::max(std::fabs(points.front().value), std::fabs(points.back().value));
  if (assignment == Assignment::kRanges) {
    weighted.reserve(points.size());
    weightsBefore.reserve(points.size() + 1);
    weightsBefore.push_back(0);
    for (const auto& point : points) {
      weighted.push_back(point.value * point.weight);
      weightsBefore.push_back(weightsBefore.back() + point.weight);
    }
    if (weightsBefore.back() >= (std::uint64_t{1} << 53)) assignment = Assignment::kScan;
  }

  std::vector<char> active(clusters, 1);
  // Where the ranges hold, the run [first, second) of the sorted points each centre takes (empty for the others):
  // it ends at the first point nearer to a later centre.
  std::vector<std::pair<std::size_t, std::size_t>> runs(clusters);
  const auto takeRuns = [&](const ActiveCentres& nearest) {
    if (!centresTakeRanges(centres, active, largestValue)) return false;
    std::size_t start = 0;
    for (int h = 0; h < clusters; ++h) {
      std::size_t stop = start;
      if (active[h]) {
        const auto end = std::partition_point(points.begin() + static_cast<std::ptrdiff_t>(start), points.end(),
                                              [&](const Point& point) { return nearest.nearest(point.value) <= h; });
        stop = static_cast<std::size_t>(end - points.begin());
      }
      runs[h] = {start, stop};
      start = stop;
    }
    return true;
  };
  std::vector<double> weightedSum(clusters);
  std::vector<double> weightSum(clusters);
  std::vector<char> received(clusters);
  int passes = 0;
  double movement = 0.0;
  do {
    std::fill(weightedSum.begin(), weightedSum.end(), 0.0);
    std::fill(weightSum.begin(), weightSum.end(), 0.0);
    std::fill(received.begin(), received.end(), 0);
    const ActiveCentres nearest(centres, active);
    if (assignment == Assignment::kRanges && takeRuns(nearest)) {
      // The sums over each centre's run are those of the scan, added in the same order.
      for (int h = 0; h < clusters; ++h) {
        if (runs[h].first == runs[h].second) continue;
        received[h] = 1;
        double sum = 0.0;
        for (std::size_t i = runs[h].first; i < runs[h].second; ++i) sum += weighted[i];
        weightedSum[h] = sum;
        weightSum[h] = static_cast<double>(weightsBefore[runs[h].second] - weightsBefore[runs[h].first]);
      }
    } else {
      for (const auto& point : points) {
        const int h = nearest.nearest(point.value);
        received[h] = 1;
        weightedSum[h] += point.value * point.weight;
        weightSum[h] += point.weight;
      }
    }
    movement = 0.0;
    for (int h = 0; h < clusters; ++h) {
      if (!active[h]) continue;
      if (!received[h]) {
        active[h] = 0;
        continue;
      }
      // Points that all weigh 0 give no mean; the centre stays where it was instead of becoming NaN.
      const double moved = weightSum[h] > 0.0 ? weightedSum[h] / weightSum[h] : centres[h];
      movement = std::max(movement, std::fabs(moved - centres[h]));
      centres[h] = moved;
    }
    ++passes;
  } while (movement > tolerance_ && passes < passLimit_);

  struct Cluster {
    bool any = false;
    double lower = 0.0;
    double upper = 0.0;
    double weight = 0.0;
  };
  std::vector<Cluster> members(clusters);
  const auto join = [&](Cluster& cluster, const Point& point) {
    if (!cluster.any) {
      cluster.any = true;
      cluster.lower = point.value;
      cluster.upper = point.value;
    }
    cluster.lower = std::min(cluster.lower, point.value);
    cluster.upper = std::max(cluster.upper, point.value);
    cluster.weight += smallest * point.weight;
  };
  const ActiveCentres nearest(centres, active);
  if (assignment == Assignment::kRanges && takeRuns(nearest)) {
    for (int h = 0; h < clusters; ++h) {
      for (std::size_t i = runs[h].first; i < runs[h].second; ++i) join(members[h], points[i]);
    }
  } else {
    for (const auto& point : points) join(members[nearest.nearest(point.value)], point);
  }
  for (const auto& cluster : members) {
    if (cluster.any && cluster.weight > minimumWeight_) intervals_.push_back({cluster.lower, cluster.upper});
  }
  std::stable_sort(intervals_.begin(), intervals_.end(),
                   [](const Interval& x, const Interval& y) { return x.lower < y.lower; });
  joinNeighbours(&intervals_);
  // The record stores the count in one byte.
  if (intervals_.size() > 255) intervals_.resize(255);
  count_ = static_cast<int>(intervals_.size());
  refreshTextBounds();
}

void ClusterScale::joinNeighbours(std::vector<Interval>* intervals) {
  for (std::size_t i = 0; i + 1 < intervals->size(); ++i) {
    auto& current = (*intervals)[i];
    auto& next = (*intervals)[i + 1];
    // [0,4] and [5,9] give sqrt(4 * 4) = 4, above the gap of 1, so they meet at 4.5. An interval
    // of a single value has width 0, makes the root 0 and is not joined.
    if (std::sqrt((next.upper - next.lower) * (current.upper - current.lower)) >
        std::fabs(next.lower - current.upper)) {
      const double middle = (current.upper + next.lower) / 2;
      current.upper = middle;
      next.lower = middle;
    }
  }
}

int ClusterScale::classifyNumber(double value) const {
  for (std::size_t i = 0; i < intervals_.size(); ++i) {
    // Both bounds belong to the interval, so a shared bound goes to the lower class: 4.5 in
    // [0,4.5] and [4.5,9] is class 0. Gaps and NaN fall through to the out-of-bounds class.
    if (intervals_[i].lower <= value && value <= intervals_[i].upper) return static_cast<int>(i);
  }
  return static_cast<int>(intervals_.size());
}

int ClusterScale::classifySixDecimals(double value) const {
  // Printing moves a value by at most half a millionth (and a last bit); a value farther than that from every bound
  // lies on the same side of each as its text, so the text need not be made.
  const double margin = 1e-6 + std::fabs(value) * 1e-15;
  bool clear = true;
  for (const auto& interval : intervals_) {
    clear = clear && std::fabs(value - interval.lower) > margin && std::fabs(value - interval.upper) > margin;
  }
  // Near a bound the rounding can change the class: with those two intervals 4.5000004 is class 1
  // as it stands but class 0 once rounded to 4.5.
  return classifyNumber(clear ? value : roundedToSixDecimals(value));
}

int ClusterScale::classify(std::string_view text) const {
  return classifyNumber(leadingNumber(text));
}

std::optional<std::string> ClusterScale::intervalText(int cls) const {
  const int n = static_cast<int>(intervals_.size());
  if (cls < 0 || cls > n) return std::nullopt;
  if (cls == n) return std::string("(out of bounds)");
  return "(" + formatFixed6(intervals_[cls].lower) + "," + formatFixed6(intervals_[cls].upper) + ")";
}

bool ClusterScale::textBounds(int cls, double* lower, double* upper) const {
  // The out-of-bounds class has no bounds; it returns false here and leaves both outputs
  // untouched.
  if (cls < 0 || cls >= static_cast<int>(textBounds_.size())) return false;
  *lower = textBounds_[cls].lower;
  *upper = textBounds_[cls].upper;
  return true;
}

void ClusterScale::saveScale(ByteWriter& out) const {
  // The order of the fields is the record format, and loadScale must read them in the same order.
  out.putU8(static_cast<std::uint8_t>(intervals_.size()));
  out.putF64(minimumWeight_);
  out.putF64(tolerance_);
  out.putI32(passLimit_);
  out.putI32(distinctValues_);
  for (const auto& interval : intervals_) {
    out.putF64(interval.lower);
    out.putF64(interval.upper);
  }
  out.putF64(mean_);
  out.putF64(variance_);
}

void ClusterScale::loadScale(ByteReader& in) {
  std::uint8_t count = 0;
  double minimumWeight = 0.0;
  double tolerance = 0.0;
  std::int32_t passLimit = 0;
  std::int32_t distinct = 0;
  // Everything is read into locals first, so a record that breaks off throws before any member has
  // changed.
  if (!in.getU8(&count) || !in.getF64(&minimumWeight) || !in.getF64(&tolerance) || !in.getI32(&passLimit) ||
      !in.getI32(&distinct)) {
    badScale();
  }
  if (in.remaining() < count * kIntervalBytes) badScale();
  std::vector<Interval> intervals(count);
  for (auto& interval : intervals) {
    if (!in.getF64(&interval.lower) || !in.getF64(&interval.upper)) badScale();
  }
  double mean = 0.0;
  double variance = 0.0;
  if (!in.getF64(&mean) || !in.getF64(&variance)) badScale();
  minimumWeight_ = minimumWeight;
  tolerance_ = tolerance;
  passLimit_ = passLimit;
  distinctValues_ = distinct;
  // The text bounds are not in the record; setIntervals derives them again, and count_ with them.
  setIntervals(std::move(intervals), mean, variance);
}

}  // namespace Zantrix
