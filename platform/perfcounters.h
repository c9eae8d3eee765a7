// This machine's performance counters, in place of the Performance Data Helper: a query that samples counters
// named by paths ("\\machine\object(instance)\counter", perf_path.h) from /proc and /sys, and the browsing side
// that lists objects, counters and live instances, expands wildcard paths and explains each counter.
//
// A counter is a gauge (the reading as it is), a rate over the monotonic clock, or a ratio of two running counts
// (the processor's tick shares); rates and ratios need two readings, and a counter is primed with the first as it
// is added, so the first collection already gives a value over a real interval. No value is ever NaN or infinite:
// what cannot be computed has a status that says why and the value 0.0.
//
// The catalogue of objects is perf_objects.h. A CounterQuery is used by one thread at a time; the free functions
// may be called from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/perf_objects.h"
#include "platform/perf_path.h"
#include "platform/perf_source.h"

namespace platform {

// The Performance Data Helper's numbers, which callers may print or store.
enum class CounterStatus : std::uint32_t {
  kValid = 0x00000000,
  kNoMachine = 0x800007D0,      // the path names another machine
  kNoInstance = 0x800007D1,     // the object has no such instance (now), or the path lacks or has a needless one
  kNoData = 0x800007D5,         // nothing could be read: an empty query, or the object's sources are missing
  kNegativeValue = 0x800007D8,  // a running count went back (the source was reset); the next collection recovers
  kNoObject = 0xC0000BB8,
  kNoCounter = 0xC0000BB9,
  kInvalidData = 0xC0000BBA,  // no value in this collection yet: not collected, or a new instance's first reading
  kInvalidHandle = 0xC0000BBC,
  kBadPath = 0xC0000BC0,  // not a counter path, or a wildcard where one counter is meant
};

// A short English text for the status, for messages.
const char* counterStatusText(CounterStatus status);

struct CounterValue {
  double value = 0.0;
  CounterStatus status = CounterStatus::kInvalidData;
  bool valid() const { return status == CounterStatus::kValid; }
};

// True for a machine part that names this machine: none, ".", "localhost", a loopback address, or this host's
// name (with or without its domain; ASCII case ignored).
bool isLocalMachine(std::string_view machine);

using CounterHandle = std::size_t;

class CounterQuery {
 public:
  // Opens a query on live data under `roots`.
  explicit CounterQuery(PerfRoots roots = {});
  ~CounterQuery();
  CounterQuery(const CounterQuery&) = delete;
  CounterQuery& operator=(const CounterQuery&) = delete;

  // Adds the counter `path` and primes it. Returns kValid with *handle set; kNoInstance with *handle set when the
  // object exists but has no such instance now (the counter stays in the query and gives values once it appears);
  // or kBadPath, kNoMachine, kNoObject, kNoCounter with *handle untouched. A wildcard path is kBadPath: expand it
  // first (expandCounterPath).
  CounterStatus addCounter(std::string_view path, CounterHandle* handle);

  // Takes one reading of every counter of the query, reading each source file once. Returns kValid when at least
  // one object could be read, kNoData when none could or the query is empty.
  CounterStatus collect();

  // The value of `handle` at the last collection: kValid with the value, or 0.0 with why there is none
  // (kInvalidHandle for a handle this query did not give).
  CounterValue formattedValue(CounterHandle handle) const;

  std::size_t size() const;

  // Replaces the monotonic clock the rates are measured with (seconds; tests drive it by hand).
  void setClock(std::function<double()> secondsNow);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// --- Browsing ---------------------------------------------------------------------------------------------------

// The object names in catalogue order; the costly Process object only with `includeCostly`.
std::vector<std::string> listObjects(bool includeCostly);

// The counters of `object` in catalogue order. kNoObject when there is no such object.
CounterStatus listCounters(std::string_view object, std::vector<std::string>* counters);

// The instances `object` has now, "_Total" first where it has one; empty for a single-instance object.
// kNoObject, or kNoData when its sources cannot be read.
CounterStatus listInstances(std::string_view object, std::vector<std::string>* instances, const PerfRoots& roots = {});

// The explanation of the counter a path names (its instance is not looked at) or of an object by name. kBadPath,
// kNoMachine, kNoObject or kNoCounter as for addCounter.
CounterStatus explainCounter(std::string_view path, std::string* explanation);
CounterStatus explainObject(std::string_view object, std::string* explanation);

// The paths a wildcard path stands for, in catalogue order of the objects, then in instance order, then in counter
// order. "*" may stand in the object, parent, instance and counter parts; a bare "*" object leaves out the costly
// Process object. An instance part matches single-instance objects only when it is "*" (so "\*(*/*)\*" covers
// every counter of the machine but the processes'). A path without wildcards gives itself when it names a
// counter. Returns kValid with at least one path, or kBadPath, kNoMachine, kNoObject, kNoCounter, kNoInstance for
// the first part that matched nothing.
CounterStatus expandCounterPath(std::string_view pattern, std::vector<std::string>* paths, const PerfRoots& roots = {});

}  // namespace platform
