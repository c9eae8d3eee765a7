// A small analyzer plug-in for the wizard's tests: it requires one counter, offers one profile beside the default,
// and has one parameter of each type. install writes "<state>" with the csv file's first line; tune answers 0.25
// for the default level of an empty state file and 0.1 otherwise.
#include <fstream>
#include <string>
#include <vector>

#include "shared/plugin_library.h"

#define PROBE_EXPORT extern "C" __attribute__((visibility("default")))

PROBE_EXPORT const std::string& getModuleTitle() {
  static const std::string title = "Probe";
  return title;
}

PROBE_EXPORT const std::string& getModuleInfo() {
  static const std::string info = "Learns nothing; answers what the tests expect";
  return info;
}

PROBE_EXPORT const std::vector<std::string>& getParametersProfiles() {
  static const std::vector<std::string> profiles = {"Quick"};
  return profiles;
}

PROBE_EXPORT const std::vector<std::string>& getLogRequiredCountersTitles() {
  static const std::vector<std::string> required = {"Memory::Available Bytes"};
  return required;
}

PROBE_EXPORT const std::vector<Parameter>& getModuleDefaultParameters(const std::string& profile, double* defaultRate) {
  static std::vector<Parameter> parameters;
  parameters = {Parameter("depth", "how deep", profile == "Quick" ? 2 : 3, 0, 1, 9, 1),
                Parameter("share", "a share", 0.5, 0.0, 0.0, 1.0), Parameter("file", "a file", "", "")};
  if (defaultRate != nullptr) *defaultRate = profile == "Quick" ? 0.7 : 0.4;
  return parameters;
}

PROBE_EXPORT int install(const std::string& stateFile, const std::vector<Parameter>&, const std::string& csvFile,
                         ProgressIndicator& progress) {
  std::ifstream in(csvFile);
  std::string line;
  std::getline(in, line);
  progress.setProgress(0.5);
  std::ofstream(stateFile) << line << "\n";
  return 0;
}

PROBE_EXPORT double tune(const std::string& stateFileName, double) {
  return stateFileName.empty() ? 0.25 : 0.1;
}
