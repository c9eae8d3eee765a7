// An analyzer plug-in as its hosts see it: the eight exports a plug-in library offers (bound by name, the same
// signatures on both sides of the dlopen boundary), the `RuleColumnSet` that `check` hands out, and
// PluginLibrary, the host's typed wrapper over one loaded plug-in. The control panel's training threads, its
// window thread and the analysis service use it.
//
// A plug-in library admits one `install` or `tune` at a time in a process, so every PluginLibrary of the same file
// shares one timed lock around those two calls. A training thread waits for it as long as it takes; the window
// thread waits a short moment (kWindowThreadWait) and reports kBusy rather than wait for a long or paused training.
// `check` and the descriptive exports take no lock. A PluginLibrary is used by one thread at a time; different
// PluginLibrary objects, of the same file or not, may be used from different threads at once.
#pragma once

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/library.h"
#include "platform/status.h"
#include "shared/parameter.h"
#include "shared/progress_indicator.h"

// One violated rule of a `check`: the statistics-column indices of its condition part and of its result part, in
// the rule's order. A column index is also the position of that column's value in the values given to `check`.
struct RuleColumnSet {
  std::vector<int> conditions;
  std::vector<int> results;

  bool operator==(const RuleColumnSet&) const = default;
};

// The exports, by the names a plug-in gives them. Results returned by reference are owned by the library and valid
// until it is unloaded (the violated-rules list of `check`: until the next `check`); the caller copies what it keeps.
using GetModuleTitleFunction = const std::string& (*)();
using GetModuleInfoFunction = const std::string& (*)();
using GetParametersProfilesFunction = const std::vector<std::string>& (*)();
using GetLogRequiredCountersTitlesFunction = const std::vector<std::string>& (*)();
// The default parameters of a profile; the profile's default warning level is stored through the double when it
// is not null.
using GetModuleDefaultParametersFunction = const std::vector<Parameter>& (*)(const std::string& profile,
                                                                             double* defaultRate);
// 0 trained and state file written, 1 an analyzer of that state file exists already in this process, -1 failure,
// kInstallNoRuleLearned the table held nothing to learn a rule from.
using InstallFunction = int (*)(const std::string& stateFile, const std::vector<Parameter>& params,
                                const std::string& csvFile, ProgressIndicator& progress);
// rate -1: the current warning level; a rate in [0, 1]: sets it and returns the odds in force before; -1.0 failure.
using TuneFunction = double (*)(const std::string& stateFileName, double rate);
// -1 failure, 0 no applicable rule violated, else the score 1 to 100; the message is copied into the buffer.
using CheckFunction = int (*)(const std::string& stateFile, const std::vector<double>& values, char* message,
                              unsigned messageSize, const std::vector<RuleColumnSet>** violated);

// What install returns for a table it learned no rule from: such an analyzer could never alert, so it is not kept
// and no state file is written; the host reports the training failed.
inline constexpr int kInstallNoRuleLearned = -2;

struct PluginExports {
  GetModuleTitleFunction getModuleTitle = nullptr;
  GetModuleInfoFunction getModuleInfo = nullptr;
  GetParametersProfilesFunction getParametersProfiles = nullptr;
  GetModuleDefaultParametersFunction getModuleDefaultParameters = nullptr;
  GetLogRequiredCountersTitlesFunction getLogRequiredCountersTitles = nullptr;
  InstallFunction install = nullptr;
  TuneFunction tune = nullptr;
  CheckFunction check = nullptr;
};

class PluginLibrary {
 public:
  // How a call through the wrapper ended.
  enum class Call {
    kDone,     // the plug-in returned; its result is stored
    kMissing,  // no library loaded, or it lacks the export
    kBusy,     // another thread held the library's lock longer than the wait allowed
    kThrew,    // the plug-in threw; the exception was caught and destroyed before returning
  };

  // How long a window-thread caller waits for the library's lock before reporting kBusy.
  static constexpr std::chrono::milliseconds kWindowThreadWait{250};

  PluginLibrary() = default;
  // The library, its exports and its lock pass over whole; the object moved from holds no library and no export.
  PluginLibrary(PluginLibrary&& other) noexcept;
  PluginLibrary& operator=(PluginLibrary&& other) noexcept;
  PluginLibrary(const PluginLibrary&) = delete;
  PluginLibrary& operator=(const PluginLibrary&) = delete;

  // Loads the plug-in at `path` and binds whichever exports it has, unloading any library held before. Fails as
  // platform::Library::load does (kFileNotFound, kInvalidData).
  platform::Status load(const std::filesystem::path& path);
  // Unloads the library; the caller must no longer hold any result of it.
  void unload();
  bool loaded() const { return library_.loaded(); }
  const std::filesystem::path& path() const { return library_.path(); }
  // The bound exports; a missing one is nullptr.
  const PluginExports& exports() const { return exports_; }

  // `install` under the library's lock, waited for as long as `wait` allows (without limit when absent).
  // On kDone *result holds install's result.
  Call install(const std::string& stateFile, const std::vector<Parameter>& params, const std::string& csvFile,
               ProgressIndicator& progress, int* result,
               std::optional<std::chrono::milliseconds> wait = std::nullopt) const;
  // `tune` under the library's lock, as install. On kDone *result holds tune's result.
  Call tune(const std::string& stateFile, double rate, double* result,
            std::optional<std::chrono::milliseconds> wait = std::nullopt) const;
  // `check` without the lock, with a message buffer of `message.size()` bytes (at least 1). On kDone *result
  // holds check's result and *violated the library's violated-rules list (valid until the next check).
  Call check(const std::string& stateFile, const std::vector<double>& values, std::vector<char>& message,
             const std::vector<RuleColumnSet>** violated, int* result) const;

 private:
  // The lock of one library file: held by one caller at a time, waited for with or without a time limit.
  class CallLock {
   public:
    // Returns false when `wait` passed without the lock (no limit when absent).
    bool acquire(std::optional<std::chrono::milliseconds> wait);
    void release();

   private:
    std::mutex mutex_;
    std::condition_variable released_;
    bool held_ = false;
  };

  // The lock of the library file at `path`: one per file in this process, whoever loaded it and however its path
  // was spelt.
  static std::shared_ptr<CallLock> lockOf(const std::filesystem::path& path);

  platform::Library library_;
  PluginExports exports_;
  std::shared_ptr<CallLock> lock_;  // shared by every PluginLibrary of the same file in this process
};
