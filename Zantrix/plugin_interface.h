// What the eight exports of Zantrix.so do: exports.cpp only gives them their undecorated names. Hosts reach them
// through dlopen (see shared/plugin_library.h for the signatures); tests call them here directly.
//
// Every function may be called from several threads at once. The analyzer cache has its own lock (see
// AnalyzerCache); the lists handed out by reference are kept per calling thread, so a list one thread holds is
// changed only by that thread's next call. Nothing escapes as an exception except a LoadDataException of
// learning out of install.
#pragma once

#include <string>
#include <vector>

#include "shared/parameter.h"
#include "shared/plugin_library.h"
#include "shared/progress_indicator.h"

namespace Zantrix {

// "Zantrix".
const std::string& getModuleTitle();
// Several lines: what the engine does, then credits.
const std::string& getModuleInfo();
// The three profile names, in the order the wizard offers them.
const std::vector<std::string>& getParametersProfiles();
// Always empty: a log needs no particular counter.
const std::vector<std::string>& getLogRequiredCountersTitles();
// This thread's default list, emptied and rebuilt for `profile` at every call; the profile's default warning level
// goes through `defaultRate` when not null.
const std::vector<Parameter>& getModuleDefaultParameters(const std::string& profile, double* defaultRate);

// Trains an analyzer for `stateFile` from the table `csvFile` and writes its state file. Returns 0 on success, 1
// when this process has an analyzer of that path already (nothing is done), kInstallNoRuleLearned (-2) when the
// table gave no rule (too few rows to learn from, or rows that hold no rule), -1 for parameters that are not the
// four of the default list with usable values, a state file that cannot be written, or any other failure. Throws
// LoadDataException for a statistics table that cannot be read as one. A failed install leaves nothing cached and
// writes no state file.
int install(const std::string& stateFile, const std::vector<Parameter>& params, const std::string& csvFile,
            ProgressIndicator& progress);

// With an empty path: 0.5, whatever the rate. rate -1: the current warning level. A rate in [0, 1]: sets the level
// (clamped to [0.0001, 0.9999]), rewrites the state file and returns the odds in force before. Returns -1.0 for any
// other rate (NaN included), a state file that cannot be read, an analyzer still learning, or a state file that
// cannot be rewritten (the level then stays as it was).
double tune(const std::string& statefilename, double rate);

// Scores `values` against the analyzer of `stateFile`. Stores the address of this thread's violated-rules list
// through `violated`; it then holds the rules this check found violated (none after -1). Returns -1 when the
// analyzer cannot be had or the values not scored (message untouched), 0 when no applicable rule is violated, else
// the score 1 to 100; the message, cut to messageSize - 1 characters, is copied into `message` with a terminating
// zero.
int check(const std::string& stateFile, const std::vector<double>& values, char* message, unsigned messageSize,
          const std::vector<RuleColumnSet>** violated);

}  // namespace Zantrix
