/*
 * Builds the four-parameter lists from constant rows of numbers, so that the analyzer's defaults
 * and the profiles share the same titles, texts and limits. A profile name selects a row,
 * buildParameters turns the row into a new list, and the order it appends in is the one
 * ParameterIndex relies on. ParameterList starts from the analyzer's row and is then searched from
 * the front by title or read by position.
 */
#include "Zantrix/parameter_list.h"

#include <cstdint>

namespace Zantrix {

namespace {

// The four parameters with one row of values: the texts, types and limits never change between lists.
struct ParameterValues {
  double probability;
  double probabilitySecond;
  double fisher;
  double fisherSecond;
  std::int32_t eras;
  std::int32_t erasSecond;
};

// Keep this order in step with ParameterIndex: install reads its settings by position and checks
// the type at each one.
std::vector<Parameter> buildParameters(const ParameterValues& v) {
  std::vector<Parameter> list;
  list.reserve(4);
  list.emplace_back("probability threshold",
                    "threshold of condition probability that define whether rule write in the rule base or not; "
                    "The more the harder ",
                    v.probability, v.probabilitySecond, 0.0, 1.0);
  list.emplace_back("fischer threshold",
                    "threshold of fischer probability that define whether rule write in the rule base or not; "
                    "The less the harder ",
                    v.fisher, v.fisherSecond, 0.0, 1.0);
  // The values are integers here and doubles above; install accepts this position only as INT and
  // the two thresholds only as FLOAT.
  list.emplace_back("number of eras",
                    "The less the faster will be learning and less and worse rules will be discovered", v.eras,
                    v.erasSecond, 0, INT32_MAX, 1);
  list.emplace_back("file with rules", "file to which discovered rules will be dumped in readable format ", "", "");
  return list;
}

struct Profile {
  const char* name;
  ParameterValues values;
  double defaultRate;
};

const Profile kProfiles[] = {
    {"Combined logs, various counters", {0.99, 0.95, 1.0, 0.01, 10000, 10000}, 0.15},
    {"Single log, oscillating counters", {0.99, 0.95, 1.0, 0.01, 10000, 10000}, 0.3},
    {"Single log, integral counters", {0.95, 0.95, 0.01, 0.01, 20000, 10000}, 0.2},
};
// Used when no name matches. It differs from the integral counters profile in the first eras value
// alone, 10000 instead of 20000.
const Profile kOtherProfile = {"", {0.95, 0.95, 0.01, 0.01, 10000, 10000}, 0.2};
const ParameterValues kAnalyzerDefaults = {0.999, 0.999, 0.05, 0.05, 10000, 10000};

}  // namespace

ParameterList::ParameterList() : parameters_(buildParameters(kAnalyzerDefaults)) {}

bool ParameterList::setByName(const Parameter& parameter) {
  for (auto& element : parameters_) {
    if (std::string_view(element.getTitle()) == parameter.getTitle()) {
      element.assign(parameter);
      return true;
    }
  }
  return false;
}

int ParameterList::count() const {
  return static_cast<int>(parameters_.size());
}

bool ParameterList::findByName(Parameter* out, const std::string& title) const {
  for (const auto& element : parameters_) {
    if (title == element.getTitle()) {
      out->assign(element);
      return true;
    }
  }
  return false;
}

bool ParameterList::getByIndex(Parameter* out, int index) const {
  // After clear the count is 0, so every index is refused.
  if (index < 0 || index >= count()) return false;
  out->assign(parameters_[index]);
  return true;
}

bool ParameterList::clear() {
  parameters_.clear();
  return true;
}

const std::vector<std::string>& profileNames() {
  // Built on the first call; the language makes this initialisation safe between threads, and the
  // reference stays valid afterwards.
  static const std::vector<std::string> names = [] {
    std::vector<std::string> list;
    for (const auto& profile : kProfiles) list.emplace_back(profile.name);
    return list;
  }();
  return names;
}

std::vector<Parameter> profileParameters(const std::string& profile, double* defaultRate) {
  const Profile* chosen = &kOtherProfile;
  for (const auto& candidate : kProfiles) {
    // No break is needed, as the names in the table differ and at most one can match.
    if (profile == candidate.name) chosen = &candidate;
  }
  if (defaultRate != nullptr) *defaultRate = chosen->defaultRate;
  return buildParameters(chosen->values);
}

}  // namespace Zantrix
