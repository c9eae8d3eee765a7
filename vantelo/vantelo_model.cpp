/*
 * Holds the decisions behind the dialog: the option values, which controls are usable, and what
 * each button does to the stored settings and the collector service. initialize comes first; it
 * fills the options from proposals, then from the registry, and sets the controls from the
 * service's state. Later calls do their work, adjust the controls to the outcome and return
 * notices instead of showing them. createNewBuffer_ ties apply to startService: while it is set, a
 * start stores the options first, and a successful start clears it. runUnattendedInstall drives
 * the same methods without a window.
 */
#include "vantelo/vantelo_model.h"

#include <ostream>

#include "platform/net.h"
#include "platform/perfcounters.h"
#include "platform/registry.h"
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

// An empty message means there is nothing to tell and gives no notice, so callers can pass on any
// result. A message gets the default caption and the error icon, unlike plainError, which has no
// icon.
std::vector<Notice> noticeOf(const ServiceResult& result) {
  if (result.message.empty()) return {};
  return {Notice{result.message}};
}

}  // namespace

VanteloDialogModel::VanteloDialogModel(VanteloEnvironment environment) : environment_(std::move(environment)) {
  // A caller may supply its own host name lookup; an empty function, as main passes, selects the
  // platform's.
  if (!environment_.hostName) {
    environment_.hostName = [](std::string* name) { return platform::hostName(name).isOk(); };
  }
}

bool VanteloDialogModel::enabled(int control) const {
  // Controls start out usable: only ids that were set at some time have an entry. A new control
  // therefore needs no registration here until something has to lock it.
  const auto found = enabled_.find(control);
  return found == enabled_.end() || found->second;
}

void VanteloDialogModel::setEnabled(std::initializer_list<int> controls, bool enabled) {
  for (const int control : controls) enabled_[control] = enabled;
}

void VanteloDialogModel::setOptionControls(bool enabled) {
  for (const int control : kOptionControls) enabled_[control] = enabled;
}

std::vector<Notice> VanteloDialogModel::initialize() {
  std::vector<Notice> notices;
  platform::Registry& registry = platform::Registry::local();
  // The proposals go in before anything can return early, so the edits have content even when no
  // stored settings are read. Stored values replace them further down.
  intervalText_ = kDefaultIntervalText;
  const ProposedFileNames proposed = proposedFileNames(registry, environment_.moduleDirectory);
  bufferName_ = proposed.bufferName;
  csvFileName_ = proposed.csvFileName;

  if (ServiceResult connected = connectCollectorManager(); !connected.ok()) {
    // Without the service manager the tool can do nothing; ending is a failure, never a success.
    endRequested_ = true;
    exitCode_ = 1;
    return noticeOf(connected);
  }
  const CollectorState state = queryCollectorState();
  if (state == CollectorState::NotInstalled) {
    // With no service to configure, Install is the one service button left usable; installService
    // unlocks the options afterwards.
    setOptionControls(false);
    setEnabled({kIdCreateNewBuffer, kIdStartService, kIdStopService, kIdRemoveService}, false);
    return notices;
  }
  setEnabled({kIdInstallService}, false);

  const StoredCollectorSettings stored = readCollectorSettings(registry);
  // If the settings key could not be opened, the proposals stay and only Install is locked.
  if (!stored.keyOpened) return notices;
  switch (stored.firstStart) {
    case StoredCollectorSettings::FirstStart::Missing:
    case StoredCollectorSettings::FirstStart::NewBuffer:
      // The next start has to lay a buffer in both cases, so the box is checked and cannot be
      // unchecked, while the option controls stay usable.
      createNewBuffer_ = true;
      setEnabled({kIdCreateNewBuffer}, false);
      break;
    case StoredCollectorSettings::FirstStart::BufferExists:
      // They become usable again when "Create new buffer" is checked.
      setOptionControls(false);
      break;
  }
  // When the first-start value is missing, the other stored values are not taken over and the
  // proposals stand. Otherwise a reported problem does not stop the loading: the counters are
  // still assigned, and the interval and buffer name replace the proposals where present.
  if (stored.firstStart != StoredCollectorSettings::FirstStart::Missing) {
    if (!stored.problem.empty()) notices.push_back(Notice{stored.problem});
    counters_.assign(stored.counters);
    if (stored.interval) intervalText_ = std::to_string(*stored.interval);
    if (stored.bufferName) bufferName_ = *stored.bufferName;
  }

  // This comes after the switch because a running collector overrides it: the box may have been
  // checked and locked above, but is cleared here, so that no start from this state applies
  // options first.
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
  // Paths in front of the duplicate stay in the list even though the notice is returned; only the
  // duplicate and those after it are left out.
  counters_.addBrowsed(paths, &duplicate);
  if (!duplicate) return {};
  return {Notice{"Some of selected counters has been added earlier", "vantelo", NoticeIcon::Information}};
}

std::vector<Notice> VanteloDialogModel::addAllCounters() {
  // append does not look for duplicates, so the list has to be empty beforehand; a second press
  // would otherwise add the system counters twice.
  if (!counters_.empty()) return {plainError("Delete all counters first.")};
  std::string host;
  // An empty name counts as a failure even if the lookup reports success, because the pattern
  // would then name no machine.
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

void VanteloDialogModel::setCreateNewBuffer(bool checked) {
  createNewBuffer_ = checked;
  // Unchecking locks the options again, so they can be edited only while a new buffer is asked
  // for.
  setOptionControls(checked);
  if (checked) {
    setEnabled({kIdRemoveService}, true);
    setEnabled({kIdInstallService}, false);
  }
}

std::vector<Notice> VanteloDialogModel::apply(bool* stored) {
  const ApplyResult result = applyCollectorSettings(
      platform::Registry::local(), {counters_.counterPaths(), intervalText_, bufferName_, csvFileName_},
      environment_.moduleDirectory, environment_.roots);
  if (stored != nullptr) *stored = result.stored;
  // On failure the counters, the box and the controls stay as they were, so the user can correct
  // the input and apply again.
  if (!result.stored) return {Notice{result.message}};
  // The list shows what is stored: a wildcard path stands there as the paths it was expanded to.
  counters_.assign(result.storedPaths);
  // Stored options take effect with a new buffer, so the box is checked and locked until a start
  // clears the flag or the service is removed. It also means that the next startService applies
  // once more.
  createNewBuffer_ = true;
  setEnabled({kIdCreateNewBuffer}, false);
  return {};
}

std::vector<Notice> VanteloDialogModel::installService() {
  const ServiceResult result = installCollector(collectorProgram(environment_.moduleDirectory));
  if (!result.ok()) return noticeOf(result);
  setEnabled({kIdInstallService, kIdStopService}, false);
  setEnabled({kIdRemoveService, kIdStartService}, true);
  setOptionControls(true);
  // A new service starts with a new buffer.
  createNewBuffer_ = true;
  setEnabled({kIdCreateNewBuffer}, false);
  return {};
}

std::vector<Notice> VanteloDialogModel::removeService() {
  const ServiceResult result = removeCollector(collectorProgram(environment_.moduleDirectory));
  if (!result.ok()) return noticeOf(result);
  setEnabled({kIdRemoveService}, false);
  setEnabled({kIdInstallService}, true);
  // Only the controls are locked. The counters and texts stay in the model, so installing again in
  // the same session brings them back for editing.
  setOptionControls(false);
  setEnabled({kIdStartService, kIdStopService, kIdCreateNewBuffer}, false);
  return {};
}

void VanteloDialogModel::showRunning() {
  setEnabled({kIdStartService, kIdRemoveService, kIdCreateNewBuffer}, false);
  setEnabled({kIdStopService}, true);
}

std::vector<Notice> VanteloDialogModel::startService(StartOutcome* outcome) {
  StartOutcome ignored;
  // A caller that passes no outcome gets a local one to write to, so each path below can assign
  // the result without a null check.
  StartOutcome& result = outcome != nullptr ? *outcome : ignored;
  // Opening comes before apply, so a service that cannot be opened leaves the stored options
  // untouched by this call.
  if (ServiceResult opened = openCollectorForStart(); !opened.ok()) {
    result = StartOutcome::NotOpened;
    return noticeOf(opened);
  }
  if (createNewBuffer_) {
    bool stored = false;
    std::vector<Notice> notices = apply(&stored);
    // Never a start on options that were not stored: it would lay a buffer the administrator did not ask for.
    if (!stored) {
      result = StartOutcome::NotApplied;
      return notices;
    }
  }
  const ServiceResult started = startCollector();
  switch (started.outcome) {
    case ServiceResult::Outcome::Done:
      result = StartOutcome::Started;
      setOptionControls(false);
      showRunning();
      // With the flag cleared, a later stop and start skips apply and does not store the options
      // again.
      createNewBuffer_ = false;
      return {};
    case ServiceResult::Outcome::AlreadyRunning:
      result = StartOutcome::AlreadyRunning;
      showRunning();
      return noticeOf(started);
    // The controls are left alone, so Start can be tried again. If apply ran above,
    // createNewBuffer_ is still set and the retry stores the options once more.
    default:
      result = StartOutcome::Failed;
      return noticeOf(started);
  }
}

std::vector<Notice> VanteloDialogModel::stopService() {
  const ServiceResult result = stopCollector();
  switch (result.outcome) {
    case ServiceResult::Outcome::Done:
    // Either way the collector is not running now, so both lead to the same controls. Options
    // locked by an earlier start stay locked until "Create new buffer" is checked.
    case ServiceResult::Outcome::NotActive:
      setEnabled({kIdStartService, kIdRemoveService, kIdCreateNewBuffer}, true);
      setEnabled({kIdStopService}, false);
      break;
    case ServiceResult::Outcome::Busy:
      // Stop stays usable so that it can be tried again, and Start is locked because the service
      // has not come to rest.
      setEnabled({kIdStartService}, false);
      setEnabled({kIdStopService}, true);
      break;
    default:
      break;
  }
  return noticeOf(result);
}

int runUnattendedInstall(VanteloDialogModel& model, std::ostream& errors) {
  // Prints the notices and tells whether there were any, which lets a caller treat a notice as
  // failure where success gives none.
  const auto report = [&errors](const std::vector<Notice>& notices) {
    for (const Notice& notice : notices) errors << "vantelo: " << notice.text << '\n';
    errors.flush();
    return !notices.empty();
  };
  // Notices alone do not end the run here: a problem with the stored settings is printed and the
  // work goes on. Only a requested end stops it.
  report(model.initialize());
  if (model.endRequested()) return kUnattendedNoServiceManager;
  // initialize may have loaded stored counters, and addAllCounters refuses a list that is not
  // empty, so it is cleared first.
  model.removeAllCounters();
  if (report(model.addAllCounters())) return kUnattendedNoCounters;
  bool stored = false;
  report(model.apply(&stored));
  if (!stored) return kUnattendedNotStored;
  // Stored once: applying again after the start would reset notFirstStartFlag under the running collector, and
  // its next start would lay a new buffer over the one it is filling.
  VanteloDialogModel::StartOutcome outcome = VanteloDialogModel::StartOutcome::Failed;
  // apply has left createNewBuffer_ set, so startService stores the options once more before the
  // start. That is why NotApplied can still come back although the options were stored above.
  report(model.startService(&outcome));
  switch (outcome) {
    case VanteloDialogModel::StartOutcome::Started:
      return kUnattendedStarted;
    case VanteloDialogModel::StartOutcome::NotOpened:
      return kUnattendedNotInstalled;
    case VanteloDialogModel::StartOutcome::NotApplied:
      return kUnattendedNotStored;
    case VanteloDialogModel::StartOutcome::AlreadyRunning:
      return kUnattendedAlreadyRunning;
    case VanteloDialogModel::StartOutcome::Failed:
      break;
  }
  return kUnattendedNotStarted;
}
