/*
 * Splits counter path text into its parts, builds the text back from parts, and compares, cleans
 * and numbers the names in it. Parsing fills a local CounterPath that replaces the caller's only
 * after the last check has passed. Building a path and numbering a list both spell the index
 * through instanceWithIndex, and both cleaning functions share one character test, so they cannot
 * disagree. Clean names before numbering them: cleaning afterwards would turn the "#" of a suffix
 * into "_".
 */
#include "platform/perf_path.h"

#include <algorithm>
#include <charconv>
#include <unordered_map>

namespace platform {

namespace {

char lowerAscii(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool sameChar(char a, char b, bool ignoreCase) {
  return ignoreCase ? lowerAscii(a) == lowerAscii(b) : a == b;
}

// A character that cannot stand in an instance name: it would end a path part, look like an index or a wildcard,
// or split a header column or line.
bool unsafeInInstanceName(char c) {
  // Where char is signed, bytes from 0x80 up are negative and would pass for control characters;
  // unsigned, they keep UTF-8 names intact.
  const unsigned char u = static_cast<unsigned char>(c);
  if (u < 0x20 || u == 0x7F) return true;
  switch (c) {
    case '\\':
    case ';':
    case '(':
    case ')':
    case '/':
    case ':':
    case '#':
    case '*':
      return true;
    default:
      return false;
  }
}

// Reads the "(parent/instance#n)" text between the parentheses.
bool parseInstancePart(std::string_view text, CounterPath* path) {
  const std::size_t slash = text.find('/');
  if (slash != std::string_view::npos) {
    path->parent = std::string(text.substr(0, slash));
    text.remove_prefix(slash + 1);
    if (path->parent.empty() || text.find('/') != std::string_view::npos) return false;
  }
  // The last "#" starts the index, so "a#b#2" gives instance "a#b" and index 2.
  const std::size_t hash = text.rfind('#');
  if (hash != std::string_view::npos) {
    const std::string_view digits = text.substr(hash + 1);
    if (digits.empty()) return false;
    unsigned index = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), index);
    // from_chars stops at the first non-digit without an error, so the end check is what rejects
    // "2x"; ec catches a number too large for unsigned.
    if (ec != std::errc() || end != digits.data() + digits.size()) return false;
    path->index = index;
    text = text.substr(0, hash);
  }
  if (text.empty()) return false;
  path->instance = std::string(text);
  path->hasInstance = true;
  return true;
}

}  // namespace

bool parseCounterPath(std::string_view text, CounterPath* out) {
  CounterPath path;
  if (text.empty() || text[0] != '\\') return false;
  if (text.size() > 1 && text[1] == '\\') {
    const std::size_t end = text.find('\\', 2);
    if (end == std::string_view::npos || end == 2) return false;
    path.machine = std::string(text.substr(2, end - 2));
    // Keeps the backslash that ended the machine: "\\host\Memory\Free" becomes "\Memory\Free", the
    // same form as a path without a machine.
    text.remove_prefix(end);
  }
  // text is now "\object...\counter".
  const std::size_t last = text.rfind('\\');
  // The text starts with a backslash, so rfind always finds one; position 0 means there is no
  // second one to set off a counter.
  if (last == 0) return false;
  path.counter = std::string(text.substr(last + 1));
  std::string_view objectPart = text.substr(1, last - 1);
  if (path.counter.empty() || objectPart.empty() || objectPart.find('\\') != std::string_view::npos) return false;

  const std::size_t open = objectPart.find('(');
  if (open == std::string_view::npos) {
    if (objectPart.find(')') != std::string_view::npos) return false;
    path.object = std::string(objectPart);
  } else {
    if (open == 0 || objectPart.back() != ')') return false;
    // For "Process(bash#2)", open is 7 and the size 15, so 6 characters remain: "bash#2". The two
    // parentheses are distinct characters, so the length cannot wrap below zero.
    const std::string_view inner = objectPart.substr(open + 1, objectPart.size() - open - 2);
    if (inner.find_first_of("()") != std::string_view::npos) return false;
    path.object = std::string(objectPart.substr(0, open));
    if (!parseInstancePart(inner, &path)) return false;
  }
  *out = std::move(path);
  return true;
}

// The parts go in unchecked; a parent or index is ignored unless hasInstance is set.
std::string makeCounterPath(const CounterPath& path) {
  std::string text;
  if (!path.machine.empty()) text += "\\\\" + path.machine;
  text += '\\';
  text += path.object;
  if (path.hasInstance) {
    text += '(';
    if (!path.parent.empty()) text += path.parent + '/';
    text += instanceWithIndex(path.instance, path.index);
    text += ')';
  }
  text += '\\';
  text += path.counter;
  return text;
}

std::string instanceWithIndex(std::string_view instance, unsigned index) {
  std::string text(instance);
  if (index > 0) text += '#' + std::to_string(index);
  return text;
}

bool wildcardMatch(std::string_view pattern, std::string_view text, bool ignoreCase) {
  // Greedy match with one backtrack point: the last "*" seen and where in `text` it began to match.
  std::size_t p = 0, t = 0;
  std::size_t star = std::string_view::npos, starText = 0;
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      starText = t;
    } else if (p < pattern.size() && sameChar(pattern[p], text[t], ignoreCase)) {
      ++p;
      ++t;
    } else if (star != std::string_view::npos) {
      // Let the last "*" take one more character and retry what follows it: "*ab" on "aab" fails
      // at the second "a", then matches from there. Earlier stars need no retry, since the last
      // one can absorb any extra text.
      p = star + 1;
      t = ++starText;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

bool equalIgnoringAsciiCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (!sameChar(a[i], b[i], true)) return false;
  }
  return true;
}

bool hasWildcard(std::string_view text) {
  return text.find('*') != std::string_view::npos;
}

std::string sanitizeInstanceName(std::string_view raw) {
  if (raw.empty()) return "_";
  std::string name(raw);
  for (char& c : name) {
    if (unsafeInInstanceName(c)) c = '_';
  }
  return name;
}

bool isSafeInstanceName(std::string_view raw) {
  // none_of is true for an empty range, so emptiness needs its own test.
  return !raw.empty() && std::none_of(raw.begin(), raw.end(), unsafeInInstanceName);
}

void numberRepeatedInstances(std::vector<std::string>* names) {
  std::unordered_map<std::string, unsigned> seen;
  seen.reserve(names->size());
  for (std::string& name : *names) {
    // Counts under the name as it was before any suffix: "sh", "sh", "sh" become "sh", "sh#1",
    // "sh#2".
    const unsigned count = seen[name]++;
    if (count > 0) name = instanceWithIndex(name, count);
  }
}

}  // namespace platform
