// A plug-in for the analysis service's tests whose `check` does what its state file says and writes down what it
// was given. The state file has three lines: the score (or "throw"), the message ("<none>" writes nothing into the
// buffer, "<fill c>" fills the whole buffer with c and no terminating zero) and the violated rules
// ("0,2>1;>3": condition columns, ">", result columns, rules separated by ";"). Every call appends one line to
// "<state file>.calls": the variant letter, ":", then each value as its shortest text. A missing state file gives
// -1, as a real plug-in does.
#include <algorithm>
#include <charconv>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "shared/plugin_library.h"

#ifndef SCRIPTED_VARIANT
#define SCRIPTED_VARIANT "?"
#endif

namespace {

std::vector<RuleColumnSet> violatedRules;

std::vector<int> columns(const std::string& text) {
  std::vector<int> list;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find(',', start);
    if (end == std::string::npos) end = text.size();
    int column = 0;
    std::from_chars(text.data() + start, text.data() + end, column);
    list.push_back(column);
    start = end + 1;
  }
  return list;
}

void parseRules(const std::string& text) {
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find(';', start);
    if (end == std::string::npos) end = text.size();
    const std::string rule = text.substr(start, end - start);
    const std::size_t arrow = rule.find('>');
    RuleColumnSet set;
    set.conditions = columns(rule.substr(0, arrow));
    if (arrow != std::string::npos) set.results = columns(rule.substr(arrow + 1));
    violatedRules.push_back(std::move(set));
    start = end + 1;
  }
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int check(const std::string& stateFile,
                                                            const std::vector<double>& values, char* message,
                                                            unsigned messageSize,
                                                            const std::vector<RuleColumnSet>** violated) {
  violatedRules.clear();
  *violated = &violatedRules;
  {
    std::ofstream calls(stateFile + ".calls", std::ios::app);
    calls << SCRIPTED_VARIANT ":";
    for (double value : values) {
      char digits[32];
      const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
      calls << ' ' << std::string(digits, end);
    }
    calls << '\n';
  }
  std::ifstream state(stateFile);
  if (!state) return -1;
  std::string score, text, rules;
  std::getline(state, score);
  std::getline(state, text);
  std::getline(state, rules);
  if (score == "throw") throw std::runtime_error("scripted failure");
  parseRules(rules);
  if (text.rfind("<fill ", 0) == 0 && text.size() > 6) {
    std::memset(message, text[6], messageSize);
  } else if (text != "<none>" && messageSize > 0) {
    const std::size_t length = std::min<std::size_t>(text.size(), messageSize - 1);
    std::memcpy(message, text.data(), length);
    message[length] = '\0';
  }
  int result = -1;
  std::from_chars(score.data(), score.data() + score.size(), result);
  return result;
}

// The other exports a plug-in has, so hosts that list plug-ins see a whole one.
extern "C" __attribute__((visibility("default"))) const std::string& getModuleTitle() {
  static const std::string title = "Scripted " SCRIPTED_VARIANT;
  return title;
}
