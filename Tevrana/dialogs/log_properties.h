// What the log properties dialog lists: counter titles, one value per counter where the caller has values, and
// the stored explanation of a counter. One dialog serves four uses: the log properties window (the counters of a
// log), the alert's counter-values window, and the user-defined log dialog's two modal pickers ("Add counters",
// where several rows can be chosen, and "Counters Info", which only shows). How the dialog is opened decides its
// mode, never its caption. Plain functions over the store; window thread in practice, but nothing here needs it.
#pragma once

#include <optional>
#include <string>
#include <vector>

enum class CounterListMode {
  LogProperties,  // the counters of one log; no OK button
  Viewer,         // the given counters, OK returns the chosen row (counter values, "Counters Info")
  MultiPicker,    // the given counters, several rows can be chosen ("Add counters")
};

struct CounterRow {
  std::string title;
  std::string value;  // "" while the list shows no values
  friend bool operator==(const CounterRow&, const CounterRow&) = default;
};

struct CounterListContent {
  std::string caption;  // the window's caption; empty keeps the one it has
  std::vector<CounterRow> rows;
  bool hasValues = false;  // whether the value column is shown
};

// The value shown for a counter the caller has no value for (a values vector shorter than the counter list).
inline constexpr char kUnavailableValue[] = "unavailable";

// The list for `titles` with `values` (empty: no value column); with no titles, the counters of the log named
// `title` from the store. nullopt when that log does not exist or `title` is empty (the list then stays as it is).
// Values are "%.5f" in the C locale; values beyond the last title are ignored, missing ones read kUnavailableValue.
std::optional<CounterListContent> counterListContent(const std::string& title, const std::vector<std::string>& titles,
                                                     const std::vector<double>& values);

// The stored explanation of a counter, or "" when the counter or its explanation is not stored.
std::string counterExplanationText(const std::string& counterTitle);
