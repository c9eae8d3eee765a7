/*
 * Checks how ServiceControl keeps its switches, the stored status values and the two services in
 * step. Most tests script a FakeServiceManager, call one entry point, then compare the switches,
 * the registry options, the ordered list of service calls and the messages shown. In the fake, "C"
 * is the collector and "A" the checker, and a call such as "control A 129 (notification 1)" also
 * records the notification value at that moment. The last test repeats the main path on real
 * services run by a helper program, where state changes take time and some have to be polled.
 */
#include "Tevrana/services/service_control.h"

#include <gtest/gtest.h>

#include <optional>

#include "Tevrana/services/fake_service_manager.h"
#include "platform/helpers_services/service_test_support.h"
#include "platform/process.h"
#include "platform/service_files.h"
#include "shared/registry_store.h"
#include "shared/test_support.h"

namespace {

using panel_testing::FakeServiceManager;
using panel_testing::RecordedNotices;
using Calls = std::vector<std::string>;

// A negative result from getDwordOption becomes nullopt, so a test can tell a value that was never
// stored from a stored 0.
std::optional<std::uint32_t> option(const char* subkey, const char* name) {
  std::uint32_t value = 0;
  if (getDwordOption(subkey, name, &value) < 0) return std::nullopt;
  return value;
}

class ServiceControlTest : public ::testing::Test {
 protected:
  // The control owns the fake; services is a plain pointer to it, valid only while control lives.
  // The control also keeps a pointer to notices, which is declared earlier and therefore destroyed
  // later.
  ServiceControlTest() {
    auto fake = std::make_unique<FakeServiceManager>();
    services = fake.get();
    control = std::make_unique<ServiceControl>(std::move(fake), &notices);
    control->setActivateWarningSystem([this] { ++activations; });
  }
  testing_support::MachineScope machine;
  RecordedNotices notices;
  FakeServiceManager* services = nullptr;
  std::unique_ptr<ServiceControl> control;
  int activations = 0;
};

// It differs from -1, which the startup table uses for "not installed" and "never settles".
constexpr int kNone = -2;  // a registry value that is not stored
constexpr int kStopped = platform::kServiceStopped;
constexpr int kPending = platform::kServiceStartPending;
constexpr int kStopPending = platform::kServiceStopPending;
constexpr int kRunning = platform::kServiceRunning;
constexpr int kPaused = platform::kServicePaused;

// One row of the startup table: the fields down to notificationStored set the scene, the rest is
// what startupSync must leave behind. calls is compared in order, so a row also fixes the sequence
// of starts, continues and the reload.
struct StartupCase {
  const char* what;
  int launchNumber;        // kNone: missing
  int collector, checker;  // states; -1 not installed
  int collectorRefuse;     // a code its start fails with
  int checkerQueries;      // queries until the checker's start settles; -1 never
  int notificationStored;
  // expected
  bool collecting, analysis, notification;
  int notificationValue;
  Calls calls;
  std::vector<std::string> boxes;
};

// On a first launch only a service that is not running is started: with launch number 0 and a
// running collector the calls begin with "start A" alone. Services that are on then get control 3,
// and the checker gets 129 last. Analysis off forces notification off, so the "later launch" row
// turns a stored 1 into 0 and sends no 129. In the last row the refused collector start shows no
// box, while the checker stuck in START_PENDING still counts as on and its reload fails with 1061.
const StartupCase kStartups[] = {
    {"first launch, both stopped",
     kNone,
     kStopped,
     kStopped,
     0,
     2,
     kNone,
     true,
     true,
     true,
     1,
     {"start C", "start A", "control C 3", "control A 3", "control A 129 (notification 1)"},
     {}},
    {"launch counted 0 is a first launch",
     0,
     kRunning,
     kStopped,
     0,
     0,
     0,
     true,
     true,
     false,
     0,
     {"start A", "control C 3", "control A 3", "control A 129 (notification 0)"},
     {}},
    {"later launch: what is stopped stays stopped",
     3,
     kRunning,
     kStopped,
     0,
     0,
     1,
     true,
     false,
     false,
     0,
     {"control C 3"},
     {}},
    {"collector not installed, checker left paused",
     5,
     -1,
     kPaused,
     0,
     0,
     1,
     false,
     true,
     true,
     1,
     {"control A 3", "control A 129 (notification 1)"},
     {}},
    {"stop pending counts as off", 5, kStopPending, kStopPending, 0, 0, 1, false, false, false, 0, {}, {}},
    {"first launch: start refused, checker never leaves START_PENDING",
     kNone,
     kStopped,
     kStopped,
     5,
     -1,
     kNone,
     false,
     true,
     true,
     1,
     {"start C", "start A", "control A 3", "control A 129 (notification 1)"},
     {"Can't send message to checking service. error 1061"}},
};

TEST_F(ServiceControlTest, StartupSyncFollowsTheRealStates) {
  for (const auto& c : kStartups) {
    SCOPED_TRACE(c.what);
    // Each row needs its own scope, because a kNone row relies on the value being absent. The fake
    // is then overwritten in place, which keeps the services pointer valid. The ServiceControl is
    // shared by all rows, so startupSync must set every switch again and not rely on its earlier
    // value.
    testing_support::MachineScope fresh;
    *services = FakeServiceManager();
    notices.shown.clear();
    services->services["C"].state = c.collector;
    services->services["C"].refuse = c.collectorRefuse;
    services->services["A"].state = c.checker;
    services->services["A"].queriesToRun = c.checkerQueries;
    // kNone must skip the store: writing it would make the value present and no longer test the
    // missing case.
    if (c.launchNumber != kNone) setDwordOption("Interface", "launchNumber", c.launchNumber);
    if (c.notificationStored != kNone) setDwordOption("", "userNotificationStatus", c.notificationStored);

    control->startupSync();
    const ServiceSwitches& s = control->switches();
    EXPECT_EQ(s.collectingEnabled, c.collecting);
    EXPECT_EQ(s.analysisEnabled, c.analysis);
    EXPECT_EQ(s.notificationEnabled, c.notification);
    EXPECT_EQ(option("", "systemStatisticsCollectingStatus"), c.collecting ? 1u : 0u);
    EXPECT_EQ(option("", "systemStatisticsAnalysisStatus"), c.analysis ? 1u : 0u);
    EXPECT_EQ(option("", "userNotificationStatus"), static_cast<std::uint32_t>(c.notificationValue));
    // The launch counter goes up by one, so 3 becomes 4; a missing value and 0 both become 1.
    EXPECT_EQ(option("Interface", "launchNumber"), c.launchNumber > 0 ? c.launchNumber + 1u : 1u);
    EXPECT_EQ(services->calls, c.calls);
    EXPECT_EQ(notices.shown, c.boxes);
    // Bounded waits: 1500 ms for a start to settle, 2000 ms for RUNNING before the reload, never a fixed sleep.
    EXPECT_LE(services->slept, std::chrono::milliseconds(1500 + 2000 + 100));
    // A start that settles must not use up the limits: with checkerQueries 2, the polling may
    // sleep 200 ms at most in total. Only the row with -1 is allowed the full 3600 ms.
    if (c.checkerQueries >= 0) {
      EXPECT_LE(services->slept, std::chrono::milliseconds(200));
    }
  }
}

TEST_F(ServiceControlTest, StartupReadsTheTrainingPauseOptions) {
  // A launch number above 0 keeps this from being a first launch, which would start services.
  setDwordOption("Interface", "launchNumber", 1);
  setDwordOption("", "notCheckDuringTraining", 0);
  control->startupSync();
  const ServiceSwitches& s = control->switches();
  // Missing: its default, 1, as the preferences show it; written back so that every reader finds it.
  EXPECT_TRUE(s.pauseCollectorForTraining);
  EXPECT_EQ(s.collectorTrainingPause, kTrainingNotPaused);
  EXPECT_EQ(option("", "notCollectDuringTraining"), 1u);
  EXPECT_FALSE(s.pauseCheckerForTraining);
  // Switching the option off clears only pauseCheckerForTraining. The pause state is still
  // kTrainingNotPaused, not kTrainingNeverPaused, which is kept for an option that could not be
  // read.
  EXPECT_EQ(s.checkerTrainingPause, kTrainingNotPaused);
  EXPECT_EQ(option("", "notCheckDuringTraining"), 0u);
}

TEST_F(ServiceControlTest, OnAFreshInstallTrainingPausesBothServices) {
  // Both must be running before the sync: it turns their switches on, and training leaves a
  // service alone when its switch is off.
  services->services["C"].state = kRunning;
  services->services["A"].state = kRunning;
  setDwordOption("Interface", "launchNumber", 1);
  control->startupSync();
  services->calls.clear();
  control->updateServicesForTraining(true);
  EXPECT_EQ(services->services["C"].state, kPaused);
  EXPECT_EQ(services->services["A"].state, kPaused);
  control->updateServicesForTraining(false);
  EXPECT_EQ(services->services["C"].state, kRunning);
  EXPECT_EQ(services->services["A"].state, kRunning);
}

// Walks through the failures in the order of the expected list. The messages of controlService are
// recorded with a leading "!", those of notifyChecker without it. getServiceState reports both a
// missing service and a failed connection as -1 and shows nothing.
TEST_F(ServiceControlTest, ServiceOperationsShowThePartsMessages) {
  services->services["C"].state = -1;
  services->services["A"].state = kRunning;
  services->services["A"].refuse = 5;
  EXPECT_EQ(control->getServiceState(kCollectorServiceName), -1);
  EXPECT_FALSE(control->controlService(kCollectorServiceName, ServiceOperation::Start, true));
  EXPECT_FALSE(control->controlService(kCheckerServiceName, ServiceOperation::Pause, true));
  // With false as the last argument the refusal is still returned, but no message appears in the
  // list below.
  EXPECT_FALSE(control->controlService(kCheckerServiceName, ServiceOperation::Stop, false));
  services->connectFails = true;
  EXPECT_EQ(control->getServiceState(kCheckerServiceName), -1);
  EXPECT_FALSE(control->controlService(kCheckerServiceName, ServiceOperation::Continue, true));
  control->switches().analysisEnabled = true;
  // The same call gives three results: with no connection it names the SCManager, with a
  // connection it reports the refusal code 5, and with analysis switched off it does nothing.
  control->notifyChecker();
  services->connectFails = false;
  control->notifyChecker();
  control->switches().analysisEnabled = false;
  control->notifyChecker();
  EXPECT_EQ(notices.shown,
            (std::vector<std::string>{"!Couldn't open service (possibly it isn't installed)",
                                      "!Can't pause service \"Tevrana stat checker\"", "!Couldn't connect to SCManager",
                                      "Can't connect to service SCManager.",
                                      "Can't send message to checking service. error 5"}));
}

TEST_F(ServiceControlTest, SwitchCommandsChangeOnlyWhatTheServicesDid) {
  services->services["C"].state = kStopped;
  services->services["C"].refuse = 5;
  services->services["A"].state = kRunning;
  control->switches().analysisEnabled = true;

  // A refused start leaves the switch, and its status value, as they were.
  EXPECT_FALSE(control->enable(PanelSwitch::Collecting));
  EXPECT_FALSE(control->switches().collectingEnabled);
  EXPECT_EQ(option("", "systemStatisticsCollectingStatus"), std::nullopt);
  services->services["C"].refuse = 0;
  EXPECT_TRUE(control->enable(PanelSwitch::Collecting));
  EXPECT_TRUE(control->switches().collectingEnabled);
  EXPECT_EQ(option("", "systemStatisticsCollectingStatus"), 1u);

  // The reloading service must read the new notification value.
  EXPECT_TRUE(control->enable(PanelSwitch::Notification));
  EXPECT_TRUE(control->switches().notificationEnabled);
  EXPECT_TRUE(control->disable(PanelSwitch::Notification));
  EXPECT_TRUE(control->enable(PanelSwitch::Notification));

  // Stopping analysis turns notification off, and no reload goes to the stopped service.
  EXPECT_TRUE(control->disable(PanelSwitch::Analysis));
  EXPECT_FALSE(control->switches().analysisEnabled);
  EXPECT_FALSE(control->switches().notificationEnabled);
  EXPECT_EQ(option("", "userNotificationStatus"), 0u);
  EXPECT_EQ(option("", "systemStatisticsAnalysisStatus"), 0u);
  // Notification cannot come on while analysis is off.
  EXPECT_FALSE(control->enable(PanelSwitch::Notification));
  EXPECT_FALSE(control->switches().notificationEnabled);

  // Both starts are listed, the refused one included. Stopping analysis adds only "control A 1",
  // and the last attempt to enable notification adds no call at all.
  EXPECT_EQ(services->calls,
            (Calls{"start C", "start C", "control A 129 (notification 1)", "control A 129 (notification 0)",
                   "control A 129 (notification 1)", "control A 1"}));
  // Only the refused start shows a message; refusing notification while analysis is off is silent.
  EXPECT_EQ(notices.shown, std::vector<std::string>{"!Can't resume service \"Tevrana buffer creator\""});
  EXPECT_EQ(activations, 4);
}

TEST_F(ServiceControlTest, SelectionSyncTurnsNotificationOffWhenAnalysisStoppedOutside) {
  services->services["C"].state = kPaused;
  services->services["A"].state = kStopped;
  control->switches().analysisEnabled = true;
  control->switches().notificationEnabled = true;
  // The sync only reads the service states and follows them: a paused collector counts as on, a
  // stopped checker as off, and notification goes off with it. It corrects the stored values too
  // but sends nothing to the services, as the empty call list at the end shows.
  control->selectionSync();
  EXPECT_TRUE(control->switches().collectingEnabled);
  EXPECT_FALSE(control->switches().analysisEnabled);
  EXPECT_FALSE(control->switches().notificationEnabled);
  EXPECT_EQ(option("", "userNotificationStatus"), 0u);
  EXPECT_EQ(option("", "systemStatisticsCollectingStatus"), 1u);
  EXPECT_EQ(activations, 1);
  EXPECT_TRUE(services->calls.empty());
}

// jobActive is the argument of one updateServicesForTraining call; calls holds what that call
// alone must send.
struct TrainingStep {
  bool jobActive;
  Calls calls;
};

TEST_F(ServiceControlTest, TrainingPausesAndContinuesThenAsksForTheReload) {
  services->services["C"].state = kRunning;
  services->services["A"].state = kRunning;
  ServiceSwitches& s = control->switches();
  // The switches are set by hand instead of through startupSync. The two pause options keep their
  // defaults, which must be on for the second step to pause anything.
  s.collectingEnabled = s.analysisEnabled = true;
  s.collectorTrainingPause = s.checkerTrainingPause = kTrainingNotPaused;
  // The steps share one control and must stay in this order, since each starts from the pause
  // state the one before left. Only a change of jobActive causes calls: the second true and the
  // last false send nothing.
  const TrainingStep steps[] = {
      {false, {}},
      {true, {"control C 2", "control A 2"}},
      {true, {}},
      // CONTINUE, then 129: a reload asked for while the service was paused was dropped by it.
      {false, {"control C 3", "control A 3", "control A 129 (notification 9)"}},
      {false, {}},
  };
  for (const auto& step : steps) {
    services->calls.clear();
    control->updateServicesForTraining(step.jobActive);
    EXPECT_EQ(services->calls, step.calls) << step.jobActive;
  }

  // A service whose option was unreadable, or that is switched off, or configured not to pause, stays as it is.
  s.collectorTrainingPause = kTrainingNeverPaused;
  s.analysisEnabled = false;
  services->calls.clear();
  control->updateServicesForTraining(true);
  // With the checker switched on again, only its pause option can hold it back in the second call.
  // The collector is still at kTrainingNeverPaused.
  s.analysisEnabled = true;
  s.pauseCheckerForTraining = false;
  control->updateServicesForTraining(true);
  EXPECT_TRUE(services->calls.empty());
  EXPECT_TRUE(notices.shown.empty());
}

// The whole road on real services: the test helper stands in for both services.
TEST(ServiceControlOnRealServices, ServicesFollowTheSwitchesAndTheTraining) {
  service_testing::ServiceMachine machine;
  platform::ServiceConfig config;
  config.commandLine = platform::quoteArgument(SERVICE_HELPER) + " -service";
  for (const char* name : {kCollectorServiceName, kCheckerServiceName}) {
    ASSERT_TRUE(platform::createService(name, config));
    machine.watch(name);
  }
  // Declared before the control, which keeps a pointer to it.
  RecordedNotices notices;
  ServiceControl control(makePlatformServiceManager(), &notices);
  const auto state = [](const char* name) { return service_testing::stateOf(name); };

  setDwordOption("", "notCollectDuringTraining", 1);
  setDwordOption("", "notCheckDuringTraining", 1);

  // First launch: both start; the helper refuses user code 129, which the reload reports.
  control.startupSync();
  EXPECT_TRUE(control.switches().collectingEnabled);
  EXPECT_TRUE(control.switches().analysisEnabled);
  EXPECT_EQ(state(kCollectorServiceName), platform::kServiceRunning);
  EXPECT_EQ(notices.shown, std::vector<std::string>{"Can't send message to checking service. error 1052"});

  control.updateServicesForTraining(true);
  // The state is read without polling, so updateServicesForTraining must return only after the
  // service has paused; the same holds for continuing below.
  EXPECT_EQ(state(kCollectorServiceName), platform::kServicePaused);
  EXPECT_EQ(state(kCheckerServiceName), platform::kServicePaused);
  control.updateServicesForTraining(false);
  EXPECT_EQ(state(kCollectorServiceName), platform::kServiceRunning);
  EXPECT_EQ(state(kCheckerServiceName), platform::kServiceRunning);

  ASSERT_TRUE(control.disable(PanelSwitch::Collecting));
  // Stopped, and its process gone (until then a start is refused as one of a service still running).
  EXPECT_TRUE(service_testing::eventually([&] {
    return state(kCollectorServiceName) == platform::kServiceStopped &&
           !platform::isServiceFileLocked(platform::serviceLockFile(kCollectorServiceName));
  }));
  EXPECT_TRUE(control.enable(PanelSwitch::Collecting));
  EXPECT_TRUE(service_testing::eventually([&] { return state(kCollectorServiceName) == platform::kServiceRunning; }));
  // Starting what runs already fails with its message and changes nothing.
  EXPECT_FALSE(control.enable(PanelSwitch::Collecting));
  // Only the last message is compared, because the list still holds the earlier reload error.
  EXPECT_EQ(notices.shown.back(), "!Can't resume service \"Tevrana buffer creator\"");
  EXPECT_TRUE(control.switches().collectingEnabled);
}

}  // namespace
