// The control panel's side of the two services: the operations every window uses to talk to them
// (controlService, getServiceState, notifyChecker), the three switches of the tree (collecting, analysis, user
// notification) with the registry status values they write, their synchronisation with the real service states
// at start-up and on selection changes, the enable and disable commands of the switches, and the pausing of the
// services while training jobs are active.
//
// No widget here: the service manager is reached through ServiceManagerPort (the real one over platform/services.h,
// tests give a fake), message boxes through ServiceNotices, the notification library's ActivateWarningSystem
// through a function the application sets once the library is loaded. The tree reads the switches to colour its
// items. Window thread only; no lock of the training jobs is held across any call here.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/services.h"
#include "platform/status.h"

// The service manager as the control panel needs it.
class ServiceManagerPort {
 public:
  virtual ~ServiceManagerPort() = default;
  virtual platform::Status connect() = 0;
  virtual platform::Status open(const std::string& name) = 0;
  virtual platform::Status start(const std::string& name) = 0;
  virtual platform::Status control(const std::string& name, std::uint32_t code) = 0;
  virtual platform::Status query(const std::string& name, std::uint32_t* state) = 0;
  // The clock of the bounded waits.
  virtual std::chrono::steady_clock::time_point now() = 0;
  virtual void sleepFor(std::chrono::milliseconds pause) = 0;
};

// The real manager (platform/services.h) and the real clock.
std::unique_ptr<ServiceManagerPort> makePlatformServiceManager();

// Message boxes of the service operations, all with the caption "Error".
class ServiceNotices {
 public:
  virtual ~ServiceNotices() = default;
  virtual void error(const std::string& text, bool errorIcon) = 0;
};

// The operations of controlService; the start code 16 is the control panel's own, the others the control codes.
enum class ServiceOperation : std::uint32_t { Start = 16, Stop = 1, Pause = 2, Continue = 3 };

// The three switches of the Control Panel root.
enum class PanelSwitch { Collecting, Analysis, Notification };

// Pause states of a service for training: not paused by the control panel, paused by it, never paused (the
// start-up sync has not read its option yet).
inline constexpr int kTrainingNotPaused = 0;
inline constexpr int kTrainingPaused = 1;
inline constexpr int kTrainingNeverPaused = 255;

// The options under the product key that pause a service while training jobs are active.
inline constexpr char kNotCollectDuringTraining[] = "notCollectDuringTraining";
inline constexpr char kNotCheckDuringTraining[] = "notCheckDuringTraining";
// Whether the pause option `valueName` is on, as every reader takes it: a value that is missing (a fresh install,
// whose preferences were never opened) or cannot be read counts as its default, 1, which is then written back.
bool trainingPauseOption(const char* valueName);

// The analysis service's user control code that asks it to reload.
inline constexpr std::uint32_t reloadControlCode = 129;

// The process-wide switch state; written only on the window thread.
struct ServiceSwitches {
  bool collectingEnabled = false;
  bool analysisEnabled = false;
  bool notificationEnabled = false;
  bool pauseCollectorForTraining = true;
  bool pauseCheckerForTraining = true;
  int collectorTrainingPause = kTrainingNeverPaused;
  int checkerTrainingPause = kTrainingNeverPaused;
};

class ServiceControl {
 public:
  ServiceControl(std::unique_ptr<ServiceManagerPort> manager, ServiceNotices* notices);

  // One manager operation on `name`; true on success. With `showErrors`, a failure shows "Couldn't connect to
  // SCManager", "Couldn't open service (possibly it isn't installed)" or "Can't <verb> service "<name>"".
  bool controlService(const std::string& name, ServiceOperation operation, bool showErrors);
  // The service's current state (1 to 7), or -1 when the manager or the service cannot be opened or queried.
  int getServiceState(const std::string& name);
  // Sends 129 to the analysis service, only while analysis is enabled; failures are shown, change nothing.
  void notifyChecker();

  // The first build of the tree after start-up: on the first launch starts what does not run (waiting for each
  // start to settle, at most 1500 ms per service), counts the launch, sets the switches from the real states and
  // writes their status values, reads the training options, continues each enabled service and, when analysis
  // is enabled, waits (at most 2000 ms) for it to run and asks it to reload.
  void startupSync();
  // Selecting the Control Panel root or one of its items: the collecting and analysis switches follow the real
  // states; analysis not running turns the notification switch off.
  void selectionSync();
  // The enable and disable commands of a switch. True when the switch changed (a failed start or stop leaves it).
  bool enable(PanelSwitch item);
  bool disable(PanelSwitch item);

  // Pauses or continues the services by whether a training job is active: a service enabled and configured to
  // pause is paused when a job becomes active and continued (then, for the analysis service, asked to reload,
  // since a reload asked for while it was paused is dropped) when none is. The caller decides `jobActive` under
  // the jobs mutex and calls this after releasing it.
  void updateServicesForTraining(bool jobActive);

  // The notification library's ActivateWarningSystem, once it is loaded; empty before.
  void setActivateWarningSystem(std::function<void()> activate) { activateWarningSystem_ = std::move(activate); }

  ServiceSwitches& switches() { return switches_; }
  const ServiceSwitches& switches() const { return switches_; }
  bool enabled(PanelSwitch item) const;

  // Bounds of the start-up waits.
  static constexpr std::chrono::milliseconds kStartSettle{1500};
  static constexpr std::chrono::milliseconds kRunningBeforeReload{2000};

 private:
  bool isEnabledState(int state) const;
  // Polls the state every 50 ms until `done` holds or `bound` passes; returns the last state read.
  int waitForState(const std::string& name, std::chrono::milliseconds bound, bool (*done)(int state));
  void setNotification(bool on);
  void activateWarningSystem();
  bool syncService(const std::string& name, const char* statusValue);

  std::unique_ptr<ServiceManagerPort> manager_;
  ServiceNotices* notices_;
  std::function<void()> activateWarningSystem_;
  ServiceSwitches switches_;
};
