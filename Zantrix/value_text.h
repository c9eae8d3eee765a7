// Numbers as the analyzer writes and reads them in its texts: values with six decimals (the "%f" form of the
// interval texts and of the fresh values a check classifies) and the leading number of a table field, read like the
// C library's strtod. Always the C locale, whatever locale the host set. Pure functions, safe from any thread.
#pragma once

#include <string>
#include <string_view>

namespace Zantrix {

// `value` with six decimals, as printf's "%f" gives it in the C locale ("12.500000", "-0.000000", "nan", "inf").
std::string formatFixed6(double value);

// The number at the start of `text`, as strtod reads it in the C locale: leading blanks, an optional sign, the
// longest number; anything after it is ignored. A text that holds no number reads as 0. Overflow gives an infinity.
double leadingNumber(std::string_view text);

// The same double that leadingNumber(formatFixed6(value)) gives: `value` rounded to six decimals.
double roundedToSixDecimals(double value);

}  // namespace Zantrix
