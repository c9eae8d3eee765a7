/*
 * Builds the text of a notification from borrowed alert pointers, which must stay valid during the
 * call. The alerts are first sorted by their titles, and a title line is written only where a
 * title changes. The mean level comes first, then the details the delivery system asks for, and
 * the length limit is applied last, to the finished text.
 */
#include "Pellora/notification_text.h"

#include <string_view>

#include "Pellora/delivery_system.h"

namespace {

void appendTitles(std::string* text, const std::vector<std::uint64_t>& ids, const CounterTitleLookup& titles) {
  for (std::size_t i = 0; i < ids.size(); ++i) {
    if (i > 0) text->append(", ");
    text->append(titles(ids[i]));
  }
}

}  // namespace

std::vector<const AlertMessage*> sortByAnalyzerAndLog(const std::vector<const AlertMessage*>& alerts) {
  std::vector<const AlertMessage*> sorted = alerts;
  std::vector<std::string> keys;
  keys.reserve(sorted.size());
  // Each key is built once and not at every comparison. It has no separator, so the titles "ab"
  // and "c" give the same key as "a" and "bc".
  for (const AlertMessage* alert : sorted) keys.push_back(alert->analyzerTitle + alert->logTitle);
  for (std::size_t position = 0; position < sorted.size(); ++position) {
    std::size_t smallest = position;
    for (std::size_t i = position + 1; i < sorted.size(); ++i) {
      if (keys[i] < keys[smallest]) smallest = i;
    }
    if (smallest != position) {
      std::swap(sorted[position], sorted[smallest]);
      // The keys must move with the alerts, because keys[i] has to describe sorted[i] in the next
      // round.
      std::swap(keys[position], keys[smallest]);
    }
  }
  return sorted;
}

std::string composeNotificationText(const std::vector<const AlertMessage*>& alerts, const DeliverySystem& system,
                                    const CounterTitleLookup& titles) {
  if (alerts.empty()) return {};
  const bool comments = system.includeComments;
  const bool analyzers = system.includeAnalyzerTitles;
  const bool descriptions = system.includeAlertDescription;
  const bool counters = system.includeCounterNames;
  const std::vector<const AlertMessage*> sorted = sortByAnalyzerAndLog(alerts);

  std::string text;
  if (comments) text.append("Warning Level: ");
  // The mean rounded half up: floor(sum / n + 0.5), in integers so that no count of alerts can overflow it.
  std::uint64_t sum = 0;
  for (const AlertMessage* alert : sorted) sum += alert->level;
  const std::uint64_t count = sorted.size();
  // Levels 2 and 3 give (10 + 2) / 4 = 3; levels 1, 1 and 2 give (8 + 3) / 6 = 1. The count is
  // never zero here, as an empty list has already returned.
  text.append(std::to_string((2 * sum + count) / (2 * count))).push_back('\n');

  if (analyzers || descriptions || counters) {
    if (comments) text.append("Details:\n");
    std::string previousAnalyzer;
    std::string previousLog;
    for (const AlertMessage* alert : sorted) {
      // An alert without counter sets gets neither the colon nor the dash, though its description
      // is still written.
      const bool showsDetails = (descriptions || counters) && !alert->counterSets.empty();
      if (analyzers && (alert->analyzerTitle != previousAnalyzer || alert->logTitle != previousLog)) {
        // When only the log changes, the analyzer is left out: with comments and details off, logs
        // x and y of analyzer A give "A, x" and then "y".
        if (alert->analyzerTitle != previousAnalyzer) {
          if (comments) text.append("Analyzer: ");
          text.append(alert->analyzerTitle).append(", ");
          previousAnalyzer = alert->analyzerTitle;
        }
        if (comments) text.append("Log: ");
        text.append(alert->logTitle);
        previousLog = alert->logTitle;
        if (showsDetails) text.push_back(':');
        text.push_back('\n');
      }
      if (analyzers && showsDetails) text.append("- ");
      if (descriptions) {
        text.append(alert->description).append(", warning level: ").append(std::to_string(alert->level));
        text.append(".\n");
      }
      if (counters) {
        for (const AlertCounterSet& set : alert->counterSets) {
          if (comments) text.append("Base counters:\n");
          appendTitles(&text, set.conditionIds, titles);
          // Without comments a set fits on one line, such as "a, b -> c".
          text.append(comments ? "\nResult counters:\n" : " -> ");
          appendTitles(&text, set.anomalousIds, titles);
          text.push_back('\n');
        }
      }
    }
  }

  // A negative maximum means no limit and must be ruled out before the cast, which would turn it
  // into a huge size. Zero empties the text, and the length counts bytes.
  if (system.maxMessageLength >= 0 && text.size() > static_cast<std::size_t>(system.maxMessageLength)) {
    text.resize(static_cast<std::size_t>(system.maxMessageLength));
  }
  return text;
}
