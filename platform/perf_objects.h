// The catalogue of performance objects this machine offers: for each object its counters, how each counter turns
// raw kernel readings into a value, an explanation of each, and the reader that takes the raw readings from /proc
// and /sys. The catalogue is fixed at build time; which instances an object has is known only from a reading.
// Used by the counter query and the browsing functions (perfcounters.h). Read-only after start-up; any thread.
#pragma once

#include <span>
#include <string_view>
#include <vector>

#include "platform/perf_source.h"

namespace platform {

enum class CounterKind {
  kGauge,  // the reading as it is
  kRate,   // the growth of the running count per second of the monotonic clock, times the scale
  kRatio,  // the growth of the running count over the growth of the running base, times the scale
};

struct CounterDef {
  std::string_view name;
  CounterKind kind = CounterKind::kGauge;
  double scale = 1.0;
  // A percentage that only sampling jitter could push past 100: it is capped there.
  bool capAt100 = false;
  // A ratio whose base did not grow reads 0 (no transfers took no time) instead of having no value.
  bool zeroWhenIdle = false;
  std::string_view explanation;
};

// What a reading is for, so that a reader can skip sources nobody asked for.
struct ReadRequest {
  std::vector<bool> counters;  // one flag per counter; the raw values of the others may be left at 0
  bool totalOnly = false;      // only _Total is asked for: the reader may leave the other instances out
};

// Fills `out` with one reading of the object.
using ObjectReader = void (*)(SampleContext& context, const ReadRequest& request, ObjectSample* out);

struct ObjectDef {
  std::string_view name;
  std::string_view explanation;
  bool multiInstance = false;  // instances, "_Total" first where the object has one
  bool costly = false;         // reading it walks every process; left out of a bare "*" object
  std::span<const CounterDef> counters;
  ObjectReader read = nullptr;
};

// Every object, in the order a browser lists them.
std::span<const ObjectDef> perfObjects();

// The object of that name (ASCII case ignored), or nullptr.
const ObjectDef* findPerfObject(std::string_view name);

// The index of the counter of that name in `object` (ASCII case ignored), or −1.
int findPerfCounter(const ObjectDef& object, std::string_view name);

// The name of the instance that sums (or averages) all the others.
inline constexpr std::string_view kTotalInstance = "_Total";

}  // namespace platform
