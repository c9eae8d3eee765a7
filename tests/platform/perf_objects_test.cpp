// The value of every counter of the catalogue on the fixture trees, pinned: each counter on each instance, as it is
// added and after each of three collections over which the machine's files change (counts grow, a disk and an
// interface go and come back, a process ends and another starts, a count is reset, the commit accounting
// changes). The pinned values are in fixtures/perf_values.txt; a counter that reads another value, or the same
// value with another status, fails. The same values must come out however the counters are grouped into queries
// (all in one, one query per object, one per counter), since a query reads only what its counters need.
//
// TEVRANA_PERF_VALUES_OUT=<file> writes what this build reads into <file> (to review a deliberate change).
#include "platform/perf_objects.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "platform/perfcounters.h"
#include "shared/test_support.h"

namespace {

namespace fs = std::filesystem;
using platform::CounterHandle;
using platform::CounterQuery;
using platform::CounterStatus;

// __FILE__ is the path the compiler was given, so the fixtures are read from the source tree when
// the test runs, not from a copy beside the binary.
const fs::path kFixtures = fs::path(__FILE__).parent_path() / "fixtures";

// One counter's status and value at one step, as the pinned file writes them.
std::string observation(const platform::CounterValue& value, bool pinValue) {
  // The longest text is 33 characters: 8 hex digits, a space and at most 24 for a double at 17
  // digits.
  char text[64];
  if (pinValue) {
    // Seventeen significant digits tell any two different doubles apart, so comparing the texts
    // compares the values exactly, with no tolerance: 0.1 is written as 0.10000000000000001.
    std::snprintf(text, sizeof text, "%08X %.17g", static_cast<unsigned>(value.status), value.value);
  } else {
    // The dash keeps the value's place in the row, so the status is still compared.
    std::snprintf(text, sizeof text, "%08X -", static_cast<unsigned>(value.status));
  }
  return text;
}

// SetUp reads the pinned rows, observe replays the three changes on a private tree and builds rows
// of the same form, and expectPinned compares the two by index. The change methods only write
// files; time moves in observe.
class PerfValues : public ::testing::Test {
 protected:
  void SetUp() override {
    // With an empty dir_, tree_ would be the relative path "tree", which resetTree deletes whole.
    // A fatal failure here keeps the test body from running.
    ASSERT_FALSE(dir_.empty());
    std::ifstream in(kFixtures / "perf_values.txt");
    for (std::string line; std::getline(in, line);) {
      if (line.empty() || line[0] == '#') continue;
      // Only the first tab splits the line. The later ones stay in the pinned text, between the
      // add status and the three observations.
      const std::size_t tab = line.find('\t');
      ASSERT_NE(tab, std::string::npos) << line;
      paths_.push_back(line.substr(0, tab));
      pinned_.push_back(line.substr(tab + 1));
    }
    // A missing or shortened file would otherwise let the comparisons pass over few rows or none.
    ASSERT_GT(paths_.size(), 200u);
  }

  // Making the parent folders lets a write bring a new process, disk or interface into being. The
  // stream is a temporary that closes at the end of the statement, so the content is on disk
  // before the next collection.
  void write(const std::string& relative, const std::string& content) {
    fs::create_directories((tree_ / relative).parent_path());
    std::ofstream(tree_ / relative, std::ios::trunc) << content;
  }
  // Takes a single file or a whole folder; a path that is not there is no error.
  void remove(const std::string& relative) { fs::remove_all(tree_ / relative); }

  // A fresh copy of the fixture trees.
  void resetTree() {
    // The tree still holds the third change of the previous run. Without the removal the copy
    // would fail on files that exist, and newcomers such as wlan0 would be there from the start.
    fs::remove_all(tree_);
    fs::copy(kFixtures / "perf", tree_, fs::copy_options::recursive);
  }

  // Ten seconds on: everything counted grew, the disks have files of their own, the swap filled.
  void firstChange() {
    // The cpu line is the sum of cpu0 and cpu1 in every column (560 + 540 = 1100 user ticks). Keep
    // it so when changing a number, here and in the later changes.
    write("proc/stat",
          "cpu  1100 40 560 8180 520 10 10 0 0 0\n"
          "cpu0 560 20 270 4080 260 5 5 0 0 0\n"
          "cpu1 540 20 290 4100 260 5 5 0 0 0\n"
          "intr 13345 0 0 0\nctxt 105000\nbtime 1700000000\nprocesses 5050\nprocs_running 1\nprocs_blocked 0\n");
    write("proc/interrupts",
          "           CPU0       CPU1       \n"
          "  0:        110        320   IO-APIC   2-edge      timer\n"
          "LOC:        600        800   Local timer interrupts\n"
          "ERR:          0\nMIS:          0\n");
    write("proc/loadavg", "1.50 0.60 0.35 3/330 4300\n");
    // Uptime keeps step with the clock in observe: 3610.50, 3670.50 and 3730.50 are 60 seconds
    // apart, as are the last two collections.
    write("proc/uptime", "3610.50 7010.00\n");
    write("proc/meminfo",
          "MemTotal:        8000000 kB\nMemFree:         1900000 kB\nMemAvailable:    3900000 kB\n"
          "Buffers:          110000 kB\nCached:          1050000 kB\nSwapCached:            0 kB\n"
          "SwapTotal:       2000000 kB\nSwapFree:        1700000 kB\nCommitLimit:     6000000 kB\n"
          "Committed_AS:    3100000 kB\n");
    write("proc/vmstat",
          "nr_free_pages 480000\npgpgin 1500\npgpgout 2600\npswpin 40\npswpout 70\npgfault 101000\npgmajfault 65\n");
    // One string feeds both diskstats and the disk's own stat file, so the two sources cannot
    // disagree. vda has 17 fields and sdb only 11, the shorter form of older kernels, so both
    // lengths are read.
    const std::string vda = "1200 0 9600 600 2100 0 16800 1060 2 3500 4700 0 0 0 0 0 0";
    const std::string sdb = "110 0 880 57 260 0 2100 160 1 420 560";
    write("proc/diskstats", "   7       0 loop0 5 0 10 0 0 0 0 0 0 0 0 0 0 0 0 0 0\n 254       0 vda " + vda +
                                "\n 254       1 vda1 900 0 7000 400 1900 0 15000 900 0 2800 3700 0 0 0 0 0 0\n"
                                "   8      16 sdb " +
                                sdb + "\n");
    write("sys/block/vda/stat", "    " + vda + "\n");
    write("sys/block/sdb/stat", "     " + sdb + "\n");
    write("proc/net/dev",
          "Inter-|   Receive                                                |  Transmit\n"
          " face |bytes    packets errs drop fifo frame compressed multicast|bytes    packets errs drop fifo colls "
          "carrier compressed\n"
          "    lo:    7000      70    0    0    0     0          0         0     7000      70    0    0    0     0   "
          "    0          0\n"
          "  eth0: 1150000    1100    4    5    0     0          0         0   530000     680    6    7    0     0   "
          "    0          0\n");
    write("proc/net/snmp",
          "Ip: Forwarding DefaultTTL InReceives InHdrErrors InAddrErrors ForwDatagrams InUnknownProtos InDiscards "
          "InDelivers OutRequests OutDiscards OutNoRoutes\n"
          "Ip: 2 64 10500 8 0 130 0 9 9400 6300 0 0\n"
          "Icmp: InMsgs InErrors\nIcmp: 2 0\n"
          "Tcp: RtoAlgorithm RtoMin RtoMax MaxConn ActiveOpens PassiveOpens AttemptFails EstabResets CurrEstab InSegs "
          "OutSegs RetransSegs InErrs OutRsts InCsumErrors\n"
          "Tcp: 1 200 120000 -1 42 33 6 7 14 8400 7300 75 0 3 0\n"
          "Udp: InDatagrams NoPorts InErrors OutDatagrams RcvbufErrors SndbufErrors InCsumErrors IgnoredMulti "
          "MemErrors\n"
          "Udp: 330 25 3 460 0 0 0 0 0\n");
    // The text \040 is the kernel's octal escape for a space, which keeps the file's name in one
    // column. The two areas are 50% and 10% used.
    write("proc/swaps",
          "Filename\t\t\t\tType\t\tSize\t\tUsed\t\tPriority\n"
          "/dev/vda2                               partition\t1000000\t\t500000\t\t-2\n"
          "/swap\\040file                           file\t\t1000000\t\t100000\t\t-3\n");
    // The number 18446744073709551615 is 2^64 - 1, the resident set limit of a process that has
    // none; it does not fit a signed 64-bit integer.
    write("proc/1/stat",
          "1 (systemd) S 1 1 1 0 -1 4194560 5100 0 100 0 260 330 0 0 20 0 1 0 1 200000000 3100 "
          "18446744073709551615 1 1 0 0 0 0 0 0 0 0 0 0 17 0 0 0 0 0 0\n");
    write("proc/42/stat",
          "42 (bash) S 1 42 42 0 -1 4194560 540 0 4 0 130 30 0 0 20 0 1 0 1000 10100000 520 18446744073709551615 1 1 "
          "0 0 0 0 0 0 0 0 0 0 17 0 0 0 0 0 0\n");
    write("proc/42/status", "Name:\tbash\nVmRSS:\t    2100 kB\nRssAnon:\t    1100 kB\nVmSwap:\t      24 kB\n");
    // The name holds a space and parentheses of its own, so the fields after it can only be
    // counted from the last closing parenthesis.
    write("proc/77/stat",
          "77 (a(b) c) S 1 77 77 0 -1 4194560 20 0 0 0 11 6 0 0 20 0 4 0 3000 20000000 120 18446744073709551615 1 1 "
          "0 0 0 0 0 0 0 0 0 0 17 0 0 0 0 0 0\n");
    // An empty file serves as an entry in the process's descriptor folder, where the kernel would
    // show a link.
    write("proc/42/fd/1", "");
    write("sys/class/net/eth0/speed", "100\n");
  }

  // A minute on: the disk sdb and the loopback are gone, a wireless interface came, the second bash ended and a
  // newcomer started, the kernel now keeps to its commit limit, eth0's counts were reset.
  void secondChange() {
    // Against the first change, interrupts grow by 6000 in 60 seconds, 100 a second, and context
    // switches by 10000, which gives a fraction that needs the full digits.
    write("proc/stat",
          "cpu  1400 40 700 8600 560 14 16 0 0 0\n"
          "cpu0 700 20 360 4290 270 7 8 0 0 0\n"
          "cpu1 700 20 340 4310 290 7 8 0 0 0\n"
          "intr 19345 0 0 0\nctxt 115000\nbtime 1700000000\nprocesses 5100\nprocs_running 4\nprocs_blocked 1\n");
    write("proc/interrupts",
          "           CPU0       CPU1       \n"
          "  0:        900        1320   IO-APIC   2-edge      timer\n"
          "LOC:        2600       2800   Local timer interrupts\n"
          "ERR:          0\nMIS:          0\n");
    write("proc/loadavg", "2.50 1.60 0.45 4/345 4400\n");
    write("proc/uptime", "3670.50 7070.00\n");
    write("proc/sys/vm/overcommit_memory", "2\n");
    // Committed_AS is now above CommitLimit, 6600000 of 6000000 kB or 110%. SwapCached is left
    // out, so the lines below it move up and reading by line position would take the wrong one.
    write("proc/meminfo",
          "MemTotal:        8000000 kB\nMemFree:         1800000 kB\nMemAvailable:    3800000 kB\n"
          "Buffers:          120000 kB\nCached:          1150000 kB\nSwapTotal:       2000000 kB\n"
          "SwapFree:        1600000 kB\nCommitLimit:     6000000 kB\nCommitted_AS:    6600000 kB\n");
    write("proc/vmstat",
          "nr_free_pages 470000\npgpgin 2500\npgpgout 3600\npswpin 100\npswpout 130\npgfault 131000\npgmajfault 95\n");
    const std::string vda = "1800 0 14400 900 3000 0 24000 1510 0 9500 10700 0 0 0 0 0 0";
    write("proc/diskstats", "   7       0 loop0 5 0 10 0 0 0 0 0 0 0 0 0 0 0 0 0 0\n 254       0 vda " + vda +
                                "\n 254       1 vda1 900 0 7000 400 1900 0 15000 900 0 2800 3700 0 0 0 0 0 0\n");
    write("sys/block/vda/stat", vda + "\n");
    // The disk has to go from sysfs as well as from diskstats, or the two would disagree about
    // which disks exist.
    remove("sys/block/sdb");
    // eth0 falls from 1150000 received bytes to 1000, so the plain difference from the last
    // collection is negative.
    write("proc/net/dev",
          "Inter-|   Receive                                                |  Transmit\n"
          " face |bytes    packets errs drop fifo frame compressed multicast|bytes    packets errs drop fifo colls "
          "carrier compressed\n"
          "  eth0:    1000      10    0    0    0     0          0         0      500       5    0    0    0     0   "
          "    0          0\n"
          " wlan0:   60000     200    1    0    0     0          0         0    30000     150    0    2    0     0   "
          "    0          0\n");
    write("sys/class/net/wlan0/speed", "54\n");
    remove("sys/class/net/lo");
    write("proc/net/snmp",
          "Ip: Forwarding DefaultTTL InReceives InHdrErrors InAddrErrors ForwDatagrams InUnknownProtos InDiscards "
          "InDelivers OutRequests OutDiscards OutNoRoutes\n"
          "Ip: 2 64 16500 9 0 190 0 12 15400 9300 0 0\n"
          "Tcp: RtoAlgorithm RtoMin RtoMax MaxConn ActiveOpens PassiveOpens AttemptFails EstabResets CurrEstab InSegs "
          "OutSegs RetransSegs InErrs OutRsts InCsumErrors\n"
          "Tcp: 1 200 120000 -1 50 40 9 8 11 12400 10300 95 0 3 0\n"
          "Udp: InDatagrams NoPorts InErrors OutDatagrams RcvbufErrors SndbufErrors InCsumErrors IgnoredMulti "
          "MemErrors\n"
          "Udp: 630 85 4 760 0 0 0 0 0\n");
    write("proc/swaps",
          "Filename\t\t\t\tType\t\tSize\t\tUsed\t\tPriority\n"
          "/dev/vda2                               partition\t1000000\t\t600000\t\t-2\n");
    // User and system time grow by 300 ticks each, 600 in all: 6 seconds of processor time at 100
    // ticks a second, over a 60 second step.
    write("proc/1/stat",
          "1 (systemd) S 1 1 1 0 -1 4194560 5700 0 100 0 560 630 0 0 20 0 1 0 1 200000000 3200 "
          "18446744073709551615 1 1 0 0 0 0 0 0 0 0 0 0 17 0 0 0 0 0 0\n");
    remove("proc/43");
    // The start time of 360000 ticks is 3600 seconds after boot, 70.5 seconds before the uptime
    // written above.
    write("proc/60/stat",
          "60 (make) R 1 60 60 0 -1 4194560 9000 0 40 0 3000 1000 0 0 20 0 2 0 360000 30000000 900 "
          "18446744073709551615 1 1 0 0 0 0 0 0 0 0 0 0 17 0 0 0 0 0 0\n");
    write("proc/60/status", "Name:\tmake\nRssAnon:\t    3000 kB\nVmSwap:\t       0 kB\n");
  }

  // Another minute: sdb is back and counts on, lo is back, eth0 counts on from its reset.
  void thirdChange() {
    // Files not written here keep the second change's content, among them interrupts, meminfo,
    // snmp, swaps and the processes, so their counts stand still over this step.
    write("proc/stat",
          "cpu  1500 50 800 9000 600 20 20 0 0 0\n"
          "cpu0 750 25 400 4500 300 10 10 0 0 0\n"
          "cpu1 750 25 400 4500 300 10 10 0 0 0\n"
          "intr 20345 0 0 0\nctxt 125000\nbtime 1700000000\nprocesses 5150\nprocs_running 2\nprocs_blocked 0\n");
    write("proc/uptime", "3730.50 7130.00\n");
    // Only pgfault moves, by 30000 in 60 seconds or 500 a second; the paging and swapping counts
    // stay as they were.
    write("proc/vmstat",
          "nr_free_pages 470000\npgpgin 2500\npgpgout 3600\npswpin 100\npswpout 130\npgfault 161000\npgmajfault 95\n");
    const std::string vda = "2400 0 19200 1200 3600 0 28800 1810 1 12500 13700 0 0 0 0 0 0";
    // sdb goes on from 110 reads to 140 although one collection in between did not see it, so its
    // last earlier sample is 120 seconds old.
    const std::string sdb = "140 0 1120 70 300 0 2400 190 0 500 640";
    write("proc/diskstats", "   7       0 loop0 5 0 10 0 0 0 0 0 0 0 0 0 0 0 0 0 0\n 254       0 vda " + vda +
                                "\n 254       1 vda1 900 0 7000 400 1900 0 15000 900 0 2800 3700 0 0 0 0 0 0\n"
                                "   8      16 sdb " +
                                sdb + "\n");
    write("sys/block/vda/stat", vda + "\n");
    // The second change removed the whole folder, so the device entry must come back along with
    // stat. In sysfs a loop device has no such entry.
    write("sys/block/sdb/device", "");
    write("sys/block/sdb/stat", sdb + "\n");
    // eth0 receives 60000 bytes more than at its reset, 1000 a second over the step.
    write("proc/net/dev",
          "Inter-|   Receive                                                |  Transmit\n"
          " face |bytes    packets errs drop fifo frame compressed multicast|bytes    packets errs drop fifo colls "
          "carrier compressed\n"
          "    lo:    9000      90    0    0    0     0          0         0     9000      90    0    0    0     0   "
          "    0          0\n"
          "  eth0:   61000     610    0    1    0     0          0         0    12500     125    0    0    0     0   "
          "    0          0\n"
          " wlan0:  120000     400    1    0    0     0          0         0    60000     300    0    2    0     0   "
          "    0          0\n");
    // The kernel gives -1 where a link speed is unknown. The write also brings back the
    // interface's folder.
    write("sys/class/net/lo/speed", "-1\n");
  }

  // Every counter's add status and its values after each change, in the pinned file's form. `group` gives each
  // path the query it goes into.
  std::vector<std::string> observe(const std::function<std::string(const std::string&)>& group) {
    resetTree();
    // Test time in seconds: the counters are added at 1000 and collected at 1010, 1070 and 1130.
    // The clocks hold a reference to it, so it is declared before the queries and outlives them.
    double now = 1000.0;
    std::map<std::string, std::unique_ptr<CounterQuery>> queries;
    // Entry i belongs to paths_[i], as does rows[i]. The query pointers do not own; the map does.
    std::vector<std::pair<CounterQuery*, CounterHandle>> handles;
    std::vector<std::string> rows(paths_.size());
    for (std::size_t i = 0; i < paths_.size(); ++i) {
      auto& query = queries[group(paths_[i])];
      if (!query) {
        query = std::make_unique<CounterQuery>(roots_);
        // The clock is set before the first counter is added, so no reading in the query's life
        // takes the real time.
        query->setClock([&now] { return now; });
      }
      CounterHandle handle = 0;
      // A failed add is not asserted: its status goes into the row and the path is still read
      // after each change, so refusals are pinned too.
      const CounterStatus added = query->addCounter(paths_[i], &handle);
      char text[16];
      std::snprintf(text, sizeof text, "%08X", static_cast<unsigned>(added));
      rows[i] = text;
      handles.emplace_back(query.get(), handle);
    }
    const std::vector<std::pair<double, void (PerfValues::*)()>> changes = {
        {10, &PerfValues::firstChange}, {60, &PerfValues::secondChange}, {60, &PerfValues::thirdChange}};
    // The files change first, then the clock, then every query collects. All queries thus see the
    // same files at the same time, and the grouping alone differs between runs.
    for (const auto& [seconds, change] : changes) {
      (this->*change)();
      now += seconds;
      for (auto& [name, query] : queries) query->collect();
      for (std::size_t i = 0; i < paths_.size(); ++i) {
        // Free space is the real file system's, which no fixture holds still.
        const bool pinValue = paths_[i].rfind("\\LogicalDisk(", 0) != 0;
        rows[i] += "\t" + observation(handles[i].first->formattedValue(handles[i].second), pinValue);
      }
    }
    return rows;
  }

  // Expectations rather than assertions, so one run reports every counter that differs, with its
  // grouping.
  void expectPinned(const std::vector<std::string>& rows, const std::string& grouping) {
    for (std::size_t i = 0; i < paths_.size(); ++i) EXPECT_EQ(rows[i], pinned_[i]) << paths_[i] << " " << grouping;
  }

  // Members are initialised in the order they are declared, and each of the next three is built
  // from an earlier one, so this order must stay.
  testing_support::TempDir temp_;
  const fs::path dir_ = temp_.path();
  const fs::path tree_ = dir_ / "tree";
  const platform::PerfRoots roots_{tree_ / "proc", tree_ / "sys"};
  std::vector<std::string> paths_;
  std::vector<std::string> pinned_;
};

TEST_F(PerfValues, EveryCounterReadsItsPinnedValueHoweverItIsQueried) {
  // The processes' values count in clock ticks and pages of the common Linux machine.
  if (platform::clockTicksPerSecond() != 100 || platform::pageSizeBytes() != 4096) {
    GTEST_SKIP() << "pinned for 100 ticks a second and 4 KiB pages";
  }
  const std::vector<std::string> together = observe([](const std::string&) { return std::string(); });
  // Written before the comparison, so the file is there even when pinned values fail, and in the
  // form SetUp reads. It lists only paths already pinned: a new counter first needs a line with
  // its path and a tab.
  if (const char* out = std::getenv("TEVRANA_PERF_VALUES_OUT")) {
    std::ofstream file(out, std::ios::trunc);
    file << "# path\tadded\tafter each of three collections: status value\n";
    for (std::size_t i = 0; i < paths_.size(); ++i) file << paths_[i] << '\t' << together[i] << '\n';
  }
  expectPinned(together, "in one query");
  // The search starts at 1 to pass the leading backslash and stops at the instance or the counter
  // name: a path starting with \LogicalDisk( goes into the group \LogicalDisk.
  expectPinned(observe([](const std::string& path) { return path.substr(0, path.find_first_of("(\\", 1)); }),
               "a query per object");
  expectPinned(observe([](const std::string& path) { return path; }), "a query per counter");
}

}  // namespace
