// The counter-title rule: how a performance-counter path ("\\HOST\Processor(_Total)\% Processor Time") is cut into
// its object part ("Processor(_Total)") and counter part ("% Processor Time"), and how the two make the title
// "object::counter" that names the counter in the buffer header, the statistics table, the logs and the alerts.
// Every module that names a counter goes through here, so the names always agree. Pure functions, any thread.
#pragma once

#include <string>
#include <string_view>

// The title of the minute-of-day column of every statistics table.
inline constexpr std::string_view kTimeColumnTitle = "time::Time";

struct CounterPathParts {
  std::string object;   // the object, with its instance in parentheses when it has one
  std::string counter;  // the text after the last backslash
};

// Splits `path`: the counter part is the text after the last backslash; the object part ends before it and
// begins after the backslash that closes the machine name (the first one at or after position 2 when the path
// holds two backslashes in a row anywhere, else after position 0). Returns false, *out untouched, for a path that
// does not begin with a backslash or whose object or counter part would be empty: such a path names no counter.
bool splitCounterPath(std::string_view path, CounterPathParts* out);

// "object::counter".
std::string counterTitle(std::string_view object, std::string_view counter);

// The title of the counter that `path` names; empty when splitCounterPath refuses the path.
std::string counterTitleOfPath(std::string_view path);
