/*
 * Checks how command-line words become a ParserOptions and when a day range counts as plain.
 * Parsing is driven by a table: each row gives the arguments, the expected code and, for code 0,
 * all ten fields flattened into a list. In a field, -1 means the option was not given and 0 also
 * stands for an option given without a value.
 */
#include "tallox/parser_options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Tallox::ParserOptions;

// The options as {ngh, help, month, e, i, starttime, endtime, day, daysFrom, daysTo}.
std::vector<int> fields(const ParserOptions& o) {
  // The expected lists in kCases rely on this order, so a field moved here has to move in every
  // row there.
  return {o.ngh, o.help, o.month, o.e, o.i, o.starttime, o.endtime, o.day, o.daysFrom, o.daysTo};
}

struct ParseCase {
  std::vector<std::string> arguments;
  int code;
  std::vector<int> expected;  // checked when code is 0
};

// Times become minutes without a range check: 08:30 is 8 * 60 + 30 = 510 and 25:99 is 1599. Code
// 16 means a first number that cannot be read or any number too large for an int, 17 a second
// number that is absent or unreadable, 18 a missing separator. A word starting with "-" is taken
// as the next option, not as a value: "-2147483649" leaves -i at 0 with code 0, while the same
// text after a blank is read as a number and fails with 16.
const ParseCase kCases[] = {
    {{}, 0, {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1}},
    // Each option with a value.
    {{"-ngh", "1"}, 0, {1, -1, -1, -1, -1, -1, -1, -1, -1, -1}},
    {{"-help", "2"}, 0, {-1, 2, -1, -1, -1, -1, -1, -1, -1, -1}},
    {{"-month", "12"}, 0, {-1, -1, 12, -1, -1, -1, -1, -1, -1, -1}},
    {{"-e", "3"}, 0, {-1, -1, -1, 3, -1, -1, -1, -1, -1, -1}},
    {{"-i", "15"}, 0, {-1, -1, -1, -1, 15, -1, -1, -1, -1, -1}},
    {{"-starttime", "08:30"}, 0, {-1, -1, -1, -1, -1, 510, -1, -1, -1, -1}},
    {{"-endtime", "17:45"}, 0, {-1, -1, -1, -1, -1, -1, 1065, -1, -1, -1}},
    {{"-day", "5"}, 0, {-1, -1, -1, -1, -1, -1, -1, 5, -1, -1}},
    {{"-days", "25-5"}, 0, {-1, -1, -1, -1, -1, -1, -1, -1, 25, 5}},
    // A formatted read of an int: blanks and a sign in front, anything after the number.
    {{"-i", " +7min"}, 0, {-1, -1, -1, -1, 7, -1, -1, -1, -1, -1}},
    {{"-i", " -7"}, 0, {-1, -1, -1, -1, -7, -1, -1, -1, -1, -1}},
    {{"-starttime", "25:99"}, 0, {-1, -1, -1, -1, -1, 1599, -1, -1, -1, -1}},
    {{"-starttime", "8:5x"}, 0, {-1, -1, -1, -1, -1, 485, -1, -1, -1, -1}},
    {{"-month", "2147483647"}, 0, {-1, -1, 2147483647, -1, -1, -1, -1, -1, -1, -1}},
    // Without a value: last argument (the walk ends there) or followed by another option.
    {{"-day"}, 0, {-1, -1, -1, -1, -1, -1, -1, 0, -1, -1}},
    {{"-days"}, 0, {-1, -1, -1, -1, -1, -1, -1, -1, 0, 0}},
    {{"-e", "-of", "out.txt"}, 0, {-1, -1, -1, 0, -1, -1, -1, -1, -1, -1}},
    {{"-i", "-day", "5"}, 0, {-1, -1, -1, -1, 0, -1, -1, 5, -1, -1}},
    {{"-days", "-starttime", "10:00"}, 0, {-1, -1, -1, -1, -1, 600, -1, -1, 0, 0}},
    // Not options: skipped, values included; case matters.
    {{"-of", "x", "-Day", "3", "--day", "4", "day", "5"}, 0, {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1}},
    // The control panel's command lines.
    {{"-of", "/t/a", "-i", "10", "-day", "5", "-starttime", "08:00", "-endtime", "17:00"},
     0,
     {-1, -1, -1, -1, 10, 480, 1020, 5, -1, -1}},
    {{"-e", "-of", "/t/a", "-i", "1", "-days", "28-3", "-starttime", "00:00", "-endtime", "23:59"},
     0,
     {-1, -1, -1, 0, 1, 0, 1439, -1, 28, 3}},
    // Wrong forms.
    {{"-i", "file.txt"}, 16, {}},
    {{"-day", ""}, 16, {}},
    {{"-i", "2147483648"}, 16, {}},
    {{"-i", "-2147483649"}, 0, {-1, -1, -1, -1, 0, -1, -1, -1, -1, -1}},
    {{"-i", " -2147483649"}, 16, {}},
    {{"-starttime", "99999999:00"}, 16, {}},
    {{"-starttime", "10:99999999999"}, 16, {}},
    {{"-days", "1-99999999999"}, 16, {}},
    {{"-starttime", "x:30"}, 16, {}},
    {{"-starttime", "0830"}, 18, {}},
    {{"-starttime", "08:"}, 17, {}},
    {{"-endtime", "08:x"}, 17, {}},
    {{"-days", "5"}, 18, {}},
    {{"-days", "5-"}, 17, {}},
    {{"-days", "x-5"}, 16, {}},
    // The first wrong option decides.
    {{"-days", "5", "-i", "x"}, 18, {}},
};

TEST(ParseOptions, Table) {
  for (const auto& c : kCases) {
    std::string shown;
    // The brackets keep empty and blank-led arguments visible in a failure message, as in
    // "[-day][]".
    for (const auto& a : c.arguments) shown += "[" + a + "]";
    ParserOptions options;
    EXPECT_EQ(Tallox::parseOptions(c.arguments, &options), c.code) << shown;
    // After an error the fields are not compared, so callers get no promise about their content.
    if (c.code == 0) {
      EXPECT_EQ(fields(options), c.expected) << shown;
    }
  }
}

TEST(ParseOptions, LooksAtNineteenArgumentsOnly) {
  // With 18 fillers "-day" is the 19th argument and still seen, and its value is read from the
  // 20th place.
  std::vector<std::string> arguments(18, "x");
  arguments.push_back("-day");
  arguments.push_back("7");
  ParserOptions options;
  ASSERT_EQ(Tallox::parseOptions(arguments, &options), 0);
  EXPECT_EQ(options.day, 7);
  // One more filler makes "-day" the 20th argument, so it is ignored. The options object still
  // holds 7 from the first call; getting -1 shows that parsing resets it.
  arguments.insert(arguments.begin(), "x");
  ASSERT_EQ(Tallox::parseOptions(arguments, &options), 0);
  EXPECT_EQ(options.day, -1);
}

TEST(ParseOptions, PlainRangeOrTwoMonths) {
  struct RangeCase {
    int month, daysFrom, daysTo;
    bool plain;
  };
  // Only a range without a month whose first day is not below its last is not plain: 25-5 and also
  // 5-5. Any given month makes it plain, even 0, and so does a 0 at either end, as in 5-0.
  const RangeCase cases[] = {
      {-1, -1, -1, true}, {-1, 3, 5, true}, {-1, 25, 5, false}, {-1, 5, 5, false}, {4, 25, 5, true},
      {0, 25, 5, true},   {-1, 0, 0, true}, {-1, 0, 5, true},   {-1, 5, 0, true},
  };
  for (const auto& c : cases) {
    ParserOptions options;
    options.month = c.month;
    options.daysFrom = c.daysFrom;
    options.daysTo = c.daysTo;
    EXPECT_EQ(Tallox::isPlainRange(options), c.plain) << c.month << " " << c.daysFrom << "-" << c.daysTo;
  }
}

}  // namespace
