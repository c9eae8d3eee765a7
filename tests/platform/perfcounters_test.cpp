/*
 * Runs counter queries against a scratch copy of a small /proc and /sys tree and compares the
 * results with numbers worked out by hand. A typical test adds its counters, which takes their
 * first reading, then rewrites source files and moves the hand-held clock, then calls collect()
 * and checks formattedValue(). That order matters: files rewritten before the counters are added
 * would become the starting point and leave no difference to measure. Tables of expected values
 * pass through addAll and expectValues, which pair handles with rows by position. The last two
 * tests leave the tree and check the catalogue's texts and the running machine.
 */
#include "platform/perfcounters.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "shared/test_support.h"

namespace {

namespace fs = std::filesystem;
using platform::CounterHandle;
using platform::CounterQuery;
using platform::CounterStatus;

// A private copy of the fixture /proc and /sys trees that a test may rewrite, and a clock it moves by hand.
class PerfTree : public ::testing::Test {
 protected:
  // The assertion stops SetUp before the copy when there is no folder, and gtest then does not run
  // the test body, so nothing is written to a relative path by mistake.
  void SetUp() override {
    ASSERT_FALSE(dir_.empty());
    // The fixtures are found through __FILE__, so the source tree must still be where it was when
    // the test was compiled. The target folder already exists, so the contents of "perf" land
    // directly in it, which is why proc and sys are its immediate children.
    fs::copy(fs::path(__FILE__).parent_path() / "fixtures" / "perf", dir_, fs::copy_options::recursive);
    roots_.proc = dir_ / "proc";
    roots_.sys = dir_ / "sys";
  }

  // Replaces the whole file rather than a line of it, so the content must hold whatever the test's
  // counters read there. Missing parent folders are made first, which lets a test invent a new
  // pid. The stream is a temporary that closes at the end of the statement, so the text is on disk
  // before the next collect().
  void write(const std::string& relative, const std::string& content) {
    fs::create_directories((dir_ / relative).parent_path());
    std::ofstream(dir_ / relative, std::ios::trunc) << content;
  }
  // Takes a file or a whole folder, such as a process's. A path that does not exist is no error,
  // so a test may clear something that may not be there.
  void remove(const std::string& relative) { fs::remove_all(dir_ / relative); }

  // The clock reads now_ through the fixture at the moment of each call, so changing now_ also
  // moves queries that already exist. The query must therefore not outlive the fixture object.
  std::unique_ptr<CounterQuery> query() {
    auto q = std::make_unique<CounterQuery>(roots_);
    q->setClock([this] { return now_; });
    return q;
  }
  // Uses EXPECT because gtest's ASSERT macros cannot be used in a function that returns a value;
  // after a failure the test carries on with whatever handle it has.
  CounterHandle add(CounterQuery& q, const std::string& path) {
    CounterHandle handle = 0;
    EXPECT_EQ(q.addCounter(path, &handle), CounterStatus::kValid) << path;
    return handle;
  }

  // Builds one line in the layout of /proc/<pid>/stat. The three times are in clock ticks, not
  // seconds. The thread count is fixed at 1 and the resident size at 100 pages, so a process
  // written this way adds one thread to a total. The name goes in unaltered, which lets a test put
  // a newline in it.
  static std::string procStat(int pid, const std::string& name, int utime, int stime, int start) {
    return std::to_string(pid) + " (" + name + ") S 1 1 1 0 -1 0 100 0 0 0 " + std::to_string(utime) + " " +
           std::to_string(stime) + " 0 0 20 0 1 0 " + std::to_string(start) + " 1000000 100 0\n";
  }

  // Must stay above dir_: members are initialised in the order they are declared, and dir_ takes
  // its path from this one. The folder also has to outlast the members declared after it.
  testing_support::TempDir temp_;
  const fs::path dir_ = temp_.path();
  platform::PerfRoots roots_;
  // Seconds, as the query's clock sees them. The starting value is arbitrary, because rates use
  // the difference between two readings: 600 more faults with the clock 60 further on is 10 per
  // second.
  double now_ = 1000.0;
};

// One row of a table: a counter path and the value it must have after the collection.
struct Expected {
  const char* path;
  double value;
};

// Row i belongs to handles[i], so there must be at least as many handles as rows. The tolerance
// grows with the value but does not shrink below 1e-9: an expected 4,096,000,000 bytes may be off
// by about 4, an expected 0 by 1e-9.
void expectValues(CounterQuery& q, const std::vector<CounterHandle>& handles, const std::vector<Expected>& expected) {
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const auto value = q.formattedValue(handles[i]);
    EXPECT_EQ(value.status, CounterStatus::kValid) << expected[i].path;
    EXPECT_NEAR(value.value, expected[i].value, 1e-9 * std::max(1.0, std::fabs(expected[i].value))) << expected[i].path;
  }
}

// A handle is stored even when the add fails, so the positions still match the table and one bad
// path does not shift the rows after it.
std::vector<CounterHandle> addAll(CounterQuery& q, const std::vector<Expected>& expected) {
  std::vector<CounterHandle> handles;
  for (const auto& e : expected) {
    CounterHandle handle = 0;
    EXPECT_EQ(q.addCounter(e.path, &handle), CounterStatus::kValid) << e.path;
    handles.push_back(handle);
  }
  return handles;
}

// Busy and idle shares add up to 100 for each processor and for the total: 40 + 60, 20 + 80 and 30
// + 70. The total is taken over the ticks of both processors: 40 and 20 busy ticks of 100 each are
// 60 of 200, or 30 percent, and 5 interrupt ticks on one processor are 2.5 percent of the 200.
TEST_F(PerfTree, ProcessorSharesComeFromTickDeltas) {
  const std::vector<Expected> expected = {
      {"\\Processor(0)\\% Processor Time", 40},  {"\\Processor(0)\\% User Time", 30},
      {"\\Processor(0)\\% Privileged Time", 10}, {"\\Processor(0)\\% Idle Time", 60},
      {"\\Processor(1)\\% Processor Time", 20},  {"\\Processor(1)\\% Privileged Time", 10},
      {"\\Processor(1)\\% Interrupt Time", 5},   {"\\Processor(1)\\% DPC Time", 5},
      {"\\Processor(1)\\% Idle Time", 80},       {"\\Processor(_Total)\\% Processor Time", 30},
      {"\\Processor(_Total)\\% User Time", 20},  {"\\Processor(_Total)\\% Interrupt Time", 2.5},
      {"\\Processor(_Total)\\% Idle Time", 70},  {"\\Processor(0)\\Interrupts/sec", 10},
      {"\\Processor(1)\\Interrupts/sec", 20},    {"\\Processor(_Total)\\Interrupts/sec", 30},
  };
  auto q = query();
  const auto handles = addAll(*q, expected);
  // Each processor: 100 ticks pass; the total sees 200.
  write("proc/stat",
        "cpu  1040 0 510 8125 515 5 5 0 0 0\n"
        "cpu0 530 0 260 4055 255 0 0 0 0 0\n"
        "cpu1 510 0 250 4070 260 5 5 0 0 0\n"
        "intr 14145 0 0 0\nctxt 100000\nprocs_running 5\n");
  // With the clock 60 seconds on, the expected 10 and 20 interrupts per second are rises of 600
  // and 1200 for the two processors, and 1800 together give the total of 30.
  write("proc/interrupts",
        "           CPU0       CPU1\n"
        "  0:        310        620   IO-APIC   2-edge      timer\n"
        "LOC:        400        800   Local timer interrupts\n"
        "ERR:          0\n");
  // The minute counts for the interrupt rates alone. The shares have to come from the ticks
  // themselves: divided by a clock that moved 60 seconds, 100 ticks could not give 40 percent busy
  // and 60 percent idle.
  now_ += 60;
  ASSERT_EQ(q->collect(), CounterStatus::kValid);
  expectValues(*q, handles, expected);
}

// One collection is enough for a rate here, because adding the counter already took a reading. The
// table mixes rates with counts that are reported as they stand, such as the disk's 3 requests in
// flight, the 9 receive errors and the 15 established connections; these are not divided by the 10
// seconds.
TEST_F(PerfTree, RatesCoverTheIntervalSinceTheCounterWasAdded) {
  const std::vector<Expected> expected = {
      {"\\System\\Context Switches/sec", 500},
      {"\\Memory\\Page Faults/sec", 50},
      {"\\Memory\\Pages/sec", 6},
      {"\\Memory\\Pages Input/sec", 2},
      {"\\Memory\\Pages Output/sec", 4},
      {"\\Memory\\Page Reads/sec", 2},
      {"\\PhysicalDisk(vda)\\Disk Reads/sec", 10},
      {"\\PhysicalDisk(vda)\\Disk Writes/sec", 5},
      {"\\PhysicalDisk(vda)\\Disk Transfers/sec", 15},
      {"\\PhysicalDisk(vda)\\Disk Read Bytes/sec", 102400},
      {"\\PhysicalDisk(vda)\\Disk Write Bytes/sec", 51200},
      {"\\PhysicalDisk(vda)\\Disk Bytes/sec", 153600},
      {"\\PhysicalDisk(vda)\\% Disk Time", 50},
      {"\\PhysicalDisk(vda)\\Current Disk Queue Length", 3},
      {"\\PhysicalDisk(vda)\\Avg. Disk Queue Length", 1.5},
      {"\\PhysicalDisk(vda)\\Avg. Disk sec/Read", 0.002},
      {"\\PhysicalDisk(vda)\\Avg. Disk sec/Write", 0.002},
      {"\\PhysicalDisk(sdb)\\Disk Reads/sec", 0},
      {"\\PhysicalDisk(sdb)\\Avg. Disk sec/Read", 0},  // nothing read: no time per read
      {"\\PhysicalDisk(_Total)\\Disk Reads/sec", 10},
      {"\\PhysicalDisk(_Total)\\% Disk Time", 25},  // the average of the two disks
      {"\\Network Interface(eth0)\\Bytes Received/sec", 10000},
      {"\\Network Interface(eth0)\\Bytes Sent/sec", 2000},
      {"\\Network Interface(eth0)\\Bytes Total/sec", 12000},
      {"\\Network Interface(eth0)\\Packets/sec", 20},
      {"\\Network Interface(eth0)\\Packets Received Errors", 9},
      {"\\Network Interface(lo)\\Bytes Total/sec", 200},
      {"\\Network Interface(_Total)\\Bytes Total/sec", 12000},  // the loopback is left out
      {"\\TCP\\Segments/sec", 150},
      {"\\TCP\\Connections Established", 15},
      {"\\IP\\Datagrams/sec", 100},
      {"\\UDP\\Datagrams No Port/sec", 1},
  };
  auto q = query();
  const auto handles = addAll(*q, expected);
  write("proc/stat", "cpu  1000 0 500 8000 500 0 0 0 0 0\nctxt 105000\nprocs_running 5\n");
  write("proc/vmstat", "pgpgin 1000\npgpgout 2000\npswpin 30\npswpout 60\npgfault 100500\npgmajfault 70\n");
  // Sectors are 512 bytes, so 102400 bytes read per second for 10 seconds are 2000 sectors. The 50
  // percent disk time is 5000 ms busy out of 10000, and the queue length of 1.5 is 15000 ms of
  // weighted time over the same 10000. The 100 reads took 200 ms together, which gives 0.002
  // seconds per read.
  write("proc/diskstats",
        " 254       0 vda 1100 0 10000 700 2050 0 17000 1100 3 8000 19000 0 0 0 0 0 0\n"
        "   8      16 sdb 100 0 800 50 200 0 1600 100 0 300 400\n");
  // The two heading lines belong to the format. Received bytes are the first number after the name
  // and sent bytes the ninth: 100000 and 20000 more in 10 seconds give 10000 and 2000 per second.
  write(
      "proc/net/dev",
      "Inter-|   Receive\n face |bytes\n"
      "    lo:    6000      60    0    0    0     0          0         0     6000      60    0    0    0     0 0 0\n"
      "  eth0: 1100000    1100    9    4    0     0          0         0   520000     700    5    6    0     0 0 0\n");
  // Each protocol has a line of names followed by a line of numbers in the same order, so a column
  // added to one must be added to the other at the same place.
  write("proc/net/snmp",
        "Ip: Forwarding DefaultTTL InReceives InHdrErrors InAddrErrors ForwDatagrams InUnknownProtos InDiscards "
        "InDelivers OutRequests\n"
        "Ip: 2 64 10600 7 0 100 0 8 9000 6400\n"
        "Tcp: RtoAlgorithm RtoMin RtoMax MaxConn ActiveOpens PassiveOpens AttemptFails EstabResets CurrEstab InSegs "
        "OutSegs\n"
        "Tcp: 1 200 120000 -1 40 30 5 6 15 9000 7500\n"
        "Udp: InDatagrams NoPorts InErrors OutDatagrams\n"
        "Udp: 300 30 2 400\n");
  now_ += 10;
  ASSERT_EQ(q->collect(), CounterStatus::kValid);
  expectValues(*q, handles, expected);
}

// Nothing is rewritten and the clock stands still, so these counters must be valid from a single
// state of the files, without an interval.
TEST_F(PerfTree, GaugesReadAsTheyStand) {
  // Page size and tick rate are asked of the platform because they differ between machines; the
  // fixture files hold pages and ticks, and the expected bytes and seconds follow from them.
  const double page = static_cast<double>(platform::pageSizeBytes());
  const double tick = static_cast<double>(platform::clockTicksPerSecond());
  // Megabytes are cut to whole ones: 4000000 KiB / 1024 is 3906.25 and must read 3906. Elapsed
  // time is the machine's up time less the start time of the process: at 100 ticks per second, a
  // start at tick 1000 gives 3600.5 - 10 = 3590.5 seconds.
  const std::vector<Expected> expected = {
      {"\\Memory\\Available Bytes", 4000000.0 * 1024},
      {"\\Memory\\Available MBytes", 3906},
      {"\\Memory\\Committed Bytes", 3000000.0 * 1024},
      {"\\Memory\\Cache Bytes", 1100000.0 * 1024},
      {"\\System\\Processor Queue Length", 3},  // five runnable on two processors
      {"\\System\\Processes", 5},
      {"\\System\\Threads", 321},
      {"\\System\\System Up Time", 3600.5},
      {"\\Paging File(_Total)\\% Usage", 12.5},
      {"\\Paging File(_dev_vda2)\\% Usage", 25},
      {"\\Paging File(_swap file)\\% Usage", 0},
      {"\\Network Interface(eth0)\\Current Bandwidth", 1e9},
      {"\\Network Interface(lo)\\Current Bandwidth", 0},
      {"\\TCP\\Connection Failures", 5},
      {"\\TCP\\Connections Reset", 6},
      {"\\Process(bash)\\Working Set", 500 * page},
      {"\\Process(bash)\\Private Bytes", 1024.0 * 1024},
      {"\\Process(bash)\\Handle Count", 1},
      {"\\Process(systemd)\\Handle Count", 3},
      {"\\Process(bash#1)\\ID Process", 43},
      {"\\Process(bash)\\Elapsed Time", 3600.5 - 1000 / tick},
      {"\\Process(a_b_ c)\\Thread Count", 3},
      {"\\Process(_Total)\\Thread Count", 8},
      {"\\Process(_Total)\\Working Set", (3000 + 500 + 600 + 100 + 100) * page},
  };
  auto q = query();
  const auto handles = addAll(*q, expected);
  ASSERT_EQ(q->collect(), CounterStatus::kValid);
  expectValues(*q, handles, expected);
}

// One second of processor time in 4 seconds is 25 percent. The fixture has two processors, so a
// share of the whole machine would have been 12.5.
TEST_F(PerfTree, ProcessorTimeOfProcessesIsAShareOfOneProcessor) {
  const double tick = static_cast<double>(platform::clockTicksPerSecond());
  auto q = query();
  const CounterHandle bash = add(*q, "\\Process(bash)\\% Processor Time");
  const CounterHandle user = add(*q, "\\Process(bash)\\% User Time");
  // Only the user time grows, by as many ticks as make one second, so the processor time and the
  // user time must show the same share.
  write("proc/42/stat", procStat(42, "bash", 30 + static_cast<int>(tick), 10, 1000));  // one second of CPU
  now_ += 4;
  q->collect();
  EXPECT_NEAR(q->formattedValue(bash).value, 25.0, 1e-9);
  EXPECT_NEAR(q->formattedValue(user).value, 25.0, 1e-9);
}

TEST_F(PerfTree, ARateWithoutAnIntervalWaitsForTheNextCollection) {
  auto q = query();
  const CounterHandle faults = add(*q, "\\Memory\\Page Faults/sec");
  const CounterHandle busy = add(*q, "\\Processor(0)\\% Processor Time");
  EXPECT_EQ(q->formattedValue(faults).status, CounterStatus::kInvalidData);  // nothing collected yet
  // collect() succeeds because the files could be read, although neither rate has a value yet. The
  // status of a collection and the status of a counter have to be looked at separately.
  ASSERT_EQ(q->collect(), CounterStatus::kValid);  // no time and no ticks have passed since the counters were added
  EXPECT_EQ(q->formattedValue(faults).status, CounterStatus::kInvalidData);
  EXPECT_EQ(q->formattedValue(faults).value, 0.0);
  EXPECT_EQ(q->formattedValue(busy).status, CounterStatus::kInvalidData);

  write("proc/vmstat", "pgfault 100600\n");
  // Only processor 0 is asked for, so the summary line may be zeroes and the other processor may
  // be missing.
  write("proc/stat", "cpu  0 0 0 0 0 0 0 0\ncpu0 510 0 250 4090 250 0 0 0 0 0\n");
  now_ += 60;
  q->collect();
  // Measured from the reading taken when the counters were added.
  EXPECT_EQ(q->formattedValue(faults).status, CounterStatus::kValid);
  EXPECT_NEAR(q->formattedValue(faults).value, 10.0, 1e-9);
  EXPECT_NEAR(q->formattedValue(busy).value, 10.0, 1e-9);
}

// A handle is bound to an instance name, but a difference is valid only between two readings of
// the same process. Names move when a process ends: pid 43 starts as "bash#1" and becomes "bash"
// once pid 42 is gone.
TEST_F(PerfTree, VanishedAndReplacedInstancesNeverGiveAWrongDelta) {
  auto q = query();
  const CounterHandle second = add(*q, "\\Process(bash#1)\\% Processor Time");
  const CounterHandle first = add(*q, "\\Process(bash)\\% Processor Time");

  // The first bash ends: the second one is now "bash", and "bash#1" is gone.
  remove("proc/42");
  // "bash" now finds pid 43, whose ticks must not be compared with those read from pid 42. It gets
  // no value in this round, and its first reading under this name becomes the starting point for
  // the next.
  now_ += 10;
  ASSERT_EQ(q->collect(), CounterStatus::kValid);
  EXPECT_EQ(q->formattedValue(second).status, CounterStatus::kNoInstance);
  EXPECT_EQ(q->formattedValue(second).value, 0.0);
  EXPECT_EQ(q->formattedValue(first).status, CounterStatus::kInvalidData) << "another process under the old name";

  // A new bash comes: "bash#1" again, but a process it has not measured yet.
  write("proc/50/stat", procStat(50, "bash", 9000, 9000, 5000));
  // Pid 50 arrives with 18000 ticks behind it. Taken as a rise from nothing, at 100 ticks per
  // second that would be 180 seconds of work in 10, or 1800 percent; one reading must give
  // kInvalidData instead.
  now_ += 10;
  q->collect();
  EXPECT_EQ(q->formattedValue(second).status, CounterStatus::kInvalidData);
  EXPECT_EQ(q->formattedValue(first).status, CounterStatus::kValid);
  EXPECT_EQ(q->formattedValue(first).value, 0.0);  // pid 43 did not run

  // No file changes for this third round. Pid 50 now has two readings, so its idle 10 seconds are
  // a valid 0.
  now_ += 10;
  q->collect();
  EXPECT_EQ(q->formattedValue(second).status, CounterStatus::kValid);
  EXPECT_EQ(q->formattedValue(second).value, 0.0);
}

// The total has to come from the machine's own counts in proc/stat and proc/vmstat, not from
// adding up the listed processes. In the summary line written below, 2 seconds of user and 1 of
// nice time make 30 percent over 10 seconds, and 1 second of system time makes 10. The second in
// the interrupt column is charged to no process and must not show.
TEST_F(PerfTree, ProcessTotalCountsEveryProcessOfTheInterval) {
  const int tick = static_cast<int>(platform::clockTicksPerSecond());
  auto q = query();
  const std::vector<Expected> expected = {
      {"\\Process(_Total)\\% Processor Time", 40},  {"\\Process(_Total)\\% User Time", 30},
      {"\\Process(_Total)\\% Privileged Time", 10}, {"\\Process(_Total)\\Page Faults/sec", 60},
      {"\\Process(_Total)\\Thread Count", 8},  // the processes running now: 1 + 1 + 3 + 2 + the newcomer's 1
  };
  const auto handles = addAll(*q, expected);
  // In ten seconds the processes together used four seconds of processor time, three of them in user mode, and
  // faulted 600 pages; most of it went to compilers that began and ended within the interval, which no listing
  // of processes ever shows. The first bash ends, a newcomer with much time behind it starts: neither moves it.
  write("proc/stat", "cpu  " + std::to_string(1000 + 2 * tick) + " " + std::to_string(tick) + " " +
                         std::to_string(500 + tick) + " 8000 500 " + std::to_string(tick) + " 0 0 0 0\n");
  // 600 faults more than at the start, over 10 seconds, are the expected 60 per second.
  write("proc/vmstat", "pgfault 100600\n");
  remove("proc/42");
  // These 100000 ticks would be 10000 percent over 10 seconds at 100 ticks per second if they
  // leaked into the total. The newcomer's one thread makes up for the one that left with pid 42,
  // so the thread count stays 8.
  write("proc/60/stat", procStat(60, "make", 50000, 50000, 9000));
  now_ += 10;
  ASSERT_EQ(q->collect(), CounterStatus::kValid);
  expectValues(*q, handles, expected);
}

TEST_F(PerfTree, CommitLimitIsTheOneTheKernelKeepsTo) {
  struct Case {
    const char* mode;  // vm.overcommit_memory; nullptr: the file is missing
    int committedKiB;
    double limitKiB;
    double percent;
  };
  // The limit is 8000000 + 2000000 KiB of memory and swap, except in mode 2, where it is the
  // 6000000 of CommitLimit. The percentage is capped: 12000000 of 10000000 would be 120, and
  // 7000000 of 6000000 about 117, yet both must read 100.
  const Case cases[] = {
      {nullptr, 3000000, 10000000, 30},  // the kernel's default: memory plus swap
      {"0\n", 3000000, 10000000, 30},
      {"2\n", 3000000, 6000000, 50},     // strict accounting: the limit the kernel keeps to
      {"1\n", 12000000, 10000000, 100},  // promised more than it could back: full, never past 100
      {"2\n", 7000000, 6000000, 100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.mode ? c.mode : "none") + " " + std::to_string(c.committedKiB));
    // Clears the mode file of the previous case; without this, a case with no file would inherit
    // the earlier mode.
    remove("proc/sys");
    if (c.mode) write("proc/sys/vm/overcommit_memory", c.mode);
    write("proc/meminfo",
          "MemTotal:        8000000 kB\nSwapTotal:       2000000 kB\nCommitLimit:     6000000 kB\n"
          "Committed_AS:    " +
              std::to_string(c.committedKiB) + " kB\n");
    // A new query for each case, made after the files are in place, so nothing read for one case
    // can reach the next.
    auto q = query();
    const std::vector<Expected> expected = {{"\\Memory\\Commit Limit", c.limitKiB * 1024},
                                            {"\\Memory\\% Committed Bytes In Use", c.percent}};
    const auto handles = addAll(*q, expected);
    ASSERT_EQ(q->collect(), CounterStatus::kValid);
    expectValues(*q, handles, expected);
  }
}

// A missing instance does not make the add useless: the handle is kept and picks the instance up
// by name later. The first collection that sees it supplies the starting point, and the second
// gives a rate: 3000 - 1000 bytes over 2 seconds is 1000 per second.
TEST_F(PerfTree, AnInstanceMissingWhenAddedIsSampledOnceItAppears) {
  auto q = query();
  CounterHandle handle = 0;
  EXPECT_EQ(q->addCounter("\\Network Interface(wlan0)\\Bytes Received/sec", &handle), CounterStatus::kNoInstance);
  q->collect();
  EXPECT_EQ(q->formattedValue(handle).status, CounterStatus::kNoInstance);
  // The two "h" lines stand in for the headings that come before the interfaces in this file.
  auto dev = [](int bytes) { return "h\nh\n wlan0: " + std::to_string(bytes) + " 1 0 0 0 0 0 0 0 1 0 0 0 0 0 0\n"; };
  write("proc/net/dev", dev(1000));
  now_ += 1;
  q->collect();
  EXPECT_EQ(q->formattedValue(handle).status, CounterStatus::kInvalidData);
  write("proc/net/dev", dev(3000));
  now_ += 2;
  q->collect();
  EXPECT_EQ(q->formattedValue(handle).status, CounterStatus::kValid);
  EXPECT_NEAR(q->formattedValue(handle).value, 1000.0, 1e-9);
}

// The steps build on each other, since each is measured from the one before, so their order cannot
// be changed. The clock moves one second per step, which makes the rate equal to the difference in
// bytes.
TEST_F(PerfTree, CountersThatWrapOrResetDoNotSpike) {
  auto dev = [](unsigned long long bytes) {
    return "h\nh\n  eth0: " + std::to_string(bytes) + " 1 0 0 0 0 0 0 0 1 0 0 0 0 0 0\n";
  };
  struct Step {
    unsigned long long bytes;
    CounterStatus status;
    double value;
  };
  // From 4294967000 it is 296 to 2^32 and 200 beyond, together 496. The drop from 5000000000 to 10
  // cannot be read that way, because the earlier count was already past 32 bits, so it is taken as
  // a reset. The step after it gives 1010 - 10 = 1000.
  const Step steps[] = {
      {200, CounterStatus::kValid, 496},  // a 32-bit count passed 2^32
      {5'000'000'000ULL, CounterStatus::kValid, 4999999800},
      {10, CounterStatus::kNegativeValue, 0},  // reset: no value rather than a wrong one
      {1010, CounterStatus::kValid, 1000},     // and measured again from the reset
  };
  // Written before the counter is added, because the add takes the reading from which the first
  // step is measured.
  write("proc/net/dev", dev(4294967000ULL));
  auto q = query();
  const CounterHandle handle = add(*q, "\\Network Interface(eth0)\\Bytes Received/sec");
  for (const Step& step : steps) {
    write("proc/net/dev", dev(step.bytes));
    now_ += 1;
    q->collect();
    const auto value = q->formattedValue(handle);
    EXPECT_EQ(value.status, step.status) << step.bytes;
    EXPECT_NEAR(value.value, step.value, 1e-6) << step.bytes;
  }
}

// Statuses fall into two groups: kValid and kNoInstance keep the counter and hand out a handle,
// while the others keep nothing and leave the caller's handle untouched.
TEST_F(PerfTree, AddingACounterReportsWhatIsWrongWithItsPath) {
  struct Case {
    const char* path;
    CounterStatus status;
  };
  const Case cases[] = {
      {"\\Memory\\Available Bytes", CounterStatus::kValid},
      {"\\\\localhost\\memory\\available bytes", CounterStatus::kValid},  // names ignore case, as PDH's do
      {"\\\\.\\Processor(_Total)\\% Processor Time", CounterStatus::kValid},
      {"\\\\some-other-host\\Memory\\Available Bytes", CounterStatus::kNoMachine},
      {"\\Memroy\\Available Bytes", CounterStatus::kNoObject},
      {"\\Memory\\Available Gigabytes", CounterStatus::kNoCounter},
      {"\\Processor(7)\\% Processor Time", CounterStatus::kNoInstance},
      {"\\Processor\\% Processor Time", CounterStatus::kNoInstance},      // the object has instances
      {"\\Memory(_Total)\\Available Bytes", CounterStatus::kNoInstance},  // and this one has none
      {"\\Processor(x/0)\\% Processor Time", CounterStatus::kNoInstance},
      {"\\Processor(*)\\% Processor Time", CounterStatus::kBadPath},
      {"\\Memory\\*", CounterStatus::kBadPath},
      {"Memory\\Available Bytes", CounterStatus::kBadPath},
      {"", CounterStatus::kBadPath},
  };
  auto q = query();
  std::size_t kept = 0;
  for (const Case& c : cases) {
    // A value that the few handles given out here do not reach, so an unwanted write to it would
    // show.
    CounterHandle handle = 12345;
    EXPECT_EQ(q->addCounter(c.path, &handle), c.status) << c.path;
    const bool added = c.status == CounterStatus::kValid || c.status == CounterStatus::kNoInstance;
    if (added) {
      // Handles are consecutive from 0 and count the counters kept, those without an instance
      // included. Refused paths use up no number.
      EXPECT_EQ(handle, kept++) << c.path;
    } else {
      EXPECT_EQ(handle, 12345u) << c.path;
    }
  }
  EXPECT_EQ(q->size(), kept);
  // With handles running from 0 to kept - 1, this is the first one that was not given out.
  EXPECT_EQ(q->formattedValue(kept).status, CounterStatus::kInvalidHandle);

  // One byte less than the buffer is offered, so the last zero stays in place even if the system
  // cuts a long name without ending it.
  char host[256] = {};
  ASSERT_EQ(::gethostname(host, sizeof host - 1), 0);
  CounterHandle handle = 0;
  EXPECT_EQ(q->addCounter(std::string("\\\\") + host + "\\Memory\\Available Bytes", &handle), CounterStatus::kValid);
}

// The lists are compared in order, with _Total first. A process that is itself called "_Total"
// becomes "_Total#1", so it cannot be taken for the sum, and the newline in the other name turns
// into an underscore. An object without instances gives an empty list and kValid, which sets it
// apart from an unknown object.
TEST_F(PerfTree, InstanceNamesAreSafeAndUnique) {
  write("proc/90/stat", procStat(90, "_Total", 0, 0, 1));
  write("proc/91/stat", procStat(91, "two\nlines", 0, 0, 1));
  struct Case {
    const char* object;
    std::vector<std::string> instances;
  };
  const Case cases[] = {
      {"Processor", {"_Total", "0", "1"}},
      {"Process", {"_Total", "systemd", "bash", "bash#1", "a_b_ c", "web_1_x", "_Total#1", "two_lines"}},
      {"PhysicalDisk", {"_Total", "vda", "sdb"}},  // loop devices and partitions are no disks
      {"Paging File", {"_Total", "_dev_vda2", "_swap file"}},
      {"Network Interface", {"_Total", "lo", "eth0"}},
      {"LogicalDisk", {"_Total", "_"}},  // pseudo, network, repeated and unreachable mounts are left out
      {"Memory", {}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> instances;
    ASSERT_EQ(platform::listInstances(c.object, &instances, roots_), CounterStatus::kValid) << c.object;
    EXPECT_EQ(instances, c.instances) << c.object;
  }
  std::vector<std::string> none;
  EXPECT_EQ(platform::listInstances("Nothing", &none, roots_), CounterStatus::kNoObject);
}

// Checked by bounds rather than fixed numbers. A single collection without moving the clock has to
// be enough, as free space is no rate.
TEST_F(PerfTree, FreeSpaceOfMountedFileSystems) {
  auto q = query();
  const CounterHandle percent = add(*q, "\\LogicalDisk(_)\\% Free Space");
  const CounterHandle total = add(*q, "\\LogicalDisk(_Total)\\Free Megabytes");
  q->collect();
  ASSERT_TRUE(q->formattedValue(percent).valid());
  EXPECT_GE(q->formattedValue(percent).value, 0.0);
  EXPECT_LE(q->formattedValue(percent).value, 100.0);
  EXPECT_GT(q->formattedValue(total).value, 0.0);
}

// Results come instance by instance, and within an instance in the catalogue's counter order, so
// three disks and two matching counters make six paths in that sequence. A machine prefix is
// repeated as typed, while object and counter names take the catalogue's spelling:
// "\memory\available*" yields "\Memory\Available Bytes".
TEST_F(PerfTree, WildcardsExpandToLivePaths) {
  struct Case {
    const char* pattern;
    CounterStatus status;
    std::vector<std::string> paths;
  };
  const Case cases[] = {
      {"\\Processor(*)\\% Processor Time",
       CounterStatus::kValid,
       {"\\Processor(_Total)\\% Processor Time", "\\Processor(0)\\% Processor Time",
        "\\Processor(1)\\% Processor Time"}},
      {"\\\\localhost\\PhysicalDisk(*)\\Disk Re*/sec",
       CounterStatus::kValid,
       {"\\\\localhost\\PhysicalDisk(_Total)\\Disk Reads/sec",
        "\\\\localhost\\PhysicalDisk(_Total)\\Disk Read Bytes/sec", "\\\\localhost\\PhysicalDisk(vda)\\Disk Reads/sec",
        "\\\\localhost\\PhysicalDisk(vda)\\Disk Read Bytes/sec", "\\\\localhost\\PhysicalDisk(sdb)\\Disk Reads/sec",
        "\\\\localhost\\PhysicalDisk(sdb)\\Disk Read Bytes/sec"}},
      {"\\Process(bash*)\\ID Process",
       CounterStatus::kValid,
       {"\\Process(bash)\\ID Process", "\\Process(bash#1)\\ID Process"}},
      {"\\Process(bash#1)\\ID Process", CounterStatus::kValid, {"\\Process(bash#1)\\ID Process"}},
      {"\\memory\\available*", CounterStatus::kValid, {"\\Memory\\Available Bytes", "\\Memory\\Available MBytes"}},
      {"\\Paging File(*/*)\\*",
       CounterStatus::kValid,
       {"\\Paging File(_Total)\\% Usage", "\\Paging File(_dev_vda2)\\% Usage", "\\Paging File(_swap file)\\% Usage"}},
      {"\\*\\Processes", CounterStatus::kValid, {"\\System\\Processes"}},
      {"\\Processor(x/*)\\% Processor Time", CounterStatus::kNoInstance, {}},
      {"\\Processor(9*)\\*", CounterStatus::kNoInstance, {}},
      {"\\Nothing*\\*", CounterStatus::kNoObject, {}},
      {"\\Memory\\Nothing*", CounterStatus::kNoCounter, {}},
      {"\\\\elsewhere\\Memory\\*", CounterStatus::kNoMachine, {}},
      {"no path", CounterStatus::kBadPath, {}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> paths;
    EXPECT_EQ(platform::expandCounterPath(c.pattern, &paths, roots_), c.status) << c.pattern;
    EXPECT_EQ(paths, c.paths) << c.pattern;
  }
}

// An object marked costly is left out when the object itself is a wildcard and has to be named to
// be expanded. The expected count is built from the catalogue, so new counters do not break the
// test.
TEST_F(PerfTree, TheWholeMachineExpandsWithoutProcesses) {
  std::vector<std::string> paths;
  ASSERT_EQ(platform::expandCounterPath("\\*(*/*)\\*", &paths, roots_), CounterStatus::kValid);
  std::size_t expected = 0;
  for (const auto& object : platform::perfObjects()) {
    if (object.costly) continue;
    std::vector<std::string> instances;
    platform::listInstances(object.name, &instances, roots_);
    // An object without instances still gives one path per counter, hence the minimum of 1.
    expected += object.counters.size() * std::max<std::size_t>(1, instances.size());
  }
  EXPECT_EQ(paths.size(), expected);
  for (const auto& path : paths) EXPECT_EQ(path.find("\\Process("), std::string::npos) << path;
  EXPECT_NE(std::find(paths.begin(), paths.end(), "\\Memory\\Available Bytes"), paths.end());
  EXPECT_NE(std::find(paths.begin(), paths.end(), "\\Processor(1)\\% Idle Time"), paths.end());

  // Asked for by name, the costly object is there.
  ASSERT_EQ(platform::expandCounterPath("\\Process(*)\\Thread Count", &paths, roots_), CounterStatus::kValid);
  // Five processes and _Total. The vector still held the paths of the whole machine, so this also
  // shows that an expansion replaces its content instead of adding to it.
  EXPECT_EQ(paths.size(), 6u);
}

TEST_F(PerfTree, MissingSourcesGiveNoDataNotZeroesPassedOffAsValues) {
  auto q = query();
  const CounterHandle memory = add(*q, "\\Memory\\Available Bytes");
  const CounterHandle disk = add(*q, "\\PhysicalDisk(_Total)\\Disk Reads/sec");
  const CounterHandle processes = add(*q, "\\Process(_Total)\\% Processor Time");
  // The disk counter already has a reading from when it was added. Losing the file afterwards must
  // give kNoData, not a rate made from the old numbers, and must not disturb the counters that
  // read other files.
  remove("proc/diskstats");
  now_ += 10;
  q->collect();
  EXPECT_EQ(q->formattedValue(disk).status, CounterStatus::kNoData);
  EXPECT_TRUE(q->formattedValue(memory).valid());
  EXPECT_TRUE(q->formattedValue(processes).valid());

  // With the whole tree gone no counter can be read, and then collect() itself reports it. Above,
  // one missing file among several was a matter for that counter alone.
  remove("proc");
  EXPECT_EQ(q->collect(), CounterStatus::kNoData);
  EXPECT_EQ(q->formattedValue(memory).status, CounterStatus::kNoData);
  EXPECT_EQ(q->formattedValue(memory).value, 0.0);
  EXPECT_EQ(q->formattedValue(processes).status, CounterStatus::kNoData);

  CounterQuery empty(roots_);
  EXPECT_EQ(empty.collect(), CounterStatus::kNoData);
}

// Goes through the catalogue itself, so a new counter is checked here without being listed, and
// must come with an explanation.
TEST(PerfCatalogue, EveryCounterIsExplainedAndFindable) {
  for (const auto& object : platform::perfObjects()) {
    std::string text;
    ASSERT_EQ(platform::explainObject(object.name, &text), CounterStatus::kValid);
    EXPECT_FALSE(text.empty()) << object.name;
    std::vector<std::string> counters;
    ASSERT_EQ(platform::listCounters(object.name, &counters), CounterStatus::kValid);
    EXPECT_EQ(counters.size(), object.counters.size());
    for (const auto& counter : counters) {
      platform::CounterPath path;
      path.object = std::string(object.name);
      path.hasInstance = object.multiInstance;
      path.instance = "_Total";
      path.counter = counter;
      ASSERT_EQ(platform::explainCounter(platform::makeCounterPath(path), &text), CounterStatus::kValid) << counter;
      // An explanation must be longer than 20 characters and stay on one line without a semicolon.
      EXPECT_GT(text.size(), 20u) << counter;
      EXPECT_EQ(text.find_first_of(";\n"), std::string::npos) << counter;
    }
  }
  std::string text;
  EXPECT_EQ(platform::explainCounter("\\Memory\\Nothing", &text), CounterStatus::kNoCounter);
  EXPECT_EQ(platform::explainCounter("\\\\HOST\\Memory", &text), CounterStatus::kBadPath);
  const auto objects = platform::listObjects(false);
  EXPECT_EQ(std::find(objects.begin(), objects.end(), "Process"), objects.end());
  // Exactly one object is costly at present. Marking a second one means changing this count and
  // the test of the whole-machine expansion, which looks for processes by name.
  EXPECT_EQ(platform::listObjects(true).size(), objects.size() + 1);
}

// The real machine: every counter of the catalogue, on every instance it has, is finite and not negative after two
// collections, its shares lie within 0 … 100, and the machine-wide ones have values.
TEST(PerfLiveMachine, EveryCounterIsFiniteAfterTwoCollections) {
  std::vector<std::string> paths, some;
  ASSERT_EQ(platform::expandCounterPath("\\*(*)\\*", &paths), CounterStatus::kValid);
  // The first pattern leaves the costly processes out, so they are expanded by name and appended.
  ASSERT_EQ(platform::expandCounterPath("\\Process(*)\\*", &some), CounterStatus::kValid);
  paths.insert(paths.end(), some.begin(), some.end());
  CounterQuery q;
  std::vector<CounterHandle> handles;
  for (const auto& path : paths) {
    CounterHandle handle = 0;
    const CounterStatus status = q.addCounter(path, &handle);
    // A process may end between the expansion and the add.
    ASSERT_TRUE(status == CounterStatus::kValid || status == CounterStatus::kNoInstance) << path;
    // Stored for kNoInstance too, since such an add still gives a handle; handles[i] then keeps
    // belonging to paths[i].
    handles.push_back(handle);
  }
  ASSERT_EQ(q.collect(), CounterStatus::kValid);
  ::usleep(20000);
  // The 20 ms since the previous collection give the rates an interval. At 100 ticks per second
  // that is about two ticks, so shares measured in ticks may still be without a value.
  ASSERT_EQ(q.collect(), CounterStatus::kValid);
  for (std::size_t i = 0; i < paths.size(); ++i) {
    const auto value = q.formattedValue(handles[i]);
    EXPECT_TRUE(std::isfinite(value.value)) << paths[i];
    if (!value.valid()) {
      // A reader who ignores the status must get 0, not a leftover or a half-computed number.
      EXPECT_EQ(value.value, 0.0) << paths[i];
    }
    EXPECT_GE(value.value, 0.0) << paths[i];
    // A share of the machine's time, of a disk's or of a limit; only a process's processor time counts in
    // processors and may pass 100.
    if (paths[i].find("\\%") != std::string::npos && paths[i].find("\\Process(") == std::string::npos) {
      EXPECT_LE(value.value, 100.0) << paths[i];
    }
    // Either the _Total instance or an object without instances, which shows as a path without
    // parentheses. Single disks, interfaces and processes may come and go, so a value is not
    // demanded of them.
    const bool machineWide = paths[i].find("(_Total)") != std::string::npos || paths[i].find('(') == std::string::npos;
    // Processor shares need a tick to have passed; everything else of the machine as a whole must have a value.
    if (machineWide && paths[i].find("\\Processor(") == std::string::npos) {
      EXPECT_TRUE(value.valid()) << paths[i] << ": " << platform::counterStatusText(value.status);
    }
  }
}

}  // namespace
