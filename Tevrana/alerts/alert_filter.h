// Which held alert messages the alert view lists: the logs the tree chose, the warning level bounds, the analyzer,
// log and plug-in selections (each listing only the selected names, or hiding them), a phrase of the description,
// and a time filter over a span of days or a daily window. Also the settings' stored form: one registry key per
// log title (or "allmessages"), under Interface\AnalyzersMessagesDialogFilterSettings, and the view-wide N and
// list update period. Plain values; used by the window thread only.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "shared/alert_message.h"

// A calendar moment as the stored settings keep it: eight unsigned 16-bit fields, 16 bytes little-endian.
struct SystemTime {
  std::uint16_t year = 0;
  std::uint16_t month = 0;  // 1 to 12
  std::uint16_t dayOfWeek = 0;
  std::uint16_t day = 0;
  std::uint16_t hour = 0;
  std::uint16_t minute = 0;
  std::uint16_t second = 0;
  std::uint16_t milliseconds = 0;

  bool operator==(const SystemTime&) const = default;

  std::array<std::uint8_t, 16> encode() const;
  // False, *out untouched, unless `size` is 16.
  static bool decode(const std::uint8_t* bytes, std::size_t size, SystemTime* out);
};

// Which selection the filter list edits.
enum class FilterKind { analyzers = 0, logs = 1, plugins = 2 };

struct AlertFilter {
  // The plug-in title of the analyzer `analyzer` of log `log` ("" when unknown).
  using PluginTitleOf = std::function<std::string(const std::string& log, const std::string& analyzer)>;

  // True when `message` passes every filter. `pluginTitleOf` is asked only while plug-ins are selected.
  bool passes(const AlertMessage& message, const PluginTitleOf& pluginTitleOf) const;

  // The selection and hide flag of one kind.
  std::vector<std::string>& selected(FilterKind kind);
  const std::vector<std::string>& selected(FilterKind kind) const;
  bool& hideSelected(FilterKind kind);

  std::vector<std::string> shownLogs;  // empty: every log
  std::vector<std::string> selectedAnalyzers, selectedLogs, selectedPlugins;
  bool hideSelectedAnalyzers = false, hideSelectedLogs = false, hideSelectedPlugins = false;
  int lowerBound = 0, upperBound = 100;  // both included
  std::string searchPhrase;              // at most kMaxSearchPhrase bytes
  bool timeFilterOn = false;
  bool timeOfDayFilter = false;   // the times bound every day of the span, not only its first and last
  SystemTime startTime, endTime;  // hour, minute, second used
  SystemTime startDate, endDate;  // year, month, day used

  static constexpr std::size_t kMaxSearchPhrase = 1023;
};

// The key of the stored settings for the logs shown: the only title when exactly one, else "allmessages".
std::string filterSettingsKey(const std::vector<std::string>& logs);
// Interface\AnalyzersMessagesDialogFilterSettings\<key>, the subkey of the product key that holds them.
std::string filterSettingsSubkey(const std::string& key);

// Which stored values could be read; the members of values not read are as the table of the view says.
struct FilterSettingsRead {
  bool timeFilterOn = false, startTime = false, endTime = false, startDate = false, endDate = false;
  bool timeOfDayFilter = false, searchPhrase = false;
};
// Reads the settings under `key` into *filter: a flag or phrase not read stays as it was, a time not read stays
// (the caller puts its picker's value there), a selection not read is emptied, bounds not read become 0 and 100.
// Never fails; nothing is reported.
FilterSettingsRead loadFilterSettings(const std::string& key, AlertFilter* filter);
// Writes the fifteen values under `key`. Returns 0, or -1 when one of them could not be written.
int storeFilterSettings(const std::string& key, const AlertFilter& filter);

// The view-wide values under Interface: N (clamped to 1..1000, else 201) and the list update period in
// milliseconds (1000 when missing, 0, or beyond a signed int).
int readMessagesToShow();
int readUpdatePeriod();
// A period of 0 or less, which would spin the timer, becomes 1000.
int clampUpdatePeriod(std::int64_t milliseconds);
void writeMessagesToShow(int value);
void writeUpdatePeriod(int milliseconds);

inline constexpr int kDefaultUpdatePeriod = 1000;
