/*
 * Turns an alert message's counter ids and values into titled entries, and those entries into the
 * dialog's text. Titles come through a callback, so the formatting does not depend on where they
 * are stored.
 */
#include "Tevrana/alerts/message_description.h"

#include <charconv>
#include <cmath>

#include "shared/logs_store.h"

namespace {

std::vector<DescribedCounter> describe(const AlertMessage& message, const std::vector<std::uint64_t>& ids,
                                       const CounterTitleOf& titleOf) {
  std::vector<DescribedCounter> counters;
  counters.reserve(ids.size());
  for (const std::uint64_t id : ids) {
    DescribedCounter counter;
    // A failed lookup may still have written to the title, as the one from storedCounterTitles()
    // does, so it is cleared. An empty callback leaves the title empty too.
    if (titleOf && !titleOf(id, &counter.title)) counter.title.clear();
    const auto value = message.counterValues.find(id);
    counter.value = value == message.counterValues.end() ? 0.0 : value->second;
    counters.push_back(std::move(counter));
  }
  return counters;
}

void appendLines(std::string* text, const std::vector<DescribedCounter>& counters) {
  // A counter titled "Load" with value 1.5 gives "Load = 1.50000;" and a line end.
  for (const auto& counter : counters) *text += counter.title + " = " + fixedFiveText(counter.value) + ";\r\n";
}

}  // namespace

CounterTitleOf storedCounterTitles() {
  return [](std::uint64_t id, std::string* title) {
    int result = 0;
    *title = getCounterTitleById(id, &result);
    return result == 0;
  };
}

std::vector<DescribedRule> describeRules(const AlertMessage& message, const CounterTitleOf& titleOf) {
  std::vector<DescribedRule> rules;
  rules.reserve(message.counterSets.size());
  for (const auto& set : message.counterSets) {
    rules.push_back({describe(message, set.conditionIds, titleOf), describe(message, set.anomalousIds, titleOf)});
  }
  return rules;
}

std::vector<DescribedCounter> describeCounterValues(const AlertMessage& message, const CounterTitleOf& titleOf) {
  std::vector<DescribedCounter> counters;
  for (const auto& [id, value] : message.counterValues) {
    std::string title;
    // Unlike in describeRules(), a counter without a title is dropped here, so an empty callback
    // gives an empty list.
    if (titleOf && titleOf(id, &title)) counters.push_back({title, value});
  }
  return counters;
}

std::string fixedFiveText(double value) {
  // Answered before to_chars, so the text is the same whatever the sign of the NaN.
  if (std::isnan(value)) return "nan";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  // Sign, 309 digits, point and five decimals make 316 characters at most, so to_chars cannot run
  // out of room and its error code needs no check. It writes no terminating zero, hence the string
  // is built up to result.ptr.
  char text[400];  // the longest double in fixed notation has 309 digits before the point
  const auto result = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, 5);
  return std::string(text, result.ptr);
}

std::string messageDescriptionCaption(const std::string& analyzerTitle) {
  return analyzerTitle + " message description";
}

std::string messageDescriptionText(const std::string& description, const std::vector<DescribedRule>& rules) {
  std::string text = "Description:\r\n" + description + "\r\n";
  for (const auto& rule : rules) {
    if (!rule.conditions.empty()) {
      text += "\r\nWhile folowing counters have values:\r\n";
      appendLines(&text, rule.conditions);
    } else {
      // A rule without conditions still gets the empty line that sets it apart from the text
      // above.
      text += "\r\n";
    }
    text += "next counters have anomal values:\r\n";
    appendLines(&text, rule.results);
  }
  return text;
}
