/*
 * Converts numbers to text and back with std::to_chars and std::from_chars, which ignore the
 * locale. A parser succeeds only when the whole text is one number that fits, and otherwise leaves
 * *out alone.
 */
#include "shared/number_text.h"

#include <charconv>
#include <cmath>
#include <system_error>

namespace {

template <typename T>
bool parseInteger(std::string_view text, T* out) {
  if (text.empty()) return false;
  T value{};
  const char* end = text.data() + text.size();
  // "12x" stops at the x, so ptr differs from end; "2147483648" as int32_t sets ec. A leading
  // space or plus sign is refused too.
  const auto [ptr, ec] = std::from_chars(text.data(), end, value);
  if (ec != std::errc() || ptr != end) return false;
  *out = value;
  return true;
}

}  // namespace

std::string formatDouble(double value) {
  // 32 holds the longest shortest form of a double ("-2.2250738585072014e-308" is 24 characters).
  char buffer[32];
  // Gives the shortest text that parses back to the same double.
  const auto [ptr, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
  if (ec != std::errc()) return std::string();
  return std::string(buffer, ptr);
}

bool parseDouble(std::string_view text, double* out) {
  if (text.empty()) return false;
  double value = 0;
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value, std::chars_format::general);
  // from_chars also accepts "inf" and "nan", which isfinite refuses.
  if (ec != std::errc() || ptr != end || !std::isfinite(value)) return false;
  *out = value;
  return true;
}

bool parseInt32(std::string_view text, int32_t* out) {
  return parseInteger(text, out);
}
bool parseInt64(std::string_view text, int64_t* out) {
  return parseInteger(text, out);
}
bool parseUint32(std::string_view text, uint32_t* out) {
  return parseInteger(text, out);
}
bool parseUint64(std::string_view text, uint64_t* out) {
  return parseInteger(text, out);
}
