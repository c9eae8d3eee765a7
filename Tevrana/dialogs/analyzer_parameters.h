// What the analyzer parameters dialog decides, without a widget: the rows of an analyzer's parameters, the texts
// of its tuning level and the trackbar's position, and Apply: the plug-in's `tune` with the new level, then the
// analyzer's warning level threshold stored in place, then one reload of the analysis service when either took.
// The dialog applies to the analyzer it was filled for, whatever the tree shows meanwhile. Window thread.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "shared/parameter.h"
#include "shared/plugin_library.h"

struct ParameterRow {
  std::string value, title, type, description;
  friend bool operator==(const ParameterRow&, const ParameterRow&) = default;
};

// One row per parameter in order: the value ("%d", "%.5f" or the text), the title, the type ("string", "integer
// from %d to %d step %d", "float from %.5f to %.5f") and the description. A parameter of another type gets the
// error text in its value and type cells and its title in *badTitles.
std::vector<ParameterRow> parameterRows(const std::vector<Parameter>& parameters, std::vector<std::string>* badTitles);
// "plugin doesn't have required interface, bad parameter type: <title> ".
std::string badParameterTypeText(const std::string& title);

// The tuning level's text at a trackbar position: "1.00" at 100 or more, else "0.%02d".
std::string tuneTextOfPosition(int position);
// The level as the box shows it ("%.2lf").
std::string tuneLevelText(double level);
// The trackbar's position for a level: level x 100 truncated toward zero.
int trackbarPosition(double level);
// `text` without the blanks and tabs around it.
std::string trimBlanks(const std::string& text);
// True with *level set when the whole text (blanks around it aside) is one number from 0 to 1.
bool parseTuneLevel(const std::string& text, double* level);
// True with *threshold set when the whole text (blanks around it aside) is one whole number from 0 to 100.
bool parseThreshold(const std::string& text, int* threshold);

// The analyzer a filled dialog applies to, and its plug-in's tune (a call through PluginLibrary).
struct TuneTarget {
  std::string logTitle;
  std::string analyzerTitle;
  std::string stateFileName;
  std::function<PluginLibrary::Call(const std::string& stateFile, double rate, double* result)> tune;
};

// The error of a tune refused while a training thread of the same plug-in holds it.
inline constexpr char kPluginBusyText[] =
    "The analyzer's plugin is busy with a training job; try again when it has finished";

struct ApplyOutcome {
  std::vector<std::string> errors;  // the boxes to show, caption "Error", in order
  bool tuned = false;               // tune took the new level
  bool thresholdStored = false;
  bool reload() const { return tuned || thresholdStored; }
};

// Apply: the tune step, then the threshold step (each runs whatever the other did). Nothing is half stored: the
// threshold changes in place in one store transaction, keeping the analyzer's status and state file.
ApplyOutcome applyAnalyzerParameters(const TuneTarget& target, const std::string& tuneText,
                                     const std::string& thresholdText);
