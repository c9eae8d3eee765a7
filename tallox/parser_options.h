// The buffer parser's command line: the option record `ParserOptions` that parseOptions fills from the arguments,
// and the test that chooses between a table of one month and one of two. Used by the parser's run and by the
// statistics table writer. Pure functions; any thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Tallox {

// The options as given; −1 marks an option that is absent, 0 an option given without a value (for "-month",
// "-day" and "-days" it stands for the current month or day).
struct ParserOptions {
  std::int32_t ngh = -1;        // any value: no header lines
  std::int32_t help = -1;       // any value: the usage text instead of a table
  std::int32_t month = -1;      // 1 … 12, 0 the current month
  std::int32_t e = -1;          // any value: the time bounds hold for every day of the set
  std::int32_t i = -1;          // minutes between two kept records
  std::int32_t starttime = -1;  // minutes after midnight
  std::int32_t endtime = -1;    // minutes after midnight, 0 standing for 1439
  std::int32_t day = -1;        // day of the month, 0 the current day
  std::int32_t daysFrom = -1;   // first day of "-days", 0 the current day
  std::int32_t daysTo = -1;     // last day of "-days", 0 the current day

  // True when none of the ten values is present.
  bool empty() const;
};

// Arguments looked at by parseOptions; later ones are skipped ("-of" is still found by the caller).
inline constexpr int kMaxParsedArguments = 19;

// Reads `arguments` (those after the program name) into *out. Returns 0, or the code of the first wrong option:
// 16 a value that is not a number or does not fit 32 bits, 17 the second number of "hh:mm" or "D-D" missing,
// 18 a time without ":" or a day range without "-". *out holds the values read until then.
int parseOptions(const std::vector<std::string>& arguments, ParserOptions* out);

// False exactly when the table must cover two months: "-month" absent and "-days" running from a day of the
// previous month to a day of the current one (its first day not below its last). A range that names the
// current day (no value, or a 0 in it) stays in the current month.
bool isPlainRange(const ParserOptions& options);

}  // namespace Tallox
