#include "Zantrix/plugin_interface.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>

#include "Zantrix/analyzer_cache.h"
#include "Zantrix/load_data_exception.h"
#include "Zantrix/parameter_list.h"
#include "Zantrix/rule_analyzer.h"
#include "Zantrix/state_file.h"

namespace Zantrix {

namespace {

// The lists a caller gets by reference, one set per thread that calls.
struct ThreadResults {
  std::vector<Parameter> defaultParameters;
  std::vector<RuleColumnSet> violated;
  // Sets a check no longer needed, kept with their storage for a later one that reports more rules.
  std::vector<RuleColumnSet> spare;
  // The last check's message text, whose storage the next one reuses.
  std::string message;

  void clearViolated() {
    for (auto& set : violated) spare.push_back(std::move(set));
    violated.clear();
  }
};

ThreadResults& threadResults() {
  // The thread keeps only a plain pointer: a thread-local object with a destructor would pin the library in memory
  // for the thread's life, and unloading the plug-in must really unload it. The sets themselves belong to the
  // library and go with it.
  static std::mutex mutex;
  static std::vector<std::unique_ptr<ThreadResults>> all;
  thread_local ThreadResults* mine = nullptr;
  if (mine == nullptr) {
    std::lock_guard<std::mutex> lock(mutex);
    all.push_back(std::make_unique<ThreadResults>());
    mine = all.back().get();
  }
  return *mine;
}

struct InstallSettings {
  double probabilityThreshold;
  double fisherThreshold;
  int eras;
  std::string rulesFile;
};

// The four parameters by position, of the types of the default list, with thresholds and eras that are not
// negative (and thresholds that are numbers).
bool readSettings(const std::vector<Parameter>& params, InstallSettings* settings) {
  if (params.size() < 4) return false;
  if (params[kProbabilityThreshold].getType() != FLOAT || params[kFisherThreshold].getType() != FLOAT ||
      params[kNumberOfEras].getType() != INT || params[kFileWithRules].getType() != STRING) {
    return false;
  }
  settings->probabilityThreshold = params[kProbabilityThreshold].getFloatValue();
  settings->fisherThreshold = params[kFisherThreshold].getFloatValue();
  settings->eras = params[kNumberOfEras].getIntValue();
  settings->rulesFile = params[kFileWithRules].getStringValue();
  return settings->probabilityThreshold >= 0 && settings->fisherThreshold >= 0 && settings->eras >= 0;
}

}  // namespace

const std::string& getModuleTitle() {
  static const std::string title = "Zantrix";
  return title;
}

const std::string& getModuleInfo() {
  static const std::string info =
      "Zantrix searches for anomalies in data by finding the rules its counters normally obey.\n"
      "Rules are found by a search over eras with Fisher's exact test, on value classes learned by clustering.\n"
      "Written for Tevrana by its developers.";
  return info;
}

const std::vector<std::string>& getParametersProfiles() {
  return profileNames();
}

const std::vector<std::string>& getLogRequiredCountersTitles() {
  static const std::vector<std::string> none;
  return none;
}

const std::vector<Parameter>& getModuleDefaultParameters(const std::string& profile, double* defaultRate) {
  auto& list = threadResults().defaultParameters;
  try {
    list.clear();
    for (auto& parameter : profileParameters(profile, defaultRate)) list.push_back(std::move(parameter));
  } catch (...) {
    // Out of memory: the caller gets what could be built.
  }
  return list;
}

int install(const std::string& stateFile, const std::vector<Parameter>& params, const std::string& csvFile,
            ProgressIndicator& progress) {
  AnalyzerCache& cache = AnalyzerCache::instance();
  bool reserved = false;
  try {
    if (!cache.reserve(stateFile)) return 1;
    reserved = true;
    InstallSettings settings;
    if (!readSettings(params, &settings)) {
      cache.withdraw(stateFile);
      return -1;
    }
    auto analyzer = std::make_unique<RuleAnalyzer>(settings.probabilityThreshold, settings.fisherThreshold,
                                                   settings.eras, settings.rulesFile);
    analyzer->learn(csvFile.c_str(), progress);
    // An analyzer without a rule would be stored, activated and never alert: the training failed.
    if (analyzer->rules().empty()) {
      cache.withdraw(stateFile);
      return kInstallNoRuleLearned;
    }
    if (!writeStateFile(stateFile, *analyzer)) {
      cache.withdraw(stateFile);
      return -1;
    }
    cache.publish(stateFile, std::move(analyzer));
    return 0;
  } catch (const LoadDataException&) {
    cache.withdraw(stateFile);
    throw;
  } catch (...) {
    if (reserved) cache.withdraw(stateFile);
    return -1;
  }
}

double tune(const std::string& statefilename, double rate) {
  try {
    if (statefilename.empty()) return 0.5;
    if (std::isnan(rate) || (rate < 0 && rate != -1.0) || rate > 1) return -1.0;
    const auto entry = AnalyzerCache::instance().find(statefilename);
    if (entry == nullptr) return -1.0;
    std::lock_guard<std::mutex> lock(entry->mutex);
    RuleAnalyzer& analyzer = *entry->analyzer;
    const double result = analyzer.tuneOdds(rate);
    if (rate != -1.0 && !writeStateFile(statefilename, analyzer)) {
      // The analysis service reads the file, not this process's memory: keep both telling the same level.
      analyzer.setOdds(result);
      return -1.0;
    }
    return result;
  } catch (...) {
    return -1.0;
  }
}

int check(const std::string& stateFile, const std::vector<double>& values, char* message, unsigned messageSize,
          const std::vector<RuleColumnSet>** violated) {
  ThreadResults& results = threadResults();
  // The list is refilled in place by a check that scores; every other ending empties it.
  if (violated != nullptr) *violated = &results.violated;
  try {
    const auto entry = AnalyzerCache::instance().find(stateFile);
    if (entry == nullptr) {
      results.clearViolated();
      return -1;
    }
    std::string& text = results.message;
    int score = 0;
    {
      std::lock_guard<std::mutex> lock(entry->mutex);
      score = entry->analyzer->checkValues(values, &text, &results.violated, &results.spare);
    }
    if (score < 0) return -1;
    if (message != nullptr && messageSize > 0) {
      const std::size_t length = std::min<std::size_t>(text.size(), messageSize - 1);
      std::memcpy(message, text.data(), length);
      message[length] = '\0';
    }
    return text.empty() ? 0 : score;
  } catch (...) {
    results.clearViolated();
    return -1;
  }
}

}  // namespace Zantrix
