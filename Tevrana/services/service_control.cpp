/*
 * Controls the collector and checker services and keeps the panel's switches and their registry
 * values in line with them. Requests go to ServiceManagerPort in the order connect, open,
 * operation; controlService and getServiceState do this for the other methods, and notifyChecker
 * does it for the reload. startupSync has to run first: it fills the switches and makes pausing
 * for training possible, after which selectionSync, enable, disable and updateServicesForTraining
 * work on the same ServiceSwitches. Notification depends on analysis: when analysis is found or
 * turned off, notification goes off with it.
 */
#include "Tevrana/services/service_control.h"

#include <thread>

#include "platform/service_broker.h"
#include "shared/collector_key.h"
#include "shared/registry_store.h"

namespace {

constexpr auto kPollStep = std::chrono::milliseconds(50);

constexpr char kCollectingStatus[] = "systemStatisticsCollectingStatus";
constexpr char kAnalysisStatus[] = "systemStatisticsAnalysisStatus";
constexpr char kNotificationStatus[] = "userNotificationStatus";
constexpr char kInterfaceKey[] = "Interface";
constexpr char kLaunchNumber[] = "launchNumber";

class PlatformServiceManager : public ServiceManagerPort {
 public:
  platform::Status connect() override { return platform::connectServiceManager(); }
  platform::Status open(const std::string& name) override { return platform::openService(name); }
  platform::Status start(const std::string& name) override {
    // The broker's whole bound: a caller that left sooner would have the broker end a start that was still on its
    // way (a collector slow to report under a busy registry), and be told of a failure that was not one.
    if (auto brokered = platform::brokerStartService(name, {})) return *brokered;
    // Reached only when the broker gives no answer; an answer it does give, failure included, is
    // returned above and not retried directly.
    return platform::startService(name);
  }
  platform::Status control(const std::string& name, std::uint32_t code) override {
    platform::ServiceStatus status;
    return platform::controlService(name, code, &status);
  }
  platform::Status query(const std::string& name, std::uint32_t* state) override {
    platform::ServiceStatus status;
    platform::Status queried = platform::queryServiceStatus(name, &status);
    // The state is written only on success, so on failure the caller's variable keeps its earlier
    // value.
    if (queried) *state = status.currentState;
    return queried;
  }
  std::chrono::steady_clock::time_point now() override { return std::chrono::steady_clock::now(); }
  void sleepFor(std::chrono::milliseconds pause) override { std::this_thread::sleep_for(pause); }
};

// Supplies the verb of controlService's error text: a failed Start of a service X reads: Can't
// resume service "X".
const char* verbOf(ServiceOperation operation) {
  switch (operation) {
    case ServiceOperation::Start:
      return "resume";
    case ServiceOperation::Stop:
      return "stop";
    case ServiceOperation::Pause:
      return "pause";
    case ServiceOperation::Continue:
      return "continue";
  }
  return "";
}

void writeStatus(const char* value, bool on) {
  setDwordOption("", value, on ? 1 : 0);
}

// Also true for -1, so waitForState stops at once when the state can't be read instead of using up
// its bound.
bool settled(int state) {
  return state != platform::kServiceStartPending;
}

// Running, or never going to be without help.
bool runningOrNever(int state) {
  // Paused and the start, pause and continue transitions are left out, so the wait goes on through
  // them; -1 ends it.
  return state == platform::kServiceRunning || state == platform::kServiceStopped ||
         state == platform::kServiceStopPending || state < 0;
}

}  // namespace

bool trainingPauseOption(const char* valueName) {
  return dwordOptionOrDefault("", valueName, 1) != 0;
}

std::unique_ptr<ServiceManagerPort> makePlatformServiceManager() {
  return std::make_unique<PlatformServiceManager>();
}

ServiceControl::ServiceControl(std::unique_ptr<ServiceManagerPort> manager, ServiceNotices* notices)
    : manager_(std::move(manager)), notices_(notices) {}

bool ServiceControl::controlService(const std::string& name, ServiceOperation operation, bool showErrors) {
  const auto fail = [&](const std::string& text) {
    if (showErrors && notices_ != nullptr) notices_->error(text, true);
    return false;
  };
  if (!manager_->connect()) return fail("Couldn't connect to SCManager");
  if (!manager_->open(name)) return fail("Couldn't open service (possibly it isn't installed)");
  // Start has its own manager call, as 16 is not a control code; the other operations send their
  // enum value as it is, for example 2 for Pause.
  const platform::Status done = operation == ServiceOperation::Start
                                    ? manager_->start(name)
                                    : manager_->control(name, static_cast<std::uint32_t>(operation));
  if (!done) return fail(std::string("Can't ") + verbOf(operation) + " service \"" + name + "\"");
  return true;
}

int ServiceControl::getServiceState(const std::string& name) {
  if (!manager_->connect() || !manager_->open(name)) return -1;
  std::uint32_t state = 0;
  if (!manager_->query(name, &state)) return -1;
  return static_cast<int>(state);
}

void ServiceControl::notifyChecker() {
  // With analysis off this returns silently, which lets setNotification call it without checking
  // the switch.
  if (!switches_.analysisEnabled) return;
  const auto fail = [&](const std::string& text) {
    if (notices_ != nullptr) notices_->error(text, false);
  };
  if (!manager_->connect()) return fail("Can't connect to service SCManager.");
  if (!manager_->open(kCheckerServiceName)) return fail("Can't open checking service (possibly it isn't installed).");
  if (const platform::Status sent = manager_->control(kCheckerServiceName, reloadControlCode); !sent) {
    fail("Can't send message to checking service. error " + std::to_string(sent.code()));
  }
}

bool ServiceControl::isEnabledState(int state) const {
  // Paused and starting services count as on, so a service paused for training keeps its switch;
  // stopped, stopping and unreadable (-1) ones count as off.
  return state > 0 && state != platform::kServiceStopped && state != platform::kServiceStopPending;
}

int ServiceControl::waitForState(const std::string& name, std::chrono::milliseconds bound, bool (*done)(int state)) {
  const auto deadline = manager_->now() + bound;
  for (;;) {
    const int state = getServiceState(name);
    // The state is read before the clock is checked, so even a zero bound gives one reading, and
    // the returned state may be one that `done` rejects. With a bound of 1500 ms, exact 50 ms
    // sleeps and instant queries, the last reading is the 31st, at 1500 ms.
    if (done(state) || manager_->now() >= deadline) return state;
    manager_->sleepFor(kPollStep);
  }
}

bool ServiceControl::syncService(const std::string& name, const char* statusValue) {
  const bool on = isEnabledState(getServiceState(name));
  // The real state overwrites whatever the registry held; a service that can't be queried is
  // stored as off.
  writeStatus(statusValue, on);
  return on;
}

void ServiceControl::activateWarningSystem() {
  // Empty until setActivateWarningSystem is called, and calling an empty std::function would
  // throw.
  if (activateWarningSystem_) activateWarningSystem_();
}

void ServiceControl::startupSync() {
  std::uint32_t launches = 0;
  // A counter that can't be read (negative result) is treated like 0, as a first launch.
  if (getDwordOption(kInterfaceKey, kLaunchNumber, &launches) < 0 || launches == 0) {
    // The very first launch: the services are started once, and later launches leave them as the user left them.
    const std::pair<const char*, const char*> services[] = {{kCollectorServiceName, kCollectingStatus},
                                                            {kCheckerServiceName, kAnalysisStatus}};
    for (const auto& [name, statusValue] : services) {
      bool on = isEnabledState(getServiceState(name));
      if (!on) {
        on = controlService(name, ServiceOperation::Start, false);
        // A started service takes controls only once it has left START_PENDING.
        if (on) waitForState(name, kStartSettle, settled);
      }
      writeStatus(statusValue, on);
    }
    // Clears whatever a failed read left, so this launch is stored as 1; the next one reads 1,
    // skips this block and stores 2.
    launches = 0;
  }
  setDwordOption(kInterfaceKey, kLaunchNumber, launches + 1);

  // The states are read again because a service may have stopped since its start was accepted;
  // these values replace the ones written above.
  switches_.collectingEnabled = syncService(kCollectorServiceName, kCollectingStatus);
  switches_.analysisEnabled = syncService(kCheckerServiceName, kAnalysisStatus);

  std::uint32_t notification = 0;
  if (switches_.analysisEnabled) {
    notification = dwordOptionOrDefault("", kNotificationStatus, 1);
  } else {
    // The 0 is stored, so a later launch with analysis running reads it and leaves notification
    // off until it is switched on.
    setDwordOption("", kNotificationStatus, 0);
  }
  switches_.notificationEnabled = notification != 0;
  activateWarningSystem();

  switches_.pauseCollectorForTraining = trainingPauseOption(kNotCollectDuringTraining);
  // Leaves kTrainingNeverPaused for the state from which updateServicesForTraining can pause;
  // before this, an active job pauses nothing.
  switches_.collectorTrainingPause = kTrainingNotPaused;
  switches_.pauseCheckerForTraining = trainingPauseOption(kNotCheckDuringTraining);
  switches_.checkerTrainingPause = kTrainingNotPaused;

  // A service left paused by a control panel that ended without continuing it runs again.
  if (switches_.collectingEnabled) controlService(kCollectorServiceName, ServiceOperation::Continue, false);
  if (switches_.analysisEnabled) {
    controlService(kCheckerServiceName, ServiceOperation::Continue, false);
    // A reload sent before the service runs would be dropped.
    waitForState(kCheckerServiceName, kRunningBeforeReload, runningOrNever);
    // The result of the wait isn't tested: once the bound has passed, the reload is sent whatever
    // the state.
    notifyChecker();
  }
}

void ServiceControl::selectionSync() {
  switches_.collectingEnabled = syncService(kCollectorServiceName, kCollectingStatus);
  switches_.analysisEnabled = syncService(kCheckerServiceName, kAnalysisStatus);
  // Notification is only turned off here; finding analysis running again does not turn it back on.
  if (!switches_.analysisEnabled) {
    setDwordOption("", kNotificationStatus, 0);
    switches_.notificationEnabled = false;
    activateWarningSystem();
  }
}

void ServiceControl::setNotification(bool on) {
  // Written before the reload is asked for, so that the reloading service reads the new value.
  setDwordOption("", kNotificationStatus, on ? 1 : 0);
  switches_.notificationEnabled = on;
  notifyChecker();
  activateWarningSystem();
}

bool ServiceControl::enable(PanelSwitch item) {
  switch (item) {
    case PanelSwitch::Collecting:
      // The start comes first, so that a failure leaves the switch and the stored status as they
      // were. Success means the request was accepted; nothing here waits for the service to run.
      if (!controlService(kCollectorServiceName, ServiceOperation::Start, true)) return false;
      switches_.collectingEnabled = true;
      writeStatus(kCollectingStatus, true);
      return true;
    case PanelSwitch::Analysis:
      if (!controlService(kCheckerServiceName, ServiceOperation::Start, true)) return false;
      switches_.analysisEnabled = true;
      writeStatus(kAnalysisStatus, true);
      return true;
    case PanelSwitch::Notification:
      // Refused without a message, and with nothing written, while analysis is off.
      if (!switches_.analysisEnabled) return false;
      setNotification(true);
      return true;
  }
  return false;
}

bool ServiceControl::disable(PanelSwitch item) {
  switch (item) {
    case PanelSwitch::Collecting:
      if (!controlService(kCollectorServiceName, ServiceOperation::Stop, true)) return false;
      switches_.collectingEnabled = false;
      writeStatus(kCollectingStatus, false);
      return true;
    case PanelSwitch::Analysis:
      if (!controlService(kCheckerServiceName, ServiceOperation::Stop, true)) return false;
      // Cleared before setNotification, whose notifyChecker then returns early instead of asking a
      // service just told to stop to reload.
      switches_.analysisEnabled = false;
      writeStatus(kAnalysisStatus, false);
      setNotification(false);
      return true;
    case PanelSwitch::Notification:
      setNotification(false);
      return true;
  }
  return false;
}

bool ServiceControl::enabled(PanelSwitch item) const {
  switch (item) {
    case PanelSwitch::Collecting:
      return switches_.collectingEnabled;
    case PanelSwitch::Analysis:
      return switches_.analysisEnabled;
    case PanelSwitch::Notification:
      return switches_.notificationEnabled;
  }
  return false;
}

void ServiceControl::updateServicesForTraining(bool jobActive) {
  // Moves one service between its two pause states and returns true only when it was successfully
  // continued. Calls with jobActive true, true, false send one Pause, nothing, then one Continue.
  // kTrainingNeverPaused (255) matches neither branch.
  const auto follow = [&](const char* name, bool enabled, bool pauseForTraining, int* pauseState) {
    if (!enabled || !pauseForTraining) return false;
    if (*pauseState == kTrainingNotPaused && jobActive) {
      *pauseState = kTrainingPaused;
      // The state is already changed at this point, so a failed request shows its message once and
      // isn't repeated by the next call with the same jobActive.
      controlService(name, ServiceOperation::Pause, true);
    } else if (*pauseState == kTrainingPaused && !jobActive) {
      *pauseState = kTrainingNotPaused;
      return controlService(name, ServiceOperation::Continue, true);
    }
    return false;
  };
  follow(kCollectorServiceName, switches_.collectingEnabled, switches_.pauseCollectorForTraining,
         &switches_.collectorTrainingPause);
  if (follow(kCheckerServiceName, switches_.analysisEnabled, switches_.pauseCheckerForTraining,
             &switches_.checkerTrainingPause)) {
    // The service drops a reload asked for while it was paused (for instance a finished job's): ask again.
    notifyChecker();
  }
}
