/*
 * Holds the state behind the filter panel and converts it to and from a MessageFilter. The chosen
 * type and method are kept as display names, and two tables translate between names and codes.
 * Choosing a type resets the method and value that depend on it, and choosing a log refills the
 * counters. Whatever ends up in a filter passes validate first, since build converts without
 * checking. The log and counter lists only help to pick a title: the counter box decides which
 * counter is used.
 */
#include "PelloraDialog/filter_settings.h"

#include <algorithm>

#include "Pellora/notification_settings.h"
#include "shared/logs_store.h"

namespace {

// Links a filter code to the name shown for it. Names are also looked up backwards, so they have
// to be unique within a table, and no entry may use code 0, which the lookups return for an
// unknown name.
struct Named {
  int code;
  const char* name;
};

// In the order of the panel's type list.
constexpr Named kTypes[] = {
    {MessageFilter::kLogTitle, "Log title"},
    {MessageFilter::kAnalyzerTitle, "Analyzer title"},
    {MessageFilter::kWarningLevel, "Warning level"},
    {MessageFilter::kDescription, "Message desicription"},
    {MessageFilter::kBaseCounter, "Performance counter in base part"},
    {MessageFilter::kResultCounter, "Performance counter in result part"},
};
constexpr Named kMethods[] = {
    {MessageFilter::kContains, "Contain substring"},
    {MessageFilter::kEqual, "Equal (==)"},
    {MessageFilter::kMore, "More (>)"},
    {MessageFilter::kLess, "Less (<)"},
};

bool isCounterType(int code) {
  return code == MessageFilter::kBaseCounter || code == MessageFilter::kResultCounter;
}

// Never returns an empty list, and its order matters: chooseType takes the first entry as the new
// method. Equal is in every list, which makes it a valid fallback when a filter's own method is
// not allowed.
std::vector<int> allowedMethods(int type) {
  if (isCounterType(type)) return {MessageFilter::kEqual};
  if (type == MessageFilter::kWarningLevel) return {MessageFilter::kEqual, MessageFilter::kMore, MessageFilter::kLess};
  return {MessageFilter::kContains, MessageFilter::kEqual};
}

std::vector<std::string> methodNamesOf(int type) {
  std::vector<std::string> names;
  for (const int code : allowedMethods(type)) names.push_back(FilterSettings::methodName(code));
  return names;
}

std::vector<std::string> namesOf(const Named* table, std::size_t count) {
  std::vector<std::string> names;
  for (std::size_t i = 0; i < count; ++i) names.emplace_back(table[i].name);
  return names;
}

}  // namespace

// Built on the first call and kept until the program ends, so the returned reference stays valid.
const std::vector<std::string>& FilterSettings::typeNames() {
  static const std::vector<std::string> names = namesOf(kTypes, std::size(kTypes));
  return names;
}

const std::vector<std::string>& FilterSettings::methodNames() {
  static const std::vector<std::string> names = namesOf(kMethods, std::size(kMethods));
  return names;
}

std::string FilterSettings::typeName(int filterType) {
  for (const auto& t : kTypes) {
    if (t.code == filterType) return t.name;
  }
  return "";
}

std::string FilterSettings::methodName(int matchMethod) {
  for (const auto& m : kMethods) {
    if (m.code == matchMethod) return m.name;
  }
  return "";
}

int FilterSettings::typeCode(const std::string& name) {
  for (const auto& t : kTypes) {
    if (name == t.name) return t.code;
  }
  return 0;
}

int FilterSettings::methodCode(const std::string& name) {
  for (const auto& m : kMethods) {
    if (name == m.name) return m.code;
  }
  return 0;
}

// The type and method named here have to agree with the kLogTitle list below, whose first entry is
// "Contain substring".
FilterSettings::FilterSettings() : type("Log title"), method("Contain substring") {
  methods = methodNamesOf(MessageFilter::kLogTitle);
  readLogs();
}

FilterSettings::FilterSettings(const MessageFilter& filter) {
  const int code = filter.filterType();
  // A filter with an unknown type code is shown as "Log title". Its value stays empty, because the
  // tests below look at the filter's real code and not at the type shown.
  type = typeName(code).empty() ? "Log title" : typeName(code);
  methods = methodNamesOf(typeCode(type));
  const std::string own = methodName(filter.matchMethod());
  method = std::find(methods.begin(), methods.end(), own) != methods.end() ? own : "Equal (==)";
  if (code == MessageFilter::kWarningLevel) value = std::to_string(filter.level());
  if (code == MessageFilter::kLogTitle || code == MessageFilter::kAnalyzerTitle ||
      code == MessageFilter::kDescription) {
    value = filter.pattern();
  }
  readLogs();
  if (isCounterType(code)) counterTitle = storedCounterTitle(filter.counterId());
}

// Takes the store's log titles, or none when the read reports a negative result, and preselects
// the first log.
void FilterSettings::readLogs() {
  int result = 0;
  const std::vector<std::string>& titles = getLogsTitles(&result);
  logs = result >= 0 ? titles : std::vector<std::string>();
  counters.clear();
  logIndex.reset();
  if (!logs.empty()) {
    // chooseLog puts the first counter of the log in the counter box; restoring the title keeps
    // what the box held before.
    const std::string keep = counterTitle;
    chooseLog(0);
    counterTitle = keep;
  }
}

void FilterSettings::chooseType(const std::string& name) {
  const int code = typeCode(name);
  // Leaves before anything is changed, so an unknown name cannot empty the value or the method
  // list.
  if (code == 0) return;
  type = name;
  methods = methodNamesOf(code);
  // The old method may not exist for the new type: "More (>)" is fine for a warning level but not
  // for a log title. The counter title is not touched, so it survives a change between the two
  // counter types.
  method = methods.front();
  value.clear();
  if (isCounterType(code)) {
    int result = 0;
    const std::vector<std::string>& titles = getLogsTitles(&result);
    logs = result >= 0 ? titles : std::vector<std::string>();
    // No log is chosen yet, so the counter list stays empty until one is; a title can still be typed.
    logIndex.reset();
    counters.clear();
  }
}

// Takes any name unchecked; validate later refuses one that the type does not allow.
void FilterSettings::chooseMethod(const std::string& name) {
  method = name;
}

void FilterSettings::chooseLog(std::size_t index) {
  // Emptied first, so that a failed read leaves no counters of the previously chosen log behind.
  counters.clear();
  if (index >= logs.size()) return;
  logIndex = index;
  int result = 0;
  const std::vector<std::string>& titles = getLogCountersTitles(logs[index], &result);
  if (result >= 0) counters = titles;
  counterTitle = counters.empty() ? std::string() : counters.front();
}

bool FilterSettings::showsCounterLists() const {
  return isCounterType(typeCode(type));
}

// Counter types have one text each, whatever the method. The three text types share a sentence
// with the field's name put in, and a warning level has one sentence per comparison.
std::string FilterSettings::helpText() const {
  const int code = typeCode(type);
  const int how = methodCode(method);
  switch (code) {
    case MessageFilter::kBaseCounter:
      return "Filter apply messages that contain this counter in the base counters part.";
    case MessageFilter::kResultCounter:
      return "Filter apply messages that contain this counter in the result counters part.";
    case MessageFilter::kWarningLevel:
      if (how == MessageFilter::kEqual)
        return "Filter apply message if the message warning level equals to the pattern.";
      if (how == MessageFilter::kLess)
        return "Filter apply message if the message warning level less than the pattern.";
      if (how == MessageFilter::kMore)
        return "Filter apply message if the message warning level more than the pattern.";
      return "";
    default:
      break;
  }
  const char* field = code == MessageFilter::kLogTitle        ? "log title"
                      : code == MessageFilter::kAnalyzerTitle ? "analyzer title"
                      : code == MessageFilter::kDescription   ? "message description"
                                                              : nullptr;
  if (field == nullptr) return "";
  if (how == MessageFilter::kContains) {
    return std::string("Filter apply messages that contain this pattern in the ") + field + " as substring.";
  }
  if (how == MessageFilter::kEqual)
    return std::string("Filter apply message if the ") + field + " equals to the pattern.";
  return "";
}

// Checks in a fixed order and stops at the first refusal, naming the control at fault so that the
// caller can move the focus there. The type comes first because the allowed methods depend on it.
std::optional<InputError> FilterSettings::validate() const {
  const int code = typeCode(type);
  if (code == 0) return InputError{"Invalid filter type", kTypeList};
  const std::vector<int> allowed = allowedMethods(code);
  if (std::find(allowed.begin(), allowed.end(), methodCode(method)) == allowed.end()) {
    return InputError{"Invalid match type", kMethodList};
  }
  if (isCounterType(code)) {
    if (counterTitle.size() >= 256) return InputError{"Counter name have to be less then 256 symbols.", kCounterBox};
    if (counterTitle.empty()) return InputError{"You must input counter name.", kCounterBox};
    int result = 0;
    getCounterIdByTitle(counterTitle, &result);
    // Stricter than the list reads, which accept any result that is not negative: here only 0
    // counts as found.
    if (result != 0) return InputError{"This counter doesn't exist.", kCounterBox};
    return std::nullopt;
  }
  // size() counts bytes, so 255 of them pass and 256 are refused.
  if (value.size() >= 256) return InputError{"Matching value have to be less then 256 symbols.", kValueBox};
  if (value.empty()) return InputError{"You must input matching value.", kValueBox};
  // A pattern is one line of the profile file.
  if (!isOneLineText(value)) return InputError{kUnacceptableCharacterMessage, kValueBox};
  if (code == MessageFilter::kWarningLevel) {
    const std::optional<std::int32_t> level = digitsValue(value);
    // "255" passes, while "256" and text that digitsValue cannot read are refused.
    if (!level || *level >= 256) return InputError{"Warning number must be less 256 and not less 0.", kValueBox};
  }
  return std::nullopt;
}

// Expects settings that validate has accepted. It therefore ignores the lookup's result, and the 0
// of value_or is never used for accepted input.
std::unique_ptr<MessageFilter> FilterSettings::build() const {
  const int code = typeCode(type);
  const int how = methodCode(method);
  if (isCounterType(code)) {
    int result = 0;
    return std::make_unique<MessageFilter>(code, how, getCounterIdByTitle(counterTitle, &result));
  }
  if (code == MessageFilter::kWarningLevel) {
    return std::make_unique<MessageFilter>(code, how, static_cast<std::uint64_t>(digitsValue(value).value_or(0)));
  }
  return std::make_unique<MessageFilter>(code, how, value);
}

// On success *error is left as it was, so the returned pointer, not the error, tells whether a
// filter was made.
std::unique_ptr<MessageFilter> FilterSettings::makeFilter(InputError* error) const {
  if (auto refused = validate()) {
    if (error != nullptr) *error = *refused;
    return nullptr;
  }
  return build();
}

int FilterSettings::apply(MessageFilter& target, InputError* error) const {
  const std::unique_ptr<MessageFilter> settings = makeFilter(error);
  if (settings == nullptr) return kApplyInvalid;
  // Has to be asked before the copy; afterwards the target would match the settings and no change
  // would be reported.
  const bool changed = differsFrom(target);
  target.copySettings(*settings);
  return changed ? kApplyChanged : kApplyUnchanged;
}

bool FilterSettings::differsFrom(const MessageFilter& filter) const {
  if (validate()) {
    // Input that cannot be applied is an edit, unless it is what the filter itself shows (a counter filter whose
    // counter the store no longer knows shows an empty counter box).
    const FilterSettings shown(filter);
    // Only the four edited values are compared; the log and counter lists are aids for choosing
    // and not part of the filter.
    return type != shown.type || method != shown.method || value != shown.value || counterTitle != shown.counterTitle;
  }
  // Compares built filters rather than panel texts, so a level is compared as a number and a
  // counter by its id.
  const std::unique_ptr<MessageFilter> settings = build();
  return settings->filterType() != filter.filterType() || settings->matchMethod() != filter.matchMethod() ||
         settings->level() != filter.level() || settings->counterId() != filter.counterId() ||
         settings->pattern() != filter.pattern();
}
