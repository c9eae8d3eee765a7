#include "tallox/value_text.h"

#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace Tallox {

namespace {

constexpr int kDigits = 18;
constexpr std::uint64_t kLowest18 = 100000000000000000ull;  // 10^17, the smallest 18-digit number
constexpr std::uint64_t kPast18 = 1000000000000000000ull;   // 10^18

constexpr std::uint64_t kPowersOfTen[] = {1ull,
                                          10ull,
                                          100ull,
                                          1000ull,
                                          10000ull,
                                          100000ull,
                                          1000000ull,
                                          10000000ull,
                                          100000000ull,
                                          1000000000ull,
                                          10000000000ull,
                                          100000000000ull,
                                          1000000000000ull,
                                          10000000000000ull,
                                          100000000000000ull,
                                          1000000000000000ull,
                                          10000000000000000ull,
                                          100000000000000000ull,
                                          1000000000000000000ull,
                                          10000000000000000000ull};
constexpr int kMaxDecimals = 19;

// The general conversion of the standard library: exact, but it works through arbitrary precision and costs
// several times what the common values below cost.
char* writeGeneral(double value, char* out) {
  return std::to_chars(out, out + kValueTextMax, value, std::chars_format::general, kDigits).ptr;
}

// The 18 significant digits of a non-integral |value| >= 0.01, rounded to nearest with ties to even like the C
// library, as *digits (10^17 <= *digits < 10^18) times 10^-*decimals. False when the value is outside what 128-bit
// arithmetic holds exactly here.
bool roundedDigits(double magnitude, std::uint64_t* digits, int* decimals) {
  // magnitude = mantissa / 2^shift exactly, with the 53-bit mantissa of a normal double.
  const auto bits = std::bit_cast<std::uint64_t>(magnitude);
  const int biased = static_cast<int>(bits >> 52);
  if (biased == 0) return false;
  const std::uint64_t mantissa = (bits & ((std::uint64_t{1} << 52) - 1)) | (std::uint64_t{1} << 52);
  const int shift = 1075 - biased;
  if (shift <= 0 || shift > 100) return false;
  // 10^(decimal exponent) <= magnitude < 10^(decimal exponent + 1): first guessed from the binary exponent as
  // floor(log10(2^(exponent - 1))), which is the right one or one too small, then set right below.
  const int exponent = biased - 1022;  // 2^(exponent - 1) <= magnitude < 2^exponent
  int decimalExponent = ((exponent - 1) * 78913) >> 18;
  for (int attempt = 0; attempt < 3; ++attempt) {
    const int k = kDigits - 1 - decimalExponent;
    if (k < 0 || k > kMaxDecimals) return false;
    const unsigned __int128 scaled = static_cast<unsigned __int128>(mantissa) * kPowersOfTen[k];
    const unsigned __int128 whole = scaled >> shift;
    if (whole >= kPast18) {
      ++decimalExponent;
      continue;
    }
    if (whole < kLowest18) {
      --decimalExponent;
      continue;
    }
    const unsigned __int128 rest = scaled - (whole << shift);
    const unsigned __int128 half = static_cast<unsigned __int128>(1) << (shift - 1);
    auto rounded = static_cast<std::uint64_t>(whole);
    if (rest > half || (rest == half && (rounded & 1) != 0)) ++rounded;
    int shown = k;
    if (rounded == kPast18) {  // 99…9.5 rounds up to the next power of ten
      rounded = kLowest18;
      --shown;
    }
    *digits = rounded;
    *decimals = shown;
    return true;
  }
  return false;
}

constexpr char kDigitPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// Exactly nine decimal digits of value < 10^9, leading zeros included, at `out`. The parts are cut apart first, so
// that their digits do not wait for each other.
void writeNineDigits(std::uint32_t value, char* out) {
  const std::uint32_t top = value / 100000000;
  const std::uint32_t rest = value - top * 100000000;
  const std::uint32_t high = rest / 10000;
  const std::uint32_t low = rest - high * 10000;
  *out = static_cast<char>('0' + top);
  std::memcpy(out + 1, kDigitPairs + 2 * (high / 100), 2);
  std::memcpy(out + 3, kDigitPairs + 2 * (high % 100), 2);
  std::memcpy(out + 5, kDigitPairs + 2 * (low / 100), 2);
  std::memcpy(out + 7, kDigitPairs + 2 * (low % 100), 2);
}

// The decimal digits of `value`: nine at a time from the last while there are more, then two at a time.
char* writeUnsigned(std::uint64_t value, char* out) {
  if (value >= 1000000000) {
    out = writeUnsigned(value / 1000000000, out);
    writeNineDigits(static_cast<std::uint32_t>(value % 1000000000), out);
    return out + 9;
  }
  auto rest = static_cast<std::uint32_t>(value);
  // The bit width tells the number of digits up to one: guess or guess + 1, told apart by one comparison.
  const int guess = (std::bit_width(rest | 1u) * 1233) >> 12;
  const int length = guess + (rest >= kPowersOfTen[guess] ? 1 : 0);
  char* end = out + length;
  char* at = end;
  while (rest >= 100) {
    at -= 2;
    std::memcpy(at, kDigitPairs + 2 * (rest % 100), 2);
    rest /= 100;
  }
  if (rest >= 10) {
    std::memcpy(at - 2, kDigitPairs + 2 * rest, 2);
  } else {
    at[-1] = static_cast<char>('0' + rest);
  }
  return end;
}

// The text of each number below 10^4 in the first bytes of a little-endian word, made when the program is built:
// a value then costs one load and one store whatever its length.
constexpr std::array<std::uint32_t, 10000> makeShortTexts() {
  std::array<std::uint32_t, 10000> texts{};
  for (std::uint32_t value = 0; value < 10000; ++value) {
    char digits[4] = {};
    int length = 0;
    for (std::uint32_t rest = value;; rest /= 10) {
      digits[length++] = static_cast<char>('0' + rest % 10);
      if (rest < 10) break;
    }
    std::uint32_t word = 0;
    for (int i = 0; i < length; ++i) word |= static_cast<std::uint32_t>(digits[length - 1 - i]) << (8 * i);
    texts[value] = word;
  }
  return texts;
}
constexpr std::array<std::uint32_t, 10000> kShortTexts = makeShortTexts();

// The digits of 1 <= value < 10^4 at `out`, which has room for 4 bytes.
char* writeBelow10000(std::uint32_t value, char* out) {
  std::memcpy(out, &kShortTexts[value], 4);
  return out + 1 + (value >= 10) + (value >= 100) + (value >= 1000);
}

// The decimal digits of 1 <= value < 2^32, the readings most counters give.
char* writeSmallUnsigned(std::uint32_t value, char* out) {
  if constexpr (std::endian::native != std::endian::little) return writeUnsigned(value, out);
  if (value < 10000) return writeBelow10000(value, out);
  if (value >= 100000000) return writeUnsigned(value, out);
  const std::uint32_t top = value / 10000;
  const std::uint32_t bottom = value - top * 10000;
  out = writeBelow10000(top, out);
  const std::uint32_t high = bottom / 100;
  std::memcpy(out, kDigitPairs + 2 * high, 2);
  std::memcpy(out + 2, kDigitPairs + 2 * (bottom - high * 100), 2);
  return out + 4;
}

// Every value but the whole readings below 2^32. Kept out of writeValueText, so that those pay for none of the
// registers this needs.
[[gnu::noinline]] char* writeOtherValue(double value, char* out) {
  const auto bits = std::bit_cast<std::uint64_t>(value);
  // Zero, which many counters read most of the time.
  if ((bits << 1) == 0) {
    if ((bits >> 63) != 0) *out++ = '-';
    *out++ = '0';
    return out;
  }
  const double magnitude = std::fabs(value);
  if (!std::isfinite(value)) return writeGeneral(value, out);
  // Whole numbers below 10^18 have at most 18 digits, which %.18g writes in full in fixed notation.
  if (magnitude < 1e18) {
    const auto whole = static_cast<std::uint64_t>(magnitude);
    if (static_cast<double>(whole) == magnitude) {
      if (value < 0) *out++ = '-';
      return writeUnsigned(whole, out);
    }
  }
  // Smaller values come out in exponent notation or with leading zeros; they are rare and take the general way.
  std::uint64_t digits = 0;
  int decimals = 0;
  if (magnitude < 0.01 || !roundedDigits(magnitude, &digits, &decimals)) return writeGeneral(value, out);

  // Fixed notation (the decimal exponent 17 - decimals lies in -2 … 17): the digits with the point placed, the
  // trailing zeros of the fraction and a point left bare dropped.
  char text[kDigits];
  writeNineDigits(static_cast<std::uint32_t>(digits / 1000000000), text);
  writeNineDigits(static_cast<std::uint32_t>(digits % 1000000000), text + 9);
  int used = kDigits;
  int fractionDigits = decimals;
  while (fractionDigits > 0 && text[used - 1] == '0') {
    --used;
    --fractionDigits;
  }
  if (value < 0) *out++ = '-';
  const int integerDigits = kDigits - decimals;
  if (integerDigits > 0) {
    std::memcpy(out, text, static_cast<std::size_t>(integerDigits));
    out += integerDigits;
    if (fractionDigits > 0) {
      *out++ = '.';
      std::memcpy(out, text + integerDigits, static_cast<std::size_t>(fractionDigits));
      out += fractionDigits;
    }
    return out;
  }
  // 0.0…0ddd: the digits follow -integerDigits zeros after the point.
  *out++ = '0';
  *out++ = '.';
  for (int i = 0; i < -integerDigits; ++i) *out++ = '0';
  std::memcpy(out, text, static_cast<std::size_t>(used));
  return out + used;
}

}  // namespace

char* writeValueText(double value, char* out) {
  // Whole readings of at least 1 and below 2^32 first, told from the bits alone: a table is mostly made of them.
  // Their binary exponent is 0 … 31, and the mantissa bits below the point are zero.
  const auto bits = std::bit_cast<std::uint64_t>(value);
  const unsigned biased = static_cast<unsigned>(bits >> 52) & 0x7ff;
  if (biased - 1023 < 32) {
    const unsigned shift = 1075 - biased;  // 21 … 52 bits below the point
    const std::uint64_t mantissa = (bits & ((std::uint64_t{1} << 52) - 1)) | (std::uint64_t{1} << 52);
    if ((mantissa << (64 - shift)) == 0) {
      if ((bits >> 63) != 0) *out++ = '-';
      return writeSmallUnsigned(static_cast<std::uint32_t>(mantissa >> shift), out);
    }
  }
  return writeOtherValue(value, out);
}

}  // namespace Tallox
