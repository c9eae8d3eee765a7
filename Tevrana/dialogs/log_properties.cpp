#include "Tevrana/dialogs/log_properties.h"

#include "Tevrana/alerts/message_description.h"
#include "shared/logs_store.h"

std::optional<CounterListContent> counterListContent(const std::string& title, const std::vector<std::string>& titles,
                                                     const std::vector<double>& values) {
  CounterListContent content;
  std::vector<std::string> shown = titles;
  if (shown.empty()) {
    if (title.empty()) return std::nullopt;
    int result = 0;
    shown = getLogCountersTitles(title, &result);
    if (result < 0) return std::nullopt;
    content.caption = "\"" + title + "\" log properties";
  } else {
    content.caption = title;
  }
  content.hasValues = !values.empty();
  content.rows.reserve(shown.size());
  for (std::size_t i = 0; i < shown.size(); ++i) {
    std::string value;
    if (content.hasValues) value = i < values.size() ? fixedFiveText(values[i]) : kUnavailableValue;
    content.rows.push_back({shown[i], std::move(value)});
  }
  return content;
}

std::string counterExplanationText(const std::string& counterTitle) {
  int result = 0;
  std::string text = getCounterExplanation(counterTitle, &result);
  return result < 0 ? std::string() : text;
}
