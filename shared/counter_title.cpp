#include "shared/counter_title.h"

bool splitCounterPath(std::string_view path, CounterPathParts* out) {
  if (path.empty() || path.front() != '\\') return false;
  const std::size_t last = path.rfind('\\');
  // A path with a machine name ("\\HOST\...") has its object after the backslash that ends the name; the rule looks
  // for a doubled backslash anywhere, as the header of every existing buffer was written with it.
  std::size_t begin = 1;
  if (path.find("\\\\") != std::string_view::npos) {
    const std::size_t close = path.find('\\', 2);
    if (close == std::string_view::npos) return false;
    begin = close + 1;
  }
  if (begin > last || last - begin == 0 || last + 1 == path.size()) return false;
  out->object.assign(path.substr(begin, last - begin));
  out->counter.assign(path.substr(last + 1));
  return true;
}

std::string counterTitle(std::string_view object, std::string_view counter) {
  std::string title;
  title.reserve(object.size() + 2 + counter.size());
  title.append(object).append("::").append(counter);
  return title;
}

std::string counterTitleOfPath(std::string_view path) {
  CounterPathParts parts;
  if (!splitCounterPath(path, &parts)) return std::string();
  return counterTitle(parts.object, parts.counter);
}
