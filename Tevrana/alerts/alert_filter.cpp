#include "Tevrana/alerts/alert_filter.h"

#include <algorithm>
#include <ctime>
#include <limits>
#include <tuple>

#include "Tevrana/alerts/alert_store.h"
#include "platform/registry.h"
#include "shared/logs_store.h"
#include "shared/registry_store.h"

namespace {

constexpr char kInterface[] = "Interface";
constexpr char kAllMessages[] = "allmessages";

bool contains(const std::vector<std::string>& names, const std::string& name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

// The in / hide rule of one selection: an empty selection passes everything.
bool passesSelection(const std::vector<std::string>& selected, bool hide, const std::string& name) {
  if (selected.empty()) return true;
  return contains(selected, name) != hide;
}

std::tuple<int, int, int> clockOf(const SystemTime& t) {
  return {t.hour, t.minute, t.second};
}

bool passesTime(const AlertFilter& f, std::int32_t time) {
  const std::time_t seconds = time;
  std::tm local{};
  // A moment without a calendar time cannot lie inside any span.
  if (localtime_r(&seconds, &local) == nullptr) return false;
  const int year = local.tm_year + 1900, month = local.tm_mon + 1, day = local.tm_mday;
  const std::tuple<int, int, int> clock{local.tm_hour, local.tm_min, local.tm_sec};
  if (year > f.endDate.year || year < f.startDate.year) return false;
  if (year == f.endDate.year) {
    if (month > f.endDate.month) return false;
    if (month == f.endDate.month && day > f.endDate.day) return false;
    if (!f.timeOfDayFilter && month == f.endDate.month && day == f.endDate.day && clock > clockOf(f.endTime)) {
      return false;
    }
  }
  if (year == f.startDate.year) {
    if (month < f.startDate.month) return false;
    if (month == f.startDate.month && day < f.startDate.day) return false;
    if (!f.timeOfDayFilter && month == f.startDate.month && day == f.startDate.day && clock < clockOf(f.startTime)) {
      return false;
    }
  }
  if (f.timeOfDayFilter && (clock > clockOf(f.endTime) || clock < clockOf(f.startTime))) return false;
  return true;
}

void storeU16(std::uint8_t* p, std::uint16_t v) {
  p[0] = static_cast<std::uint8_t>(v & 0xFF);
  p[1] = static_cast<std::uint8_t>(v >> 8);
}

std::uint16_t loadU16(const std::uint8_t* p) {
  return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

std::string interfaceKey(const std::string& subkey) {
  return platform::joinKey(optionsRootKey, subkey);
}

bool readFlag(const std::string& subkey, const char* name, bool* out) {
  std::uint32_t value = 0;
  if (getDwordOption(subkey, name, &value) < 0) return false;
  *out = value != 0;
  return true;
}

bool readTime(const std::string& subkey, const char* name, SystemTime* out) {
  std::uint8_t bytes[16];
  int result = 0;
  getOption(subkey, name, platform::ValueType::Binary, bytes, sizeof bytes, &result);
  return result == 16 && SystemTime::decode(bytes, 16, out);
}

// A stored name list, read whole: each name ends with a NUL and the first empty name ends the list.
std::vector<std::string> readNames(const std::string& subkey, const char* name) {
  platform::Value value;
  std::vector<std::string> names;
  if (!platform::Registry::local().queryValue(interfaceKey(subkey), name, &value).isOk() ||
      value.type != platform::ValueType::MultiString) {
    return names;
  }
  std::string current;
  for (const std::uint8_t byte : value.data) {
    if (byte != 0) {
      current.push_back(static_cast<char>(byte));
      continue;
    }
    if (current.empty()) break;
    names.push_back(std::move(current));
    current.clear();
  }
  return names;
}

int writeNames(const std::string& subkey, const char* name, const std::vector<std::string>& names) {
  std::string bytes;
  for (const auto& n : names) {
    if (n.empty()) continue;  // an empty name would end the list for every reader
    bytes += n;
    bytes.push_back('\0');
  }
  bytes.push_back('\0');
  if (bytes.size() == 1) bytes.push_back('\0');
  int result = 0;
  setOption(subkey, name, platform::ValueType::MultiString, bytes.data(), bytes.size(), &result);
  return result;
}

int writeTime(const std::string& subkey, const char* name, const SystemTime& t) {
  const auto bytes = t.encode();
  int result = 0;
  setOption(subkey, name, platform::ValueType::Binary, bytes.data(), bytes.size(), &result);
  return result;
}

}  // namespace

std::array<std::uint8_t, 16> SystemTime::encode() const {
  std::array<std::uint8_t, 16> bytes{};
  const std::uint16_t fields[8] = {year, month, dayOfWeek, day, hour, minute, second, milliseconds};
  for (int i = 0; i < 8; ++i) storeU16(bytes.data() + 2 * i, fields[i]);
  return bytes;
}

bool SystemTime::decode(const std::uint8_t* bytes, std::size_t size, SystemTime* out) {
  if (bytes == nullptr || size != 16) return false;
  SystemTime t;
  std::uint16_t* fields[8] = {&t.year, &t.month, &t.dayOfWeek, &t.day, &t.hour, &t.minute, &t.second, &t.milliseconds};
  for (int i = 0; i < 8; ++i) *fields[i] = loadU16(bytes + 2 * i);
  *out = t;
  return true;
}

std::vector<std::string>& AlertFilter::selected(FilterKind kind) {
  switch (kind) {
    case FilterKind::analyzers:
      return selectedAnalyzers;
    case FilterKind::logs:
      return selectedLogs;
    case FilterKind::plugins:
      break;
  }
  return selectedPlugins;
}

const std::vector<std::string>& AlertFilter::selected(FilterKind kind) const {
  return const_cast<AlertFilter*>(this)->selected(kind);
}

bool& AlertFilter::hideSelected(FilterKind kind) {
  switch (kind) {
    case FilterKind::analyzers:
      return hideSelectedAnalyzers;
    case FilterKind::logs:
      return hideSelectedLogs;
    case FilterKind::plugins:
      break;
  }
  return hideSelectedPlugins;
}

bool AlertFilter::passes(const AlertMessage& message, const PluginTitleOf& pluginTitleOf) const {
  if (!shownLogs.empty() && !contains(shownLogs, message.logTitle)) return false;
  if (message.level < lowerBound || message.level > upperBound) return false;
  if (!passesSelection(selectedAnalyzers, hideSelectedAnalyzers, message.analyzerTitle)) return false;
  if (!passesSelection(selectedLogs, hideSelectedLogs, message.logTitle)) return false;
  if (!selectedPlugins.empty()) {
    const std::string title = pluginTitleOf ? pluginTitleOf(message.logTitle, message.analyzerTitle) : "";
    if (!passesSelection(selectedPlugins, hideSelectedPlugins, title)) return false;
  }
  if (!searchPhrase.empty() && message.description.find(searchPhrase) == std::string::npos) return false;
  if (timeFilterOn && !passesTime(*this, message.time)) return false;
  return true;
}

std::string filterSettingsKey(const std::vector<std::string>& logs) {
  // A title that could not be a key name of its own would name another key: such a view keeps the common settings.
  if (logs.size() == 1 && isStoreTitle(logs.front())) return logs.front();
  return kAllMessages;
}

std::string filterSettingsSubkey(const std::string& key) {
  return std::string(kInterface) + "\\AnalyzersMessagesDialogFilterSettings\\" + key;
}

FilterSettingsRead loadFilterSettings(const std::string& key, AlertFilter* filter) {
  const std::string subkey = filterSettingsSubkey(key);
  FilterSettingsRead read;
  read.timeFilterOn = readFlag(subkey, "tfOnTimeFilter", &filter->timeFilterOn);
  read.startTime = readTime(subkey, "tfStartTime", &filter->startTime);
  read.endTime = readTime(subkey, "tfEndTime", &filter->endTime);
  read.startDate = readTime(subkey, "tfStartDate", &filter->startDate);
  read.endDate = readTime(subkey, "tfEndDate", &filter->endDate);
  read.timeOfDayFilter = readFlag(subkey, "tfUseTimeOfDayFilter", &filter->timeOfDayFilter);
  std::string phrase;
  if (getStringOption(subkey, "searchInDescritption", &phrase) >= 0) {
    if (phrase.size() > AlertFilter::kMaxSearchPhrase) phrase.resize(AlertFilter::kMaxSearchPhrase);
    filter->searchPhrase = phrase;
    read.searchPhrase = true;
  }
  filter->selectedAnalyzers = readNames(subkey, "alpfSelectedAnalyzers");
  filter->selectedLogs = readNames(subkey, "alpfSelectedLogs");
  filter->selectedPlugins = readNames(subkey, "alpfSelectedPlugins");
  readFlag(subkey, "alpfHideSelectedAnalyzers", &filter->hideSelectedAnalyzers);
  readFlag(subkey, "alpfHideSelectedLogs", &filter->hideSelectedLogs);
  readFlag(subkey, "alpfHideSelectedPlugins", &filter->hideSelectedPlugins);
  std::uint32_t bound = 0;
  filter->lowerBound = getDwordOption(subkey, "lowerWarnBound", &bound) >= 0 ? static_cast<std::int32_t>(bound) : 0;
  filter->upperBound = getDwordOption(subkey, "upperWarnBound", &bound) >= 0 ? static_cast<std::int32_t>(bound) : 100;
  return read;
}

int storeFilterSettings(const std::string& key, const AlertFilter& filter) {
  const std::string subkey = filterSettingsSubkey(key);
  int failed = 0;
  const auto check = [&](int result) {
    if (result < 0) failed = -1;
  };
  check(setDwordOption(subkey, "tfOnTimeFilter", filter.timeFilterOn ? 1 : 0));
  check(writeTime(subkey, "tfStartTime", filter.startTime));
  check(writeTime(subkey, "tfEndTime", filter.endTime));
  check(writeTime(subkey, "tfStartDate", filter.startDate));
  check(writeTime(subkey, "tfEndDate", filter.endDate));
  check(setDwordOption(subkey, "tfUseTimeOfDayFilter", filter.timeOfDayFilter ? 1 : 0));
  check(setStringOption(subkey, "searchInDescritption", filter.searchPhrase.substr(0, AlertFilter::kMaxSearchPhrase)));
  check(writeNames(subkey, "alpfSelectedAnalyzers", filter.selectedAnalyzers));
  check(writeNames(subkey, "alpfSelectedLogs", filter.selectedLogs));
  check(writeNames(subkey, "alpfSelectedPlugins", filter.selectedPlugins));
  check(setDwordOption(subkey, "alpfHideSelectedAnalyzers", filter.hideSelectedAnalyzers ? 1 : 0));
  check(setDwordOption(subkey, "alpfHideSelectedLogs", filter.hideSelectedLogs ? 1 : 0));
  check(setDwordOption(subkey, "alpfHideSelectedPlugins", filter.hideSelectedPlugins ? 1 : 0));
  check(setDwordOption(subkey, "lowerWarnBound", static_cast<std::uint32_t>(filter.lowerBound)));
  check(setDwordOption(subkey, "upperWarnBound", static_cast<std::uint32_t>(filter.upperBound)));
  return failed;
}

int readMessagesToShow() {
  std::uint32_t value = 0;
  if (getDwordOption(kInterface, "AnalyzersMessagesDialogNumberOfMessagesToShow", &value) < 0) {
    return AlertStore::kDefaultMessagesToShow;
  }
  return AlertStore::clampMessagesToShow(value);
}

int clampUpdatePeriod(std::int64_t milliseconds) {
  if (milliseconds <= 0 || milliseconds > std::numeric_limits<int>::max()) return kDefaultUpdatePeriod;
  return static_cast<int>(milliseconds);
}

int readUpdatePeriod() {
  std::uint32_t value = 0;
  if (getDwordOption(kInterface, "AnalyzersMessagesDialogListUpdatePeriod", &value) < 0) return kDefaultUpdatePeriod;
  return clampUpdatePeriod(value);
}

void writeMessagesToShow(int value) {
  setDwordOption(kInterface, "AnalyzersMessagesDialogNumberOfMessagesToShow", static_cast<std::uint32_t>(value));
}

void writeUpdatePeriod(int milliseconds) {
  setDwordOption(kInterface, "AnalyzersMessagesDialogListUpdatePeriod", static_cast<std::uint32_t>(milliseconds));
}
