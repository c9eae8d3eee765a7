/*
 * Turns what the kernel reports in /proc, /sys and through statvfs into one reading of a
 * performance object: a row per instance with a slot per counter. A constant catalogue near the
 * end joins an object's counter table to its reader, and the public functions only hand out or
 * search that catalogue. A slot carries a running count, a count with a base, or a momentary
 * gauge; nothing here subtracts one reading from another or applies a counter's scale. An
 * enumerator, its entry in the counter table, its slot in the row and its flag in the request
 * share one index. Readers leave ok untouched when their source cannot be read.
 */
#include "platform/perf_objects.h"

#include <sys/statvfs.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <string>
#include <unordered_map>

#include "platform/perf_path.h"

namespace platform {

namespace {

// --- Building the tables --------------------------------------------------------------------------------------

constexpr CounterDef gauge(std::string_view name, std::string_view text) {
  // A gauge is taken as it stands, so its scale is 1. Of the two flags, the first is set only by
  // the three percent helpers below and the second only by perOperation.
  return {name, CounterKind::kGauge, 1.0, false, false, text};
}
constexpr CounterDef rate(std::string_view name, double scale, std::string_view text) {
  // The scale turns the unit of the running count into the unit shown: with 512, a disk that moved
  // 10 sectors in a second reads 5120 bytes per second.
  return {name, CounterKind::kRate, scale, false, false, text};
}
// A share of elapsed time during which something was busy, from a running count of busy time.
constexpr CounterDef busyPercent(std::string_view name, double scale, std::string_view text) {
  // With a count in milliseconds and a scale of 0.1, a device busy for 500 ms of a second reads
  // 50.
  return {name, CounterKind::kRate, scale, true, false, text};
}
// A share of a whole that the reading itself gives, which cannot pass 100 however far the part outgrows it.
constexpr CounterDef gaugePercent(std::string_view name, std::string_view text) {
  return {name, CounterKind::kGauge, 1.0, true, false, text};
}
// A share of the processor ticks that passed, from running tick counts.
constexpr CounterDef tickPercent(std::string_view name, std::string_view text) {
  // Count and base are both running tick counts, and the share is that of their growth: 30 new
  // ticks of work among 120 new ticks in all read 25.
  return {name, CounterKind::kRatio, 100.0, true, false, text};
}
// Time per operation, from running counts of time and of operations.
constexpr CounterDef perOperation(std::string_view name, double scale, std::string_view text) {
  // The count holds time and the base holds operations. With a scale of 0.001, 200 ms spent on 50
  // reads give 0.004 seconds a read. The second flag marks the counters whose base can stand still
  // over an interval because nothing was done.
  return {name, CounterKind::kRatio, scale, false, true, text};
}

// Appends a row whose slots are there from the start, so a reader may leave out a counter it was
// not asked for. The returned reference points into the vector and may dangle after the next call,
// so the readers that fill _Total last fetch it again with front() rather than keep it. The
// identity stays 0 except for processes.
InstanceSample& addInstance(ObjectSample* out, std::string name, std::size_t counters, std::uint64_t identity = 0) {
  InstanceSample& instance = out->instances.emplace_back();
  instance.name = std::move(name);
  instance.identity = identity;
  instance.values.resize(counters);
  return instance;
}

// Adds slot by slot, so `part` needs at least as many slots as `total`. Summing counts and bases
// separately gives a weighted mean for ratios: 50 of 100 ticks and 100 of 100 ticks become 150 of
// 200, which is 75 percent. Gauges are summed too, even those for which a sum means nothing; the
// caller has to overwrite those afterwards.
void addTo(InstanceSample* total, const InstanceSample& part) {
  for (std::size_t i = 0; i < total->values.size(); ++i) {
    total->values[i].count += part.values[i].count;
    total->values[i].base += part.values[i].base;
    total->values[i].gauge += part.values[i].gauge;
  }
}

bool startsWith(std::string_view text, std::string_view prefix) {
  // substr cuts at the end of the text, so a text shorter than the prefix compares unequal instead
  // of reading past its end.
  return text.substr(0, prefix.size()) == prefix;
}

double percentOf(double part, double whole) {
  // A whole of 0 gives 0 rather than a division by zero, which is what makes _Total read 0 on a
  // machine without swap.
  return whole > 0 ? part / whole * 100.0 : 0.0;
}

// /proc/meminfo and /proc/<pid>/status state their sizes in units of 1024 bytes, while the
// counters are in bytes.
constexpr double kKiB = 1024.0;
constexpr double kMiB = 1024.0 * 1024.0;
constexpr std::uint64_t kMicrosecondsPerSecond = 1000000;

// --- Processor ----------------------------------------------------------------------------------------------

enum ProcessorCounter { kCpuBusy, kCpuUser, kCpuPrivileged, kCpuInterrupt, kCpuDpc, kCpuIdle, kCpuInterrupts };

// The entries must stay in the order of ProcessorCounter, because readProcessor fills slots by
// enumerator while the names come from this table. A counter added to one has to be added at the
// same place in the other; the same holds for the other enum and table pairs below.
constexpr CounterDef kProcessorCounters[] = {
    tickPercent("% Processor Time",
                "Share of the processor's time spent on work of any kind: everything but idling and waiting for "
                "input or output, over the interval since the previous collection (user, nice, system, interrupt, "
                "soft-interrupt and steal ticks of /proc/stat). _Total is the average over all processors."),
    tickPercent("% User Time",
                "Share of the processor's time spent running programs in user mode, niced programs included (user "
                "and nice ticks of /proc/stat)."),
    tickPercent("% Privileged Time",
                "Share of the processor's time spent in the kernel on behalf of programs and devices: system calls, "
                "interrupts and soft interrupts (system, irq and softirq ticks of /proc/stat)."),
    tickPercent("% Interrupt Time",
                "Share of the processor's time spent servicing hardware interrupts (irq ticks of /proc/stat). A "
                "steady rise often points at a device or driver in trouble."),
    tickPercent("% DPC Time",
                "Share of the processor's time spent on deferred interrupt work, the kernel's soft interrupts: "
                "network packet processing, block I/O completion, timers (softirq ticks of /proc/stat)."),
    tickPercent("% Idle Time",
                "Share of the processor's time spent idle, waiting for input or output included (idle and iowait "
                "ticks of /proc/stat). It is 100 minus % Processor Time."),
    rate("Interrupts/sec", 1.0,
         "Hardware and local interrupts the processor received per second, summed over every interrupt source "
         "(/proc/interrupts, and the intr line of /proc/stat for _Total)."),
};

bool isFieldBlank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// The number after each of `keys` on its line of a file of "key value" lines (/proc/stat's "ctxt 100000",
// /proc/vmstat), into `values`, in one walk over the lines. A key must be a line's first field; the last such line
// counts, and a line without a number after it gives 0, as does a key with no line.
void statLineValues(std::string_view text, std::span<const std::string_view> keys, std::span<std::uint64_t> values) {
  // `values` needs room for at least as many numbers as there are keys. Clearing it first is what
  // gives 0 to a key without a line.
  std::fill(values.begin(), values.end(), 0);
  forEachLine(text, [&](std::string_view line) {
    std::size_t start = 0;
    while (start < line.size() && isFieldBlank(line[start])) ++start;
    if (start == line.size()) return;
    for (std::size_t k = 0; k < keys.size(); ++k) {
      const std::string_view key = keys[k];
      const std::size_t after = start + key.size();
      // The first characters are compared before anything else because most lines fail there. The
      // character after the key must be a blank or the end of the line, so that the key "pswpin"
      // would not match a line starting "pswpin_x". The length test comes before the look at
      // line[after]. Keys must not be empty, since key[0] is read.
      if (line[start] != key[0] || line.size() < after || line.compare(start, key.size(), key) != 0 ||
          (after < line.size() && !isFieldBlank(line[after]))) {
        continue;
      }
      FieldReader(line.substr(after)).nextU64(&values[k]);
      // A line serves one key only, so a key given twice would fill its first slot alone.
      return;
    }
  });
}

// Only the first number after the key is read. That suits the "intr" line, whose first number is
// the sum over all interrupts and whose later numbers are the single sources.
std::uint64_t statLineValue(std::string_view text, std::string_view key) {
  std::uint64_t value = 0;
  statLineValues(text, std::span(&key, 1), std::span(&value, 1));
  return value;
}

// Per-CPU interrupt sums from /proc/interrupts, keyed by CPU number; the header row names the CPU of each column,
// so offline CPUs (missing columns) do not shift the others.
std::unordered_map<std::string, std::uint64_t> interruptsPerCpu(SampleContext& context) {
  // Stays empty when the file cannot be read; the processors then keep the interrupt count their
  // rows started with, and the reading as a whole still succeeds.
  std::unordered_map<std::string, std::uint64_t> sums;
  const std::string* text = context.procFile("interrupts");
  if (!text) return sums;
  std::vector<std::string> cpus;
  bool header = true;
  forEachLine(*text, [&](std::string_view line) {
    FieldReader fields(line);
    if (header) {
      header = false;
      for (std::string_view f = fields.next(); !f.empty(); f = fields.next()) {
        // "CPU12" is kept as "12", the same form readProcessor gives its row names from the
        // "cpu12" lines of /proc/stat, so that the two can be matched by name.
        cpus.emplace_back(startsWith(f, "CPU") ? f.substr(3) : f);
      }
      return;
    }
    // The first field of a row names the interrupt source and has to be passed over, or the
    // numbers would not line up with the columns of the header.
    fields.next();  // "24:", "NMI:" ...
    for (const std::string& cpu : cpus) {
      std::uint64_t value = 0;
      if (!fields.nextU64(&value)) break;  // "ERR:" and "MIS:" rows have one column only
      sums[cpu] += value;
    }
  });
  return sums;
}

void readProcessor(SampleContext& context, const ReadRequest& request, ObjectSample* out) {
  const std::string* stat = context.procFile("stat", SourceShape::kWhole);
  if (!stat) return;
  out->ok = true;
  const bool wantInterrupts = request.counters[kCpuInterrupts];
  // /proc/interrupts is the dearest file the kernel makes here (a row per interrupt source and a column per
  // processor); only the processors' own rows need it, _Total has the sum on the intr line of /proc/stat.
  std::unordered_map<std::string, std::uint64_t> interrupts;
  if (wantInterrupts && !request.totalOnly) interrupts = interruptsPerCpu(context);

  const std::size_t counters = std::size(kProcessorCounters);
  forEachLine(*stat, [&](std::string_view line) {
    // Takes both the summary line "cpu" and the processors' lines such as "cpu0"; the label, read
    // as a whole field, then tells them apart.
    if (!startsWith(line, "cpu")) return;
    FieldReader fields(line);
    const std::string_view label = fields.next();
    const bool isTotal = label == "cpu";
    if (request.totalOnly && !isTotal) return;
    std::array<std::uint64_t, 8> t{};  // user nice system idle iowait irq softirq steal; guest is inside user
    for (auto& v : t) fields.nextU64(&v);
    // All eight kinds of ticks form the common base of the shares, so the base grows by the ticks
    // that passed on this processor; on the summary line it grows by those of all processors
    // together, which makes _Total an average and not a sum.
    const std::uint64_t total = t[0] + t[1] + t[2] + t[3] + t[4] + t[5] + t[6] + t[7];
    InstanceSample& cpu =
        addInstance(out, isTotal ? std::string(kTotalInstance) : std::string(label.substr(3)), counters);
    auto share = [&](int counter, std::uint64_t part) {
      cpu.values[counter].count = part;
      cpu.values[counter].base = total;
    };
    // Waiting for input or output counts as idle, not as work. If a processor gains 1000 ticks,
    // 800 of them idle and 50 iowait, the busy count grows by 150 and the idle count by 850,
    // giving 15 and 85 percent.
    share(kCpuBusy, total - t[3] - t[4]);
    share(kCpuUser, t[0] + t[1]);
    // Contains the irq and softirq ticks that the next two counters also show on their own, so
    // these percentages overlap and must not be added up.
    share(kCpuPrivileged, t[2] + t[5] + t[6]);
    share(kCpuInterrupt, t[5]);
    share(kCpuDpc, t[6]);
    share(kCpuIdle, t[3] + t[4]);
    if (!wantInterrupts) return;
    if (isTotal) {
      cpu.values[kCpuInterrupts].count = statLineValue(*stat, "intr");
    } else if (auto it = interrupts.find(cpu.name); it != interrupts.end()) {
      // A processor that has no column in /proc/interrupts is not found, and its slot is left as
      // it was made.
      cpu.values[kCpuInterrupts].count = it->second;
    }
  });
  // /proc/stat lists the total first; a file without it still gets a _Total row so that paths to it hold.
  if (out->instances.empty() || out->instances.front().name != kTotalInstance) {
    // Built apart from the vector and inserted only after the summing, because an insertion moves
    // the rows and would invalidate references to them. It goes to the front, where the other
    // readers keep _Total too. Ticks and bases are both summed, so its percentages are averages;
    // with no rows to sum, it holds zeros.
    InstanceSample total;
    total.name = kTotalInstance;
    total.values.resize(counters);
    for (const auto& cpu : out->instances) addTo(&total, cpu);
    out->instances.insert(out->instances.begin(), std::move(total));
  }
}

// --- System -------------------------------------------------------------------------------------------------

enum SystemCounter { kSysContextSwitches, kSysQueueLength, kSysProcesses, kSysThreads, kSysUpTime };

constexpr CounterDef kSystemCounters[] = {
    rate("Context Switches/sec", 1.0,
         "Times per second any processor switched from one thread to another (ctxt of /proc/stat). High values "
         "with little work done point at lock contention or too many busy threads."),
    gauge("Processor Queue Length",
          "Threads ready to run that found no free processor at the moment of collection: runnable threads "
          "(procs_running of /proc/stat) minus the number of processors, never below 0. A value that stays above "
          "0 means the machine needs more processor time than it has."),
    gauge("Processes", "Processes that exist at the moment of collection (the numbered folders of /proc)."),
    gauge("Threads",
          "Threads that exist at the moment of collection, kernel threads included (the scheduling entities "
          "counted by /proc/loadavg)."),
    gauge("System Up Time", "Seconds since the machine started (/proc/uptime)."),
};

bool isNumber(std::string_view text) {
  // The empty text is refused explicitly, because all_of is true for an empty range. In /proc this
  // keeps "1" and "4711" and drops "self" and "meminfo".
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

void readSystem(SampleContext& context, const ReadRequest& request, ObjectSample* out) {
  const std::string* stat = context.procFile("stat", SourceShape::kWhole);
  if (!stat) return;
  out->ok = true;
  // An object without instances still gets one row, with an empty name, to hold its values.
  InstanceSample& system = addInstance(out, std::string(), std::size(kSystemCounters));
  static constexpr std::string_view kStatKeys[] = {"ctxt", "procs_running"};
  // Filled in the order of kStatKeys: counts[0] is ctxt and counts[1] is procs_running. Both come
  // from one walk over the file.
  std::array<std::uint64_t, std::size(kStatKeys)> counts{};
  statLineValues(*stat, kStatKeys, counts);
  system.values[kSysContextSwitches].count = counts[0];
  if (request.counters[kSysQueueLength]) {
    int processors = 0;
    forEachLine(*stat, [&](std::string_view line) {
      // Counts "cpu0", "cpu1" and so on but not the summary line, which has a blank after "cpu".
      // The length test protects the look at the fourth character.
      if (startsWith(line, "cpu") && line.size() > 3 && line[3] != ' ') ++processors;
    });
    const double runnable = static_cast<double>(counts[1]);
    // With 6 runnable threads on 4 processors the queue is 2; with 3 threads it would be -1 and is
    // held at 0. At least one processor is assumed, so a file without processor lines does not
    // report the running thread as waiting.
    system.values[kSysQueueLength].gauge = std::max(0.0, runnable - std::max(processors, 1));
  }
  if (request.counters[kSysProcesses]) {
    std::vector<std::string> names;
    listDirectory(context.roots().proc, &names);
    system.values[kSysProcesses].gauge = static_cast<double>(
        std::count_if(names.begin(), names.end(), [](const std::string& n) { return isNumber(n); }));
  }
  if (request.counters[kSysThreads]) {
    if (const std::string* loadavg = context.procFile("loadavg", SourceShape::kWhole)) {
      FieldReader fields(*loadavg);
      // Steps over the three load averages: in "0.20 0.18 0.12 2/345 6789" the next field is
      // "2/345", and the part after the slash gives 345 threads.
      fields.skip(3);
      const std::string_view entities = fields.next();  // "running/total"
      const std::size_t slash = entities.find('/');
      if (slash != std::string_view::npos) {
        system.values[kSysThreads].gauge = static_cast<double>(fieldU64(entities.substr(slash + 1)));
      }
    }
  }
  if (request.counters[kSysUpTime]) {
    if (const std::string* uptime = context.procFile("uptime", SourceShape::kWhole)) {
      FieldReader fields(*uptime);
      const std::string_view seconds = fields.next();
      double value = 0;
      // from_chars takes a point as the decimal sign whatever the locale is, and leaves `value` at
      // 0 when the field is no number.
      std::from_chars(seconds.data(), seconds.data() + seconds.size(), value);
      system.values[kSysUpTime].gauge = value;
    }
  }
}

// --- Memory -------------------------------------------------------------------------------------------------

enum MemoryCounter {
  kMemAvailable,
  kMemAvailableMB,
  kMemCommitted,
  kMemCommitLimit,
  kMemCommittedPercent,
  kMemCache,
  kMemPageFaults,
  kMemPages,
  kMemPagesInput,
  kMemPagesOutput,
  kMemPageReads,
};

constexpr CounterDef kMemoryCounters[] = {
    gauge("Available Bytes",
          "Bytes of memory that programs could be given right now without swapping: free memory plus the caches "
          "the kernel would drop for them (MemAvailable of /proc/meminfo)."),
    gauge("Available MBytes", "Available Bytes in whole mebibytes (1,048,576 bytes), rounded down."),
    gauge("Committed Bytes",
          "Bytes of memory that programs have been promised, whether or not they have touched them yet "
          "(Committed_AS of /proc/meminfo)."),
    gauge("Commit Limit",
          "Bytes of memory the kernel can promise programs. Under strict overcommit accounting (vm.overcommit_memory "
          "2) it is the limit the kernel keeps to, swap plus the allowed share of physical memory (CommitLimit of "
          "/proc/meminfo). Otherwise it is physical memory plus swap, the most the kernel could ever back."),
    gaugePercent("% Committed Bytes In Use",
                 "Committed Bytes as a share of Commit Limit, at most 100: a kernel that overcommits may promise "
                 "more than it could back, and then this stays at 100."),
    gauge("Cache Bytes",
          "Bytes of memory holding file contents and block buffers that the kernel keeps for reuse (Cached and "
          "Buffers of /proc/meminfo)."),
    rate("Page Faults/sec", 1.0,
         "Page faults per second, soft and hard: each time a program touched a page that was not mapped for it "
         "yet (pgfault of /proc/vmstat)."),
    rate("Pages/sec", 1.0,
         "Pages per second read from or written to swap to make room in memory or bring pages back (pswpin and "
         "pswpout of /proc/vmstat). A lasting high value means the machine is short of memory."),
    rate("Pages Input/sec", 1.0, "Pages per second read back from swap (pswpin of /proc/vmstat)."),
    rate("Pages Output/sec", 1.0, "Pages per second written out to swap (pswpout of /proc/vmstat)."),
    rate("Page Reads/sec", 1.0,
         "Hard page faults per second: faults that had to wait for a read from disk, of a program file or of swap "
         "(pgmajfault of /proc/vmstat)."),
};

// True when the kernel holds programs to CommitLimit (vm.overcommit_memory = 2). By default it does not, and
// Committed_AS often passes CommitLimit on a healthy machine.
bool strictCommitAccounting(SampleContext& context) {
  // When the mode cannot be read, the answer is false, and the commit limit is then worked out as
  // physical memory plus swap.
  const std::string* mode = context.procFile("sys/vm/overcommit_memory", SourceShape::kWhole);
  return mode && FieldReader(*mode).next() == "2";
}

void readMemory(SampleContext& context, const ReadRequest& request, ObjectSample* out) {
  const std::string* meminfo = context.procFile("meminfo", SourceShape::kWhole);
  if (!meminfo) return;
  out->ok = true;
  InstanceSample& memory = addInstance(out, std::string(), std::size(kMemoryCounters));
  auto kib = [&](std::string_view key) { return static_cast<double>(keyedValue(*meminfo, key)) * kKiB; };

  bool haveAvailable = false;
  // The flag is needed because a value of 0 alone could not tell a missing line from a machine
  // that really has nothing available.
  double available = static_cast<double>(keyedValue(*meminfo, "MemAvailable", &haveAvailable)) * kKiB;
  if (!haveAvailable) available = kib("MemFree") + kib("Buffers") + kib("Cached");  // kernels before 3.14
  memory.values[kMemAvailable].gauge = available;
  memory.values[kMemAvailableMB].gauge = std::floor(available / kMiB);
  const double committed = kib("Committed_AS");
  memory.values[kMemCommitted].gauge = committed;
  // The accounting mode is a file of its own, read only for the counters that depend on it.
  if (request.counters[kMemCommitLimit] || request.counters[kMemCommittedPercent]) {
    // A machine with 8 GiB of memory and 2 GiB of swap has a limit of 10 GiB unless the accounting
    // is strict; then the kernel's own figure is used.
    const double limit = strictCommitAccounting(context) ? kib("CommitLimit") : kib("MemTotal") + kib("SwapTotal");
    memory.values[kMemCommitLimit].gauge = limit;
    // Not limited here: 12 GiB promised against a limit of 10 GiB gives 120, and keeping that to
    // 100 is left to the flag that gaugePercent sets on this counter.
    memory.values[kMemCommittedPercent].gauge = percentOf(committed, limit);
  }
  memory.values[kMemCache].gauge = kib("Cached") + kib("Buffers");

  const bool needVmstat = request.counters[kMemPageFaults] || request.counters[kMemPages] ||
                          request.counters[kMemPagesInput] || request.counters[kMemPagesOutput] ||
                          request.counters[kMemPageReads];
  // The counters from /proc/meminfo are complete by now, so a request for those alone never
  // touches /proc/vmstat.
  if (!needVmstat) return;
  // Only the lines of the counters asked for: the kernel makes the rest of the file only when it is read.
  std::array<std::string_view, 4> keys;
  // Counts the names put into `keys`, and only that many are passed on. The array holds exactly
  // the most that can be asked for, one for faults, two for swap and one for major faults, so a
  // further name needs a larger array.
  std::size_t keyCount = 0;
  if (request.counters[kMemPageFaults]) keys[keyCount++] = "pgfault";
  // The two swap lines are fetched together, because Pages/sec needs both of them.
  if (request.counters[kMemPages] || request.counters[kMemPagesInput] || request.counters[kMemPagesOutput]) {
    keys[keyCount++] = "pswpin";
    keys[keyCount++] = "pswpout";
  }
  if (request.counters[kMemPageReads]) keys[keyCount++] = "pgmajfault";
  const std::string* vmstat = context.procFileLines("vmstat", std::span(keys.data(), keyCount));
  // The row stays valid without /proc/vmstat; only the paging counts are then missing from it.
  if (!vmstat) return;
  // Looks for all four names whatever was asked for. A name that was not fetched has no line and
  // comes out as 0, which lands only in counters outside the request. The order here must match
  // the names in the structured binding below.
  static constexpr std::string_view kVmstatKeys[] = {"pgfault", "pswpin", "pswpout", "pgmajfault"};
  std::array<std::uint64_t, std::size(kVmstatKeys)> counts{};
  statLineValues(*vmstat, kVmstatKeys, counts);
  const auto [faults, swapIn, swapOut, majorFaults] = counts;
  memory.values[kMemPageFaults].count = faults;
  memory.values[kMemPages].count = swapIn + swapOut;
  memory.values[kMemPagesInput].count = swapIn;
  memory.values[kMemPagesOutput].count = swapOut;
  memory.values[kMemPageReads].count = majorFaults;
}

// --- Paging File --------------------------------------------------------------------------------------------

enum PagingCounter { kPageUsage };

constexpr CounterDef kPagingFileCounters[] = {
    gauge("% Usage",
          "Share of the swap area in use (/proc/swaps). _Total covers every swap area, and reads 0 without swap."),
};

// /proc/mounts and /proc/swaps write blanks and backslashes in names as octal escapes ("\040").
std::string decodeOctalEscapes(std::string_view text) {
  std::string decoded;
  decoded.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // An escape needs three characters after the backslash. Anything shorter, or with a character
    // that is no octal digit, is copied as it stands.
    if (text[i] == '\\' && i + 3 < text.size()) {
      const std::string_view digits = text.substr(i + 1, 3);
      if (std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '7'; })) {
        // "\040" gives 0 * 64 + 4 * 8 + 0 = 32, a blank, and "\134" gives 64 + 24 + 4 = 92, a
        // backslash. The three digits are then skipped here and the backslash by the loop's own
        // step.
        decoded += static_cast<char>((digits[0] - '0') * 64 + (digits[1] - '0') * 8 + (digits[2] - '0'));
        i += 3;
        continue;
      }
    }
    decoded += text[i];
  }
  return decoded;
}

void readPagingFile(SampleContext& context, const ReadRequest&, ObjectSample* out) {
  const std::string* swaps = context.procFile("swaps");
  // A kernel built without swap has no /proc/swaps: _Total is then 0, as long as /proc itself is there.
  if (!swaps && !context.procFile("meminfo", SourceShape::kWhole)) return;
  out->ok = true;
  const std::size_t counters = std::size(kPagingFileCounters);
  // Put in first so that _Total leads the list and exists even without a swap area; its value
  // follows after the walk, when the sums are known.
  addInstance(out, std::string(kTotalInstance), counters);
  double totalSize = 0, totalUsed = 0;
  if (swaps) {
    bool header = true;
    forEachLine(*swaps, [&](std::string_view line) {
      if (header) {
        header = false;
        return;
      }
      FieldReader fields(line);
      const std::string_view name = fields.next();
      if (name.empty()) return;
      fields.next();  // type
      std::uint64_t size = 0, used = 0;
      fields.nextU64(&size);
      fields.nextU64(&used);
      InstanceSample& area = addInstance(out, decodeOctalEscapes(name), counters);
      // Size and used are in the same unit in /proc/swaps, so the unit cancels out and no
      // conversion is needed.
      area.values[kPageUsage].gauge = percentOf(static_cast<double>(used), static_cast<double>(size));
      totalSize += static_cast<double>(size);
      totalUsed += static_cast<double>(used);
    });
  }
  // Taken from the summed sizes, so large areas weigh more: 500 used of 1000 in one area and 0 of
  // 3000 in another give 12.5 percent, where the mean of the two areas would be 25. front() is
  // fetched anew because the added rows may have moved the vector's storage.
  out->instances.front().values[kPageUsage].gauge = percentOf(totalUsed, totalSize);
}

// --- PhysicalDisk -------------------------------------------------------------------------------------------

enum DiskCounter {
  kDiskReads,
  kDiskWrites,
  kDiskTransfers,
  kDiskReadBytes,
  kDiskWriteBytes,
  kDiskBytes,
  kDiskTime,
  kDiskCurrentQueue,
  kDiskAvgQueue,
  kDiskSecPerRead,
  kDiskSecPerWrite,
};

constexpr double kSectorBytes = 512.0;  // /proc/diskstats counts 512-byte sectors whatever the device's own size

// The scales follow the units of /proc/diskstats: sectors become bytes, and milliseconds become
// percent or seconds. For the average queue, 3000 ms of weighted time gained within one second
// times 0.001 means 3 requests in progress on average.
constexpr CounterDef kPhysicalDiskCounters[] = {
    rate("Disk Reads/sec", 1.0, "Read requests the disk completed per second (/proc/diskstats)."),
    rate("Disk Writes/sec", 1.0, "Write requests the disk completed per second (/proc/diskstats)."),
    rate("Disk Transfers/sec", 1.0, "Read and write requests the disk completed per second (/proc/diskstats)."),
    rate("Disk Read Bytes/sec", kSectorBytes, "Bytes read from the disk per second (/proc/diskstats)."),
    rate("Disk Write Bytes/sec", kSectorBytes, "Bytes written to the disk per second (/proc/diskstats)."),
    rate("Disk Bytes/sec", kSectorBytes, "Bytes read from or written to the disk per second (/proc/diskstats)."),
    busyPercent("% Disk Time", 0.1,
                "Share of the elapsed time during which the disk had at least one request in progress (time spent "
                "doing I/O in /proc/diskstats). _Total is the average over the disks."),
    gauge("Current Disk Queue Length",
          "Requests issued to the disk and not yet completed at the moment of collection (/proc/diskstats)."),
    rate("Avg. Disk Queue Length", 0.001,
         "Average number of requests in progress on the disk over the interval (weighted time doing I/O in "
         "/proc/diskstats, per millisecond of elapsed time)."),
    perOperation("Avg. Disk sec/Read", 0.001,
                 "Average seconds a read request took over the interval, queueing included, 0 when nothing was "
                 "read (/proc/diskstats)."),
    perOperation("Avg. Disk sec/Write", 0.001,
                 "Average seconds a write request took over the interval, queueing included, 0 when nothing was "
                 "written (/proc/diskstats)."),
};

// The counts of one disk as /proc/diskstats gives them after its name, and /sys/block/<disk>/stat alone.
void setDiskCounts(FieldReader& fields, InstanceSample* disk) {
  // The reader must stand just behind the disk's name. The slots are, for reads, completed (0),
  // merged (1), sectors (2) and milliseconds (3), the same for writes in 4 to 7, then requests in
  // progress (8), milliseconds busy (9) and weighted milliseconds (10). Fields that newer kernels
  // append after these are not read, so discards and flushes do not enter the transfers.
  std::array<std::uint64_t, 11> f{};
  for (auto& v : f) fields.nextU64(&v);
  auto& v = disk->values;
  v[kDiskReads].count = f[0];
  v[kDiskWrites].count = f[4];
  v[kDiskTransfers].count = f[0] + f[4];
  v[kDiskReadBytes].count = f[2];
  v[kDiskWriteBytes].count = f[6];
  v[kDiskBytes].count = f[2] + f[6];
  v[kDiskTime].count = f[9];
  // The one field of the line that goes down as well as up, hence a gauge among running counts.
  v[kDiskCurrentQueue].gauge = static_cast<double>(f[8]);
  v[kDiskAvgQueue].count = f[10];
  // Time is paired with the completed requests of the same direction, so the quotient of their
  // growth is the time one request took.
  v[kDiskSecPerRead].count = f[3];
  v[kDiskSecPerRead].base = f[0];
  v[kDiskSecPerWrite].count = f[7];
  v[kDiskSecPerWrite].base = f[4];
}

// The disks from their own statistics files, which the kernel makes for each disk alone, where /proc/diskstats
// sums the counts of every loop, RAM and partition device as well. Each holds the numbers of the disk's line
// there. Only for a query, which looks its instances up by name: browsing lists the disks in /proc/diskstats'
// order. False, with nothing added, when one of the files cannot be read.
bool readDiskStatFiles(SampleContext& context, const std::vector<std::string>& disks, ObjectSample* out) {
  // The files are all read before the first row is added. The caller falls back to /proc/diskstats
  // on failure, and rows left over from a half-finished attempt would then appear twice and be
  // summed twice into _Total.
  std::vector<const std::string*> texts;
  for (const std::string& name : disks) {
    // /proc/diskstats writes the "!" of such a name as "/", so that the name never matched a line there.
    if (name.find('!') != std::string::npos) continue;
    const std::string* text = context.sysFile("block/" + name + "/stat", SourceShape::kWhole);
    if (text == nullptr) return false;
    texts.push_back(text);
  }
  // Steps through `texts` beside the loop over the names. This loop has to skip exactly the names
  // the first one skipped; otherwise a disk would get the numbers of another.
  std::size_t at = 0;
  for (const std::string& name : disks) {
    if (name.find('!') != std::string::npos) continue;
    FieldReader fields(*texts[at++]);
    setDiskCounts(fields, &addInstance(out, name, std::size(kPhysicalDiskCounters)));
  }
  return true;
}

void readPhysicalDisk(SampleContext& context, const ReadRequest&, ObjectSample* out) {
  // Whole disks are the devices listed in /sys/block (partitions are not) that sit on real hardware (they have a
  // "device" link); loop, RAM, zram and device-mapper devices have none and would count the same I/O twice.
  std::vector<std::string> block;
  context.sysFolder("block", &block);
  std::vector<std::string> disks;
  for (const std::string& name : block) {
    // The common virtual devices are known by name, which spares a path lookup each.
    if (startsWith(name, "loop") || startsWith(name, "ram") || startsWith(name, "zram")) continue;
    // The existence of the "device" entry decides; its contents are not read.
    if (context.sysPathExists("block/" + name + "/device")) disks.push_back(name);
  }

  const std::size_t counters = std::size(kPhysicalDiskCounters);
  addInstance(out, std::string(kTotalInstance), counters);
  // A failed attempt adds nothing, so the other branch always starts with the _Total row alone.
  if (context.keepsFiles() && !disks.empty() && readDiskStatFiles(context, disks, out)) {
    out->ok = true;
  } else {
    const std::string* diskstats = context.procFile("diskstats", SourceShape::kShortLines);
    if (!diskstats) {
      // Takes back the _Total row that was added in advance, so that a failed reading carries no
      // rows; ok has not been set at this point.
      out->instances.clear();
      return;
    }
    out->ok = true;
    forEachLine(*diskstats, [&](std::string_view line) {
      FieldReader fields(line);
      fields.skip(2);  // major, minor
      const std::string_view name = fields.next();
      // The whole name is compared, so the line of a partition such as "sda1" does not pass for
      // the disk "sda". Lines of devices that were not found to be whole disks end here as well.
      if (std::find(disks.begin(), disks.end(), name) == disks.end()) return;
      setDiskCounts(fields, &addInstance(out, std::string(name), counters));
    });
  }

  InstanceSample& total = out->instances.front();
  // Starts at 1 because row 0 is the total itself. With times and request counts both summed, the
  // seconds per read and per write of _Total are averages over requests, not over disks.
  for (std::size_t i = 1; i < out->instances.size(); ++i) addTo(&total, out->instances[i]);
  const std::size_t diskCount = out->instances.size() - 1;
  // Busy time is the one sum that needs an average, as two disks can be busy in the same moment:
  // 600 ms and 200 ms gained in a second become 400 ms, or 40 percent. The queue counters of
  // _Total remain sums. The test also keeps a machine without disks from dividing by 0.
  if (diskCount > 1) total.values[kDiskTime].count /= diskCount;
}

// --- LogicalDisk --------------------------------------------------------------------------------------------

enum LogicalDiskCounter { kFreeSpacePercent, kFreeMegabytes };

constexpr CounterDef kLogicalDiskCounters[] = {
    gauge("% Free Space",
          "Share of the file system's space that ordinary users can still fill (the blocks statvfs reports "
          "available, over all its blocks). The instance is the mount point, \"/\" written \"_\"."),
    gauge("Free Megabytes",
          "Mebibytes of the file system that ordinary users can still fill, rounded down. Space the file system "
          "reserves for root is not counted."),
};

// The list names what is left out, so a type it does not know is counted. A new kind of network
// file system has to be added here before readLogicalDisk meets it, since that function calls
// statvfs on whatever passes.
bool isCountedFileSystem(std::string_view type) {
  // Pseudo file systems hold no disk space. Network file systems are left out as well: statvfs on a mount whose
  // server has gone away can block for minutes, and the collector must keep to its slots.
  static constexpr std::string_view kSkipped[] = {
      "proc",       "sysfs",  "devtmpfs", "devpts",   "tmpfs",     "cgroup",    "cgroup2", "securityfs", "debugfs",
      "tracefs",    "pstore", "bpf",      "mqueue",   "hugetlbfs", "configfs",  "fusectl", "autofs",     "binfmt_misc",
      "rpc_pipefs", "nsfs",   "ramfs",    "efivarfs", "selinuxfs", "squashfs",  "iso9660", "nfs",        "nfs4",
      "cifs",       "smb3",   "smbfs",    "9p",       "ceph",      "glusterfs", "afs",     "fuse",       "sshfs",
  };
  if (startsWith(type, "fuse.")) return false;  // sshfs and the like; fuseblk (a local disk) stays
  return std::find(std::begin(kSkipped), std::end(kSkipped), type) == std::end(kSkipped);
}

void readLogicalDisk(SampleContext& context, const ReadRequest&, ObjectSample* out) {
  const std::string* mounts = context.procFile("mounts");
  if (!mounts) return;
  out->ok = true;
  const std::size_t counters = std::size(kLogicalDiskCounters);
  addInstance(out, std::string(kTotalInstance), counters);
  double totalBlocks = 0, totalFree = 0;
  std::vector<std::string> sources;  // a device mounted twice (bind mounts) is counted once
  forEachLine(*mounts, [&](std::string_view line) {
    FieldReader fields(line);
    // Both names are decoded before use: statvfs needs the real path, and a mount point with a
    // blank in it appears in the file as "\040".
    const std::string source = decodeOctalEscapes(fields.next());
    const std::string mountPoint = decodeOctalEscapes(fields.next());
    const std::string_view type = fields.next();
    // This test must come before the statvfs call below, because for a network mount the call
    // itself is what can block.
    if (mountPoint.empty() || !isCountedFileSystem(type)) return;
    // The first mount point of a device in file order gets the row. When "/dev/sda1" is mounted on
    // "/" and again on "/srv", only "/" is listed and its space enters the total once.
    if (std::find(sources.begin(), sources.end(), source) != sources.end()) return;
    struct statvfs fs {};
    if (::statvfs(mountPoint.c_str(), &fs) != 0 || fs.f_blocks == 0) return;
    // Noted only after statvfs succeeded, so a device whose first mount point cannot be queried
    // still gets a row from a later one.
    sources.push_back(source);
    // Block counts are in units of f_frsize; f_bsize stands in when that is 0. With units of 4096
    // bytes, 262144 blocks are 1 GiB, and 65536 available ones are 256 MiB or 25 percent.
    const double unit = static_cast<double>(fs.f_frsize ? fs.f_frsize : fs.f_bsize);
    const double blocks = static_cast<double>(fs.f_blocks) * unit;
    const double free = static_cast<double>(fs.f_bavail) * unit;
    // The row carries the mount point as the system names it; "/" is not rewritten to "_" here.
    InstanceSample& disk = addInstance(out, mountPoint, counters);
    disk.values[kFreeSpacePercent].gauge = percentOf(free, blocks);
    disk.values[kFreeMegabytes].gauge = std::floor(free / kMiB);
    totalBlocks += blocks;
    totalFree += free;
  });
  InstanceSample& total = out->instances.front();
  total.values[kFreeSpacePercent].gauge = percentOf(totalFree, totalBlocks);
  // Rounded down once, after the summing: two file systems with 1.5 MiB free each show 1, while
  // the total shows 3.
  total.values[kFreeMegabytes].gauge = std::floor(totalFree / kMiB);
}

// --- Network Interface --------------------------------------------------------------------------------------

enum NetworkCounter {
  kNetBytesReceived,
  kNetBytesSent,
  kNetBytesTotal,
  kNetPackets,
  kNetPacketsReceived,
  kNetPacketsSent,
  kNetReceiveErrors,
  kNetOutboundErrors,
  kNetReceiveDiscarded,
  kNetOutboundDiscarded,
  kNetBandwidth,
};

constexpr CounterDef kNetworkCounters[] = {
    rate("Bytes Received/sec", 1.0,
         "Bytes received per second on the interface, framing included (/proc/net/dev). _Total sums every "
         "interface but the loopback."),
    rate("Bytes Sent/sec", 1.0, "Bytes sent per second on the interface (/proc/net/dev)."),
    rate("Bytes Total/sec", 1.0, "Bytes received and sent per second on the interface (/proc/net/dev)."),
    rate("Packets/sec", 1.0, "Packets received and sent per second on the interface (/proc/net/dev)."),
    rate("Packets Received/sec", 1.0, "Packets received per second on the interface (/proc/net/dev)."),
    rate("Packets Sent/sec", 1.0, "Packets sent per second on the interface (/proc/net/dev)."),
    gauge("Packets Received Errors",
          "Received packets found faulty (bad checksum, length or frame) since the interface came up "
          "(/proc/net/dev)."),
    gauge("Packets Outbound Errors",
          "Packets that could not be sent because of errors since the interface came up (/proc/net/dev)."),
    gauge("Packets Received Discarded",
          "Received packets dropped though not faulty, for lack of buffers or an unknown protocol, since the "
          "interface came up (/proc/net/dev)."),
    gauge("Packets Outbound Discarded",
          "Packets dropped on the way out though not faulty since the interface came up (/proc/net/dev)."),
    gauge("Current Bandwidth",
          "The interface's link speed in bits per second as its driver reports it (/sys/class/net), 0 when the "
          "driver reports none, as virtual interfaces do."),
};

void readNetworkInterface(SampleContext& context, const ReadRequest& request, ObjectSample* out) {
  const std::string* dev = context.procFile("net/dev", SourceShape::kShortLines);
  if (!dev) return;
  out->ok = true;
  const std::size_t counters = std::size(kNetworkCounters);
  addInstance(out, std::string(kTotalInstance), counters);
  forEachLine(*dev, [&](std::string_view line) {
    // The line is split at the colon, not at blanks, because the first number may follow the colon
    // directly, as in "eth0:1234".
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) return;  // the two heading lines
    FieldReader name(line.substr(0, colon));
    const std::string_view interface = name.next();
    if (interface.empty()) return;
    FieldReader fields(line.substr(colon + 1));
    // Eight receive columns are followed by eight send columns in the order bytes, packets,
    // errors, drops and four more, so a sent figure stands 8 places behind the received one: f[0]
    // and f[8] are the bytes.
    std::array<std::uint64_t, 16> f{};
    for (auto& v : f) fields.nextU64(&v);
    InstanceSample& nic = addInstance(out, std::string(interface), counters);
    auto& v = nic.values;
    v[kNetBytesReceived].count = f[0];
    v[kNetBytesSent].count = f[8];
    v[kNetBytesTotal].count = f[0] + f[8];
    v[kNetPackets].count = f[1] + f[9];
    v[kNetPacketsReceived].count = f[1];
    v[kNetPacketsSent].count = f[9];
    // The kernel keeps these as running totals too, but as gauges they show the total itself and
    // not its growth per second.
    v[kNetReceiveErrors].gauge = static_cast<double>(f[2]);
    v[kNetOutboundErrors].gauge = static_cast<double>(f[10]);
    v[kNetReceiveDiscarded].gauge = static_cast<double>(f[3]);
    v[kNetOutboundDiscarded].gauge = static_cast<double>(f[11]);
    if (request.counters[kNetBandwidth]) {
      std::string speed;
      // Opened only on request, since it costs one more file per interface. The read may fail, for
      // instance on an interface that is down, and the slot is then left alone.
      if (readWholeFile(context.roots().sys / "class/net" / std::string(interface) / "speed", &speed)) {
        FieldReader text(speed);
        // A speed of 1000 in the file becomes 1e9 bits per second.
        v[kNetBandwidth].gauge = static_cast<double>(fieldU64(text.next())) * 1e6;  // Mbit/s; "-1" gives 0
      }
    }
  });
  InstanceSample& total = out->instances.front();
  for (std::size_t i = 1; i < out->instances.size(); ++i) {
    // Traffic of the loopback never leaves the machine and would swell the sum, so "lo" keeps its
    // own row but does not enter _Total. The same loop adds up the link speeds.
    if (out->instances[i].name != "lo") addTo(&total, out->instances[i]);
  }
}

// --- TCP, IP, UDP (/proc/net/snmp) --------------------------------------------------------------------------

// The values of one protocol of /proc/net/snmp, which gives each protocol as a line of names followed by a line
// of values, both starting with "<Protocol>:".
class SnmpGroup {
 public:
  // The first line with the prefix supplies the names, the second the values, and later ones are
  // ignored. The colon belongs to the prefix so that "Udp" does not match the "UdpLite:" lines. A
  // null text leaves the group empty.
  SnmpGroup(const std::string* text, std::string_view protocol) {
    if (!text) return;
    std::string prefix = std::string(protocol) + ":";
    std::string_view names;
    forEachLine(*text, [&](std::string_view line) {
      if (!startsWith(line, prefix)) return;
      if (names.empty()) {
        names = line.substr(prefix.size());
        return;
      }
      if (!values_.empty()) return;
      FieldReader n(names), v(line.substr(prefix.size()));
      // Names and values are paired by position, while the readers ask by name, so columns that a
      // kernel adds or orders differently do no harm.
      for (std::string_view name = n.next(); !name.empty(); name = n.next()) {
        values_.emplace_back(name, fieldU64(v.next()));
      }
    });
  }
  // False when the file, the protocol or its line of values is missing; the readers test it before
  // they set ok.
  bool found() const { return !values_.empty(); }
  // A name the kernel does not give reads 0, the same as a counter that stands at 0. The search is
  // linear, over one protocol's short list.
  std::uint64_t operator[](std::string_view name) const {
    for (const auto& [key, value] : values_) {
      if (key == name) return value;
    }
    return 0;
  }

 private:
  // The names are views into the text given to the constructor, so that text must outlive the
  // group.
  std::vector<std::pair<std::string_view, std::uint64_t>> values_;
};

enum TcpCounter {
  kTcpSegments,
  kTcpSegmentsReceived,
  kTcpSegmentsSent,
  kTcpRetransmitted,
  kTcpEstablished,
  kTcpActive,
  kTcpPassive,
  kTcpFailures,
  kTcpResets,
};

constexpr CounterDef kTcpCounters[] = {
    rate("Segments/sec", 1.0, "TCP segments received and sent per second, IPv4 and IPv6 (/proc/net/snmp)."),
    rate("Segments Received/sec", 1.0, "TCP segments received per second, erroneous ones included."),
    rate("Segments Sent/sec", 1.0, "TCP segments sent per second, retransmissions left out."),
    rate("Segments Retransmitted/sec", 1.0,
         "TCP segments sent again per second because their acknowledgement did not come. A rise points at loss on "
         "the network."),
    gauge("Connections Established",
          "TCP connections in the ESTABLISHED or CLOSE-WAIT state at the moment of collection."),
    gauge("Connections Active", "TCP connections this machine opened to others since it started."),
    gauge("Connections Passive", "TCP connections others opened to this machine since it started."),
    gauge("Connection Failures",
          "TCP connection attempts that failed since the machine started: those that went from SYN-SENT or "
          "SYN-RCVD straight to CLOSED, or from SYN-RCVD back to LISTEN."),
    gauge("Connections Reset", "TCP connections reset since the machine started while ESTABLISHED or CLOSE-WAIT."),
};

void readTcp(SampleContext& context, const ReadRequest&, ObjectSample* out) {
  const SnmpGroup tcp(context.procFile("net/snmp", SourceShape::kWhole), "Tcp");
  if (!tcp.found()) return;
  out->ok = true;
  InstanceSample& s = addInstance(out, std::string(), std::size(kTcpCounters));
  // OutSegs leaves retransmitted segments out, so this sum does too; they show up only in the
  // counter for retransmissions.
  s.values[kTcpSegments].count = tcp["InSegs"] + tcp["OutSegs"];
  s.values[kTcpSegmentsReceived].count = tcp["InSegs"];
  s.values[kTcpSegmentsSent].count = tcp["OutSegs"];
  s.values[kTcpRetransmitted].count = tcp["RetransSegs"];
  s.values[kTcpEstablished].gauge = static_cast<double>(tcp["CurrEstab"]);
  // This and the next three are totals since the machine started, shown as such: a gauge of 250
  // means 250 connections opened so far, not 250 a second.
  s.values[kTcpActive].gauge = static_cast<double>(tcp["ActiveOpens"]);
  s.values[kTcpPassive].gauge = static_cast<double>(tcp["PassiveOpens"]);
  s.values[kTcpFailures].gauge = static_cast<double>(tcp["AttemptFails"]);
  s.values[kTcpResets].gauge = static_cast<double>(tcp["EstabResets"]);
}

enum IpCounter { kIpDatagrams, kIpReceived, kIpSent, kIpForwarded, kIpDiscarded, kIpHeaderErrors };

constexpr CounterDef kIpCounters[] = {
    rate("Datagrams/sec", 1.0, "IPv4 datagrams received and sent per second (/proc/net/snmp)."),
    rate("Datagrams Received/sec", 1.0, "IPv4 datagrams received per second, erroneous ones included."),
    rate("Datagrams Sent/sec", 1.0, "IPv4 datagrams that local protocols handed down for sending, per second."),
    rate("Datagrams Forwarded/sec", 1.0, "IPv4 datagrams per second passed on to another host (routing)."),
    gauge("Datagrams Received Discarded",
          "IPv4 datagrams received without fault but dropped, for lack of buffers, since the machine started."),
    gauge("Datagrams Received Header Errors", "IPv4 datagrams dropped for a faulty header since the machine started."),
};

void readIp(SampleContext& context, const ReadRequest&, ObjectSample* out) {
  const SnmpGroup ip(context.procFile("net/snmp", SourceShape::kWhole), "Ip");
  if (!ip.found()) return;
  out->ok = true;
  InstanceSample& s = addInstance(out, std::string(), std::size(kIpCounters));
  // A forwarded datagram is in InReceives but not in OutRequests, so it counts once in the sum.
  s.values[kIpDatagrams].count = ip["InReceives"] + ip["OutRequests"];
  s.values[kIpReceived].count = ip["InReceives"];
  s.values[kIpSent].count = ip["OutRequests"];
  s.values[kIpForwarded].count = ip["ForwDatagrams"];
  s.values[kIpDiscarded].gauge = static_cast<double>(ip["InDiscards"]);
  s.values[kIpHeaderErrors].gauge = static_cast<double>(ip["InHdrErrors"]);
}

enum UdpCounter { kUdpDatagrams, kUdpReceived, kUdpSent, kUdpNoPort, kUdpErrors };

constexpr CounterDef kUdpCounters[] = {
    rate("Datagrams/sec", 1.0, "UDP datagrams received and sent per second (/proc/net/snmp)."),
    rate("Datagrams Received/sec", 1.0, "UDP datagrams delivered to programs per second."),
    rate("Datagrams Sent/sec", 1.0, "UDP datagrams sent per second."),
    rate("Datagrams No Port/sec", 1.0, "UDP datagrams per second that arrived for a port no program listens on."),
    gauge("Datagrams Received Errors",
          "UDP datagrams that could not be delivered for reasons other than a missing port (bad checksum, full "
          "receive buffer) since the machine started."),
};

void readUdp(SampleContext& context, const ReadRequest&, ObjectSample* out) {
  const SnmpGroup udp(context.procFile("net/snmp", SourceShape::kWhole), "Udp");
  if (!udp.found()) return;
  out->ok = true;
  InstanceSample& s = addInstance(out, std::string(), std::size(kUdpCounters));
  // InDatagrams holds delivered datagrams only. Those that met no open port or could not be
  // delivered are missing from this sum and have their own counters below.
  s.values[kUdpDatagrams].count = udp["InDatagrams"] + udp["OutDatagrams"];
  s.values[kUdpReceived].count = udp["InDatagrams"];
  s.values[kUdpSent].count = udp["OutDatagrams"];
  s.values[kUdpNoPort].count = udp["NoPorts"];
  s.values[kUdpErrors].gauge = static_cast<double>(udp["InErrors"]);
}

// --- Process ------------------------------------------------------------------------------------------------

enum ProcessCounter {
  kProcCpu,
  kProcUser,
  kProcPrivileged,
  kProcWorkingSet,
  kProcPrivate,
  kProcVirtual,
  kProcThreads,
  kProcHandles,
  kProcId,
  kProcPageFaults,
  kProcElapsed,
};

// Processor time is counted in microseconds, so the rate is in millionths of a second per second: × 1e-4 gives %.
constexpr double kMicrosecondsToPercent = 100.0 / 1e6;

// A process that used 250,000 microseconds of processor time in one second reads 25 percent. These
// are plain rates without the percent flag, because four busy threads rightly read 400.
constexpr CounterDef kProcessCounters[] = {
    rate("% Processor Time", kMicrosecondsToPercent,
         "Share of one processor's time the process used over the interval, user and kernel mode together "
         "(/proc/<pid>/stat). A process with several busy threads can pass 100. _Total is the time of all processes "
         "together, those that started or ended during the interval included (user, nice and system ticks of "
         "/proc/stat), so it can reach 100 times the number of processors."),
    rate("% User Time", kMicrosecondsToPercent,
         "Share of one processor's time the process spent in user mode. _Total: all processes together (user and "
         "nice ticks of /proc/stat)."),
    rate("% Privileged Time", kMicrosecondsToPercent,
         "Share of one processor's time the kernel spent working for the process (system calls, page faults). "
         "_Total: all processes together (system ticks of /proc/stat)."),
    gauge("Working Set", "Bytes of the process's memory resident in physical memory, shared pages included."),
    gauge("Private Bytes",
          "Bytes of memory that belong to the process alone, resident or swapped out (RssAnon and VmSwap of "
          "/proc/<pid>/status). A value that only grows is the classic sign of a leak."),
    gauge("Virtual Bytes", "Bytes of address space the process has mapped, whether backed by memory or not."),
    gauge("Thread Count", "Threads the process has at the moment of collection."),
    gauge("Handle Count",
          "Open file descriptors of the process (the entries of /proc/<pid>/fd), 0 for a process whose "
          "descriptors this user may not list."),
    gauge("ID Process", "The process identifier (pid). Processes of one name are told apart by it."),
    rate("Page Faults/sec", 1.0,
         "Page faults per second in the process, soft and hard. _Total: the whole machine's (pgfault of "
         "/proc/vmstat)."),
    gauge("Elapsed Time", "Seconds since the process started."),
};

// The fields of one /proc/<pid>/stat line that the counters need, in the kernel's units: ticks,
// pages and bytes. readProcess uses one object for all processes, and the name is a copy, so it
// outlasts the text it came from.
struct ProcStat {
  std::string name;
  std::uint64_t minorFaults = 0, majorFaults = 0, userTicks = 0, systemTicks = 0, threads = 0, startTicks = 0,
                virtualBytes = 0, residentPages = 0;
};

// Parses /proc/<pid>/stat: "pid (comm) state ppid …". The command name may hold blanks and parentheses, so it runs
// to the last ")".
bool parseProcStat(std::string_view text, ProcStat* out) {
  // For "12 (a) b) S 1" the first "(" and the last ")" give the name "a) b", and the fields after
  // it start at "S". Counting blanks from the start of the line would go wrong for such a name.
  const std::size_t open = text.find('(');
  const std::size_t close = text.rfind(')');
  if (open == std::string_view::npos || close == std::string_view::npos || close < open) return false;
  out->name = std::string(text.substr(open + 1, close - open - 1));
  FieldReader fields(text.substr(close + 1));
  // Fields from the state on (the third of the line): state ppid pgrp session tty tpgid flags minflt cminflt
  // majflt cmajflt utime stime cutime cstime priority nice num_threads itrealvalue starttime vsize rss.
  fields.skip(7);
  fields.nextU64(&out->minorFaults);
  // Passes over the faults of children the process has waited for, as the later skips do for the
  // children's processor time. Those were already counted in the rows of the children.
  fields.skip(1);
  fields.nextU64(&out->majorFaults);
  fields.skip(1);
  fields.nextU64(&out->userTicks);
  fields.nextU64(&out->systemTicks);
  fields.skip(4);
  fields.nextU64(&out->threads);
  fields.skip(1);
  fields.nextU64(&out->startTicks);
  fields.nextU64(&out->virtualBytes);
  // The resident pages are the last field needed, so a line that ends before them makes the result
  // false and the process is not listed.
  return fields.nextU64(&out->residentPages);
}

// With 100 ticks a second a tick is 10,000 microseconds, and 250 ticks are 2,500,000. Dividing
// first keeps the product small, and it is exact when the tick rate divides a million evenly.
std::uint64_t ticksToMicroseconds(std::uint64_t ticks) {
  return ticks * (kMicrosecondsPerSecond / static_cast<std::uint64_t>(clockTicksPerSecond()));
}

// Must name the same counters that readAllProcessesCounts fills. readProcess skips the walk
// through the processes when a request for _Total asks for nothing else, so a counter listed here
// without a machine-wide source would get no value.
bool isProcessRate(int counter) {
  return counter == kProcCpu || counter == kProcUser || counter == kProcPrivileged || counter == kProcPageFaults;
}

// The running counts of _Total's rates come from the machine's own totals, not from the processes listed now:
// a sum over those would go back whenever one ends and would leave out every process that did not live through
// the whole interval, which on a machine of short jobs (a build's compilers, a cron job's commands) is most of
// the work done in a collector's minutes.
void readAllProcessesCounts(SampleContext& context, const ReadRequest& request, InstanceSample* total) {
  // Overwrites slots of `total` instead of adding to them, so it has to run after the rows of the
  // processes have been summed.
  const auto& asked = request.counters;
  if (asked[kProcCpu] || asked[kProcUser] || asked[kProcPrivileged]) {
    if (const std::string* stat = context.procFile("stat", SourceShape::kWhole)) {
      FieldReader fields(*stat);
      // Only the summary line will do, and it is expected to be the first of the file; otherwise
      // the counts already in `total` stay.
      if (fields.next() == "cpu") {
        std::uint64_t user = 0, nice = 0, system = 0;
        fields.nextU64(&user);
        fields.nextU64(&nice);
        fields.nextU64(&system);
        // Converted to microseconds like the rows of the single processes, since _Total shares
        // their scale. Ticks of interrupts and steal are left out, being no process's time.
        total->values[kProcCpu].count = ticksToMicroseconds(user + nice + system);
        total->values[kProcUser].count = ticksToMicroseconds(user + nice);
        total->values[kProcPrivileged].count = ticksToMicroseconds(system);
      }
    }
  }
  if (asked[kProcPageFaults]) {
    static constexpr std::string_view kKeys[] = {"pgfault"};
    if (const std::string* vmstat = context.procFileLines("vmstat", kKeys)) {
      total->values[kProcPageFaults].count = statLineValue(*vmstat, "pgfault");
    }
  }
}

void readProcess(SampleContext& context, const ReadRequest& request, ObjectSample* out) {
  const std::size_t counters = std::size(kProcessCounters);
  // _Total's rates alone, the commonest request, need no walk through the processes, nor their listing.
  bool needProcesses = !request.totalOnly;
  for (std::size_t i = 0; i < counters && !needProcesses; ++i) {
    // A request for _Total's % Processor Time alone ends with false here; one that also wants
    // Thread Count needs the walk, because that is a sum over processes.
    needProcesses = request.counters[i] && !isProcessRate(static_cast<int>(i));
  }
  std::vector<std::string> entries;
  // Without a walk the folder is only tested for being readable, so that a missing /proc fails the
  // reading in both cases.
  if (needProcesses ? !listDirectory(context.roots().proc, &entries) : !isReadableFolder(context.roots().proc)) return;
  out->ok = true;
  addInstance(out, std::string(kTotalInstance), counters);

  double uptime = 0;
  if (request.counters[kProcElapsed]) {
    if (const std::string* text = context.procFile("uptime", SourceShape::kWhole)) {
      FieldReader fields(*text);
      const std::string_view seconds = fields.next();
      std::from_chars(seconds.data(), seconds.data() + seconds.size(), uptime);
    }
  }
  std::vector<std::uint32_t> pids;
  pids.reserve(entries.size());
  for (const std::string& entry : entries) {
    std::uint32_t pid = 0;
    const auto [end, ec] = std::from_chars(entry.data(), entry.data() + entry.size(), pid);
    // The whole name must be digits and fit 32 bits. from_chars alone would accept the leading
    // digits of a name like "1abc", which the comparison of `end` rules out.
    if (ec == std::errc() && end == entry.data() + entry.size()) pids.push_back(pid);
  }
  // Sorted as numbers, so 9 comes before 10, which sorting by name would turn round.
  std::sort(pids.begin(), pids.end());  // repeated names are numbered in pid order, stable between readings

  const double ticks = static_cast<double>(clockTicksPerSecond());
  // The text, the descriptor list and the parsed line are declared outside the loop so that their
  // storage can be used again for the next process.
  std::string text;
  std::vector<std::string> descriptors;
  ProcStat stat;
  for (const std::uint32_t pid : pids) {
    const std::filesystem::path folder = context.roots().proc / std::to_string(pid);
    // A process may end at any moment while we read; one whose stat is gone is simply not listed.
    if (!readWholeFile(folder / "stat", &text) || !parseProcStat(text, &stat)) continue;
    // The identity joins the pid and the start time, so a new process that gets the pid of an
    // ended one differs from it even under the same name. Linux pids stay within 22 bits and fit
    // above the 40-bit shift; start ticks would take centuries at 100 a second to reach bit 40.
    InstanceSample& p =
        addInstance(out, stat.name, counters, (static_cast<std::uint64_t>(pid) << 40) ^ stat.startTicks);
    auto& v = p.values;
    v[kProcCpu].count = ticksToMicroseconds(stat.userTicks + stat.systemTicks);
    v[kProcUser].count = ticksToMicroseconds(stat.userTicks);
    v[kProcPrivileged].count = ticksToMicroseconds(stat.systemTicks);
    // Counted in pages by the kernel: 2560 pages of 4096 bytes are 10 MiB.
    v[kProcWorkingSet].gauge = static_cast<double>(stat.residentPages) * static_cast<double>(pageSizeBytes());
    v[kProcVirtual].gauge = static_cast<double>(stat.virtualBytes);
    v[kProcThreads].gauge = static_cast<double>(stat.threads);
    v[kProcId].gauge = pid;
    v[kProcPageFaults].count = stat.minorFaults + stat.majorFaults;
    // The start time is in ticks since the machine started: with an uptime of 5000 seconds and
    // 450,000 ticks at 100 a second, the process is 500 seconds old. The uptime was read before
    // the processes, so one that started in between would come out negative and is held at 0.
    if (request.counters[kProcElapsed])
      v[kProcElapsed].gauge = std::max(0.0, uptime - static_cast<double>(stat.startTicks) / ticks);
    // Reuses `text`, which is possible because the stat line has been parsed into `stat` by now.
    // The file is opened only on request, as it costs one more read per process.
    if (request.counters[kProcPrivate] && readWholeFile(folder / "status", &text)) {
      v[kProcPrivate].gauge = static_cast<double>(keyedValue(text, "RssAnon") + keyedValue(text, "VmSwap")) * kKiB;
    }
    // Listing the descriptors is a folder walk of its own per process, so it too is done only on
    // request. When it is refused, the slot is left alone.
    if (request.counters[kProcHandles] && listDirectory(folder / "fd", &descriptors)) {
      v[kProcHandles].gauge = static_cast<double>(descriptors.size());
    }
  }
  // Fetched only now, as the rows added above may have moved the vector's storage. The sum of the
  // working sets counts a page shared by several processes once for each of them.
  InstanceSample& total = out->instances.front();
  for (std::size_t i = 1; i < out->instances.size(); ++i) addTo(&total, out->instances[i]);
  // A sum of pids or of ages means nothing, so both are replaced: the pid by 0 and the elapsed
  // time by that of the machine.
  total.values[kProcId].gauge = 0;
  total.values[kProcElapsed].gauge = uptime;
  // Must stay last: it replaces the summed rates with machine-wide counts, which do not drop when
  // a process ends.
  readAllProcessesCounts(context, request, &total);
}

// --- The catalogue ------------------------------------------------------------------------------------------

const ObjectDef kObjects[] = {
    {"Processor",
     "The machine's processors: how their time divides between programs, the kernel, interrupts and idling. One "
     "instance per online processor, numbered as the kernel numbers them, and _Total for all of them.",
     true, false, kProcessorCounters, readProcessor},
    {"System", "Counters of the machine as a whole: scheduling, processes and threads, time since start.", false, false,
     kSystemCounters, readSystem},
    {"Memory", "Physical memory, the kernel's promises of memory to programs, its caches, paging and swapping.", false,
     false, kMemoryCounters, readMemory},
    {"Paging File", "The swap areas the machine pages out to: one instance per swap area, and _Total.", true, false,
     kPagingFileCounters, readPagingFile},
    {"PhysicalDisk",
     "Whole disks (partitions are counted with their disk): requests, bytes, busy time and queues. One instance "
     "per disk, named as the kernel names it (sda, nvme0n1, vda), and _Total.",
     true, false, kPhysicalDiskCounters, readPhysicalDisk},
    {"LogicalDisk",
     "Mounted local file systems and their free space: one instance per mount point (with \"/\" written \"_\"), "
     "and _Total.",
     true, false, kLogicalDiskCounters, readLogicalDisk},
    {"Network Interface",
     "Network interfaces: traffic, packets and errors. One instance per interface (eth0, lo, wlan0), and _Total for "
     "all but the loopback.",
     true, false, kNetworkCounters, readNetworkInterface},
    {"TCP", "The TCP protocol of the machine, IPv4 and IPv6 together: segments and connections.", false, false,
     kTcpCounters, readTcp},
    {"IP", "The IPv4 protocol of the machine: datagrams received, sent, forwarded and dropped.", false, false,
     kIpCounters, readIp},
    {"UDP", "The UDP protocol of the machine: datagrams received, sent and refused.", false, false, kUdpCounters,
     readUdp},
    {"Process",
     "Every running process: processor time, memory, threads and open files. One instance per process, named by "
     "its command name; processes of one name get #1, #2 in the order of their pids. _Total stands for them all: "
     "its rates count every process of the interval, its other counters sum the processes running at the moment "
     "of collection. Reading it walks every process, so a bare \"*\" object leaves it out.",
     true, true, kProcessCounters, readProcess},
};

}  // namespace

// The span refers to a table with static storage, so it and the definitions in it stay valid for
// the life of the process.
std::span<const ObjectDef> perfObjects() {
  return kObjects;
}

// Compares the full name without regard to ASCII case, so "processor" finds "Processor" but "proc"
// finds nothing. The pointer leads into the catalogue and must not be freed.
const ObjectDef* findPerfObject(std::string_view name) {
  for (const ObjectDef& object : kObjects) {
    if (equalIgnoringAsciiCase(object.name, name)) return &object;
  }
  return nullptr;
}

// The index returned is also the slot in a row's values and the flag in a request's counters: "%
// processor time" of Processor gives 0, which is kCpuBusy. The leading "% " is part of the name.
// Test for -1 before using the result as an index.
int findPerfCounter(const ObjectDef& object, std::string_view name) {
  for (std::size_t i = 0; i < object.counters.size(); ++i) {
    if (equalIgnoringAsciiCase(object.counters[i].name, name)) return static_cast<int>(i);
  }
  return -1;
}

}  // namespace platform
