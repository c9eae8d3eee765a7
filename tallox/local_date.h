// "Now" for the buffer parser: the month and day of the local date, which decide what "-month", "-day" and
// "-days" without a value mean and which month a table covers. The parser asks only through a DateSource, so a
// test hands it a fixed date instead of the machine's clock. Safe from any thread.
#pragma once

#include <functional>

namespace Tallox {

struct LocalDate {
  int month = 0;  // 1 … 12
  int day = 0;    // 1 … 31
};

// Fills *out with the date "now"; false when the local time cannot be had.
using DateSource = std::function<bool(LocalDate* out)>;

// The machine's local date. Returns false when the clock or the time zone conversion fails.
bool systemLocalDate(LocalDate* out);

}  // namespace Tallox
