// The collector's body: the buffer file it makes at a first start, the checks at a restart, the records of its
// cycles, what it does with bad places and bad counter lists, and the real kestrun sampling through the service
// manager. Each test has a machine directory (and so a registry) of its own.
#include "kestrun/collector.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <future>
#include <optional>
#include <string>
#include <vector>

#include "platform/helpers_services/service_test_support.h"
#include "platform/machine.h"
#include "platform/process.h"
#include "platform/registry.h"
#include "platform/services.h"
#include "service/skeleton_testing.h"
#include "shared/collector_key.h"
#include "shared/test_support.h"

namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;

using skeleton_testing::FakeWaitClock;

// Takes the month counted from 1, while tm_mon counts from 0. The year is fixed at 126, which is
// 2026 in a std::tm; fields not set here stay zero.
std::tm localTime(int month, int day, int hour, int minute) {
  std::tm t{};
  t.tm_year = 126;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = minute;
  return t;
}

// One run of the collector as the skeleton drives it, at a local time the test sets.
struct CollectorRun {
  // The skeleton is built on the collector, so the collector has to stay declared before it. The
  // clock lambda holds this, so a run must not be copied or moved; it reads when at each call, so
  // a test can move the local time between cycles.
  explicit CollectorRun(FakeWaitClock& clock) : skeleton(Kestrun::collectorDefinition(), collector, clock) {
    collector.setLocalClock([this] { return when; });
  }
  // The steps up to the first wait. Returns the stop the body asked for, if any.
  std::optional<ServiceStop> start() {
    // Each step runs only if the one before it asked for no stop, so a refused option list leaves
    // the buffer untouched.
    if (auto stop = collector.loadOptions()) return stop;
    if (auto stop = collector.openResources()) return stop;
    return collector.startWork();
  }

  Kestrun::Collector collector;
  ServiceSkeleton skeleton;
  // 15 June, 10:20 is minute 20780 of the month, which is slot 2078 at the fixture's ten-minute
  // interval.
  std::tm when = localTime(6, 15, 10, 20);
};

// Three kinds of path: one with an instance, one with a machine prefix that the header leaves out,
// and one naming an object that does not exist but still takes a column.
const std::vector<std::string> kPaths = {"\\Processor(_Total)\\% Processor Time",
                                         "\\\\localhost\\Memory\\Available Bytes", "\\Nothing\\Here"};
// The first line holds the objects and the second the counter names, column by column under the
// date and the time. Together they are 91 bytes, the offset at which slot 0 begins.
const std::string kHeader =
    "date;time;Processor(_Total);Memory;Nothing\n"
    "Date;Time;% Processor Time;Available Bytes;Here\n";
// Two columns for the date and the time and one for each of the three paths.
constexpr int kCollsCount = 5;
// Each column takes 8 bytes in a record, so a record here is 40 bytes.
constexpr int kRecordSize = kCollsCount * 8;

// The file size limit at `bytes` while it lives, as a full disk stops a write part-way; SIGXFSZ is ignored
// meanwhile, so that the write fails with EFBIG instead of ending the test.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) : handler_(::signal(SIGXFSZ, SIG_IGN)) {
    set_ = ::getrlimit(RLIMIT_FSIZE, &saved_) == 0;
    rlimit small = saved_;
    small.rlim_cur = bytes;
    set_ = set_ && ::setrlimit(RLIMIT_FSIZE, &small) == 0;
  }
  ~FileSizeLimit() {
    if (set_) ::setrlimit(RLIMIT_FSIZE, &saved_);
    ::signal(SIGXFSZ, handler_);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

  bool set() const { return set_; }

 private:
  rlimit saved_{};
  bool set_ = false;
  sighandler_t handler_;
};

class CollectorTest : public ::testing::Test {
 protected:
  platform::Registry& registry() { return platform::Registry::local(); }
  fs::path buffer() const { return machine_.scratch() / "cbuffer"; }

  // The options as the configuration tool's Apply leaves them.
  void configure(const std::vector<std::string>& paths, std::uint32_t interval, const fs::path& bufferName) {
    // A failed ASSERT leaves this helper only, not the test that called it. Values not named here,
    // such as optErrNo or a stored layout, stay as an earlier run left them.
    const std::string key = collectorKeyPath();
    ASSERT_TRUE(registry().createKey(key));
    ASSERT_TRUE(registry().setMultiString(key, "optCounters", paths));
    ASSERT_TRUE(registry().setDword(key, "optTimeInt", interval));
    ASSERT_TRUE(registry().setString(key, "optBufferName", bufferName.string()));
    // Zero makes the next start a first one; tests of a restart set it to 1 after calling
    // configure.
    ASSERT_TRUE(registry().setDword(key, "notFirstStartFlag", 0));
  }
  void configure(std::uint32_t interval = 10) { configure(kPaths, interval, buffer()); }

  // Gives nullopt when the value cannot be read, so a test can tell a value never stored from a
  // stored zero.
  std::optional<std::uint32_t> dword(const char* name) {
    std::uint32_t value = 0;
    if (!registry().getDword(collectorKeyPath(), name, &value)) return std::nullopt;
    return value;
  }

  std::string bytes() const { return testing_support::readFile(buffer()); }

  // Reads a slot straight from the file's bytes, without the collector. Slot 2 starts at 91 + 2 *
  // 40 = 171.
  BufferRecord recordAt(int slot) const {
    const std::string file = bytes();
    BufferRecord record;
    const std::size_t at = kHeader.size() + static_cast<std::size_t>(slot) * kRecordSize;
    EXPECT_LE(at + kRecordSize, file.size());
    // EXPECT_LE above reports a short file but does not stop the test, so this check keeps the
    // decoder from reading past the end. The caller then gets a default record.
    if (at + kRecordSize <= file.size()) {
      decodeBufferRecord(reinterpret_cast<const std::uint8_t*>(file.data() + at), kRecordSize, &record);
    }
    return record;
  }

  testing_support::MachineScope machine_;
  // Wakes a sleep at a control, as the steady clock's condition variable does.
  FakeWaitClock clock_{true};
};

TEST_F(CollectorTest, FirstStartWritesTheHeaderAndTheFirstRecordAtItsSlot) {
  struct SlotCase {
    int day, hour, minute, interval, slot;
  };
  // The slot is the minute of the month divided by the interval, rounded down. Day 2 at 0:00 with
  // T=7 gives 1440 / 7 = 205; day 31 at 23:55 with T=10 gives 44635 / 10 = 4463; T=1440 leaves one
  // slot a day, so day 15 gives 14.
  const SlotCase cases[] = {
      {15, 10, 20, 10, 2078}, {2, 0, 0, 7, 205},      {31, 23, 55, 10, 4463},
      {1, 0, 0, 10, 0},       {15, 10, 20, 1, 20780}, {15, 10, 20, 1440, 14},
  };
  for (const SlotCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.day) + " " + std::to_string(c.hour) + ":" + std::to_string(c.minute) +
                 " T=" + std::to_string(c.interval));
    // Each case begins without a file, so the size checked below comes from its own slot alone:
    // the case after slot 4463 expects room for a single record.
    fs::remove(buffer());
    configure(static_cast<std::uint32_t>(c.interval));
    CollectorRun run(clock_);
    run.when = localTime(3, c.day, c.hour, c.minute);
    // A counter that cannot be added is reported on standard error but does not stop the start.
    testing::internal::CaptureStderr();
    ASSERT_FALSE(run.start().has_value());
    EXPECT_NE(testing::internal::GetCapturedStderr().find("counter \\Nothing\\Here: no such object"),
              std::string::npos);

    const std::string file = bytes();
    EXPECT_EQ(file.substr(0, kHeader.size()), kHeader);
    // The file ends right after the record just written. For slot 2078 that is 91 + 2079 * 40 =
    // 83251 bytes.
    EXPECT_EQ(file.size(), kHeader.size() + static_cast<std::size_t>(c.slot + 1) * kRecordSize);
    const BufferRecord record = recordAt(c.slot);
    // The date code is the month times 100 plus the day, so 15 March is 315.
    EXPECT_EQ(record.dateCode, 300.0 + c.day);
    // The record keeps the exact minute, not the start of its slot: 10:20 is 620 whatever the
    // interval.
    EXPECT_EQ(record.minuteOfDay, c.hour * 60.0 + c.minute);
    ASSERT_EQ(record.values.size(), 3u);
    EXPECT_GT(record.values[1], 0.0);  // memory is available on any machine that runs this
    EXPECT_EQ(record.values[2], 0.0);  // a counter that could not be added
    if (c.slot > 0) {
      EXPECT_EQ(recordAt(c.slot - 1).dateCode, 0.0);  // the slots before it stay empty
    }

    // After a good first start the flag and both layout values are stored, which is what a later
    // restart checks the file against.
    EXPECT_EQ(dword("notFirstStartFlag"), 1u);
    EXPECT_EQ(dword("optCollsCount"), static_cast<std::uint32_t>(kCollsCount));
    EXPECT_EQ(dword("optHeadGrpOffset"), static_cast<std::uint32_t>(kHeader.size()));
    // The missing counter leaves no error code in the registry either.
    EXPECT_FALSE(dword("optErrNo").has_value());
  }
}

TEST_F(CollectorTest, RestartChecksTheFileAgainstLayoutAndPaths) {
  const int h = static_cast<int>(kHeader.size());
  struct Case {
    const char* what;
    std::string content;
    // Here and in collsCount, -1 stands for a value missing from the registry.
    int headGrpOffset;
    int collsCount;
    int code;
  };
  const std::string records(3 * kRecordSize, '\0');
  // Code 42 means that the layout values are missing or do not fit the counter list, code 61 that
  // the file's bytes do not fit them. The header with Nothinx has the same length as the right
  // one, so only comparing its text can tell them apart.
  const Case cases[] = {
      {"header and whole records", kHeader + records, h, kCollsCount, 0},
      {"header only", kHeader, h, kCollsCount, 0},
      {"no optCollsCount", kHeader + records, h, -1, 42},
      {"no optHeadGrpOffset", kHeader + records, -1, kCollsCount, 42},
      {"counter count changed", kHeader + records, h, kCollsCount + 1, 42},
      {"cut inside a record", kHeader + records.substr(0, 2 * kRecordSize + 5), h, kCollsCount, 61},
      {"shorter than its header", kHeader.substr(0, 10), h, kCollsCount, 61},
      {"empty", "", h, kCollsCount, 61},
      {"header of other counters",
       "date;time;Processor(_Total);Memory;Nothinx\nDate;Time;% Processor Time;Available "
       "Bytes;Here\n" +
           records,
       h, kCollsCount, 61},
      {"header length not the stored one", "date;time;A;B;C\nDate;Time;a;b;c\n" + records, h, kCollsCount, 61},
  };
  for (const Case& c : cases) {
    testing_support::writeFile(buffer(), c.content);
    Kestrun::BufferFile file;
    ASSERT_TRUE(file.open(buffer().string(), false)) << c.what;
    EXPECT_EQ(Kestrun::checkRestart(file.fd(), c.headGrpOffset, c.collsCount, kPaths), c.code) << c.what;
    EXPECT_EQ(bytes(), c.content) << c.what << ": a check never changes the file";
  }
}

TEST_F(CollectorTest, RestartThatFailsItsChecksEndsTheProcessWithItsCode) {
  // In this style the child process runs the test binary anew for the one death test, instead of
  // going on from a bare fork of a process that may have threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Must run inside EXPECT_EXIT, because start is expected to end the process. If it returned
  // instead, the death test would fail.
  const auto restartWith = [this](const std::string& content, std::optional<std::uint32_t> collsCount) {
    configure();
    ASSERT_TRUE(registry().setDword(collectorKeyPath(), "notFirstStartFlag", 1));
    ASSERT_TRUE(
        registry().setDword(collectorKeyPath(), "optHeadGrpOffset", static_cast<std::uint32_t>(kHeader.size())));
    if (collsCount) {
      ASSERT_TRUE(registry().setDword(collectorKeyPath(), "optCollsCount", *collsCount));
    }
    testing_support::writeFile(buffer(), content);
    CollectorRun run(clock_);
    run.start();
  };
  const std::string otherCounters =
      "date;time;Processor(_Total);Memory;Nothinx\n"
      "Date;Time;% Processor Time;Available Bytes;Here\n";
  EXPECT_EXIT(restartWith(otherCounters + std::string(kRecordSize, '\0'), kCollsCount), testing::ExitedWithCode(61),
              "error 61");
  // The file is a whole header and would pass by itself, so the missing optCollsCount is the one
  // thing that can give 42.
  EXPECT_EXIT(restartWith(kHeader, std::nullopt), testing::ExitedWithCode(42), "error 42");
}

TEST_F(CollectorTest, LayoutThatCannotBeSavedStopsTheFirstStartAndKeepsTheBuffer) {
  configure();
  // Another process holds the registry's write lock through the whole save (which gives up after a minute) and
  // lets go a little later, so that the code of the failure can be stored.
  const fs::path locked = machine_.scratch() / "locked";
  // The marker file is made only once the transaction is open, so seeing it means the lock is
  // held. The sleep of 70 seconds outlasts the save's one minute, and the script's end releases
  // the lock.
  const std::string holder =
      "import sqlite3, sys, time\n"
      "db = sqlite3.connect(sys.argv[1], isolation_level=None)\n"
      "db.execute('BEGIN EXCLUSIVE')\n"
      "open(sys.argv[2], 'w').close()\n"
      "time.sleep(70)\n";
  platform::ChildProcess lock;
  ASSERT_TRUE(platform::startProcess(
      {"/usr/bin/python3", "-c", holder, (platform::machineDirectory() / "registry.db").string(), locked.string()}, {},
      &lock));
  ASSERT_TRUE(service_testing::eventually([&] { return fs::exists(locked); }));

  CollectorRun run(clock_);
  testing::internal::CaptureStderr();
  // This call takes real time, over a minute, because the save waits for the lock until it gives
  // up.
  const std::optional<ServiceStop> stop = run.start();
  testing::internal::GetCapturedStderr();
  ASSERT_TRUE(stop.has_value());
  EXPECT_EQ(stop->serviceSpecificCode, static_cast<std::uint32_t>(platform::kWaitTimeout));
  // The holder has to end by itself before the registry is read again; 120 seconds leaves ample
  // room over its 70.
  ASSERT_TRUE(lock.wait(std::chrono::seconds(120)));
  // Nothing of the layout was stored, so the next start is a first one again, and the record already laid stays.
  EXPECT_EQ(dword("notFirstStartFlag"), 0u);
  EXPECT_FALSE(dword("optHeadGrpOffset").has_value());
  EXPECT_FALSE(dword("optCollsCount").has_value());
  EXPECT_EQ(dword("optErrNo"), static_cast<std::uint32_t>(platform::kWaitTimeout));
  EXPECT_EQ(bytes().substr(0, kHeader.size()), kHeader);
  // The default time is 15 June, hence 615. The record goes into the file before the layout is
  // saved, so it is there although the save failed.
  EXPECT_EQ(recordAt(bufferSlotOf(run.when, 10)).dateCode, 615.0);
}

TEST_F(CollectorTest, RestartCutsARecordTornAtTheEndAndGoesOn) {
  configure();
  // Has to follow configure, which sets the flag to 0.
  ASSERT_TRUE(registry().setDword(collectorKeyPath(), "notFirstStartFlag", 1));
  ASSERT_TRUE(registry().setDword(collectorKeyPath(), "optHeadGrpOffset", static_cast<std::uint32_t>(kHeader.size())));
  ASSERT_TRUE(registry().setDword(collectorKeyPath(), "optCollsCount", kCollsCount));
  // Whole records are filled with 1 and the torn tail with 2, so the comparison shows that exactly
  // the tail went.
  const std::string whole = kHeader + std::string(2 * kRecordSize, '\x01');
  // One byte and 39 bytes are the shortest and the longest tail that is still no whole record.
  // checkRestart alone answers 61 to such a file, so the cut has to come before that check.
  for (const std::size_t torn : {std::size_t{1}, std::size_t{kRecordSize - 1}}) {
    testing_support::writeFile(buffer(), whole + std::string(torn, '\x02'));
    CollectorRun run(clock_);
    EXPECT_FALSE(run.start().has_value()) << torn;
    EXPECT_EQ(bytes(), whole) << torn;
    EXPECT_EQ(dword("notFirstStartFlag"), 1u);
  }
}

TEST_F(CollectorTest, ARecordThatCannotBeWrittenWholeLeavesTheFileAsItWas) {
  Kestrun::BufferFile file;
  ASSERT_TRUE(file.open(buffer().string(), true));
  ASSERT_EQ(Kestrun::writeGroups(kPaths, file.fd()), static_cast<int>(kHeader.size()));
  const int h = static_cast<int>(kHeader.size());
  BufferRecord record = bufferRecordAt(localTime(6, 1, 0, 0), {1.0, 2.0, 3.0});
  ASSERT_TRUE(Kestrun::writeBufferRecord(file.fd(), h, 0, record));
  const std::string before = bytes();
  // A file size limit a few bytes past the end makes the next record's write stop part-way.
  record.values = {4.0, 5.0, 6.0};
  {
    const FileSizeLimit limit(before.size() + kRecordSize + 10);
    ASSERT_TRUE(limit.set());
    EXPECT_FALSE(Kestrun::writeBufferRecord(file.fd(), h, 2, record));
  }
  EXPECT_EQ(bytes(), before);
}

// The size a writer believes the file has only spares it a question: wrong either way, or unknown, every record
// still lands in its slot, and one that cannot be written whole still leaves the file as it was.
TEST_F(CollectorTest, ARecordLandsInItsSlotWhateverSizeTheWriterBelieves) {
  const int h = static_cast<int>(kHeader.size());
  const auto image = [&](const std::vector<std::pair<int, double>>& records) {
    std::string bytes = kHeader;
    for (const auto& [slot, value] : records) {
      const auto encoded = encodeBufferRecord(bufferRecordAt(localTime(6, 1, 0, slot), {value, value, value}));
      bytes.resize(std::max(bytes.size(), h + static_cast<std::size_t>(slot + 1) * kRecordSize), '\0');
      bytes.replace(h + static_cast<std::size_t>(slot) * kRecordSize, kRecordSize,
                    reinterpret_cast<const char*>(encoded.data()), encoded.size());
    }
    return bytes;
  };
  const auto write = [&](int fd, int slot, double value, std::int64_t* knownSize) {
    return Kestrun::writeBufferRecord(fd, h, slot, bufferRecordAt(localTime(6, 1, 0, slot), {value, value, value}),
                                      knownSize);
  };
  const std::int64_t kUnknown = -1, kTooSmall = 10, kTooLarge = 100000;
  for (const std::optional<std::int64_t> belief :
       {std::optional<std::int64_t>(), std::optional(kUnknown), std::optional(kTooSmall), std::optional(kTooLarge)}) {
    SCOPED_TRACE(belief ? std::to_string(*belief) : "none");
    Kestrun::BufferFile file;
    ASSERT_TRUE(file.open(buffer().string(), true));
    ASSERT_EQ(Kestrun::writeGroups(kPaths, file.fd()), h);
    std::int64_t knownSize = belief.value_or(0);
    std::int64_t* hint = belief ? &knownSize : nullptr;
    ASSERT_TRUE(write(file.fd(), 1, 1.0, hint));
    if (belief) knownSize = *belief;
    ASSERT_TRUE(write(file.fd(), 1, 2.0, hint));  // over the old one
    if (belief) knownSize = *belief;
    ASSERT_TRUE(write(file.fd(), 0, 3.0, hint));  // inside the file, over nothing written yet
    EXPECT_EQ(bytes(), image({{1, 2.0}, {0, 3.0}}));
    const std::string before = bytes();
    if (belief) knownSize = *belief;
    {
      const FileSizeLimit limit(before.size() + kRecordSize + 10);
      ASSERT_TRUE(limit.set());
      EXPECT_FALSE(write(file.fd(), 3, 4.0, hint));
    }
    EXPECT_EQ(bytes(), before);
    if (belief) knownSize = *belief;
    ASSERT_TRUE(write(file.fd(), 2, 5.0, hint));
    EXPECT_EQ(bytes(), image({{1, 2.0}, {0, 3.0}, {2, 5.0}}));
  }
}

TEST(CollectorService, RestartRefusedForItsLayoutReportsStoppedWithItsCode) {
  service_testing::ServiceMachine machine;
  platform::Registry& registry = platform::Registry::local();
  const std::string key = collectorKeyPath();
  ASSERT_TRUE(registry.createKey(key));
  ASSERT_TRUE(registry.setMultiString(key, "optCounters", {"\\Memory\\Available Bytes"}));
  ASSERT_TRUE(registry.setDword(key, "optTimeInt", 1));
  ASSERT_TRUE(registry.setString(key, "optBufferName", (machine.scratch() / "cbuffer").string()));
  // The file exists, so the start does not end with the code for a buffer that cannot be opened.
  // An empty file alone would give 61; expecting 42 shows that the layout values are judged first.
  testing_support::writeFile(machine.scratch() / "cbuffer", "");
  // A restart whose layout values are missing: code 42.
  ASSERT_TRUE(registry.setDword(key, "notFirstStartFlag", 1));

  platform::ServiceConfig config;
  config.commandLine = platform::quoteArgument(std::string(TEVRANA_ROOT_OUTPUT) + "/kestrun") + " -service";
  ASSERT_TRUE(platform::createService(kCollectorServiceName, config));
  machine.watch(kCollectorServiceName);
  ASSERT_EQ(platform::startService(kCollectorServiceName).code(), 0);
  ASSERT_TRUE(service_testing::eventually(
      [] { return service_testing::stateOf(kCollectorServiceName) == platform::kServiceStopped; }));
  platform::ServiceStatus status;
  ASSERT_TRUE(platform::queryServiceStatus(kCollectorServiceName, &status));
  // This value only says that the service's own code is in serviceSpecificExitCode.
  EXPECT_EQ(status.win32ExitCode, static_cast<std::uint32_t>(platform::kServiceSpecificError));
  EXPECT_EQ(status.serviceSpecificExitCode, 42u);
}

TEST_F(CollectorTest, RestartReusesTheBufferAndEachCycleWritesItsSlot) {
  configure();
  {
    // The first run lives only in this block, so it is gone before the restart opens the same
    // buffer.
    CollectorRun first(clock_);
    ASSERT_FALSE(first.start().has_value());  // slot 2078
  }
  const std::string afterFirst = bytes();

  CollectorRun run(clock_);
  // 10:31 is minute 20791 of the month, so the next record belongs to slot 2079, right after the
  // first run's.
  run.when = localTime(6, 15, 10, 31);
  ASSERT_FALSE(run.start().has_value());
  EXPECT_EQ(bytes(), afterFirst) << "a restart writes no record";
  EXPECT_EQ(dword("notFirstStartFlag"), 1u);
  // The interval is given in minutes: 10 * 60 * 1000 milliseconds.
  EXPECT_EQ(run.collector.intervalMilliseconds(), 600000);

  ASSERT_FALSE(run.collector.runCycle(false).has_value());
  EXPECT_EQ(recordAt(2079).minuteOfDay, 631.0);
  run.when = localTime(6, 15, 10, 39);  // the same slot again: the later sample stays
  run.collector.runCycle(false);
  EXPECT_EQ(recordAt(2079).minuteOfDay, 639.0);
  EXPECT_EQ(recordAt(2078).minuteOfDay, 620.0);

  // The month comes round: the first slot is written over, the file does not grow.
  const std::size_t size = bytes().size();
  // The slot does not depend on the month: 1 July at 0:05 is slot 0 again, and only the date code
  // 701 tells it from a June record.
  run.when = localTime(7, 1, 0, 5);
  run.collector.runCycle(false);
  EXPECT_EQ(recordAt(0).dateCode, 701.0);
  EXPECT_EQ(bytes().size(), size);
}

TEST_F(CollectorTest, ACycleWaitsForAVanishedBufferFile) {
  configure();
  CollectorRun run(clock_);
  ASSERT_FALSE(run.start().has_value());
  fs::remove(buffer());
  // The file comes back, empty, about seven seconds later: the cycle goes on every two seconds until then.
  const milliseconds back = clock_.now() + milliseconds(7000);
  // The write happens when the fake clock reaches that time, while the cycle is waiting, so no
  // real seconds pass.
  clock_.at(back, [this] { testing_support::writeFile(buffer(), ""); });
  run.when = localTime(6, 15, 10, 30);
  ASSERT_FALSE(run.collector.runCycle(false).has_value());
  EXPECT_GE(clock_.now(), back);
  // With looks at 2, 4, 6 and 8 seconds, the file that returns at 7 is seen at 8, at most one step
  // late.
  EXPECT_LE(clock_.now(), back + milliseconds(2000));
  const std::string file = bytes();
  // 10:30 is slot 2079, so the record starts at 91 + 2079 * 40 = 83251 and everything before it,
  // the header's place included, reads as zeros.
  const std::size_t slot = kHeader.size() + 2079u * kRecordSize;
  ASSERT_EQ(file.size(), slot + kRecordSize);
  EXPECT_EQ(file.substr(0, slot), std::string(slot, '\0')) << "no new header, only the record";
  EXPECT_EQ(recordAt(2079).minuteOfDay, 630.0);

  // A stop while the file is missing ends the cycle without a record.
  fs::remove(buffer());
  clock_.at(clock_.now() + milliseconds(3000), [&] { run.skeleton.runState().set(RunState::Stopping); });
  // The stop came from outside, so the cycle returns none of its own.
  EXPECT_FALSE(run.collector.runCycle(false).has_value());
  EXPECT_FALSE(fs::exists(buffer()));
}

TEST_F(CollectorTest, BadBufferPlacesStopWithCode32AndDamageNothing) {
  const fs::path scratch = machine_.scratch();
  testing_support::writeFile(scratch / "precious", "keep me");
  testing_support::writeFile(scratch / "a-file", "x");
  fs::create_directories(scratch / "a-folder");
  // The link leads to an ordinary file that would open if it were followed; the check of its text
  // at the end shows that nothing was written through it.
  fs::create_symlink(scratch / "precious", scratch / "link");
  // Opening a pipe for writing alone blocks while nobody reads it, so this case also shows that
  // the start comes back.
  ASSERT_EQ(::mkfifo((scratch / "pipe").c_str(), 0600), 0);
  struct Case {
    const char* what;
    fs::path path;
    bool restart;
  };
  const Case cases[] = {
      {"missing folder", scratch / "none" / "cbuffer", false},
      {"a file in place of the folder", scratch / "a-file" / "cbuffer", false},
      {"a folder", scratch / "a-folder", false},
      {"a symbolic link", scratch / "link", false},
      {"a symbolic link at a restart", scratch / "link", true},
      {"a pipe", scratch / "pipe", false},
      {"a missing file at a restart", scratch / "gone", true},
  };
  for (const Case& c : cases) {
    configure(kPaths, 10, c.path);
    if (c.restart) {
      ASSERT_TRUE(registry().setDword(collectorKeyPath(), "notFirstStartFlag", 1));
    }
    // Clears the code of the case before, so that the 32 read below belongs to this one. In the
    // first case there is nothing to delete.
    registry().deleteValue(collectorKeyPath(), "optErrNo");
    CollectorRun run(clock_);
    const auto stop = run.start();
    ASSERT_TRUE(stop.has_value()) << c.what;
    EXPECT_EQ(stop->serviceSpecificCode, Kestrun::kStopBufferNotOpenable) << c.what;
    EXPECT_EQ(stop->errorCode, 32) << c.what;
    // The tests drive the steps by hand, so they also make this call that reports the stop's code.
    run.collector.reportError(stop->errorCode, "kestrun");
    EXPECT_EQ(dword("optErrNo"), 32u) << c.what;
    EXPECT_EQ(dword("notFirstStartFlag"), c.restart ? 1u : 0u) << c.what << ": no layout is stored";
  }
  EXPECT_EQ(testing_support::readFile(scratch / "precious"), "keep me");
  EXPECT_TRUE(fs::is_directory(scratch / "a-folder"));
  // A missing folder is refused, not created.
  EXPECT_FALSE(fs::exists(scratch / "none"));
}

TEST_F(CollectorTest, CounterListsThatCannotNameColumnsAreBadOptions) {
  // One bad path spoils the whole list, even after a good one. The semicolon separates the
  // header's columns, so a name holding one would shift all columns after it; the last path has an
  // empty counter name.
  const std::vector<std::vector<std::string>> lists = {
      {"\\Memory\\Available Bytes", "Memory"},  // no backslash
      {"\\Memory;x\\Available Bytes"},          // would split a column
      {"\\Memory\\"},
  };
  for (const auto& paths : lists) {
    configure(paths, 10, buffer());
    CollectorRun run(clock_);
    const auto stop = run.start();
    ASSERT_TRUE(stop.has_value()) << paths.back();
    EXPECT_EQ(stop->serviceSpecificCode, Kestrun::kStopOptionsNotLoaded);
    EXPECT_EQ(stop->errorCode, 21);
    // The list is refused while the options are loaded, before any buffer file is made.
    EXPECT_FALSE(fs::exists(buffer()));
  }
}

TEST_F(CollectorTest, WriteGroupsFailsOnAFileItCannotWrite) {
  testing_support::writeFile(buffer(), "");
  const int readOnly = ::open(buffer().c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(readOnly, 0);
  EXPECT_EQ(Kestrun::writeGroups(kPaths, readOnly), -1);
  ::close(readOnly);

  Kestrun::BufferFile file;
  ASSERT_TRUE(file.open(buffer().string(), true));
  EXPECT_EQ(Kestrun::writeGroups(kPaths, file.fd()), static_cast<int>(kHeader.size()));
  // A refused list must leave the header written by the call before as it is.
  EXPECT_EQ(Kestrun::writeGroups({"no path"}, file.fd()), -1);
  EXPECT_EQ(bytes(), kHeader);
}

TEST_F(CollectorTest, AHeaderThatCannotBeWrittenStopsWithCode32AndStoresNoLayout) {
  configure();
  CollectorRun run(clock_);
  ASSERT_FALSE(run.collector.loadOptions().has_value());
  // A file size limit below the header's length makes its write fail part-way.
  std::optional<ServiceStop> stop;
  {
    const FileSizeLimit limit(16);
    ASSERT_TRUE(limit.set());
    stop = run.collector.openResources();
  }

  ASSERT_TRUE(stop.has_value());
  EXPECT_EQ(stop->serviceSpecificCode, Kestrun::kStopBufferNotOpenable);
  EXPECT_EQ(stop->errorCode, 32);
  EXPECT_FALSE(dword("optHeadGrpOffset").has_value());
  EXPECT_FALSE(dword("optCollsCount").has_value());
  EXPECT_EQ(dword("notFirstStartFlag"), 0u);
}

// --- The running service: its waits, its kept file, its records -----------------------------------------------

// The skeleton as the service manager would run it, with no manager to report to and the thread priority left.
class QuietSkeleton : public ServiceSkeleton {
 public:
  QuietSkeleton(ServiceBody& body, WaitClock& clock) : ServiceSkeleton(Kestrun::collectorDefinition(), body, clock) {}
  std::vector<std::uint32_t> states;

 protected:
  bool registerHandler() override { return true; }
  void publishStatus(const platform::ServiceStatus& status) override { states.push_back(status.currentState); }
  void raisePriority() override {}
};

// The local time `offset` after 15 June 10:20:30.
std::tm localAfter(milliseconds offset) {
  std::tm t = localTime(6, 15, 10, 20);
  t.tm_sec = 30 + static_cast<int>(offset.count() / 1000);
  t.tm_isdst = -1;
  const std::time_t when = std::mktime(&t);
  localtime_r(&when, &t);
  return t;
}

TEST_F(CollectorTest, ServiceSleepsThroughEachIntervalAndSamplesAtTheSameMoments) {
  configure(1);
  Kestrun::Collector collector;
  QuietSkeleton skeleton(collector, clock_);
  collector.setLocalClock([this] { return localAfter(clock_.now()); });
  const auto control = [&](std::uint32_t code) { skeleton.serviceControlHandler(code, 0, nullptr, nullptr); };
  clock_.at(milliseconds(150000), [&] { control(platform::kServiceControlPause); });
  clock_.at(milliseconds(155000), [&] { control(platform::kServiceControlInterrogate); });
  clock_.at(milliseconds(240000), [&] { control(platform::kServiceControlContinue); });
  clock_.at(milliseconds(400500), [&] { control(platform::kServiceControlStop); });
  testing::internal::CaptureStderr();
  skeleton.serviceMain({kCollectorServiceName});
  testing::internal::GetCapturedStderr();

  // The first record a second after the start, then one a minute after each; the 90 s paused move the rest along.
  const std::vector<milliseconds> sampled = {milliseconds(1000),   milliseconds(61000),  milliseconds(121000),
                                             milliseconds(271000), milliseconds(331000), milliseconds(391000)};
  const std::string file = bytes();
  std::vector<int> slots;
  for (std::size_t at = kHeader.size(); at + kRecordSize <= file.size(); at += kRecordSize) {
    BufferRecord record;
    decodeBufferRecord(reinterpret_cast<const std::uint8_t*>(file.data() + at), kRecordSize, &record);
    if (record.dateCode != 0) slots.push_back(static_cast<int>((at - kHeader.size()) / kRecordSize));
  }
  std::vector<int> expected;
  for (const milliseconds when : sampled) expected.push_back(bufferSlotOf(localAfter(when), 1));
  EXPECT_EQ(slots, expected);
  for (const milliseconds when : sampled) {
    const std::tm local = localAfter(when);
    EXPECT_EQ(recordAt(bufferSlotOf(local, 1)).minuteOfDay, local.tm_hour * 60.0 + local.tm_min);
  }
  // The stop ends the wait the moment it comes, and every wait slept once, or once more for each change of the
  // state: the first second, six intervals, and the pause with its continue (the INTERROGATE woke nothing).
  EXPECT_EQ(clock_.now(), milliseconds(400500));
  EXPECT_EQ(clock_.sleeps, 1 + 6 + 2);
  EXPECT_EQ(skeleton.states.back(), platform::kServiceStopped);
}

// What the cycles write, through a counter tree whose values do not move, so that every record is known.
class KeptBufferTest : public CollectorTest {
 protected:
  void SetUp() override {
    proc_ = machine_.scratch() / "proc";
    fs::create_directories(proc_);
    testing_support::writeFile(proc_ / "meminfo", "MemAvailable:    1000 kB\n");
    testing_support::writeFile(proc_ / "stat", "cpu  10 0 10 100 0 0 0 0\ncpu0 10 0 10 100 0 0 0 0\n");
    configure();
    run_.collector.setPerfRoots({proc_, machine_.scratch() / "sys"});
    testing::internal::CaptureStderr();
    ASSERT_FALSE(run_.start().has_value());
    testing::internal::GetCapturedStderr();
    expected_ = bytes();
  }

  // Runs one cycle at `when` and lays the record it must have written into the expected image.
  void cycleAt(const std::tm& when) {
    run_.when = when;
    ASSERT_FALSE(run_.collector.runCycle(false).has_value());
    layRecord(&expected_, when);
  }
  static void layRecord(std::string* image, const std::tm& when) {
    const std::vector<std::uint8_t> record = encodeBufferRecord(bufferRecordAt(when, kValues));
    const auto at = static_cast<std::size_t>(
        bufferSlotPosition(static_cast<int>(kHeader.size()), kCollsCount, bufferSlotOf(when, 10)));
    if (image->size() < at + record.size()) image->resize(at + record.size(), '\0');
    image->replace(at, record.size(), reinterpret_cast<const char*>(record.data()), record.size());
  }

  // The processor has not moved since it was primed, the memory reads 1000 kB, the third counter is missing.
  inline static const std::vector<double> kValues = {0.0, 1024000.0, 0.0};
  fs::path proc_;
  CollectorRun run_{clock_};
  std::string expected_;
};

TEST_F(KeptBufferTest, EachRecordIsInTheFileAsSoonAsItsCycleEnds) {
  for (const std::tm& when : {localTime(6, 15, 10, 31), localTime(6, 15, 10, 45), localTime(6, 15, 10, 49),
                              localTime(6, 16, 0, 0), localTime(7, 1, 0, 5)}) {
    cycleAt(when);
    // Read by another descriptor, as the parser reads: nothing waits in the collector for a later write.
    EXPECT_EQ(bytes(), expected_) << when.tm_mday << " " << when.tm_hour << ":" << when.tm_min;
  }
}

TEST_F(KeptBufferTest, TheParserReadsTheRecordsOfTheCycles) {
  cycleAt(localTime(6, 15, 10, 31));
  cycleAt(localTime(6, 15, 10, 45));
  // The same records laid into a file of their own, which the parser then reads in place of the buffer.
  const fs::path laid = machine_.scratch() / "laid";
  testing_support::writeFile(laid, expected_);
  const auto table = [&](const fs::path& bufferName) {
    EXPECT_TRUE(registry().setString(collectorKeyPath(), "optBufferName", bufferName.string()));
    const fs::path out = machine_.scratch() / "table";
    const auto ran = skeleton_testing::runProgram(
        {std::string(TEVRANA_ROOT_OUTPUT) + "/tallox", "-month", "6", "-day", "15", "-of", out.string()},
        machine_.scratch());
    EXPECT_EQ(ran.exitCode, 0) << ran.err;
    return testing_support::readFile(out);
  };
  const std::string read = table(buffer());
  EXPECT_EQ(read, table(laid));
  // The first start's record at 10:20 and the two cycles'.
  for (const char* row : {"\n620;", "\n631;", "\n645;"}) EXPECT_NE(read.find(row), std::string::npos) << row;
}

TEST_F(KeptBufferTest, ABufferReplacedUnderTheCollectorGetsTheNextRecord) {
  cycleAt(localTime(6, 15, 10, 31));
  // Whoever holds the old file keeps what it had; the record after the replacement goes to the file at the path.
  const int old = ::open(buffer().c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(old, 0);
  const std::string before = bytes();
  const fs::path fresh = machine_.scratch() / "fresh";
  testing_support::writeFile(fresh, kHeader);
  fs::rename(fresh, buffer());
  std::string image = kHeader;
  run_.when = localTime(6, 15, 10, 45);
  ASSERT_FALSE(run_.collector.runCycle(false).has_value());
  layRecord(&image, run_.when);
  EXPECT_EQ(bytes(), image);
  std::string kept(before.size() + kRecordSize, '\0');
  kept.resize(static_cast<std::size_t>(::pread(old, kept.data(), kept.size(), 0)));
  ::close(old);
  EXPECT_EQ(kept, before);
}

TEST_F(KeptBufferTest, ALinkPutInPlaceOfTheBufferIsNotWrittenThrough) {
  cycleAt(localTime(6, 15, 10, 31));
  const fs::path precious = machine_.scratch() / "precious";
  testing_support::writeFile(precious, "keep me");
  fs::remove(buffer());
  fs::create_symlink(precious, buffer());
  clock_.at(clock_.now() + milliseconds(5000), [&] { run_.skeleton.runState().set(RunState::Stopping); });
  run_.when = localTime(6, 15, 10, 45);
  EXPECT_FALSE(run_.collector.runCycle(false).has_value());
  EXPECT_EQ(testing_support::readFile(precious), "keep me");
  EXPECT_TRUE(fs::is_symlink(buffer()));
}

TEST_F(KeptBufferTest, ARecordLostToAFullDiskLeavesTheFileAsItWasAndTheNextCycleWrites) {
  const std::string before = bytes();
  // A file size limit just past the file's end stops the record of a later slot part-way.
  run_.when = localTime(6, 15, 12, 0);
  {
    const FileSizeLimit limit(before.size() + 10);
    ASSERT_TRUE(limit.set());
    EXPECT_FALSE(run_.collector.runCycle(false).has_value());
  }
  EXPECT_EQ(bytes(), before);
  // Room again: the next record is written, and nothing of the lost one is left.
  cycleAt(localTime(6, 15, 12, 10));
  EXPECT_EQ(bytes(), expected_);
}

TEST_F(KeptBufferTest, AReaderThatHoldsItsLockDoesNotHoldUpTheRecord) {
  // Anyone who may read the buffer may lock it, and a parser stopped with its training job keeps its lock.
  const int reader = ::open(buffer().c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  ASSERT_EQ(::flock(reader, LOCK_SH), 0);
  const std::tm when = localTime(6, 15, 10, 31);
  auto cycle = std::async(std::launch::async, [&] {
    run_.when = when;
    return run_.collector.runCycle(false);
  });
  // A bound for a collector that waits for the lock, which would otherwise wait as long as the reader likes.
  const bool ended = cycle.wait_for(std::chrono::minutes(2)) == std::future_status::ready;
  ::close(reader);
  ASSERT_TRUE(ended) << "the cycle waited for a reader's lock";
  EXPECT_FALSE(cycle.get().has_value());
  layRecord(&expected_, when);
  EXPECT_EQ(bytes(), expected_);
}

// Writing over a slot reads what it held first; that read must not have the file system write the file's access
// time at every sample, as it would after each write on a relatime mount.
TEST_F(KeptBufferTest, RecordsWrittenOverOldOnesLeaveTheAccessTimeAlone) {
  cycleAt(localTime(6, 15, 10, 31));
  const timespec times[] = {{1000000000, 0}, {0, UTIME_OMIT}};  // an access long before the last write
  ASSERT_EQ(::utimensat(AT_FDCWD, buffer().c_str(), times, 0), 0);
  cycleAt(localTime(6, 15, 10, 31));
  cycleAt(localTime(6, 15, 10, 20));
  struct stat info {};
  ASSERT_EQ(::stat(buffer().c_str(), &info), 0);
  EXPECT_EQ(info.st_atim.tv_sec, 1000000000);
  EXPECT_EQ(bytes(), expected_);
}

TEST_F(KeptBufferTest, AKilledCollectorLosesNoRecordItWrote) {
  const std::tm times[] = {localTime(6, 15, 10, 31), localTime(6, 15, 10, 45)};
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The file is still open in the collector when the process dies.
    for (const std::tm& when : times) {
      run_.when = when;
      run_.collector.runCycle(false);
    }
    ::raise(SIGKILL);
    ::_exit(1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGKILL);
  for (const std::tm& when : times) layRecord(&expected_, when);
  EXPECT_EQ(bytes(), expected_);
}

// The real program, started by the service manager on a machine directory of its own.
TEST(CollectorService, SamplesIntoTheBufferThroughTheServiceManager) {
  service_testing::ServiceMachine machine;
  platform::Registry& registry = platform::Registry::local();
  const fs::path bufferName = machine.scratch() / "cbuffer";
  const std::string key = collectorKeyPath();
  const std::vector<std::string> paths = {"\\Memory\\Available Bytes", "\\System\\Processes",
                                          "\\Processor(_Total)\\% Processor Time"};
  ASSERT_TRUE(registry.createKey(key));
  ASSERT_TRUE(registry.setMultiString(key, "optCounters", paths));
  ASSERT_TRUE(registry.setDword(key, "optTimeInt", 1));
  ASSERT_TRUE(registry.setString(key, "optBufferName", bufferName.string()));
  ASSERT_TRUE(registry.setDword(key, "notFirstStartFlag", 0));

  platform::ServiceConfig config;
  config.commandLine = platform::quoteArgument(std::string(TEVRANA_ROOT_OUTPUT) + "/kestrun") + " -service";
  ASSERT_TRUE(platform::createService(kCollectorServiceName, config));
  machine.watch(kCollectorServiceName);
  const std::time_t before = std::time(nullptr);
  ASSERT_EQ(platform::startService(kCollectorServiceName).code(), 0);
  ASSERT_TRUE(service_testing::eventually([&] {
    std::uint32_t flag = 0;
    return registry.getDword(key, "notFirstStartFlag", &flag).isOk() && flag == 1;
  }));
  const std::time_t after = std::time(nullptr);

  std::string header;
  ASSERT_TRUE(makeBufferHeader(paths, &header));
  const std::string file = testing_support::readFile(bufferName);
  ASSERT_GE(file.size(), header.size() + 40);
  EXPECT_EQ(file.substr(0, header.size()), header);
  EXPECT_EQ((file.size() - header.size()) % 40, 0u);
  // The one record is the last slot of the file, at the minute the service started.
  BufferRecord record;
  ASSERT_TRUE(decodeBufferRecord(reinterpret_cast<const std::uint8_t*>(file.data() + file.size() - 40), 40, &record));
  std::tm early{}, late{};
  localtime_r(&before, &early);
  localtime_r(&after, &late);
  const auto sampledAt = [&](const std::tm& t) {
    return record.dateCode == bufferDateCode(t.tm_mon + 1, t.tm_mday) &&
           record.minuteOfDay == t.tm_hour * 60.0 + t.tm_min &&
           file.size() == header.size() + (bufferSlotOf(t, 1) + 1) * 40u;
  };
  EXPECT_TRUE(sampledAt(early) || sampledAt(late)) << record.dateCode << " " << record.minuteOfDay;
  EXPECT_GT(record.values[0], 0.0);
  EXPECT_GT(record.values[1], 0.0);
  EXPECT_GE(record.values[2], 0.0);
  EXPECT_LE(record.values[2], 100.0);
  std::uint32_t headGrpOffset = 0, collsCount = 0;
  EXPECT_TRUE(registry.getDword(key, "optHeadGrpOffset", &headGrpOffset));
  EXPECT_TRUE(registry.getDword(key, "optCollsCount", &collsCount));
  EXPECT_EQ(headGrpOffset, header.size());
  EXPECT_EQ(collsCount, 5u);

  // The service sleeps until its next sample, a minute away: the controls reach it all the same, and the stop
  // ends its sleep (the check below gives it far less than the minute).
  service_testing::expectPauseAndContinue(kCollectorServiceName);
  platform::ServiceStatus status;
  EXPECT_TRUE(platform::controlService(kCollectorServiceName, platform::kServiceControlStop, &status));
  EXPECT_TRUE(service_testing::eventually(
      [] { return service_testing::stateOf(kCollectorServiceName) == platform::kServiceStopped; }));
  EXPECT_TRUE(platform::queryServiceStatus(kCollectorServiceName, &status));
  EXPECT_EQ(status.win32ExitCode, 0u);
}

}  // namespace
