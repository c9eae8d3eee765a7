// One alert message in words, as the message description dialog shows it: the description, then for every violated
// rule the counters of its condition part and of its result part with their values at the time of the alert; and
// the message's counter values with their titles, for the counter values window. Numbers are printed with five
// decimals in the C locale, whatever the user's. Pure functions, safe from any thread.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "shared/alert_message.h"

struct DescribedCounter {
  std::string title;
  double value = 0;

  bool operator==(const DescribedCounter&) const = default;
};

struct DescribedRule {
  std::vector<DescribedCounter> conditions;
  std::vector<DescribedCounter> results;

  bool operator==(const DescribedRule&) const = default;
};

// The title of a counter id; false when the id has no title.
using CounterTitleOf = std::function<bool(std::uint64_t id, std::string* title)>;

// The store's counter titles (getCounterTitleById).
CounterTitleOf storedCounterTitles();

// One entry per violated rule, in order: each id with its title ("" when unknown) and the message's value for it
// (0 when the message holds none). The message is not changed.
std::vector<DescribedRule> describeRules(const AlertMessage& message, const CounterTitleOf& titleOf);

// The message's counter values in ascending id order with their titles; ids without a title are left out.
std::vector<DescribedCounter> describeCounterValues(const AlertMessage& message, const CounterTitleOf& titleOf);

// `value` with five decimals, "%.5f" in the C locale ("1.50000").
std::string fixedFiveText(double value);

// analyzerTitle + " message description".
std::string messageDescriptionCaption(const std::string& analyzerTitle);
// "Description:\r\n" + description + "\r\n", then per rule "\r\nWhile folowing counters have values:\r\n" and one
// "title = value;\r\n" line per condition counter (or only "\r\n" when it has none), then
// "next counters have anomal values:\r\n" and the result counters' lines.
std::string messageDescriptionText(const std::string& description, const std::vector<DescribedRule>& rules);
