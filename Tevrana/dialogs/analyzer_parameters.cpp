#include "Tevrana/dialogs/analyzer_parameters.h"

#include <charconv>
#include <cmath>
#include <cstdio>

#include "shared/logs_store.h"
#include "shared/number_text.h"

namespace {

std::string fixed(double value, int decimals) {
  char buffer[400];
  const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
  return ec == std::errc() ? std::string(buffer, end) : formatDouble(value);
}

}  // namespace

std::string trimBlanks(const std::string& text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return {};
  const auto last = text.find_last_not_of(" \t");
  return text.substr(first, last - first + 1);
}

std::string badParameterTypeText(const std::string& title) {
  return "plugin doesn't have required interface, bad parameter type: " + title + " ";
}

std::vector<ParameterRow> parameterRows(const std::vector<Parameter>& parameters, std::vector<std::string>* badTitles) {
  std::vector<ParameterRow> rows;
  for (const auto& p : parameters) {
    ParameterRow row;
    row.title = p.getTitle();
    row.description = p.getDescription();
    switch (p.getType()) {
      case STRING:
        row.value = p.getStringValue() != nullptr ? p.getStringValue() : "";
        row.type = "string";
        break;
      case INT:
        row.value = std::to_string(p.getIntValue());
        row.type = "integer from " + std::to_string(p.getIntMinimum()) + " to " + std::to_string(p.getIntMaximum()) +
                   " step " + std::to_string(p.getIntStep());
        break;
      case FLOAT:
        row.value = fixed(p.getFloatValue(), 5);
        row.type = "float from " + fixed(p.getFloatMinimum(), 5) + " to " + fixed(p.getFloatMaximum(), 5);
        break;
      default:
        row.value = row.type = badParameterTypeText(row.title);
        badTitles->push_back(row.title);
        break;
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

std::string tuneTextOfPosition(int position) {
  if (position >= 100) return "1.00";
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "0.%02d", position < 0 ? 0 : position);
  return buffer;
}

std::string tuneLevelText(double level) {
  return fixed(level, 2);
}

int trackbarPosition(double level) {
  return static_cast<int>(std::trunc(level * 100));
}

bool parseTuneLevel(const std::string& text, double* level) {
  double value = 0;
  if (!parseDouble(trimBlanks(text), &value) || value < 0 || value > 1) return false;
  *level = value;
  return true;
}

bool parseThreshold(const std::string& text, int* threshold) {
  std::int32_t value = 0;
  if (!parseInt32(trimBlanks(text), &value) || value < 0 || value > 100) return false;
  *threshold = value;
  return true;
}

ApplyOutcome applyAnalyzerParameters(const TuneTarget& target, const std::string& tuneText,
                                     const std::string& thresholdText) {
  ApplyOutcome outcome;
  double level = 0;
  if (!parseTuneLevel(tuneText, &level)) {
    outcome.errors.push_back("Bad Tune value");
  } else if (!target.tune) {
    outcome.errors.push_back("tune call has returned -1");
  } else {
    double result = -1.0;
    switch (target.tune(target.stateFileName, level, &result)) {
      case PluginLibrary::Call::kDone:
        if (result == -1.0) {
          outcome.errors.push_back("tune call has returned -1");
        } else {
          outcome.tuned = true;
        }
        break;
      case PluginLibrary::Call::kThrew:
        outcome.errors.push_back("exception in tune call");
        break;
      case PluginLibrary::Call::kBusy:
        outcome.errors.push_back(kPluginBusyText);
        break;
      case PluginLibrary::Call::kMissing:
        outcome.errors.push_back("tune call has returned -1");
        break;
    }
  }
  int threshold = 0;
  if (!parseThreshold(thresholdText, &threshold)) {
    outcome.errors.push_back("Bad WL threshold value");
  } else {
    int result = 0;
    setAnalyzerThreshold(target.logTitle, target.analyzerTitle, threshold, &result);
    outcome.thresholdStored = result == 0;
  }
  return outcome;
}
