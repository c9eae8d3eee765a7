/*
 * Checks the cyclical buffer's format from single values up to real files: a time gives a slot, a
 * slot gives a byte position, and the position holds one record of little-endian doubles behind a
 * two-line text header. The pure functions are tested first, then the same layout check runs over
 * strings in memory and over descriptors. The file tests share a fixture that gives them a path in
 * a temporary directory, and the last ones use two descriptors on one file to show how readers and
 * the writer lock each other out.
 */
#include "buffer/cyclical_buffer.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <string>

#include "shared/test_support.h"

namespace {

// One path names a machine and the other does not; the expected header below shows that the
// machine part is dropped from the column names.
const std::vector<std::string> kTwoPaths = {"\\\\HOST\\Processor(_Total)\\% Processor Time",
                                            "\\Memory\\Available Bytes"};
const std::string kTwoPathsHeader =
    "date;time;Processor(_Total);Memory\n"
    "Date;Time;% Processor Time;Available Bytes\n";

// A slot of -1 marks a time or an interval that must be refused.
struct SlotCase {
  int day, hour, minute, interval, slot;
};
// Slots count intervals from the first minute of the month, not of the day. Day 15 at 10:20 is
// minute 14 * 1440 + 620 = 20780, so T = 10 gives 2078. With T = 7 the slots do not line up with
// midnight: slot 205 covers minutes 1435 to 1441, so 23:55 on day 1 and 0:00 on day 2 share it.
const SlotCase kSlots[] = {
    {15, 10, 20, 10, 2078}, {2, 0, 0, 7, 205},      {1, 23, 55, 7, 205},    {31, 23, 55, 10, 4463},
    {1, 0, 0, 1, 0},        {31, 23, 59, 1, 44639}, {31, 23, 59, 1440, 30}, {0, 0, 0, 10, -1},
    {32, 0, 0, 10, -1},     {1, 24, 0, 10, -1},     {1, 0, 60, 10, -1},     {1, 0, 0, 0, -1},
};

TEST(BufferSlots, SlotOfTime) {
  for (const auto& c : kSlots) {
    EXPECT_EQ(bufferSlotOf(c.day, c.hour, c.minute, c.interval), c.slot)
        << c.day << " " << c.hour << ":" << c.minute << " T=" << c.interval;
  }
  // The month stays 0 here, since the slot depends on day, hour and minute alone.
  std::tm local{};
  local.tm_mday = 15;
  local.tm_hour = 10;
  local.tm_min = 20;
  EXPECT_EQ(bufferSlotOf(local, 10), 2078);
}

TEST(BufferSlots, DayBoundsAndMonthSize) {
  EXPECT_EQ(bufferFirstSlotOfDay(1, 10), 0);
  EXPECT_EQ(bufferFirstSlotOfDay(2, 7), 205);
  // Day 32 is accepted as the end bound of day 31 (31 * 144 = 4464), although it is no valid day
  // for a slot; day 33 is refused.
  EXPECT_EQ(bufferFirstSlotOfDay(32, 10), 4464);
  EXPECT_EQ(bufferFirstSlotOfDay(0, 10), -1);
  EXPECT_EQ(bufferFirstSlotOfDay(33, 10), -1);
  EXPECT_EQ(bufferSlotCount(10), 4464);
  // The count rounds up: 44640 / 7 leaves a remainder of 1 minute, which still needs a slot of its
  // own, so 6377 whole slots become 6378.
  EXPECT_EQ(bufferSlotCount(7), 6378);
  EXPECT_EQ(bufferSlotCount(1), 44640);
  EXPECT_EQ(bufferSlotCount(1440), 31);
  EXPECT_EQ(bufferSlotCount(0), 0);
  // Positions stay exact past 2 GiB, where a full month of many counters at one minute lands.
  EXPECT_EQ(bufferSlotPosition(100, 1000, 44639), 100 + 44639LL * 8000);
}

TEST(BufferRecords, EncodesLittleEndianDoublesInOrder) {
  BufferRecord record;
  record.dateCode = 1231.0;
  record.minuteOfDay = 1439.0;
  record.values = {0.5, -2.0};
  const std::vector<std::uint8_t> bytes = encodeBufferRecord(record);
  // Two leading doubles, the date code and the minute, and two values: 4 * 8 bytes.
  ASSERT_EQ(bytes.size(), 32u);
  // 1231.0 is 0x40933C0000000000; the low byte comes first.
  const std::vector<std::uint8_t> first(bytes.begin(), bytes.begin() + 8);
  EXPECT_EQ(first, (std::vector<std::uint8_t>{0, 0, 0, 0, 0, 0x3C, 0x93, 0x40}));
  BufferRecord back;
  ASSERT_TRUE(decodeBufferRecord(bytes.data(), bytes.size(), &back));
  EXPECT_EQ(back.dateCode, 1231.0);
  EXPECT_EQ(back.minuteOfDay, 1439.0);
  EXPECT_EQ(back.values, record.values);
  // 8 bytes cannot hold both the date code and the minute, and 20 is no multiple of 8.
  EXPECT_FALSE(decodeBufferRecord(bytes.data(), 8, &back));
  EXPECT_FALSE(decodeBufferRecord(bytes.data(), 20, &back));
}

TEST(BufferRecords, DateAndMinuteComeFromOneTime) {
  std::tm local{};
  // tm_mon counts from 0, so 11 is December and the date code is 12 * 100 + 31 = 1231. The minute
  // of the day is 23 * 60 + 55 = 1435.
  local.tm_mon = 11;
  local.tm_mday = 31;
  local.tm_hour = 23;
  local.tm_min = 55;
  const BufferRecord record = bufferRecordAt(local, {7.0});
  EXPECT_EQ(record.dateCode, 1231.0);
  EXPECT_EQ(record.minuteOfDay, 1435.0);
  EXPECT_EQ(bufferCodeMonth(record.dateCode), 12);
  EXPECT_EQ(bufferCodeDay(record.dateCode), 31);
}

TEST(BufferRecords, DamagedFieldsTruncateSafely) {
  const double kNan = std::numeric_limits<double>::quiet_NaN();
  const double kInf = std::numeric_limits<double>::infinity();
  // Fractions are cut towards zero, and whatever has no int value becomes 0. 2147483647.5 still
  // passes because its whole part is the largest int; a range check made before the cut would lose
  // it.
  const std::pair<double, int> cases[] = {{1231.9, 1231}, {-5.5, -5}, {0.0, 0},   {kNan, 0},
                                          {kInf, 0},      {-kInf, 0}, {1e300, 0}, {2147483647.5, 2147483647}};
  for (const auto& [stored, truncated] : cases) EXPECT_EQ(bufferTruncate(stored), truncated) << stored;
}

TEST(BufferHeader, LinesForPaths) {
  std::string header;
  ASSERT_TRUE(makeBufferHeader(kTwoPaths, &header));
  EXPECT_EQ(header, kTwoPathsHeader);
  BufferHeader parsed;
  ASSERT_TRUE(parseBufferHeader(header, &parsed));
  EXPECT_EQ(parsed.text, header);
  // The date and time columns are not among the parsed names, so index 0 is the first counter in
  // both lists.
  EXPECT_EQ(parsed.objects, (std::vector<std::string>{"Processor(_Total)", "Memory"}));
  EXPECT_EQ(parsed.counters, (std::vector<std::string>{"% Processor Time", "Available Bytes"}));
}

TEST(BufferHeader, RefusesPathsThatCannotBeColumns) {
  // In order: no path, a path without backslashes, a separator in a name, a line end in a name,
  // and a good path followed by a bad one. The last shows that one bad path refuses the whole
  // list.
  const std::vector<std::vector<std::string>> refused = {
      {}, {"Memory"}, {"\\Memory\\Avail;able"}, {"\\Mem\nory\\Available Bytes"}, {"\\Memory\\ok", "\\Bad\\x\r"}};
  for (const auto& paths : refused) {
    std::string header = "untouched";
    EXPECT_FALSE(makeBufferHeader(paths, &header)) << (paths.empty() ? "(none)" : paths.back());
    // A refusal must not leave a half-built header in the caller's string.
    EXPECT_EQ(header, "untouched");
  }
}

TEST(BufferHeader, ParseRefusesOtherText) {
  // The text must be exactly two lines, both ended, with equally many columns and the fixed first
  // words in their exact case.
  const char* refused[] = {
      "",
      "date;time;A\n",
      "date;time;A\nDate;Time;B",
      "date;time;A\nDate;Time;B\nextra",
      "date;time;A;B\nDate;Time;C\n",
      "time;A\nTime;B\n",
      "Date;time;A\nDate;Time;B\n",
      "date;time;A\ndate;Time;B\n",
  };
  for (const char* text : refused) {
    BufferHeader parsed;
    EXPECT_FALSE(parseBufferHeader(text, &parsed)) << text;
  }
}

// The stored layout values set against a file. collsCount includes the date and the minute, so two
// counters make 4 and a record of 32 bytes; wholeRecords is the writer's stricter view, which
// refuses a partial last record.
struct LayoutCase {
  const char* what;
  int headGrpOffset;
  int collsCount;
  std::uint64_t extraBytes;  // after the header
  bool wholeRecords;
  BufferCheck expected;
};

TEST(BufferLayout, StoredValuesAgainstTheFile) {
  const int h = static_cast<int>(kTwoPathsHeader.size());
  // The two mismatch cases carry extra bytes that fit their own record size, 5 * 8 = 40 and 3 * 8
  // = 24, so only the header's two counters contradict them. A header length of h + 100 lies past
  // the end because just 32 bytes follow the header.
  const LayoutCase cases[] = {
      {"consistent", h, 4, 3 * 32, true, BufferCheck::kOk},
      {"header only", h, 4, 0, true, BufferCheck::kOk},
      {"record being written, reader", h, 4, 32 + 12, false, BufferCheck::kOk},
      {"record being written, writer", h, 4, 32 + 12, true, BufferCheck::kPartialRecord},
      {"header length unknown", -1, 4, 32, false, BufferCheck::kLayoutUnknown},
      {"record size unknown", h, -1, 32, false, BufferCheck::kLayoutUnknown},
      {"no counter", h, 2, 32, false, BufferCheck::kLayoutUnknown},
      {"header ends earlier", h - 1, 4, 32, false, BufferCheck::kHeaderMalformed},
      {"header ends later", h + 8, 4, 32, false, BufferCheck::kHeaderMalformed},
      {"header beyond the file", h + 100, 4, 32, false, BufferCheck::kHeaderBeyondFile},
      {"one counter more", h, 5, 40, false, BufferCheck::kCountMismatch},
      {"one counter fewer", h, 3, 24, false, BufferCheck::kCountMismatch},
  };
  for (const auto& c : cases) {
    const std::string file = kTwoPathsHeader + std::string(c.extraBytes, '\0');
    BufferHeader header;
    EXPECT_EQ(checkBufferLayout(c.headGrpOffset, c.collsCount, file, file.size(), c.wholeRecords, &header), c.expected)
        << c.what;
    if (c.expected == BufferCheck::kOk) {
      EXPECT_EQ(header.text, kTwoPathsHeader) << c.what;
    }
  }
}

class BufferFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(dir_.path().empty());
    path_ = dir_.path() / "buffer";
  }

  // The caller closes the descriptor. Every call opens the file anew, which the lock tests rely
  // on: flock locks belong to the open file description, so two opens conflict even within one
  // process.
  int openFile(int flags) {
    const int fd = ::open(path_.c_str(), flags | O_CLOEXEC, 0600);
    EXPECT_GE(fd, 0);
    return fd;
  }

  testing_support::TempDir dir_;
  std::filesystem::path path_;
};

// What a first start on the 15th at 10:20 with T = 10 leaves: the header, slots 0 … 2077 unwritten, slot 2078.
TEST_F(BufferFileTest, FirstStartWritesHeaderAndOneSlot) {
  std::string header;
  ASSERT_TRUE(makeBufferHeader(kTwoPaths, &header));
  const int fd = openFile(O_RDWR | O_CREAT | O_TRUNC);
  ASSERT_EQ(::write(fd, header.data(), header.size()), static_cast<ssize_t>(header.size()));
  std::tm local{};
  local.tm_mon = 2;
  local.tm_mday = 15;
  local.tm_hour = 10;
  local.tm_min = 20;
  const int h = static_cast<int>(header.size());
  const std::vector<std::uint8_t> record = encodeBufferRecord(bufferRecordAt(local, {12.5, 100.0}));
  ASSERT_EQ(::pwrite(fd, record.data(), record.size(), bufferSlotPosition(h, 4, bufferSlotOf(local, 10))),
            static_cast<ssize_t>(record.size()));

  std::uint64_t length = 0;
  BufferHeader parsed;
  EXPECT_EQ(checkBufferFile(fd, h, 4, true, &parsed, &length), BufferCheck::kOk);
  // Slots count from 0, so slot 2078 ends after 2079 records. The write past the old end leaves a
  // hole that reads as zeros.
  EXPECT_EQ(length, static_cast<std::uint64_t>(h) + 2079 * 32);
  EXPECT_EQ(parsed.counters.size(), 2u);

  std::vector<std::uint8_t> bytes(32);
  ASSERT_EQ(::pread(fd, bytes.data(), 32, bufferSlotPosition(h, 4, 2077)), 32);
  BufferRecord empty;
  ASSERT_TRUE(decodeBufferRecord(bytes.data(), bytes.size(), &empty));
  // A zero date code gives month 0, which no real record has; that is how an unwritten slot is
  // told from a sample.
  EXPECT_EQ(bufferCodeMonth(empty.dateCode), 0);

  // Cut in the middle of a record: the writer refuses to go on, a reader does not mind.
  ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(length - 5)), 0);
  EXPECT_EQ(checkBufferFile(fd, h, 4, true, nullptr), BufferCheck::kPartialRecord);
  EXPECT_EQ(checkBufferFile(fd, h, 4, false, nullptr), BufferCheck::kOk);
  ASSERT_EQ(::ftruncate(fd, h - 3), 0);
  EXPECT_EQ(checkBufferFile(fd, h, 4, false, nullptr), BufferCheck::kHeaderBeyondFile);
  ::close(fd);
}

// The process's peak resident memory, which Linux reports in KiB. It never falls, so even a buffer
// freed before the second reading shows up in the difference.
long peakMemoryKiB() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

TEST_F(BufferFileTest, HeaderLengthIsBoundedBeforeAnythingIsRead) {
  // A header length of 0x7FFFFFFF over a sparse file of that size: nothing may be sized from it.
  const int fd = openFile(O_RDWR | O_CREAT | O_TRUNC);
  ASSERT_EQ(::write(fd, kTwoPathsHeader.data(), kTwoPathsHeader.size()), static_cast<ssize_t>(kTwoPathsHeader.size()));
  // At 4 GiB the claimed header length lies inside the file, so the check cannot simply answer
  // kHeaderBeyondFile.
  ASSERT_EQ(::ftruncate(fd, off_t{1} << 32), 0);
  const long before = peakMemoryKiB();
  EXPECT_EQ(checkBufferFile(fd, 0x7FFFFFFF, 4, false, nullptr), BufferCheck::kHeaderMalformed);
  // However many counters the record claims, what is read stops where the header text does.
  EXPECT_EQ(checkBufferFile(fd, 0x7FFFFFFF, 0x7FFFFFF, false, nullptr), BufferCheck::kHeaderMalformed);
  EXPECT_LT(peakMemoryKiB() - before, 64 * 1024);
  // Four columns are two counters, so the limit is 20 + 514 = 534 bytes; two columns leave no
  // counter and no header to read.
  EXPECT_EQ(bufferHeaderLengthLimit(4), 20u + 2 * 257);
  EXPECT_EQ(bufferHeaderLengthLimit(2), 0u);
  ::close(fd);
}

TEST_F(BufferFileTest, LockKeepsReadersAndWriterApart) {
  const int writer = openFile(O_RDWR | O_CREAT);
  const int reader = openFile(O_RDONLY);
  {
    BufferFileLock shared(reader, false);
    ASSERT_TRUE(shared.locked());
    // LOCK_NB makes a conflict fail at once instead of hanging the test. A second shared lock is
    // still granted.
    EXPECT_NE(::flock(writer, LOCK_EX | LOCK_NB), 0);
    EXPECT_EQ(::flock(writer, LOCK_SH | LOCK_NB), 0);
    ::flock(writer, LOCK_UN);
  }
  {
    BufferFileLock exclusive(writer, true);
    ASSERT_TRUE(exclusive.locked());
    EXPECT_NE(::flock(reader, LOCK_SH | LOCK_NB), 0);
  }
  // Succeeds only because the exclusive lock was released at the end of its scope.
  EXPECT_EQ(::flock(reader, LOCK_SH | LOCK_NB), 0);
  ::close(reader);
  ::close(writer);
}

TEST_F(BufferFileTest, AWriterWaitsForItsLockOnlyAMoment) {
  const int writer = openFile(O_RDWR | O_CREAT);
  const int reader = openFile(O_RDONLY);
  {
    BufferFileLock held(reader, false);
    ASSERT_TRUE(held.locked());
    // Given up, not waited for as long as the reader likes.
    BufferFileLock exclusive(writer, true, std::chrono::milliseconds(20));
    EXPECT_FALSE(exclusive.locked());
  }
  // The reader's lock ended with the block above, so the same short wait is now enough.
  BufferFileLock exclusive(writer, true, std::chrono::milliseconds(20));
  EXPECT_TRUE(exclusive.locked());
  // Asks through the other descriptor, so that the lock is seen to hold in the kernel and not just
  // reported by locked().
  EXPECT_NE(::flock(reader, LOCK_SH | LOCK_NB), 0);
  ::close(reader);
  ::close(writer);
}

}  // namespace
