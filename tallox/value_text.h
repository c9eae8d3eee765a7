// How the statistics table writes a counter value: the text of the C library's %.18g in the C locale (up to 18
// significant digits, the shorter of fixed and exponent notation, trailing zeros dropped), which the table's
// readers take as it stands. Pure function; any thread.
#pragma once

#include <cstddef>

namespace Tallox {

// The longest text writeValueText writes ("-1.23456789012345678e-308" and the like).
inline constexpr std::size_t kValueTextMax = 32;

// Writes `value` as %.18g would at `out` (room for kValueTextMax characters) and returns the end of the text.
char* writeValueText(double value, char* out);

}  // namespace Tallox
