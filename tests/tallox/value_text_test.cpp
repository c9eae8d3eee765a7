#include "tallox/value_text.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace {

std::string valueText(double value) {
  char text[Tallox::kValueTextMax];
  return std::string(text, Tallox::writeValueText(value, text));
}

// What the table's readers expect: the C library's %.18g in the C locale.
std::string printfText(double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%.18g", value);
  return text;
}

// The standard library's general conversion at 18 digits, which wrote the table's values before.
std::string generalText(double value) {
  char text[64];
  const auto end = std::to_chars(text, text + sizeof text, value, std::chars_format::general, 18).ptr;
  return std::string(text, end);
}

// Compares one value with both references; returns false (after one failure message) on a difference.
bool sameAsReferences(double value) {
  const std::string ours = valueText(value);
  const std::string expected = printfText(value);
  if (ours == expected && ours == generalText(value)) return true;
  std::uint64_t bits = 0;
  std::memcpy(&bits, &value, sizeof bits);
  ADD_FAILURE() << "bits " << std::hex << bits << ": ours " << ours << ", %.18g " << expected << ", general "
                << generalText(value);
  return false;
}

TEST(ValueText, KnownValues) {
  const struct {
    double value;
    const char* text;
  } cases[] = {
      {0.0, "0"},
      {-0.0, "-0"},
      {12.5, "12.5"},
      {100.0, "100"},
      {-3.0, "-3"},
      {0.1, "0.100000000000000006"},
      {0.05, "0.0500000000000000028"},
      {0.01, "0.0100000000000000002"},
      {0.5, "0.5"},
      {1e300, "1.00000000000000005e+300"},
      {123456789012345678.0, "123456789012345680"},
      {1e17, "100000000000000000"},
      {1e18, "1e+18"},
      {-2.5e-7, "-2.49999999999999989e-07"},
      {1234.5678, "1234.56780000000003"},
      {4503599627370495.5, "4503599627370495.5"},
      {std::numeric_limits<double>::infinity(), "inf"},
      {-std::numeric_limits<double>::infinity(), "-inf"},
      {std::numeric_limits<double>::quiet_NaN(), "nan"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(valueText(c.value), c.text) << c.text;
    EXPECT_EQ(printfText(c.value), c.text) << c.text;
  }
}

// Every kind of value a counter gives, and the places where the digits round, checked against the C library and
// against the general conversion: percentages, rates and byte counts with every digit in use, decimal fractions,
// halves and other sums of powers of two whose 19th digit is an exact 5 (ties), whole numbers of every length,
// values next to powers of ten, and raw bit patterns over the whole range.
TEST(ValueText, MatchesTheCLibraryOnEveryKindOfValue) {
  std::mt19937_64 random(20261219);
  std::vector<double> values;
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  for (int i = 0; i < 300000; ++i) {
    values.push_back(100.0 * unit(random));                                            // percentages
    values.push_back(std::ldexp(unit(random), static_cast<int>(random() % 70) - 10));  // 0.0005 … 10^21
    values.push_back(static_cast<double>(random() % 100000000) / 1000.0);              // three decimals
    values.push_back(static_cast<double>(random() % 1000000) / 100.0 - 5000.0);        // negative ones too
    values.push_back(std::ldexp(static_cast<double>(random() % (1ull << 53)), -static_cast<int>(random() % 64)));
    values.push_back(static_cast<double>(random() % (1ull << 53)) + 0.5);  // ties at the end of big numbers
    std::uint64_t bits = random();
    double raw = 0;
    std::memcpy(&raw, &bits, sizeof raw);
    values.push_back(raw);
    values.push_back(static_cast<double>(random()));  // whole numbers up to 2^64
  }
  // Whole numbers of every length, which counters give most.
  for (int i = 0; i < 200000; ++i) values.push_back(i);
  for (int power = 0; power < 18; ++power) {
    const double p = std::pow(10.0, power);
    for (const double near : {p - 1, p, p + 1, 2 * p - 1, 9 * p + 7}) values.push_back(near);
  }
  for (int power = -6; power <= 20; ++power) {
    const double p = std::pow(10.0, power);
    double below = p, above = p;
    for (int step = 0; step < 200; ++step) {
      values.push_back(below);
      values.push_back(above);
      values.push_back(-below);
      below = std::nextafter(below, 0.0);
      above = std::nextafter(above, 1e300);
    }
  }
  // Numbers of the form 9.99…95 and 0.0999…95 that round up to the next power of ten.
  for (int digits = 17; digits <= 20; ++digits) {
    for (int power = -3; power <= 15; ++power) {
      values.push_back((1.0 - 0.5 * std::pow(10.0, -digits)) * std::pow(10.0, power));
    }
  }
  int failures = 0;
  for (const double value : values) {
    if (!sameAsReferences(value) && ++failures >= 10) break;
  }
  EXPECT_EQ(failures, 0);
}

// Whole readings take a way of their own: every one below 10^5, each side of the digit counts and of 2^32 where
// that way ends, and numbers just off whole ones.
TEST(ValueText, WholeReadingsMatchTheCLibrary) {
  std::vector<double> values;
  for (int whole = 0; whole <= 100000; ++whole) values.push_back(whole);
  for (int power = 0; power <= 19; ++power) {
    const double p = std::pow(10.0, power);
    for (double near : {p - 1, p, p + 1, 2 * p - 1}) values.push_back(near);
  }
  for (int power = 0; power <= 54; ++power) {
    const double p = std::ldexp(1.0, power);
    for (double near : {p - 1, p, p + 1, p - 0.5, p + 0.5, std::nextafter(p, 0.0), std::nextafter(p, 1e300)}) {
      values.push_back(near);
    }
  }
  std::mt19937_64 random(4294967296);
  for (int i = 0; i < 200000; ++i) values.push_back(static_cast<double>(random() >> (random() % 64)));
  for (const double fraction : {0.25, 0.5, 0.999, 1.0 / 3}) {
    for (double whole : {0.0, 1.0, 99.0, 9999.0, 4294967295.0}) values.push_back(whole + fraction);
  }
  int failures = 0;
  for (const double value : values) {
    if ((!sameAsReferences(value) || !sameAsReferences(-value)) && ++failures >= 10) break;
  }
  EXPECT_EQ(failures, 0);
}

}  // namespace
