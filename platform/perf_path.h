// Performance-counter paths, "\\machine\object(parent/instance#index)\counter": their parts, parsing and building,
// the "*" wildcard match that expands them, and the rule that turns a raw instance name (a process's command name,
// a mount point) into one that can stand inside a path, a buffer header and a statistics table.
// Used by the counter query and catalogue (perfcounters.h) and by whoever builds paths for the user to pick.
// Pure functions; safe from any thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace platform {

struct CounterPath {
  std::string machine;  // without the leading "\\"; empty when the path has no machine part
  std::string object;
  bool hasInstance = false;
  std::string parent;    // empty when the instance names no parent
  std::string instance;  // without its "#index"
  unsigned index = 0;    // "#n" after the instance; 0 when absent
  std::string counter;
};

// Splits `text` into its parts. Returns false, *out untouched, for text that is not such a path: no leading
// backslash, an empty machine, object, instance, parent or counter, parentheses that do not close the object part,
// or a "#" that is not followed by digits only.
bool parseCounterPath(std::string_view text, CounterPath* out);

// The text of `path`: "\\machine" only when it has a machine, "(parent/" only with a parent, "#n" only for n > 0.
std::string makeCounterPath(const CounterPath& path);

// An instance name with its index the way catalogues list it: "bash" for index 0, "bash#2" for index 2.
std::string instanceWithIndex(std::string_view instance, unsigned index);

// True when `text` matches `pattern`, in which "*" stands for any run of characters (none included). With
// `ignoreCase`, ASCII letters match either case.
bool wildcardMatch(std::string_view pattern, std::string_view text, bool ignoreCase);

// True when `a` and `b` are the same but for the case of ASCII letters: object, counter and machine names compare so.
bool equalIgnoringAsciiCase(std::string_view a, std::string_view b);

// True when `text` holds a "*".
bool hasWildcard(std::string_view text);

// A raw instance name made safe: every "\", ";", "(", ")", "/", ":", "#", "*" and control character (line ends
// included) becomes "_", so the name can neither end a path part, nor look like an index or a wildcard, nor split a
// header column or line. An empty name becomes "_".
std::string sanitizeInstanceName(std::string_view raw);
// True when sanitizeInstanceName leaves `raw` as it is.
bool isSafeInstanceName(std::string_view raw);

// Gives repeated names, in list order, the suffixes "#1", "#2" …: the first of each name keeps it as it is.
void numberRepeatedInstances(std::vector<std::string>* names);

}  // namespace platform
