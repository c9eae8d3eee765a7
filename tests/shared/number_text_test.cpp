/*
 * Checks that formatDouble writes text which parseDouble reads back as the same double, that the
 * number parsers refuse text that is malformed or out of range, and that neither direction follows
 * the C locale. Most checks run through tables that pair a text with its expected outcome. Output
 * variables are often preset to a marker, so a refused parse must also leave its target as it was.
 * The locale test needs commaLocale to find or build a locale first, and it sets the process back
 * to "C" at its end.
 */
#include "shared/number_text.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <optional>
#include <random>

#include "platform/process.h"
#include "shared/test_support.h"

namespace {

namespace fs = std::filesystem;

TEST(NumberText, ShortestTextThatReadsBack) {
  struct Case {
    double value;
    const char* text;
  };
  // The expected texts use as few digits as still identify the value: 1.0 / 3 needs sixteen 3s,
  // while 5e-324, the smallest subnormal, needs a single digit. Both zeros are listed because
  // their texts differ.
  const Case cases[] = {{0.1, "0.1"},
                        {1e300, "1e+300"},
                        {-0.0, "-0"},
                        {0.0, "0"},
                        {100.0, "100"},
                        {0.5, "0.5"},
                        {1e-05, "1e-05"},
                        {123456.0, "123456"},
                        {1.0 / 3, "0.3333333333333333"},
                        {-2.5, "-2.5"},
                        {1e21, "1e+21"},
                        {5e-324, "5e-324"},
                        {1.7976931348623157e308, "1.7976931348623157e+308"}};
  for (const auto& c : cases) {
    EXPECT_EQ(formatDouble(c.value), c.text);
    double back = 0;
    ASSERT_TRUE(parseDouble(c.text, &back)) << c.text;
    // -0.0 == 0.0 holds, so the value comparison below cannot tell "-0" from "0"; the sign bit
    // can.
    EXPECT_EQ(std::signbit(back), std::signbit(c.value));
    EXPECT_EQ(back, c.value) << c.text;
  }
  EXPECT_EQ(formatDouble(std::numeric_limits<double>::infinity()), "inf");
}

TEST(NumberText, EveryDoubleRoundTrips) {
  // The fixed seed gives the same sequence on each run, so a failing value can be reproduced.
  // Drawing raw bit patterns instead of numbers from a range spreads the test over all exponents,
  // very large and very small ones alike.
  std::mt19937_64 bits(20240601);
  for (int i = 0; i < 200000; ++i) {
    const uint64_t raw = bits();
    double value;
    static_assert(sizeof value == sizeof raw);
    std::memcpy(&value, &raw, sizeof value);
    // A pattern whose exponent bits are all ones is an infinity or a NaN. parseDouble refuses
    // their texts, so they have no round trip to check.
    if (!std::isfinite(value)) continue;
    double back = 0;
    ASSERT_TRUE(parseDouble(formatDouble(value), &back)) << formatDouble(value);
    // Comparing the bytes is stricter than ==, which would accept a zero of the wrong sign.
    ASSERT_EQ(std::memcmp(&back, &value, sizeof value), 0) << formatDouble(value);
  }
}

// Besides malformed texts, the table holds well-formed ones that no finite double can represent:
// 1e400 overflows, and 1e-400 would underflow to zero. Both count as refusals, not as infinity or
// 0.
TEST(NumberText, DoubleTextThatIsRefused) {
  const char* texts[] = {"",   " 1", "1 ", "1,5",   "+1",    "nan",    "NaN",    "inf", "-inf", "infinity", "0x10",
                         "1e", "e5", ".",  "1.2.3", "1e400", "-1e400", "1e-400", "abc", "1.5x", "\t2",      "2\n"};
  for (const char* text : texts) {
    // 42.0 is the value of none of the texts, so finding it afterwards shows that the refused call
    // wrote nothing.
    double out = 42.0;
    EXPECT_FALSE(parseDouble(text, &out)) << '"' << text << '"';
    EXPECT_EQ(out, 42.0) << text;
  }
  double out = 0;
  EXPECT_TRUE(parseDouble(".5", &out));
  EXPECT_EQ(out, 0.5);
  EXPECT_TRUE(parseDouble("-3E2", &out));
  EXPECT_EQ(out, -300.0);
  // Only the view is read, not what follows it in memory.
  EXPECT_TRUE(parseDouble(std::string_view("12.5;7", 4), &out));
  EXPECT_EQ(out, 12.5);
}

TEST(NumberText, Integers) {
  struct Case {
    const char* text;
    // Each column is the result expected from one parser. All are held as int64_t, which has room
    // for the full range of the first three but not for the upper half of uint64_t.
    std::optional<int64_t> i32, i64, u32, u64;  // nullopt: refused
  };
  const std::optional<int64_t> no;
  const Case cases[] = {
      {"0", 0, 0, 0, 0},
      {"007", 7, 7, 7, 7},
      {"-0", 0, 0, no, no},
      {"2147483647", 2147483647, 2147483647, 2147483647, 2147483647},
      {"2147483648", no, 2147483648, 2147483648, 2147483648},
      {"-2147483648", -2147483648LL, -2147483648LL, no, no},
      {"-2147483649", no, -2147483649LL, no, no},
      {"4294967295", no, 4294967295LL, 4294967295LL, 4294967295LL},
      {"4294967296", no, 4294967296LL, no, 4294967296LL},
      {"9223372036854775807", no, INT64_MAX, no, INT64_MAX},
      {"9223372036854775808", no, no, no, no /* checked below */},
      {"-9223372036854775808", no, INT64_MIN, no, no},
      {"-1", -1, -1, no, no},
      {"", no, no, no, no},
      {"+5", no, no, no, no},
      {" 5", no, no, no, no},
      {"5 ", no, no, no, no},
      {"1.0", no, no, no, no},
      {"1e3", no, no, no, no},
      {"0x1f", no, no, no, no},
      {"12a", no, no, no, no},
  };
  // 99 is not an expected value in the table, so value_or(99) checks two things at once: the
  // parsed number on success and an untouched output on refusal.
  for (const auto& c : cases) {
    int32_t i32 = 99;
    int64_t i64 = 99;
    uint32_t u32 = 99;
    uint64_t u64 = 99;
    EXPECT_EQ(parseInt32(c.text, &i32), c.i32.has_value()) << c.text;
    EXPECT_EQ(i32, c.i32.value_or(99)) << c.text;
    EXPECT_EQ(parseInt64(c.text, &i64), c.i64.has_value()) << c.text;
    EXPECT_EQ(i64, c.i64.value_or(99)) << c.text;
    EXPECT_EQ(parseUint32(c.text, &u32), c.u32.has_value()) << c.text;
    EXPECT_EQ(u32, static_cast<uint32_t>(c.u32.value_or(99))) << c.text;
    // This text is 2^63, one more than INT64_MAX, so the u64 column cannot hold its result. The
    // row still tests the other three parsers, and parseUint64 gets the text after the loop.
    if (std::string(c.text) != "9223372036854775808") {
      EXPECT_EQ(parseUint64(c.text, &u64), c.u64.has_value()) << c.text;
      EXPECT_EQ(u64, static_cast<uint64_t>(c.u64.value_or(99))) << c.text;
    }
  }
  uint64_t u64 = 0;
  EXPECT_TRUE(parseUint64("9223372036854775808", &u64));
  EXPECT_EQ(u64, 9223372036854775808ull);
  EXPECT_TRUE(parseUint64("18446744073709551615", &u64));
  EXPECT_EQ(u64, UINT64_MAX);
  // 2^64 is one past UINT64_MAX and must be refused instead of wrapping to 0.
  EXPECT_FALSE(parseUint64("18446744073709551616", &u64));
}

// A locale whose decimal separator is a comma: an installed one, or one compiled for this test into a temporary
// folder (LOCPATH) from the system's locale sources. Empty when neither is possible.
std::string commaLocale(const fs::path& folder) {
  // A successful setlocale call leaves the locale in force, so the caller gets the name of a
  // locale that is already active.
  for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "ru_RU.UTF-8", "nl_NL.UTF-8"}) {
    if (std::setlocale(LC_ALL, name) != nullptr) return name;
  }
  if (!fs::exists("/usr/share/i18n/locales/POSIX")) return {};
  const fs::path source = folder / "comma.src";
  {
    // The stream has its own block so that the file is flushed and closed before localedef reads
    // it.
    std::ofstream out(source);
    out << "comment_char %\nescape_char /\n";
    for (const char* category : {"LC_CTYPE", "LC_COLLATE", "LC_TIME", "LC_MONETARY", "LC_MESSAGES"}) {
      out << category << "\ncopy \"POSIX\"\nEND " << category << "\n";
    }
    // Only the numeric category departs from POSIX: a comma before the decimals and a dot between
    // groups of three digits.
    out << "LC_NUMERIC\ndecimal_point \",\"\nthousands_sep \".\"\ngrouping 3;3\nEND LC_NUMERIC\n";
  }
  int code = -1;
  // localedef warns about categories left out and says so in its exit code; the compiled folder is what counts.
  const auto s =
      platform::runProcess({"localedef", "-i", source.string(), "-f", "UTF-8", (folder / "xx_XX.utf8").string()}, {},
                           &code, std::chrono::seconds(120));
  if (!s || !fs::exists(folder / "xx_XX.utf8" / "LC_NUMERIC")) return {};
  ::setenv("LOCPATH", folder.c_str(), 1);
  // LOCPATH has to be set before this call, because setlocale looks there for the compiled folder.
  if (std::setlocale(LC_ALL, "xx_XX.utf8") == nullptr) return {};
  return "xx_XX.utf8";
}

TEST(NumberText, UserLocaleChangesNothing) {
  const testing_support::TempDir scratch;
  ASSERT_FALSE(scratch.path().empty());
  const std::string name = commaLocale(scratch.path());
  if (name.empty()) {
    GTEST_SKIP() << "no locale with a decimal comma can be had here";
  }
  // Proves that the locale really affects the C library. Without this, the checks below could pass
  // simply because the decimal separator was still a dot.
  char check[16];
  std::snprintf(check, sizeof check, "%.1f", 0.5);
  ASSERT_STREQ(check, "0,5") << "the C library did not take the comma locale";

  EXPECT_EQ(formatDouble(0.5), "0.5");
  EXPECT_EQ(formatDouble(1234567.25), "1234567.25");
  double d = 0;
  EXPECT_TRUE(parseDouble("0.5", &d));
  EXPECT_EQ(d, 0.5);
  EXPECT_FALSE(parseDouble("0,5", &d));
  EXPECT_FALSE(parseDouble("1.234,5", &d));
  int32_t i = 0;
  EXPECT_TRUE(parseInt32("1234", &i));
  // A dot that groups thousands in the active locale is still not part of an integer.
  EXPECT_FALSE(parseInt32("1.234", &i));

  // The locale belongs to the whole process, so later tests would otherwise run with a decimal
  // comma.
  std::setlocale(LC_ALL, "C");
}

}  // namespace
