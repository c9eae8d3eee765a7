// Numbers to and from text in the C locale, whatever locale the user or a library set: statistics tables, state
// files, parameter text forms and profile files are written by one process and read by another, so "0.5" must
// never become "0,5". Every function is pure and safe from any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// The shortest text that reads back to exactly the same double ("0.1", "1e+300", "-0"); "nan", "inf" or "-inf"
// for values that are not finite.
std::string formatDouble(double value);

// Each returns true with *out set when the whole text is one number of that type: no blanks, no leading plus,
// nothing after it. Returns false, *out untouched, for anything else and for values out of the type's range.
// parseDouble also refuses nan and infinities, and values too small to be told from zero.
bool parseDouble(std::string_view text, double* out);
bool parseInt32(std::string_view text, int32_t* out);
bool parseInt64(std::string_view text, int64_t* out);
bool parseUint32(std::string_view text, uint32_t* out);
bool parseUint64(std::string_view text, uint64_t* out);
