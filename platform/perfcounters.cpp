#include "platform/perfcounters.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <unordered_map>

namespace platform {

namespace {

double monotonicSeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

bool onlyStars(std::string_view text) {
  return !text.empty() && text.find_first_not_of('*') == std::string_view::npos;
}

// One reading of an object, its instance names made safe and unique, with a lookup by name.
struct Reading {
  const ObjectDef* object = nullptr;
  ReadRequest request;
  ObjectSample sample;
  double time = 0;
  std::unordered_map<std::string, std::size_t> byName;  // only for many instances (processes)

  const InstanceSample* find(const std::string& name) const {
    if (byName.empty()) {
      for (const auto& instance : sample.instances) {
        if (instance.name == name) return &instance;
      }
      return nullptr;
    }
    const auto it = byName.find(name);
    return it == byName.end() ? nullptr : &sample.instances[it->second];
  }
};

// Below this many instances a walk over them finds a name sooner than a table built for each reading.
constexpr std::size_t kInstancesWalked = 16;

// Makes the names of a multi-instance object's instances safe and unique, in place.
void nameInstances(std::vector<InstanceSample>* instances) {
  bool repeated = instances->size() > kInstancesWalked;  // many: numbered without looking first
  for (std::size_t i = 0; i < instances->size(); ++i) {
    std::string& name = (*instances)[i].name;
    if (!isSafeInstanceName(name)) name = sanitizeInstanceName(name);
    for (std::size_t j = 0; j < i && !repeated; ++j) repeated = (*instances)[j].name == name;
  }
  if (!repeated) return;
  std::vector<std::string> names;
  names.reserve(instances->size());
  for (auto& instance : *instances) names.push_back(std::move(instance.name));
  numberRepeatedInstances(&names);
  for (std::size_t i = 0; i < names.size(); ++i) (*instances)[i].name = std::move(names[i]);
}

// Reads `reading`'s object again for its request, at `time`, in place of what it held.
void refill(Reading* reading, SampleContext& context, double time) {
  reading->time = time;
  reading->sample.ok = false;
  reading->sample.instances.clear();
  reading->byName.clear();
  reading->object->read(context, reading->request, &reading->sample);
  std::vector<InstanceSample>& instances = reading->sample.instances;
  if (reading->object->multiInstance) nameInstances(&instances);
  if (instances.size() > kInstancesWalked) {
    reading->byName.reserve(instances.size());
    for (std::size_t i = 0; i < instances.size(); ++i) reading->byName.emplace(instances[i].name, i);
  }
}

Reading takeReading(const ObjectDef& object, SampleContext& context, ReadRequest request, double time) {
  Reading reading;
  reading.object = &object;
  reading.request = std::move(request);
  refill(&reading, context, time);
  return reading;
}

// The growth of a running count from `before` to `after`. A count that went back is either a 32-bit kernel
// counter that wrapped, which leaves a small difference modulo 2^32, or a count that was reset (an interface
// recreated, a device re-attached), which must not read as a huge spike. Returns false for a reset.
bool countGrowth(std::uint64_t before, std::uint64_t after, std::uint64_t* growth) {
  if (after >= before) {
    *growth = after - before;
    return true;
  }
  constexpr std::uint64_t kWrap = std::uint64_t{1} << 32;
  if (before < kWrap) {
    const std::uint64_t wrapped = after + kWrap - before;
    if (wrapped < kWrap / 2) {
      *growth = wrapped;
      return true;
    }
  }
  return false;
}

struct ResolvedPath {
  CounterPath path;
  const ObjectDef* object = nullptr;
  int counter = -1;
  std::string instance;  // with its "#n"; empty for a single-instance object
};

// Checks a path against the catalogue. With `checkInstancePart`, a multi-instance object needs an instance and a
// single-instance one must have none.
CounterStatus resolvePath(std::string_view text, bool checkInstancePart, ResolvedPath* out) {
  if (!parseCounterPath(text, &out->path)) return CounterStatus::kBadPath;
  const CounterPath& p = out->path;
  if (hasWildcard(p.machine) || hasWildcard(p.object) || hasWildcard(p.parent) || hasWildcard(p.instance) ||
      hasWildcard(p.counter)) {
    return CounterStatus::kBadPath;
  }
  if (!isLocalMachine(p.machine)) return CounterStatus::kNoMachine;
  out->object = findPerfObject(p.object);
  if (!out->object) return CounterStatus::kNoObject;
  out->counter = findPerfCounter(*out->object, p.counter);
  if (out->counter < 0) return CounterStatus::kNoCounter;
  if (checkInstancePart) {
    // None of our instances has a parent, so a path that names one names no instance.
    if (out->object->multiInstance != p.hasInstance || !p.parent.empty()) return CounterStatus::kNoInstance;
  }
  if (p.hasInstance) out->instance = instanceWithIndex(p.instance, p.index);
  return CounterStatus::kValid;
}

}  // namespace

const char* counterStatusText(CounterStatus status) {
  switch (status) {
    case CounterStatus::kValid:
      return "valid";
    case CounterStatus::kNoMachine:
      return "the path names another machine";
    case CounterStatus::kNoInstance:
      return "no such instance";
    case CounterStatus::kNoData:
      return "no data could be read";
    case CounterStatus::kNegativeValue:
      return "the counter went back since the previous collection";
    case CounterStatus::kNoObject:
      return "no such object";
    case CounterStatus::kNoCounter:
      return "no such counter";
    case CounterStatus::kInvalidData:
      return "no value in this collection";
    case CounterStatus::kInvalidHandle:
      return "not a counter of this query";
    case CounterStatus::kBadPath:
      return "not a counter path";
  }
  return "unknown status";
}

bool isLocalMachine(std::string_view machine) {
  if (machine.empty() || machine == "." || equalIgnoringAsciiCase(machine, "localhost") || machine == "127.0.0.1" ||
      machine == "::1") {
    return true;
  }
  char host[256] = {};
  if (::gethostname(host, sizeof host - 1) != 0) return false;
  const std::string_view full(host);
  return equalIgnoringAsciiCase(machine, full) || equalIgnoringAsciiCase(machine, full.substr(0, full.find('.')));
}

// --- CounterQuery -------------------------------------------------------------------------------------------

struct CounterQuery::Impl {
  struct Entry {
    const ObjectDef* object = nullptr;
    int counter = 0;
    std::string instance;
    bool havePrevious = false;
    RawValue previous;
    double previousTime = 0;
    std::uint64_t previousIdentity = 0;
    CounterValue value;
  };

  explicit Impl(PerfRoots r) : roots(std::move(r)) {}

  PerfRoots roots;
  std::function<double()> clock = monotonicSeconds;
  std::vector<Entry> entries;
  KeptSourceFiles sources;                 // the files the collections read, kept open between them
  SampleContext context{roots, &sources};  // of the collections, its room kept from one to the next

  // What a collection reads, worked out again only once counters were added: one reading per object, of the union
  // of the counters asked for, refilled at every collection; and for each entry the reading that serves it.
  bool planned = false;
  std::vector<Reading> readings;
  std::vector<std::size_t> readingOf;

  void plan() {
    readings.clear();
    readingOf.clear();
    for (const auto& entry : entries) {
      auto it = std::find_if(readings.begin(), readings.end(),
                             [&](const Reading& reading) { return reading.object == entry.object; });
      if (it == readings.end()) {
        Reading& reading = readings.emplace_back();
        reading.object = entry.object;
        reading.request = {std::vector<bool>(entry.object->counters.size(), false), true};
        it = readings.end() - 1;
      }
      it->request.counters[entry.counter] = true;
      it->request.totalOnly = it->request.totalOnly && entry.instance == kTotalInstance;
      readingOf.push_back(static_cast<std::size_t>(it - readings.begin()));
    }
    planned = true;
  }

  // Readings taken while counters are added, shared by the adds that follow within a second (adding every
  // counter of an object reads it once); dropped at the next collection. Each keeps the time it was taken, so a
  // counter primed from it measures its first interval from then.
  std::vector<Reading> primingReadings;
  double primingTime = 0;

  const Reading& primingReading(const ObjectDef& object, int counter, const std::string& instance) {
    const double now = clock();
    if (now - primingTime > 1.0) {
      primingReadings.clear();
      primingTime = now;
    }
    const bool total = instance == kTotalInstance;
    ReadRequest request{std::vector<bool>(object.counters.size(), false), total};
    for (auto it = primingReadings.begin(); it != primingReadings.end(); ++it) {
      if (it->object != &object) continue;
      if (it->request.counters[counter] && (total || !it->request.totalOnly)) return *it;
      // Widen it: read the object again for its old counters and instances and the new ones.
      request.counters = it->request.counters;
      request.totalOnly = it->request.totalOnly && total;
      primingReadings.erase(it);
      break;
    }
    request.counters[counter] = true;
    SampleContext context(roots, &sources);
    primingReadings.push_back(takeReading(object, context, std::move(request), now));
    return primingReadings.back();
  }

  // The growth of an entry's running counts since its previous reading, and the seconds between the two.
  // Returns kValid, kInvalidData (no previous reading of this instance) or kNegativeValue (a count was reset).
  CounterStatus growthOf(const Entry& entry, const InstanceSample& instance, const Reading& reading,
                         std::uint64_t* growth, std::uint64_t* baseGrowth, double* elapsed) const {
    if (!entry.havePrevious || entry.previousIdentity != instance.identity) return CounterStatus::kInvalidData;
    const RawValue& raw = instance.values[entry.counter];
    *elapsed = reading.time - entry.previousTime;
    if (!countGrowth(entry.previous.count, raw.count, growth) ||
        !countGrowth(entry.previous.base, raw.base, baseGrowth)) {
      return CounterStatus::kNegativeValue;
    }
    return CounterStatus::kValid;
  }

  // Turns the reading of an entry's instance (nullptr: the instance is missing) into its value.
  void update(Entry& entry, const InstanceSample* instance, const Reading& reading) const {
    if (!instance) {
      entry.value = {0.0, CounterStatus::kNoInstance};
      entry.havePrevious = false;  // a returning instance starts over
      return;
    }
    const CounterDef& def = entry.object->counters[entry.counter];
    CounterValue value{0.0, CounterStatus::kValid};
    bool keepPrevious = false;  // no usable interval yet: measure the next one from the older reading

    if (def.kind == CounterKind::kGauge) {
      value.value = instance->values[entry.counter].gauge;
    } else {
      std::uint64_t growth = 0, baseGrowth = 0;
      double elapsed = 0;
      value.status = growthOf(entry, *instance, reading, &growth, &baseGrowth, &elapsed);
      if (value.status != CounterStatus::kValid) {
        // nothing to compute
      } else if (def.kind == CounterKind::kRate) {
        if (elapsed > 0) {
          value.value = static_cast<double>(growth) / elapsed * def.scale;
        } else {
          value.status = CounterStatus::kInvalidData;
          keepPrevious = true;
        }
      } else if (baseGrowth > 0) {
        value.value = static_cast<double>(growth) / static_cast<double>(baseGrowth) * def.scale;
      } else if (def.zeroWhenIdle) {
        value.value = 0.0;
      } else {
        value.status = CounterStatus::kInvalidData;
        keepPrevious = true;
      }
    }
    if (value.status == CounterStatus::kValid) {
      if (def.capAt100) value.value = std::min(value.value, 100.0);
      if (!std::isfinite(value.value)) value = {0.0, CounterStatus::kInvalidData};
    } else {
      value.value = 0.0;
    }
    entry.value = value;
    if (!keepPrevious) {
      entry.previous = instance->values[entry.counter];
      entry.previousTime = reading.time;
      entry.previousIdentity = instance->identity;
      entry.havePrevious = true;
    }
  }
};

CounterQuery::CounterQuery(PerfRoots roots) : impl_(std::make_unique<Impl>(std::move(roots))) {}

CounterQuery::~CounterQuery() = default;

CounterStatus CounterQuery::addCounter(std::string_view path, CounterHandle* handle) {
  ResolvedPath resolved;
  const CounterStatus status = resolvePath(path, true, &resolved);
  if (status != CounterStatus::kValid && status != CounterStatus::kNoInstance) return status;

  Impl::Entry entry;
  entry.object = resolved.object;
  entry.counter = resolved.counter;
  entry.instance = resolved.instance;
  CounterStatus result = status;
  if (status == CounterStatus::kValid) {
    const Reading& reading = impl_->primingReading(*resolved.object, resolved.counter, entry.instance);
    const InstanceSample* instance = reading.find(entry.instance);
    if (!instance) {
      result = CounterStatus::kNoInstance;
    } else {
      entry.previous = instance->values[entry.counter];
      entry.previousTime = reading.time;
      entry.previousIdentity = instance->identity;
      entry.havePrevious = true;
    }
  }
  impl_->entries.push_back(std::move(entry));
  impl_->planned = false;
  *handle = impl_->entries.size() - 1;
  return result;
}

CounterStatus CounterQuery::collect() {
  Impl& q = *impl_;
  q.primingReadings.clear();
  if (q.entries.empty()) return CounterStatus::kNoData;
  if (!q.planned) q.plan();

  // One reading per object; one read per file over all objects.
  q.context.restart();
  const double now = q.clock();
  bool anyRead = false;
  for (Reading& reading : q.readings) {
    refill(&reading, q.context, now);
    anyRead = anyRead || reading.sample.ok;
  }
  for (std::size_t i = 0; i < q.entries.size(); ++i) {
    Impl::Entry& entry = q.entries[i];
    const Reading& reading = q.readings[q.readingOf[i]];
    if (!reading.sample.ok) {
      entry.value = {0.0, CounterStatus::kNoData};
      entry.havePrevious = false;
      continue;
    }
    q.update(entry, reading.find(entry.instance), reading);
  }
  q.sources.endCollection();
  return anyRead ? CounterStatus::kValid : CounterStatus::kNoData;
}

CounterValue CounterQuery::formattedValue(CounterHandle handle) const {
  if (handle >= impl_->entries.size()) return {0.0, CounterStatus::kInvalidHandle};
  return impl_->entries[handle].value;
}

std::size_t CounterQuery::size() const {
  return impl_->entries.size();
}

void CounterQuery::setClock(std::function<double()> secondsNow) {
  impl_->clock = std::move(secondsNow);
}

// --- Browsing -----------------------------------------------------------------------------------------------

std::vector<std::string> listObjects(bool includeCostly) {
  std::vector<std::string> names;
  for (const ObjectDef& object : perfObjects()) {
    if (includeCostly || !object.costly) names.emplace_back(object.name);
  }
  return names;
}

CounterStatus listCounters(std::string_view object, std::vector<std::string>* counters) {
  const ObjectDef* def = findPerfObject(object);
  if (!def) return CounterStatus::kNoObject;
  counters->clear();
  for (const CounterDef& counter : def->counters) counters->emplace_back(counter.name);
  return CounterStatus::kValid;
}

CounterStatus listInstances(std::string_view object, std::vector<std::string>* instances, const PerfRoots& roots) {
  const ObjectDef* def = findPerfObject(object);
  if (!def) return CounterStatus::kNoObject;
  instances->clear();
  if (!def->multiInstance) return CounterStatus::kValid;
  SampleContext context(roots);
  Reading reading = takeReading(*def, context, {std::vector<bool>(def->counters.size(), false), false}, 0);
  if (!reading.sample.ok) return CounterStatus::kNoData;
  for (auto& instance : reading.sample.instances) instances->push_back(std::move(instance.name));
  return CounterStatus::kValid;
}

CounterStatus explainCounter(std::string_view path, std::string* explanation) {
  ResolvedPath resolved;
  const CounterStatus status = resolvePath(path, false, &resolved);
  if (status != CounterStatus::kValid) return status;
  *explanation = std::string(resolved.object->counters[resolved.counter].explanation);
  return CounterStatus::kValid;
}

CounterStatus explainObject(std::string_view object, std::string* explanation) {
  const ObjectDef* def = findPerfObject(object);
  if (!def) return CounterStatus::kNoObject;
  *explanation = std::string(def->explanation);
  return CounterStatus::kValid;
}

CounterStatus expandCounterPath(std::string_view pattern, std::vector<std::string>* paths, const PerfRoots& roots) {
  CounterPath p;
  if (!parseCounterPath(pattern, &p) || hasWildcard(p.machine)) return CounterStatus::kBadPath;
  if (!isLocalMachine(p.machine)) return CounterStatus::kNoMachine;
  paths->clear();
  const bool bareStar = p.object == "*";
  const std::string instancePattern = p.hasInstance ? instanceWithIndex(p.instance, p.index) : std::string();
  // Our instances have no parents: only a parent that is all wildcard (or none) lets an instance match.
  const bool parentMatches = p.parent.empty() || onlyStars(p.parent);

  bool anyObject = false, anyCounter = false;
  SampleContext context(roots);
  for (const ObjectDef& object : perfObjects()) {
    if (bareStar ? object.costly : !wildcardMatch(p.object, object.name, true)) continue;
    anyObject = true;
    std::vector<std::size_t> counters;
    for (std::size_t i = 0; i < object.counters.size(); ++i) {
      if (wildcardMatch(p.counter, object.counters[i].name, true)) counters.push_back(i);
    }
    if (counters.empty()) continue;
    anyCounter = true;

    CounterPath out;
    out.machine = p.machine;
    out.object = std::string(object.name);
    auto emit = [&] {
      for (const std::size_t i : counters) {
        out.counter = std::string(object.counters[i].name);
        paths->push_back(makeCounterPath(out));
      }
    };
    if (!object.multiInstance) {
      if (!p.hasInstance || (onlyStars(instancePattern) && parentMatches)) emit();
      continue;
    }
    if (!p.hasInstance || !parentMatches) continue;
    Reading reading = takeReading(object, context, {std::vector<bool>(object.counters.size(), false), false}, 0);
    out.hasInstance = true;
    for (const auto& instance : reading.sample.instances) {
      if (!wildcardMatch(instancePattern, instance.name, false)) continue;
      out.instance = instance.name;  // already numbered: "bash#1" is the whole name, index 0
      emit();
    }
  }
  if (!paths->empty()) return CounterStatus::kValid;
  if (!anyObject) return CounterStatus::kNoObject;
  if (!anyCounter) return CounterStatus::kNoCounter;
  return CounterStatus::kNoInstance;
}

}  // namespace platform
