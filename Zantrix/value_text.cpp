#include "Zantrix/value_text.h"

#include <locale.h>
#include <stdlib.h>

#include <charconv>
#include <cmath>

namespace Zantrix {

namespace {

bool isBlank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Six decimals of the largest double take about 316 characters.
constexpr std::size_t kFixedBuffer = 400;

}  // namespace

std::string formatFixed6(double value) {
  char text[kFixedBuffer];
  const auto [end, ec] = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, 6);
  if (ec != std::errc()) return std::string();
  return std::string(text, end);
}

double leadingNumber(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && isBlank(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  // from_chars takes no sign of its own beyond one "-"; a second sign means no number, as for strtod.
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) return 0.0;
  double value = 0.0;
  const char* first = text.data() + i;
  const char* last = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(first, last, value, std::chars_format::general);
  if (ec == std::errc::result_out_of_range) {
    // Beyond the double range: an infinity or 0 as strtod gives it, in the C locale whatever the process set.
    static const locale_t cLocale = ::newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    const std::string digits(first, ptr);
    value = cLocale != static_cast<locale_t>(0) ? ::strtod_l(digits.c_str(), nullptr, cLocale) : 0.0;
  } else if (ec != std::errc()) {
    value = 0.0;
  }
  return negative ? -value : value;
}

double roundedToSixDecimals(double value) {
  if (!std::isfinite(value)) return value;
  char text[kFixedBuffer];
  const auto [end, ec] = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, 6);
  if (ec != std::errc()) return value;
  double back = 0.0;
  std::from_chars(text, end, back);
  return back;
}

}  // namespace Zantrix
