/*
 * Decides which controls are usable, what the fields hold and how a service call proceeds, without
 * touching a widget. initialize() derives this state from the service manager and the registry;
 * later calls change the counters, the texts, createNewBuffer_ and the lock table enabled_, and
 * many return notices for the caller to show. A service call has three steps in a fixed order:
 * beginServiceCall(), the function from serviceWork(), and finishServiceCall(), which turns the
 * outcome into locks. runServiceCall() does them in one go, and runUnattendedInstall() uses that
 * path to start the collector without a window.
 */
#include "vantelo/vantelo_model.h"

#include <ostream>

#include "platform/net.h"
#include "platform/perfcounters.h"
#include "platform/registry.h"
#include "platform/services.h"
#include "vantelo/collector_settings.h"

namespace {

// The controls that edit the options; locked while a buffer exists and no new one is asked for.
constexpr int kOptionControls[] = {kIdTimeInterval,
                                   kIdAddCounters,
                                   kIdRemoveCounter,
                                   kIdAddAllCounters,
                                   kIdRemoveAllCounters,
                                   kIdBufferName,
                                   kIdCsvFileName,
                                   kIdApply,
                                   kIdOk};

// The interval the dialog proposes, in minutes.
const std::string kDefaultIntervalText(1, '1');

Notice plainError(std::string text) {
  return {std::move(text), "Error", NoticeIcon::None};
}

// Each message takes Notice's defaults, the caption "Error" and the error icon; a result without
// messages gives an empty list.
std::vector<Notice> noticesOf(const ServiceResult& result) {
  std::vector<Notice> notices;
  for (const std::string& message : result.messages) notices.push_back(Notice{message});
  return notices;
}

const char* busyTextOf(ServiceCall call) {
  switch (call) {
    case ServiceCall::Install:
      return "Installing the service...";
    case ServiceCall::Remove:
      return "Removing the service...";
    case ServiceCall::Start:
      return "Starting the service...";
    case ServiceCall::Stop:
      return "Stopping the service...";
  }
  return "";
}

}  // namespace

Notice discardQuestion(const std::string& bufferName) {
  return {"The collector's next start will replace the buffer " + bufferName +
              ": the history collected in it will be discarded. Store the options all the same?",
          "vantelo", NoticeIcon::Warning};
}

// Functions the environment leaves empty are filled with the platform's own, so a test can supply
// replacements.
VanteloDialogModel::VanteloDialogModel(VanteloEnvironment environment) : environment_(std::move(environment)) {
  if (!environment_.hostName) {
    environment_.hostName = [](std::string* name) { return platform::hostName(name).isOk(); };
  }
  if (!environment_.callService) {
    // The path of kestrun is worked out once and captured by value, so the function does not
    // depend on the model and can be copied to another thread.
    environment_.callService = [kestrun = collectorProgram(environment_.moduleDirectory)](ServiceCall call) {
      switch (call) {
        case ServiceCall::Install:
          return installCollector(kestrun);
        case ServiceCall::Remove:
          return removeCollector(kestrun);
        case ServiceCall::Start:
          return startCollector();
        case ServiceCall::Stop:
          return stopCollector();
      }
      return ServiceResult{ServiceResult::Outcome::Failed, {}};
    };
  }
}

// A control without an entry counts as usable. While busy the table is overridden, not changed:
// Stop stored as true answers false now, and true again once busy_ is cleared, unless
// finishServiceCall() has switched it.
bool VanteloDialogModel::enabled(int control) const {
  if (busy_ && control != kIdCounterList) return false;
  const auto found = enabled_.find(control);
  return found == enabled_.end() || found->second;
}

void VanteloDialogModel::setEnabled(std::initializer_list<int> controls, bool enabled) {
  for (const int control : controls) enabled_[control] = enabled;
}

// Switches the option controls as one group. "Create new buffer" is not among them, as locking the
// options would then also lock the box that unlocks them.
void VanteloDialogModel::setOptionControls(bool enabled) {
  for (const int control : kOptionControls) enabled_[control] = enabled;
}

// Later steps override earlier ones: first the proposals, then the state of the service, then the
// stored settings, and last whether the collector is running.
std::vector<Notice> VanteloDialogModel::initialize() {
  std::vector<Notice> notices;
  platform::Registry& registry = platform::Registry::local();
  intervalText_ = kDefaultIntervalText;
  const ProposedFileNames proposed = proposedFileNames(registry, environment_.moduleDirectory);
  bufferName_ = proposed.bufferName;
  csvFileName_ = proposed.csvFileName;

  if (ServiceResult connected = connectCollectorManager(); !connected.ok()) {
    // Without the service manager the tool can do nothing; ending is a failure, never a success.
    endRequested_ = true;
    exitCode_ = 1;
    return noticesOf(connected);
  }
  const CollectorState state = queryCollectorState();
  // Install has no entry in the table and so stays usable, and the fields keep the proposals.
  if (state == CollectorState::NotInstalled) {
    setOptionControls(false);
    setEnabled({kIdCreateNewBuffer, kIdStartService, kIdStopService, kIdRemoveService}, false);
    return notices;
  }
  setEnabled({kIdInstallService}, false);

  const StoredCollectorSettings stored = readCollectorSettings(registry);
  if (!stored.keyOpened) return notices;
  switch (stored.firstStart) {
    case StoredCollectorSettings::FirstStart::Missing:
    case StoredCollectorSettings::FirstStart::NewBuffer:
      createNewBuffer_ = true;
      setEnabled({kIdCreateNewBuffer}, false);
      break;
    case StoredCollectorSettings::FirstStart::BufferExists:
      // They become usable again when "Create new buffer" is checked.
      setOptionControls(false);
      break;
  }
  // With the flag missing, the stored values are passed over and the proposals stay.
  if (stored.firstStart != StoredCollectorSettings::FirstStart::Missing) {
    if (!stored.problem.empty()) notices.push_back(Notice{stored.problem});
    counters_.assign(stored.counters);
    // Values replace the proposals one by one: with an interval of 5 and no buffer name stored,
    // the field shows "5" and the proposed name stays.
    if (stored.interval) intervalText_ = std::to_string(*stored.interval);
    if (stored.bufferName) bufferName_ = *stored.bufferName;
  }

  // Comes last because it overrides the choices above: NewBuffer has just ticked the box, and a
  // running collector unticks it again.
  if (state == CollectorState::Running) {
    setEnabled({kIdStartService, kIdRemoveCounter, kIdAddAllCounters, kIdRemoveAllCounters, kIdTimeInterval,
                kIdRemoveService, kIdCreateNewBuffer},
               false);
    setEnabled({kIdStopService}, true);
    createNewBuffer_ = false;
  } else {
    setEnabled({kIdStartService}, true);
    setEnabled({kIdStopService}, false);
  }
  return notices;
}

std::vector<Notice> VanteloDialogModel::addBrowsedCounters(const std::vector<std::string>& paths) {
  bool duplicate = false;
  counters_.addBrowsed(paths, &duplicate);
  if (!duplicate) return {};
  return {Notice{"Some of selected counters has been added earlier", "vantelo", NoticeIcon::Information}};
}

// Gives notices on failure and an empty list on success, which the unattended run relies on. Each
// failure returns before the append, so the list is still empty then.
std::vector<Notice> VanteloDialogModel::addAllCounters() {
  // append() does not look for duplicates, so adding to a filled list could enter a path twice.
  if (!counters_.empty()) return {plainError("Delete all counters first.")};
  std::string host;
  if (!environment_.hostName(&host) || host.empty()) {
    return {plainError("Couldn't retrieve machine name, try to add counters manually.")};
  }
  std::vector<std::string> expanded;
  const platform::CounterStatus status =
      platform::expandCounterPath(systemCountersPattern(host), &expanded, environment_.roots);
  if (status != platform::CounterStatus::kValid) {
    return {
        plainError("Couldn't generate counters paths (PdhExpandCounterPath() failed), try to add counters "
                   "manually.")};
  }
  counters_.append(filterSystemCounters(expanded));
  return {};
}

void VanteloDialogModel::removeCounters(const std::vector<std::string>& selected) {
  counters_.remove(selected);
}

void VanteloDialogModel::removeAllCounters() {
  counters_.clear();
}

// Unticking locks the option controls again, Apply and OK included, but leaves Install and Remove
// as they are.
void VanteloDialogModel::setCreateNewBuffer(bool checked) {
  createNewBuffer_ = checked;
  setOptionControls(checked);
  if (checked) {
    setEnabled({kIdRemoveService}, true);
    setEnabled({kIdInstallService}, false);
  }
}

// A refusal gives the same empty list as a success, so a caller that must tell them apart has to
// pass `stored`.
std::vector<Notice> VanteloDialogModel::apply(const Confirm& confirm, bool* stored) {
  const auto allowDiscard = [&confirm](const std::string& bufferName) {
    // An empty Confirm counts as No; calling it would throw.
    return confirm && confirm(discardQuestion(bufferName));
  };
  const ApplyResult result = applyCollectorSettings(
      platform::Registry::local(), {counters_.counterPaths(), intervalText_, bufferName_, csvFileName_},
      environment_.moduleDirectory, environment_.roots, allowDiscard);
  if (stored != nullptr) *stored = result.stored;
  // Tested before the failure below, so that someone who has just answered No gets no error box as
  // well.
  if (result.declined) return {};
  if (!result.stored) return {Notice{result.message}};
  // The list shows what is stored: a wildcard path stands there as the paths it was expanded to.
  counters_.assign(result.storedPaths);
  // The box stays ticked after a successful store, so a start that follows goes through apply()
  // once more in beginServiceCall().
  createNewBuffer_ = true;
  setEnabled({kIdCreateNewBuffer}, false);
  return {};
}

void VanteloDialogModel::showRunning() {
  setEnabled({kIdStartService, kIdRemoveService, kIdCreateNewBuffer}, false);
  setEnabled({kIdStopService}, true);
}

// True means the model is now busy, and the caller must run the work and then call
// finishServiceCall(), which clears busy_. False means the call is over, with the reason in
// startOutcome_.
bool VanteloDialogModel::beginServiceCall(ServiceCall call, const Confirm& confirm, std::vector<Notice>* notices) {
  notices->clear();
  if (call == ServiceCall::Start) {
    // Comes before anything is stored, so a start that cannot open the service leaves the stored
    // options as they were.
    if (ServiceResult opened = openCollectorForStart(); !opened.ok()) {
      startOutcome_ = StartOutcome::NotOpened;
      *notices = noticesOf(opened);
      return false;
    }
    // Options stored under a running collector would have its next restart lay a new buffer over the one it fills.
    if (queryCollectorState() == CollectorState::Running) {
      startOutcome_ = StartOutcome::AlreadyRunning;
      showRunning();
      *notices = {Notice{startErrorText(platform::kServiceAlreadyRunning)}};
      return false;
    }
    // With the box unticked, the start goes ahead without storing what the fields hold.
    if (createNewBuffer_) {
      bool stored = false;
      *notices = apply(confirm, &stored);
      // Never a start on options that were not stored: it would lay a buffer the administrator did not ask for.
      if (!stored) {
        startOutcome_ = StartOutcome::NotApplied;
        return false;
      }
    }
  }
  busy_ = true;
  busyText_ = busyTextOf(call);
  return true;
}

// Copies the function and does not capture `this`, so the work can run on another thread while the
// window thread uses the model.
std::function<ServiceResult()> VanteloDialogModel::serviceWork(ServiceCall call) const {
  return [callService = environment_.callService, call] { return callService(call); };
}

std::vector<Notice> VanteloDialogModel::finishServiceCall(ServiceCall call, const ServiceResult& result) {
  busy_ = false;
  busyText_.clear();
  using Outcome = ServiceResult::Outcome;
  switch (call) {
    case ServiceCall::Install:
      // A failed install or removal leaves the table as it was before the call, so the same button
      // can be tried again.
      if (!result.ok()) break;
      setEnabled({kIdInstallService, kIdStopService}, false);
      setEnabled({kIdRemoveService, kIdStartService}, true);
      setOptionControls(true);
      // A new service starts with a new buffer.
      createNewBuffer_ = true;
      setEnabled({kIdCreateNewBuffer}, false);
      break;
    case ServiceCall::Remove:
      if (!result.ok()) break;
      setEnabled({kIdRemoveService}, false);
      setEnabled({kIdInstallService}, true);
      setOptionControls(false);
      setEnabled({kIdStartService, kIdStopService, kIdCreateNewBuffer}, false);
      break;
    case ServiceCall::Start:
      switch (result.outcome) {
        case Outcome::Done:
          startOutcome_ = StartOutcome::Started;
          // The way back to editable options: this locks them and unticks the box, a later Stop
          // makes the box usable, and ticking it calls setCreateNewBuffer(true), which unlocks
          // them.
          setOptionControls(false);
          showRunning();
          createNewBuffer_ = false;
          break;
        case Outcome::AlreadyRunning:
          startOutcome_ = StartOutcome::AlreadyRunning;
          showRunning();
          break;
        default:
          startOutcome_ = StartOutcome::Failed;
          break;
      }
      break;
    case ServiceCall::Stop:
      switch (result.outcome) {
        case Outcome::Done:
        // A collector that was not active is treated as stopped, since Start is the sensible next
        // step in both cases.
        case Outcome::NotActive:
          setEnabled({kIdStartService, kIdRemoveService, kIdCreateNewBuffer}, true);
          setEnabled({kIdStopService}, false);
          break;
        case Outcome::Busy:
          setEnabled({kIdStartService}, false);
          setEnabled({kIdStopService}, true);
          break;
        default:
          break;
      }
      break;
  }
  return noticesOf(result);
}

// Blocks the calling thread until the call is done. Notices of the first step come before those of
// the outcome.
std::vector<Notice> VanteloDialogModel::runServiceCall(ServiceCall call, const Confirm& confirm) {
  std::vector<Notice> notices;
  if (!beginServiceCall(call, confirm, &notices)) return notices;
  std::vector<Notice> finished = finishServiceCall(call, serviceWork(call)());
  notices.insert(notices.end(), finished.begin(), finished.end());
  return notices;
}

// An empty Confirm is enough here, as beginServiceCall() consults it for Start alone.
std::vector<Notice> VanteloDialogModel::installService() {
  return runServiceCall(ServiceCall::Install, {});
}

std::vector<Notice> VanteloDialogModel::removeService() {
  return runServiceCall(ServiceCall::Remove, {});
}

// startOutcome_ is set on each path, by beginServiceCall() when it refuses and by
// finishServiceCall() otherwise, so `outcome` belongs to this call.
std::vector<Notice> VanteloDialogModel::startService(const Confirm& confirm, StartOutcome* outcome) {
  std::vector<Notice> notices = runServiceCall(ServiceCall::Start, confirm);
  if (outcome != nullptr) *outcome = startOutcome_;
  return notices;
}

std::vector<Notice> VanteloDialogModel::stopService() {
  return runServiceCall(ServiceCall::Stop, {});
}

// Installs no service itself: it configures and starts a collector that is already installed, and
// the first step that fails decides the exit code.
int runUnattendedInstall(VanteloDialogModel& model, std::ostream& errors) {
  // Returns whether there was anything to print. For addAllCounters() that means failure; after
  // initialize() the result is ignored, so a problem with the stored settings is printed and the
  // run goes on.
  const auto report = [&errors](const std::vector<Notice>& notices) {
    for (const Notice& notice : notices) errors << "vantelo: " << notice.text << '\n';
    errors.flush();
    return !notices.empty();
  };
  // Nobody is there to answer: the question is printed and answered with its default, No.
  const Confirm answerNo = [&report](const Notice& question) {
    report({question});
    return false;
  };
  report(model.initialize());
  if (model.endRequested()) return kUnattendedNoServiceManager;
  // Options stored under a running collector would be taken at its next restart on a new buffer, laid over the
  // one it is filling: a running collector is left as it is, and so is everything stored.
  if (queryCollectorState() == CollectorState::Running) {
    report({Notice{startErrorText(platform::kServiceAlreadyRunning)}});
    return kUnattendedAlreadyRunning;
  }
  // initialize() may have loaded stored counters, and addAllCounters() refuses a list that is not
  // empty.
  model.removeAllCounters();
  if (report(model.addAllCounters())) return kUnattendedNoCounters;
  bool stored = false;
  report(model.apply(answerNo, &stored));
  if (!stored) return kUnattendedNotStored;
  // No Apply after the start, as OK would do: it would reset notFirstStartFlag under the running collector.
  VanteloDialogModel::StartOutcome outcome = VanteloDialogModel::StartOutcome::Failed;
  // The apply() above left createNewBuffer_ true, so this stores the options a second time before
  // the start; if that is declined or fails, the outcome is NotApplied.
  report(model.startService(answerNo, &outcome));
  switch (outcome) {
    case VanteloDialogModel::StartOutcome::Started:
      return kUnattendedStarted;
    case VanteloDialogModel::StartOutcome::NotOpened:
      return kUnattendedNotInstalled;
    case VanteloDialogModel::StartOutcome::NotApplied:
      return kUnattendedNotStored;
    // Still possible after the check above, if the collector was started in between.
    case VanteloDialogModel::StartOutcome::AlreadyRunning:
      return kUnattendedAlreadyRunning;
    case VanteloDialogModel::StartOutcome::Failed:
      break;
  }
  return kUnattendedNotStarted;
}
