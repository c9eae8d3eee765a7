// What the collector configuration dialog decides, without a window: the chosen counters and the texts of the
// edits, which controls are usable as the collector's state and options change, and each button's work (Apply,
// "Add all sys. counters", the browser's additions, install, remove, start and stop of the collector) with the
// messages it has for the administrator. CVanteloDlg shows this model and forwards what the user does; the
// unattended "-install" run drives it with no window at all. Window thread only (or the one thread of the
// unattended run); only the work serviceWork hands out may run on another thread.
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

// The four calls of the collector service behind the dialog's service buttons.
enum class ServiceCall { Install, Remove, Start, Stop };

// What the model works on besides the machine's registry and service manager.
struct VanteloEnvironment {
  std::filesystem::path moduleDirectory;  // the folder of the tool's own program; kestrun is run from there
  platform::PerfRoots roots;              // where the counters are read
  // This machine's name for "Add all sys. counters"; false when it cannot be had. platform::hostName by default.
  std::function<bool(std::string*)> hostName;
  // Carries out one call of the collector service (collector_service.h) and returns its outcome; it may take as
  // long as the service does (a start up to 30 seconds) and runs on any thread. The calls of collector_service.h
  // with the collector beside the tool by default.
  std::function<ServiceResult(ServiceCall)> callService;
};

// Asks the administrator a question with Yes and No, No the default, and returns true for Yes.
using Confirm = std::function<bool(const Notice& question)>;

// The question asked before options are stored that would make the collector's next start discard the records
// collected in `bufferName`.
Notice discardQuestion(const std::string& bufferName);

class VanteloDialogModel {
 public:
  explicit VanteloDialogModel(VanteloEnvironment environment);

  // The dialog's start: proposed file names, the collector's state and its stored options. When the service
  // manager cannot be used the program must end: endRequested() and exitCode() say so.
  std::vector<Notice> initialize();
  bool endRequested() const { return endRequested_; }
  int exitCode() const { return exitCode_; }

  // Whether the control can be used now; no control but the list while a service call is under way.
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
  // Stores the options (collector_settings.h). When that would discard the records of the buffer, `confirm` is
  // asked discardQuestion first, and nothing is stored unless it says Yes (an empty one never does). *stored
  // tells whether the options were stored.
  std::vector<Notice> apply(const Confirm& confirm, bool* stored = nullptr);

  enum class StartOutcome { Started, NotOpened, NotApplied, AlreadyRunning, Failed };

  // A service button in three steps, so that the window thread never waits for the service. beginServiceCall
  // (window thread) does what comes first: a start opens the service, refuses a collector that runs already (before
  // anything is stored, so that its buffer survives its next restart) and applies the options when "Create new
  // buffer" is checked, asking `confirm` as apply does. It returns false, with what to show in *notices, when the
  // call ends there; otherwise every control but the list stays locked until finishServiceCall. serviceWork is
  // the call itself, to be run once on any thread; it touches nothing of the model. finishServiceCall (window
  // thread) takes its outcome, unlocks the controls, sets them as the outcome says and returns what to show.
  bool beginServiceCall(ServiceCall call, const Confirm& confirm, std::vector<Notice>* notices);
  std::function<ServiceResult()> serviceWork(ServiceCall call) const;
  std::vector<Notice> finishServiceCall(ServiceCall call, const ServiceResult& result);
  // Whether a service call is under way, and the text that says which ("Starting the service..." ...).
  bool busy() const { return busy_; }
  const std::string& busyText() const { return busyText_; }

  // The three steps in one, on the calling thread (the unattended run and tests).
  std::vector<Notice> installService();
  std::vector<Notice> removeService();
  std::vector<Notice> startService(const Confirm& confirm, StartOutcome* outcome = nullptr);
  std::vector<Notice> stopService();

 private:
  std::vector<Notice> runServiceCall(ServiceCall call, const Confirm& confirm);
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
  bool busy_ = false;
  std::string busyText_;
  StartOutcome startOutcome_ = StartOutcome::Failed;
  bool endRequested_ = false;
  int exitCode_ = 0;
};

// Exit codes of the unattended run.
enum UnattendedExit : int {
  kUnattendedStarted = 0,           // options stored and the collector running
  kUnattendedNoServiceManager = 2,  // the service manager cannot be used
  kUnattendedNoCounters = 3,        // no system counters could be listed
  kUnattendedNotStored = 4,         // the options could not be stored, or storing them would discard the records
                                    // of the buffer (no one is there to say Yes)
  kUnattendedNotInstalled = 5,      // the collector service is not installed (the options are stored)
  kUnattendedNotStarted = 6,        // the collector did not start, or stopped at once (the options are stored)
  kUnattendedAlreadyRunning = 7,    // the collector was running already; nothing is stored
};

// "vantelo -install": no window; chooses every system counter, stores the options once and starts the installed
// collector. A collector that runs already is left alone with everything stored as it was; a question is answered
// No. Each message goes to `errors` as one line "vantelo: <text>". Returns one of UnattendedExit.
int runUnattendedInstall(VanteloDialogModel& model, std::ostream& errors);
