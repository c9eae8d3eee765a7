// The exports of Zantrix.so under the undecorated names hosts bind (see shared/plugin_library.h). Each only hands
// over to Zantrix/plugin_interface, which states what they do.
#include <type_traits>

#include "Zantrix/plugin_interface.h"

// C linkage keeps the names free of C++ mangling, so a host can look them up as plain strings, and
// default visibility exports them even when the library is built with hidden symbols. The
// signatures still carry C++ types, so host and plug-in need the same ABI and standard library.
#define ZANTRIX_EXPORT extern "C" __attribute__((visibility("default")))

ZANTRIX_EXPORT const std::string& getModuleTitle() {
  // The namespace has to be spelled out: a bare name would find this export itself and recurse
  // without end.
  return Zantrix::getModuleTitle();
}

ZANTRIX_EXPORT const std::string& getModuleInfo() {
  return Zantrix::getModuleInfo();
}

ZANTRIX_EXPORT const std::vector<std::string>& getParametersProfiles() {
  return Zantrix::getParametersProfiles();
}

ZANTRIX_EXPORT const std::vector<std::string>& getLogRequiredCountersTitles() {
  return Zantrix::getLogRequiredCountersTitles();
}

ZANTRIX_EXPORT const std::vector<Parameter>& getModuleDefaultParameters(const std::string& profile,
                                                                        double* defaultRate) {
  return Zantrix::getModuleDefaultParameters(profile, defaultRate);
}

ZANTRIX_EXPORT int install(const std::string& stateFile, const std::vector<Parameter>& params,
                           const std::string& csvFile, ProgressIndicator& progress) {
  return Zantrix::install(stateFile, params, csvFile, progress);
}

ZANTRIX_EXPORT double tune(const std::string& statefilename, double rate) {
  return Zantrix::tune(statefilename, rate);
}

ZANTRIX_EXPORT int check(const std::string& stateFile, const std::vector<double>& values, char* message,
                         unsigned messageSize, const std::vector<RuleColumnSet>** violated) {
  return Zantrix::check(stateFile, values, message, messageSize, violated);
}

// The signatures must stay those the hosts bind.
static_assert(std::is_same_v<decltype(&getModuleTitle), GetModuleTitleFunction>);
// A plain symbol name says nothing about parameter types, so a lookup would still succeed after a
// signature change and the call would go wrong at run time. The comparison is exact and stops the
// build instead: taking the rate of tune as a float fails its assertion.
static_assert(std::is_same_v<decltype(&getModuleInfo), GetModuleInfoFunction>);
static_assert(std::is_same_v<decltype(&getParametersProfiles), GetParametersProfilesFunction>);
static_assert(std::is_same_v<decltype(&getLogRequiredCountersTitles), GetLogRequiredCountersTitlesFunction>);
static_assert(std::is_same_v<decltype(&getModuleDefaultParameters), GetModuleDefaultParametersFunction>);
static_assert(std::is_same_v<decltype(&install), InstallFunction>);
static_assert(std::is_same_v<decltype(&tune), TuneFunction>);
static_assert(std::is_same_v<decltype(&check), CheckFunction>);
