#include "PelloraDialog/panel_input.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>

#include "Pellora/notification_profile.h"
#include "Pellora/profile_manager.h"

std::optional<std::string> nameError(std::string_view name) {
  if (!isValidProfileName(name)) return std::string(kNameCharactersMessage);
  return std::nullopt;
}

bool startsWithNumber(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  return i < text.size() && text[i] >= '0' && text[i] <= '9';
}

bool isAllDigits(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::optional<std::int32_t> digitsValue(std::string_view text) {
  if (!isAllDigits(text) || text.size() > 9) return std::nullopt;
  std::int32_t value = 0;
  std::from_chars(text.data(), text.data() + text.size(), value);
  return value;
}

bool isPlainFieldText(std::string_view text) {
  return std::none_of(text.begin(), text.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7f;
  });
}

bool isOneLineText(std::string_view text) {
  return text.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

std::string spinStep(std::string_view text, int step, int low, int high) {
  // The box's number as the C library reads it: leading blanks, a sign, digits, and whatever follows ignored. Long
  // runs of digits saturate instead of wrapping, so a step never jumps to the other end.
  long long value = 0;
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    value = std::min(value * 10 + (text[i] - '0'), 1'000'000'000LL);
  }
  if (negative) value = -value;
  long long next = value + step;
  if (next < low) next = 0;
  next = std::min<long long>(next, high);
  return std::to_string(next);
}

bool isManagedProfile(const ProfileManager& manager, const NotificationProfile* profile) {
  for (std::size_t i = 0; i < manager.profileCount(); ++i) {
    if (manager.profileAt(i) == profile) return true;
  }
  return false;
}
