/*
 * Binds a plug-in's exports to function pointers and makes the calls into it, turning a missing
 * export, a busy lock or an exception into a Call value. load fills exports_ and fetches the
 * file's lock from a process-wide table; install and tune then run through callHolding, which
 * takes that lock for the length of the call. check goes straight to the plug-in. The pointers are
 * valid only while library_ stays loaded, so unload and the moves always treat the two together.
 */
#include "shared/plugin_library.h"

#include <map>
#include <system_error>
#include <utility>

namespace {

// Holds a CallLock for one scope.
template <typename Lock>
class Holding {
 public:
  // Acquiring can fail without throwing, so held() must be asked before the protected work starts.
  Holding(Lock& lock, std::optional<std::chrono::milliseconds> wait) : lock_(lock), held_(lock.acquire(wait)) {}
  ~Holding() {
    // After a timed-out wait the lock belongs to another caller, and releasing it here would let
    // two calls run at once.
    if (held_) lock_.release();
  }
  // A copy would release the same lock a second time.
  Holding(const Holding&) = delete;
  Holding& operator=(const Holding&) = delete;
  bool held() const { return held_; }

 private:
  Lock& lock_;
  bool held_;
};

// Makes `call` holding `lock`, waited for as long as `wait` allows.
template <typename Lock, typename Function>
PluginLibrary::Call callHolding(Lock& lock, std::optional<std::chrono::milliseconds> wait, Function call) {
  // Declared outside the try block, so the lock is released only after a caught exception has been
  // destroyed.
  const Holding<Lock> guard(lock, wait);
  if (!guard.held()) return PluginLibrary::Call::kBusy;
  try {
    call();
    return PluginLibrary::Call::kDone;
  } catch (...) {
    // The exception's code lives in the plug-in; it is destroyed here, while the library is still loaded.
    return PluginLibrary::Call::kThrew;
  }
}

}  // namespace

// mutex_ protects only the flag and is free while the plug-in runs; held_ is what marks the lock
// as taken. The owner is not recorded, so a thread that acquires again without a limit while
// holding the lock waits forever.
bool PluginLibrary::CallLock::acquire(std::optional<std::chrono::milliseconds> wait) {
  std::unique_lock<std::mutex> guard(mutex_);
  if (!wait) {
    released_.wait(guard, [this] { return !held_; });
  } else if (!released_.wait_for(guard, *wait, [this] { return !held_; })) {
    return false;
  }
  held_ = true;
  return true;
}

void PluginLibrary::CallLock::release() {
  {
    std::lock_guard<std::mutex> guard(mutex_);
    held_ = false;
  }
  // One waiter is enough, since only one can take the lock. Notifying after the mutex is freed
  // spares that thread from blocking on it at once.
  released_.notify_one();
}

std::shared_ptr<PluginLibrary::CallLock> PluginLibrary::lockOf(const std::filesystem::path& path) {
  static std::mutex mapMutex;
  // Entries are never removed, so a file that is unloaded and loaded again gets the same lock.
  static std::map<std::string, std::shared_ptr<CallLock>> locks;
  std::error_code ec;
  // Different spellings such as "a/../p.so" and "p.so" must reach one key. If resolving fails, the
  // absolute path is used, and failing that the path as given.
  auto key = std::filesystem::weakly_canonical(path, ec);
  if (ec) key = std::filesystem::absolute(path, ec);
  if (ec) key = path;
  std::lock_guard<std::mutex> guard(mapMutex);
  // The first request for a key creates a null entry, which is filled while mapMutex is still
  // held, so two threads cannot make two locks for one file.
  auto& lock = locks[key.string()];
  if (lock == nullptr) lock = std::make_shared<CallLock>();
  return lock;
}

PluginLibrary::PluginLibrary(PluginLibrary&& other) noexcept
    : library_(std::move(other.library_)),
      exports_(std::exchange(other.exports_, PluginExports())),
      lock_(std::move(other.lock_)) {}

PluginLibrary& PluginLibrary::operator=(PluginLibrary&& other) noexcept {
  if (this != &other) {
    // The current library is released before the new one is taken over; the self test above keeps
    // a self-move from unloading it.
    unload();
    library_ = std::move(other.library_);
    exports_ = std::exchange(other.exports_, PluginExports());
    lock_ = std::move(other.lock_);
  }
  return *this;
}

platform::Status PluginLibrary::load(const std::filesystem::path& path) {
  // Because the old library goes first, a failed load leaves nothing loaded rather than the
  // previous plug-in.
  unload();
  platform::Status status = library_.load(path);
  if (!status) return status;
  exports_.getModuleTitle = library_.function<GetModuleTitleFunction>("getModuleTitle");
  exports_.getModuleInfo = library_.function<GetModuleInfoFunction>("getModuleInfo");
  exports_.getParametersProfiles = library_.function<GetParametersProfilesFunction>("getParametersProfiles");
  exports_.getModuleDefaultParameters =
      library_.function<GetModuleDefaultParametersFunction>("getModuleDefaultParameters");
  exports_.getLogRequiredCountersTitles =
      library_.function<GetLogRequiredCountersTitlesFunction>("getLogRequiredCountersTitles");
  exports_.install = library_.function<InstallFunction>("install");
  exports_.tune = library_.function<TuneFunction>("tune");
  exports_.check = library_.function<CheckFunction>("check");
  lock_ = lockOf(path);
  return status;
}

void PluginLibrary::unload() {
  // The pointers are dropped before the code behind them can go away. Resetting lock_ gives up
  // only this object's share.
  exports_ = PluginExports();
  lock_.reset();
  library_.unload();
}

PluginLibrary::Call PluginLibrary::install(const std::string& stateFile, const std::vector<Parameter>& params,
                                           const std::string& csvFile, ProgressIndicator& progress, int* result,
                                           std::optional<std::chrono::milliseconds> wait) const {
  // Tested before the lock is touched, so a missing export is reported without waiting. *result is
  // written only after the plug-in returns, so it keeps its old value on every outcome except
  // kDone.
  if (exports_.install == nullptr || lock_ == nullptr) return Call::kMissing;
  return callHolding(*lock_, wait, [&] { *result = exports_.install(stateFile, params, csvFile, progress); });
}

PluginLibrary::Call PluginLibrary::tune(const std::string& stateFile, double rate, double* result,
                                        std::optional<std::chrono::milliseconds> wait) const {
  if (exports_.tune == nullptr || lock_ == nullptr) return Call::kMissing;
  return callHolding(*lock_, wait, [&] { *result = exports_.tune(stateFile, rate); });
}

PluginLibrary::Call PluginLibrary::check(const std::string& stateFile, const std::vector<double>& values,
                                         std::vector<char>& message, const std::vector<RuleColumnSet>** violated,
                                         int* result) const {
  if (exports_.check == nullptr) return Call::kMissing;
  // An empty vector may have a null data pointer; one byte gives the plug-in a real buffer and a
  // size that is not zero.
  if (message.empty()) message.resize(1);
  *violated = nullptr;
  // *violated is nulled before the call, so no list from an earlier check shows through, and again
  // after an exception, because the plug-in may have set it before throwing.
  try {
    *result = exports_.check(stateFile, values, message.data(), static_cast<unsigned>(message.size()), violated);
    return Call::kDone;
  } catch (...) {
    *violated = nullptr;
    return Call::kThrew;
  }
}
