/*
 * Runs the statistics table end to end: a buffer image is written to a temporary file, checked,
 * and printed as text that is compared with an expected string. The builder functions make the
 * images, rows() makes the expected body, and runTable() ties header check, option parsing and
 * printing together. The builders store the day and the minute as the sample's values, so an
 * output row tells which record it came from. Today's date is an argument of the run, so no result
 * depends on the machine's clock.
 */
#include "tallox/statistics_table.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <clocale>
#include <functional>
#include <locale>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "shared/test_support.h"
#include "tallox/parser_report.h"
#include "tallox/test_buffer.h"

namespace {

using Tallox::LocalDate;
using tallox_test::kDefaultTableHeader;
using tallox_test::TestBuffer;

struct TableRun {
  int code = 0;
  std::string output;
};

// The table the parser writes for `arguments` over `buffer` on the date `now`.
TableRun runTable(const TestBuffer& buffer, const std::vector<std::string>& arguments, LocalDate now) {
  testing_support::TempDir folder;
  const std::filesystem::path file = folder.path() / "buffer";
  buffer.write(file);
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  EXPECT_GE(fd, 0);
  BufferHeader header;
  EXPECT_EQ(checkBufferFile(fd, buffer.headGrpOffset(), buffer.collsCount(), false, &header), BufferCheck::kOk);
  Tallox::ParserOptions options;
  TableRun run;
  run.code = Tallox::parseOptions(arguments, &options);
  if (run.code == 0) {
    // Options left empty by the parser become day 0, which the first golden case expects to mean
    // today: on March 5 it lists day 5 alone.
    if (options.empty()) options.day = 0;
    const Tallox::DateSource source = [now](LocalDate* out) {
      *out = now;
      return true;
    };
    std::ostringstream output;
    Tallox::BufferReader reader(fd, bufferRecordSize(buffer.collsCount()));
    Tallox::StatisticsTable table(reader, header, {buffer.headGrpOffset(), buffer.collsCount(), buffer.interval()},
                                  options, source, output);
    run.code = Tallox::isPlainRange(options) ? table.printStats() : table.printStatsTwoMonths();
    // Flushed before the text is taken from the stream, so that rows the table still holds are
    // part of it.
    EXPECT_TRUE(table.flush());
    run.output = output.str();
  }
  ::close(fd);
  return run;
}

// Rows of samples made by TestBuffer::fill: the minute, the day and the minute again.
std::string rows(const std::vector<std::pair<int, int>>& dayMinutes) {
  std::string text;
  for (const auto& [day, minute] : dayMinutes) {
    // The pair {5, 420} gives "420;5;420": the time column, then the two values that fill()
    // stored.
    text += std::to_string(minute) + ";" + std::to_string(day) + ";" + std::to_string(minute) + "\n";
  }
  return text;
}

// Days 2 … 6 of March, samples at 07:00, 08:00, 12:00, 17:00 and 18:00.
TestBuffer marchWeek() {
  TestBuffer buffer(10);
  for (int day = 2; day <= 6; ++day) {
    // `from` equals `to`, so each call puts one sample; the step just has to be positive for
    // fill's loop to end.
    for (int minute : {420, 480, 720, 1020, 1080}) buffer.fill(3, day, minute, minute, 1);
  }
  return buffer;
}

// Day 5 of March, every 10 minutes from 08:00 to 10:30.
TestBuffer marchMorning() {
  TestBuffer buffer(10);
  buffer.fill(3, 5, 480, 630, 10);
  return buffer;
}

// T = 7: slot 205 is the first slot of day 2 and also covers 23:55 of day 1.
TestBuffer sevenMinutes(bool secondDayLast) {
  TestBuffer buffer(7);
  buffer.fill(3, 1, 1430, 1430, 1);
  buffer.fill(3, 1, 1435, 1435, 1);
  buffer.fill(3, 2, 10, 10, 1);
  // Counted from the start of day 1 this is minute 1441, and 1441 / 7 gives slot 205, just as 1435
  // / 7 does. A put replaces what the slot held, so this call has to come after the one for 23:55.
  if (secondDayLast) buffer.fill(3, 2, 1, 1, 1);
  return buffer;
}

// April has 30 days: the slots of day 31 still hold March 31.
TestBuffer aprilWithOldDay31() {
  TestBuffer buffer(10);
  // Two samples, 10:00 and 11:00. A slot is chosen by day, hour and minute without the month, so
  // April's day 30 leaves them in place.
  buffer.fill(3, 31, 600, 660, 60);
  buffer.fill(4, 30, 600, 600, 1);
  return buffer;
}

// From the end of February into March, with January's day 30 still in its slots.
TestBuffer februaryIntoMarch() {
  TestBuffer buffer(10);
  // A range from day 28 round to day 2 passes over the slots of day 30. The record there carries
  // month 1, and that has to keep it out of the table.
  for (const auto& [month, day] : std::vector<std::pair<int, int>>{{2, 27}, {2, 28}, {1, 30}, {3, 1}, {3, 2}, {3, 3}}) {
    buffer.fill(month, day, 720, 720, 1);
  }
  return buffer;
}

// One noon sample a day on both sides of the year's end. Days 30 and 31 lie behind day 1 in the
// file although they are older, so a range of 30-1 has to wrap round.
TestBuffer decemberIntoJanuary() {
  TestBuffer buffer(10);
  for (const auto& [month, day] : std::vector<std::pair<int, int>>{{12, 29}, {12, 30}, {12, 31}, {1, 1}, {1, 2}}) {
    buffer.fill(month, day, 720, 720, 1);
  }
  return buffer;
}

// March 2 … 6, then February samples in the slots of day 7.
TestBuffer marchWithFebruaryDay7() {
  TestBuffer buffer = marchWeek();
  buffer.fill(2, 7, 720, 780, 60);
  return buffer;
}

// `buffer` is a callable, so each case builds an image of its own and the T = 7 cases can bind an
// argument through a lambda. `now` is the month and the day.
struct GoldenCase {
  const char* what;
  std::function<TestBuffer()> buffer;
  std::vector<std::string> arguments;
  LocalDate now;
  std::string expected;
};

// Time bounds include their own minute: an end time of 08:00 keeps 480. For days 3-5 from 08:00 to
// 17:00, the start cuts day 3 and the end cuts day 5, so day 4 keeps its 07:00 and 18:00 rows;
// with -e both bounds hold on each day and day 4 has 480, 720 and 1020 left.
TEST(StatisticsTable, GoldenTables) {
  // Thinning counts from the reference sample: with -i 60 and 480 as reference the rows are 480,
  // 540 and 600, and the next would be 660, past the data. With a start time of 08:05 the
  // reference is still 480, so 540 comes next; counted from 490 the rows would be 490, 550 and
  // 610.
  const GoldenCase cases[] = {
      {"no option: today from midnight",
       marchWeek,
       {},
       {3, 5},
       kDefaultTableHeader + rows({{5, 420}, {5, 480}, {5, 720}, {5, 1020}, {5, 1080}})},
      {"header only run of the control panel",
       marchWeek,
       {"-day", "1", "-starttime", "24:00"},
       {3, 5},
       kDefaultTableHeader},
      {"no header", marchWeek, {"-ngh", "-day", "4", "-endtime", "08:00"}, {3, 5}, rows({{4, 420}, {4, 480}})},
      {"days with bounds on the first and last day",
       marchWeek,
       {"-days", "3-5", "-starttime", "08:00", "-endtime", "17:00"},
       {3, 10},
       kDefaultTableHeader + rows({{3, 480},
                                   {3, 720},
                                   {3, 1020},
                                   {3, 1080},
                                   {4, 420},
                                   {4, 480},
                                   {4, 720},
                                   {4, 1020},
                                   {4, 1080},
                                   {5, 420},
                                   {5, 480},
                                   {5, 720},
                                   {5, 1020}})},
      {"days with bounds on every day",
       marchWeek,
       {"-e", "-days", "3-5", "-starttime", "08:00", "-endtime", "17:00"},
       {3, 10},
       kDefaultTableHeader +
           rows({{3, 480}, {3, 720}, {3, 1020}, {4, 480}, {4, 720}, {4, 1020}, {5, 480}, {5, 720}, {5, 1020}})},
      {"start time alone: today",
       marchWeek,
       {"-starttime", "10:00"},
       {3, 5},
       kDefaultTableHeader + rows({{5, 720}, {5, 1020}, {5, 1080}})},
      {"start time for every day of the month",
       marchWeek,
       {"-starttime", "10:00", "-e"},
       {3, 5},
       kDefaultTableHeader + rows({{2, 720},
                                   {2, 1020},
                                   {2, 1080},
                                   {3, 720},
                                   {3, 1020},
                                   {3, 1080},
                                   {4, 720},
                                   {4, 1020},
                                   {4, 1080},
                                   {5, 720},
                                   {5, 1020},
                                   {5, 1080},
                                   {6, 720},
                                   {6, 1020},
                                   {6, 1080}})},
      {"thinning to an hour",
       marchMorning,
       {"-day", "5", "-i", "60"},
       {3, 9},
       kDefaultTableHeader + rows({{5, 480}, {5, 540}, {5, 600}})},
      // 08:00 passes the thinning and becomes its reference before the start time rejects it.
      {"thinning reference rejected by the start time",
       marchMorning,
       {"-day", "5", "-i", "60", "-starttime", "08:05"},
       {3, 9},
       kDefaultTableHeader + rows({{5, 540}, {5, 600}})},
      {"T = 7, day 1 reads the shared slot",
       [] { return sevenMinutes(false); },
       {"-day", "1"},
       {3, 9},
       kDefaultTableHeader + rows({{1, 1430}, {1, 1435}})},
      {"T = 7, day 2 rejects day 1 in its first slot",
       [] { return sevenMinutes(false); },
       {"-day", "2"},
       {3, 9},
       kDefaultTableHeader + rows({{2, 10}})},
      {"T = 7, the later sample owns the shared slot",
       [] { return sevenMinutes(true); },
       {"-day", "1"},
       {3, 9},
       kDefaultTableHeader + rows({{1, 1430}})},
      {"T = 7, day 2 from its first slot",
       [] { return sevenMinutes(true); },
       {"-day", "2"},
       {3, 9},
       kDefaultTableHeader + rows({{2, 1}, {2, 10}})},
      {"30-day month: day 31 holds an older month", aprilWithOldDay31, {"-day", "31"}, {4, 30}, kDefaultTableHeader},
      {"30-day month: its last day",
       aprilWithOldDay31,
       {"-day", "30"},
       {4, 30},
       kDefaultTableHeader + rows({{30, 600}})},
      {"older month in the range's slots",
       marchWithFebruaryDay7,
       {"-days", "6-7"},
       {3, 10},
       kDefaultTableHeader + rows({{6, 420}, {6, 480}, {6, 720}, {6, 1020}, {6, 1080}})},
      {"an explicit month",
       marchWithFebruaryDay7,
       {"-month", "2", "-day", "7"},
       {3, 10},
       kDefaultTableHeader + rows({{7, 720}, {7, 780}})},
      {"range over the end of the previous month",
       februaryIntoMarch,
       {"-days", "28-2"},
       {3, 3},
       kDefaultTableHeader + rows({{28, 720}, {1, 720}, {2, 720}})},
      {"range over the end of the year",
       decemberIntoJanuary,
       {"-days", "30-1"},
       {1, 2},
       kDefaultTableHeader + rows({{30, 720}, {31, 720}, {1, 720}})},
      {"a range of one day takes the two-month path",
       marchWeek,
       {"-days", "5-5"},
       {3, 10},
       kDefaultTableHeader + rows({{2, 420},  {2, 480},  {2, 720},  {2, 1020}, {2, 1080}, {3, 420}, {3, 480},
                                   {3, 720},  {3, 1020}, {3, 1080}, {4, 420},  {4, 480},  {4, 720}, {4, 1020},
                                   {4, 1080}, {5, 420},  {5, 480},  {5, 720},  {5, 1020}, {5, 1080}})},
      {"days without a value: today",
       marchWeek,
       {"-days"},
       {3, 5},
       kDefaultTableHeader + rows({{5, 420}, {5, 480}, {5, 720}, {5, 1020}, {5, 1080}})},
      {"a range with a 0: today",
       marchWeek,
       {"-days", "0-3", "-starttime", "10:00"},
       {3, 5},
       kDefaultTableHeader + rows({{5, 720}, {5, 1020}, {5, 1080}})},
      {"a day past the month", marchWeek, {"-day", "40"}, {3, 5}, kDefaultTableHeader},
  };
  for (const auto& c : cases) {
    const TableRun run = runTable(c.buffer(), c.arguments, c.now);
    EXPECT_EQ(run.code, 0) << c.what;
    EXPECT_EQ(run.output, c.expected) << c.what;
  }
}

TEST(StatisticsTable, ValuesHaveEighteenDigitsAndHeaderBackslashesBecomeUnderscores) {
  // The first path is \\H\A\B\c1 once the escapes are read: its host is left out, its last part
  // goes to the second header line, and A\B between them becomes A_B.
  TestBuffer buffer(10, {"\\\\H\\A\\B\\c1", "\\X\\c2", "\\X\\c3", "\\X\\c4", "\\X\\c5", "\\X\\c6", "\\X\\c7"});
  // Eighteen significant digits show what the double holds: 0.1 ends in 006, and
  // 123456789012345678 is printed with 680 at its end because doubles of that size are 16 apart.
  buffer.put(3, 5, 8, 0, {0.0, 12.5, 100.0, 0.1, 1e300, 123456789012345678.0, -2.5e-7});
  const TableRun run = runTable(buffer, {"-day", "5"}, {3, 5});
  EXPECT_EQ(run.output,
            "time;A_B;X;X;X;X;X;X\n"
            "Time;c1;c2;c3;c4;c5;c6;c7\n"
            "480;0;12.5;100;0.100000000000000006;1.00000000000000005e+300;123456789012345680;"
            "-2.49999999999999989e-07\n");
}

// A decimal comma and grouped thousands, as a German user's C++ locale has them. Made from a facet: a named
// locale object asked of the C library while LOCPATH points at a compiled locale leaks inside glibc.
struct CommaNumbers : std::numpunct<char> {
  char do_decimal_point() const override { return ','; }
  char do_thousands_sep() const override { return '.'; }
  // One character of value 3, not the digit: each character is a group size and the last one
  // repeats, so 1234567 becomes 1.234.567.
  std::string do_grouping() const override { return "\3"; }
};

// The user's decimal comma for the C library (when this machine can make such a locale) and for C++ streams,
// for the life of the object.
class CommaLocale {
 public:
  explicit CommaLocale(const std::filesystem::path& scratch) {
    testing_support::useCommaDecimalLocale(scratch);
    // The locale owns the facet and deletes it with its last copy.
    previous_ = std::locale::global(std::locale(std::locale::classic(), new CommaNumbers));
  }
  ~CommaLocale() {
    std::locale::global(previous_);
    // std::locale::global is sure to carry over to the C library only for a locale with a name, so
    // the C side gets its own reset.
    std::setlocale(LC_ALL, "C");
  }
  CommaLocale(const CommaLocale&) = delete;
  CommaLocale& operator=(const CommaLocale&) = delete;

 private:
  std::locale previous_;
};

// The table is read by other processes, so a user's decimal comma or digit grouping never reaches it.
TEST(StatisticsTable, NumbersIgnoreTheUsersLocale) {
  testing_support::TempDir scratch;
  TestBuffer buffer(10);
  // Each number would betray the locale in its own way: 12.5 as 12,5 and 1234567 as 1.234.567. The
  // time 23:50 is minute 1430, which grouping would turn into 1.430.
  buffer.put(3, 5, 23, 50, {12.5, 1234567.0});
  TableRun run;
  {
    // A string stream takes the global locale when it is made, so the comma has to be in force
    // before runTable creates its stream.
    const CommaLocale comma(scratch.path());
    run = runTable(buffer, {"-day", "5"}, {3, 5});
  }
  EXPECT_EQ(run.output, kDefaultTableHeader + "1430;12.5;1234567\n");
}

TEST(StatisticsTable, RecordCutAtTheEndGivesNoRow) {
  TestBuffer buffer = marchMorning();
  // The 10:30 record was put last and ends the image, so the four missing bytes are its own and
  // the 15 records before it stay whole.
  buffer.cut(4);
  const TableRun run = runTable(buffer, {"-day", "5"}, {3, 5});
  std::vector<std::pair<int, int>> expected;
  for (int minute = 480; minute < 630; minute += 10) expected.push_back({5, minute});
  EXPECT_EQ(run.output, kDefaultTableHeader + rows(expected));
}

// A month of one-minute samples is read in many chunks and written in many blocks: every row comes out once, in
// order, across both kinds of boundary.
TEST(StatisticsTable, LongTableCrossesChunksAndBlocksWhole) {
  TestBuffer buffer(1);
  for (int day = 1; day <= 31; ++day) buffer.fill(3, day, 0, 1439, 1);
  const struct {
    std::vector<std::string> arguments;
    int step;  // minutes between kept rows
  } cases[] = {{{"-days", "1-31"}, 1}, {{"-days", "1-31", "-i", "3"}, 3}};
  for (const auto& c : cases) {
    std::vector<std::pair<int, int>> expected;
    for (int day = 1; day <= 31; ++day) {
      // 31 days of 1440 minutes give 44640 rows, and 14880 at a step of 3. As 3 divides 1440,
      // thinning carried over midnight meets 00:00 again, so each day can start from 0 here.
      for (int minute = 0; minute < 1440; minute += c.step) expected.push_back({day, minute});
    }
    const TableRun run = runTable(buffer, c.arguments, {3, 31});
    EXPECT_EQ(run.code, 0) << c.step;
    // Compared by hand: the test framework's difference of two texts this long takes more memory than a machine has.
    const std::string wanted = kDefaultTableHeader + rows(expected);
    // Stops at the first difference or at the shorter text's end. Both iterators must be at their
    // ends, or a table that merely begins like the wanted one would pass.
    const auto [ours, theirs] = std::mismatch(run.output.begin(), run.output.end(), wanted.begin(), wanted.end());
    EXPECT_TRUE(ours == run.output.end() && theirs == wanted.end())
        << "step " << c.step << ": " << run.output.size() << " bytes for " << wanted.size() << ", first difference at "
        << (ours - run.output.begin());
  }
}

TEST(StatisticsTable, LocalDateUnavailable) {
  testing_support::TempDir folder;
  const TestBuffer buffer = marchWeek();
  buffer.write(folder.path() / "buffer");
  const int fd = ::open((folder.path() / "buffer").c_str(), O_RDONLY | O_CLOEXEC);
  BufferHeader header;
  ASSERT_EQ(checkBufferFile(fd, buffer.headGrpOffset(), buffer.collsCount(), false, &header), BufferCheck::kOk);
  const Tallox::DateSource broken = [](LocalDate*) { return false; };
  // Both print methods are called directly on the same range. Reader, stream and table are new in
  // each pass, so the second sees nothing of the first.
  for (bool twoMonths : {false, true}) {
    Tallox::ParserOptions options;
    options.daysFrom = 28;
    options.daysTo = 2;
    std::ostringstream output;
    Tallox::BufferReader reader(fd, bufferRecordSize(buffer.collsCount()));
    Tallox::StatisticsTable table(reader, header, {buffer.headGrpOffset(), buffer.collsCount(), 10}, options, broken,
                                  output);
    EXPECT_EQ(twoMonths ? table.printStatsTwoMonths() : table.printStats(), Tallox::kCodeLocalTime);
    // Flushed so that a header left waiting in the table would show in the text: without a date
    // not even that may come out.
    table.flush();
    EXPECT_EQ(output.str(), "");
  }
  ::close(fd);
}

}  // namespace
