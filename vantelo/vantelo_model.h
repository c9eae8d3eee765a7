// What the collector configuration dialog decides, without a window: the chosen counters and the texts of the
// edits, which controls are usable as the collector's state and options change, and each button's work (Apply,
// "Add all sys. counters", the browser's additions, install, remove, start and stop of the collector) with the
// messages it has for the administrator. CVanteloDlg shows this model and forwards what the user does; the
// unattended "-install" run drives it with no window at all. Window thread only (or the one thread of the
// unattended run).
#pragma once

#include <filesystem>
#include <functional>
#include <iosfwd>
#include <map>
#include <string>
#include <vector>

#include "platform/perf_source.h"
#include "vantelo/collector_service.h"
#include "vantelo/counter_choice.h"
#include "vantelo/notice.h"

// The dialog's control ids.
enum VanteloControl : int {
  kIdClose = 8,
  kIdAddCounters = 1000,
  kIdBufferName = 1001,
  kIdApply = 1002,
  kIdCsvFileName = 1003,
  kIdOk = 1004,
  kIdAddAllCounters = 1005,
  kIdRemoveAllCounters = 1006,
  kIdCounterList = 1008,
  kIdRemoveCounter = 1009,
  kIdCreateNewBuffer = 1012,
  kIdStartService = 1013,
  kIdStopService = 1014,
  kIdTimeInterval = 1023,
  kIdInstallService = 1024,
  kIdRemoveService = 1025,
};

// What the model works on besides the machine's registry and service manager.
struct VanteloEnvironment {
  std::filesystem::path moduleDirectory;  // the folder of the tool's own program; kestrun is run from there
  platform::PerfRoots roots;              // where the counters are read
  // This machine's name for "Add all sys. counters"; false when it cannot be had. platform::hostName by default.
  std::function<bool(std::string*)> hostName;
};

class VanteloDialogModel {
 public:
  explicit VanteloDialogModel(VanteloEnvironment environment);

  // The dialog's start: proposed file names, the collector's state and its stored options. When the service
  // manager cannot be used the program must end: endRequested() and exitCode() say so.
  std::vector<Notice> initialize();
  bool endRequested() const { return endRequested_; }
  int exitCode() const { return exitCode_; }

  bool enabled(int control) const;
  bool createNewBuffer() const { return createNewBuffer_; }
  const CounterChoice& counters() const { return counters_; }
  const std::string& intervalText() const { return intervalText_; }
  const std::string& bufferName() const { return bufferName_; }
  const std::string& csvFileName() const { return csvFileName_; }
  void setIntervalText(std::string text) { intervalText_ = std::move(text); }
  void setBufferName(std::string text) { bufferName_ = std::move(text); }
  void setCsvFileName(std::string text) { csvFileName_ = std::move(text); }
  const std::filesystem::path& moduleDirectory() const { return environment_.moduleDirectory; }
  const platform::PerfRoots& roots() const { return environment_.roots; }

  // The browser's "Add": the paths in order, up to one chosen earlier (then an information message).
  std::vector<Notice> addBrowsedCounters(const std::vector<std::string>& paths);
  // "Add all sys. counters": every counter of the machine but the processes', when nothing is chosen yet.
  std::vector<Notice> addAllCounters();
  // "Remove" with the entries selected in the list (their texts).
  void removeCounters(const std::vector<std::string>& selected);
  void removeAllCounters();
  // "Create new buffer" clicked.
  void setCreateNewBuffer(bool checked);
  // Stores the options (collector_settings.h). *stored tells whether it did.
  std::vector<Notice> apply(bool* stored = nullptr);

  enum class StartOutcome { Started, NotOpened, NotApplied, AlreadyRunning, Failed };
  std::vector<Notice> installService();
  std::vector<Notice> removeService();
  std::vector<Notice> startService(StartOutcome* outcome = nullptr);
  std::vector<Notice> stopService();

 private:
  void setEnabled(std::initializer_list<int> controls, bool enabled);
  void setOptionControls(bool enabled);
  void showRunning();

  VanteloEnvironment environment_;
  CounterChoice counters_;
  std::string intervalText_ = "1";
  std::string bufferName_;
  std::string csvFileName_;
  bool createNewBuffer_ = false;
  std::map<int, bool> enabled_;
  bool endRequested_ = false;
  int exitCode_ = 0;
};

// Exit codes of the unattended run.
enum UnattendedExit : int {
  kUnattendedStarted = 0,           // options stored and the collector running
  kUnattendedNoServiceManager = 2,  // the service manager cannot be used
  kUnattendedNoCounters = 3,        // no system counters could be listed
  kUnattendedNotStored = 4,         // the options could not be stored
  kUnattendedNotInstalled = 5,      // the collector service is not installed (the options are stored)
  kUnattendedNotStarted = 6,        // the collector did not start, or stopped at once (the options are stored)
  kUnattendedAlreadyRunning = 7,    // the collector was running already; it takes the options at its next start
};

// "vantelo -install": no window; chooses every system counter, stores the options once and starts the installed
// collector. Each message goes to `errors` as one line "vantelo: <text>". Returns one of UnattendedExit.
int runUnattendedInstall(VanteloDialogModel& model, std::ostream& errors);
