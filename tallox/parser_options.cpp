/*
 * Turns the argument list into option values by looking arguments up in a table of names and
 * reading the argument behind a match as its value. Small readers for an integer, a time and a day
 * range return a status that parseOptions passes on, so the first wrong value ends the parsing.
 * The -1 and 0 markers left in the record then let isPlainRange choose between one month and two.
 */
#include "tallox/parser_options.h"

#include <cstddef>
#include <limits>
#include <string_view>

namespace Tallox {

namespace {

enum class Option { kNgh, kHelp, kMonth, kE, kI, kStartTime, kEndTime, kDay, kDays };

struct OptionName {
  const char* name;
  Option option;
};

// In the order an argument is compared with them.
constexpr OptionName kOptionNames[] = {
    {"-ngh", Option::kNgh},
    {"-help", Option::kHelp},
    {"-month", Option::kMonth},
    {"-e", Option::kE},
    {"-i", Option::kI},
    {"-starttime", Option::kStartTime},
    {"-endtime", Option::kEndTime},
    {"-day", Option::kDay},
    {"-days", Option::kDays},
};

bool isCSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

enum class Leading { kNumber, kNone, kOverflow };

// Reads the decimal integer at the start of `text` the way a formatted read of an int does (leading white space
// and a sign allowed, anything may follow), but refuses a number that does not fit instead of wrapping it.
Leading leadingInt(std::string_view text, std::int32_t* value) {
  std::size_t pos = 0;
  while (pos < text.size() && isCSpace(text[pos])) ++pos;
  bool negative = false;
  if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) negative = text[pos++] == '-';
  if (pos >= text.size() || text[pos] < '0' || text[pos] > '9') return Leading::kNone;
  std::int64_t magnitude = 0;
  // 2147483648 for a negative number, else 2147483647, so the lowest int is still accepted. The
  // minimum is widened before it is negated, because its negation does not fit 32 bits.
  const std::int64_t limit = negative ? -static_cast<std::int64_t>(std::numeric_limits<std::int32_t>::min())
                                      : std::numeric_limits<std::int32_t>::max();
  for (; pos < text.size() && text[pos] >= '0' && text[pos] <= '9'; ++pos) {
    magnitude = magnitude * 10 + (text[pos] - '0');
    // Tested after every digit, so the 64-bit magnitude cannot overflow however long the digit
    // string is.
    if (magnitude > limit) return Leading::kOverflow;
  }
  *value = static_cast<std::int32_t>(negative ? -magnitude : magnitude);
  return Leading::kNumber;
}

constexpr int kNotANumber = 16;
constexpr int kSecondMissing = 17;
constexpr int kNoSeparator = 18;

// The number after the ":" of "hh:mm" or the "-" of "D-D": 17 when there is none, 16 when it does not fit.
int readSecondNumber(std::string_view text, std::int32_t* value) {
  switch (leadingInt(text, value)) {
    case Leading::kNone:
      return kSecondMissing;
    case Leading::kOverflow:
      return kNotANumber;
    case Leading::kNumber:
      break;
  }
  return 0;
}

// "hh:mm" into minutes after midnight; no range check, so 25:99 is 1599.
int readTime(std::string_view text, std::int32_t* minutes) {
  std::int32_t hours = 0;
  if (leadingInt(text, &hours) != Leading::kNumber) return kNotANumber;
  const std::size_t colon = text.find(':');
  if (colon == std::string_view::npos) return kNoSeparator;
  std::int32_t rest = 0;
  if (const int code = readSecondNumber(text.substr(colon + 1), &rest); code != 0) return code;
  // Summed in 64 bits because hours may be any int: 8:30 gives 8 * 60 + 30 = 510, while
  // 40000000:00 gives 2400000000 and is refused below.
  const std::int64_t total = static_cast<std::int64_t>(hours) * 60 + rest;
  if (total > std::numeric_limits<std::int32_t>::max() || total < std::numeric_limits<std::int32_t>::min()) {
    return kNotANumber;
  }
  *minutes = static_cast<std::int32_t>(total);
  return 0;
}

// "D-D": the first day before the first "-" after the number's start, the last day after it.
int readDays(std::string_view text, std::int32_t* from, std::int32_t* to) {
  std::int32_t first = 0;
  if (leadingInt(text, &first) != Leading::kNumber) return kNotANumber;
  // A sign in front of the first number is part of it, not the separator.
  std::size_t start = 0;
  while (start < text.size() && isCSpace(text[start])) ++start;
  if (start < text.size() && (text[start] == '+' || text[start] == '-')) ++start;
  // In "3-7" the dash is at index 1 and "7" is read behind it. A second sign belongs to the last
  // day, so "3--7" gives 3 and -7.
  const std::size_t dash = text.find('-', start);
  if (dash == std::string_view::npos) return kNoSeparator;
  std::int32_t last = 0;
  if (const int code = readSecondNumber(text.substr(dash + 1), &last); code != 0) return code;
  *from = first;
  *to = last;
  return 0;
}

// For kDays this is only the first day; callers must set daysTo themselves.
std::int32_t* fieldOf(ParserOptions* options, Option option) {
  switch (option) {
    case Option::kNgh:
      return &options->ngh;
    case Option::kHelp:
      return &options->help;
    case Option::kMonth:
      return &options->month;
    case Option::kE:
      return &options->e;
    case Option::kI:
      return &options->i;
    case Option::kStartTime:
      return &options->starttime;
    case Option::kEndTime:
      return &options->endtime;
    case Option::kDay:
      return &options->day;
    case Option::kDays:
      return &options->daysFrom;
  }
  return nullptr;
}

void setWithoutValue(ParserOptions* options, Option option) {
  *fieldOf(options, option) = 0;
  if (option == Option::kDays) options->daysTo = 0;
}

}  // namespace

bool ParserOptions::empty() const {
  return ngh == -1 && help == -1 && month == -1 && e == -1 && i == -1 && starttime == -1 && endtime == -1 &&
         day == -1 && daysFrom == -1 && daysTo == -1;
}

int parseOptions(const std::vector<std::string>& arguments, ParserOptions* out) {
  *out = ParserOptions();
  const std::size_t count = arguments.size();
  for (std::size_t index = 0; index < count && index < kMaxParsedArguments; ++index) {
    const std::string& argument = arguments[index];
    // The index is not moved past a value once it is read. The value is dropped here on the next
    // turn, as it does not start with "-", and so it counts towards kMaxParsedArguments too.
    if (argument.empty() || argument[0] != '-') continue;
    const OptionName* match = nullptr;
    for (const OptionName& name : kOptionNames) {
      if (argument == name.name) {
        match = &name;
        break;
      }
    }
    if (!match) continue;
    if (index + 1 >= count) {
      setWithoutValue(out, match->option);
      break;
    }
    const std::string& value = arguments[index + 1];
    // A leading "-" means the next option, so a negative number cannot be a value: "-day -5" sets
    // day to 0, and "-5" is then skipped as an unknown name.
    if (!value.empty() && value[0] == '-') {
      setWithoutValue(out, match->option);
      continue;
    }
    int code = 0;
    switch (match->option) {
      case Option::kStartTime:
      case Option::kEndTime:
        code = readTime(value, fieldOf(out, match->option));
        break;
      case Option::kDays:
        code = readDays(value, &out->daysFrom, &out->daysTo);
        break;
      default:
        // Options whose value does not matter still need a number if a value follows: "-ngh 1" is
        // accepted, "-ngh x" ends with 16.
        if (leadingInt(value, fieldOf(out, match->option)) != Leading::kNumber) code = kNotANumber;
        break;
    }
    if (code != 0) return code;
  }
  return 0;
}

bool isPlainRange(const ParserOptions& options) {
  if (options.month != -1 || options.daysFrom == -1) return true;
  if (options.daysFrom == 0 || options.daysTo == 0) return true;
  // 5-9 stays in one month; 28-3 needs two, and so does 5-5, since equal days are not below each
  // other.
  return options.daysFrom < options.daysTo;
}

}  // namespace Tallox
