/*
 * Drives the service skeleton without a service manager: a scripted body and a recording subclass
 * of the skeleton write what happens into one shared log, so a test can compare the order of steps
 * across both. Time comes from a fake clock that runs scheduled controls as it passes their
 * moments, which lets waits of many minutes finish at once; two tests use the steady clock to
 * check real sleeping and waking. The tests go from single controls through the two kinds of wait
 * to a whole run of serviceMain() and the command line switches.
 */
#include "service/service_skeleton.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/services.h"
#include "service/skeleton_testing.h"

namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;
using FakeClock = skeleton_testing::FakeWaitClock;

// A body whose steps do what the test says and write what happens into the shared log.
class ScriptedBody : public ServiceBody {
 public:
  // The log is borrowed and must outlive the body; the recording skeleton gets the same one, which
  // is what puts the entries of both into one order.
  explicit ScriptedBody(std::vector<std::string>* log) : log_(log) {}

  // An empty result lets the service go on; a ServiceStop ends it, its first number being the
  // specific exit code and its second the error to report.
  std::optional<ServiceStop> loadOptions() override {
    log_->push_back("load");
    return loadFailure;
  }
  std::optional<ServiceStop> openResources() override {
    log_->push_back("open");
    return openFailure;
  }
  std::optional<ServiceStop> startWork() override {
    log_->push_back("start work");
    return std::nullopt;
  }
  std::int64_t intervalMilliseconds() override { return interval; }
  std::optional<ServiceStop> runCycle(bool reload) override {
    log_->push_back(reload ? "reload cycle" : "cycle");
    // The count goes up before the comparison, so the first cycle is number 1 and the default
    // failingCycle of 0 matches none. The second number, 0, means that no error is reported: the
    // log of a failed cycle goes straight to STOPPED.
    if (++cycles == failingCycle) return ServiceStop{130, 0};
    return std::nullopt;
  }
  // An empty result leaves the code to the skeleton, which answers 120 to one it doesn't know; a
  // value is the answer itself.
  std::optional<std::uint32_t> handleControl(std::uint32_t control, RunState* state) override {
    // As the analysis service does with its reload code.
    if (!handlesReload || control != 129) return std::nullopt;
    // The request is entered only over Running, so a reload can't overwrite Paused and set a
    // paused service going. The answer is 0 either way.
    if (*state == RunState::Running) *state = RunState::ReloadRequested;
    return 0;
  }
  void reportError(int code, const std::string&) override { log_->push_back("error " + std::to_string(code)); }
  void printUsage(const std::string&) override { log_->push_back("usage"); }

  std::optional<ServiceStop> loadFailure;
  std::optional<ServiceStop> openFailure;
  std::int64_t interval = 60000;
  int cycles = 0;
  // Number of the cycle that fails, counted from 1; 0 lets them all succeed.
  int failingCycle = 0;
  bool handlesReload = false;

 private:
  std::vector<std::string>* log_;
};

// The skeleton with the manager, the switches' actions and the priority replaced by records.
class RecordingSkeleton : public ServiceSkeleton {
 public:
  // Body and clock are passed on by reference, so both must outlive the skeleton.
  RecordingSkeleton(ServiceDefinition definition, ServiceBody& body, WaitClock& clock, std::vector<std::string>* log)
      : ServiceSkeleton(std::move(definition), body, clock), log_(log) {}

  void installService() override { log_->push_back("install"); }
  void removeService() override { log_->push_back("remove"); }

  // The full records, for checks of check points and exit codes; the log gets only the name of the
  // state.
  std::vector<platform::ServiceStatus> statuses;
  // What the dispatcher is made to return. Left at its default it counts as success, so "-service"
  // then reports no error.
  platform::Status dispatcherResult;

 protected:
  void runDebug() override { log_->push_back("debug"); }
  platform::Status runDispatcher() override {
    log_->push_back("service");
    return dispatcherResult;
  }
  // Registration succeeds here, so serviceMain() goes on to its steps.
  bool registerHandler() override { return true; }
  void publishStatus(const platform::ServiceStatus& status) override {
    statuses.push_back(status);
    log_->push_back(std::string("status ") + platform::serviceStateName(status.currentState));
  }
  void raisePriority() override { log_->push_back("priority"); }

 private:
  std::vector<std::string>* log_;
};

// otherDispatcherError is the code reported for a dispatcher failure that has no code of its own;
// the tests use 100 and 90.
ServiceDefinition testDefinition(int otherDispatcherError = 100) {
  ServiceDefinition definition;
  definition.name = "Skeleton test";
  definition.description = "a service for the tests";
  definition.otherDispatcherError = otherDispatcherError;
  return definition;
}

// The order of the members matters: they are built from top to bottom, and the body needs the log
// while the skeleton needs the body, the clock and the log. They are destroyed in reverse, so no
// reference outlives its target.
class SkeletonTest : public ::testing::Test {
 protected:
  std::vector<std::string> log;
  FakeClock clock;
  ScriptedBody body{&log};
  RecordingSkeleton skeleton{testDefinition(), body, clock, &log};

  // Sends a control as the service manager would, with no event type, data or context.
  std::uint32_t control(std::uint32_t code) { return skeleton.serviceControlHandler(code, 0, nullptr, nullptr); }
};

// --- The control handler's table ---------------------------------------------------------------------------

struct HandlerCase {
  RunState before;
  std::uint32_t control;
  std::uint32_t result;
  std::optional<std::uint32_t> reportedState;  // nullopt: nothing reported
  // Compared only when a state is reported; the rows without a report leave it at 0.
  std::uint32_t checkPoint;
  RunState after;
};

// The first row reads: control 1 while Running answers 0, reports STOP_PENDING with check point 4
// and leaves the state Stopping. The last three rows send codes that neither the skeleton nor the
// body takes: the answer is 120, nothing is reported and the state stays. Control 3 reports
// RUNNING even when the service was not paused.
const HandlerCase kHandlerCases[] = {
    {RunState::Running, 1, 0, platform::kServiceStopPending, 4, RunState::Stopping},
    {RunState::Paused, 1, 0, platform::kServiceStopPending, 4, RunState::Stopping},
    {RunState::Running, 5, 0, platform::kServiceStopPending, 4, RunState::Stopping},
    {RunState::Running, 2, 0, platform::kServicePaused, 6, RunState::Paused},
    {RunState::Paused, 3, 0, platform::kServiceRunning, 6, RunState::Running},
    {RunState::Running, 3, 0, platform::kServiceRunning, 6, RunState::Running},
    // INTERROGATE tells the state as it is and changes nothing.
    {RunState::Running, 4, 0, platform::kServiceRunning, 5, RunState::Running},
    {RunState::Paused, 4, 0, platform::kServicePaused, 5, RunState::Paused},
    {RunState::Stopping, 4, 0, platform::kServiceStopPending, 5, RunState::Stopping},
    {RunState::Running, 129, 120, std::nullopt, 0, RunState::Running},
    {RunState::Paused, 200, 120, std::nullopt, 0, RunState::Paused},
    {RunState::Running, 0, 120, std::nullopt, 0, RunState::Running},
};

TEST_F(SkeletonTest, ControlHandlerTable) {
  for (const auto& c : kHandlerCases) {
    // The state is set directly and the reports are cleared, so no row depends on the one before.
    skeleton.runState().set(c.before);
    skeleton.statuses.clear();
    const std::string what =
        "control " + std::to_string(c.control) + " from state " + std::to_string(static_cast<int>(c.before));
    EXPECT_EQ(control(c.control), c.result) << what;
    EXPECT_EQ(skeleton.runState().get(), c.after) << what;
    if (!c.reportedState) {
      EXPECT_TRUE(skeleton.statuses.empty()) << what;
      continue;
    }
    // The check must stop the test on failure, because the next line reads element 0.
    ASSERT_EQ(skeleton.statuses.size(), 1u) << what;
    const auto& s = skeleton.statuses[0];
    EXPECT_EQ(s.currentState, *c.reportedState) << what;
    EXPECT_EQ(s.checkPoint, c.checkPoint) << what;
    EXPECT_EQ(s.serviceType, platform::kServiceWin32OwnProcess) << what;
    // The accepted controls are the same in every reported state, STOP_PENDING included.
    EXPECT_EQ(s.controlsAccepted, 7u) << what;
    EXPECT_EQ(s.win32ExitCode, 0u) << what;
    EXPECT_EQ(s.serviceSpecificExitCode, 0u) << what;
    EXPECT_EQ(s.waitHint, 0u) << what;
  }
}

TEST_F(SkeletonTest, ExtraControlCodeOfTheBodyEndsTheWaitWithReload) {
  body.handlesReload = true;
  // The control comes at 3 s and the wait looks at the state in steps, so it must have ended by 4
  // s, far short of its 60.
  clock.at(seconds(3), [&] { EXPECT_EQ(control(129), 0u); });
  EXPECT_EQ(skeleton.waitFor(60000), WaitOutcome::Reload);
  EXPECT_LE(clock.now(), seconds(4));
  // The request is taken by the wait that saw it.
  EXPECT_EQ(skeleton.runState().get(), RunState::Running);

  // While paused the body leaves the request out, and the wait goes on.
  skeleton.runState().set(RunState::Paused);
  // The body still answers 0 while paused, although it leaves the state alone.
  EXPECT_EQ(control(129), 0u);
  EXPECT_EQ(skeleton.runState().get(), RunState::Paused);
}

// --- The wait ---------------------------------------------------------------------------------------------

TEST_F(SkeletonTest, StopIsNoticedWithinASecond) {
  // The stop comes between two whole seconds, so that a late notice would show: the wait may end
  // at 5.5 s at the earliest and 6.5 s at the latest. waitInterval() returns false for a stop.
  clock.at(milliseconds(5500), [&] { control(platform::kServiceControlStop); });
  EXPECT_FALSE(skeleton.waitInterval(600000));
  EXPECT_GE(clock.now(), milliseconds(5500));
  EXPECT_LE(clock.now(), milliseconds(6500));
}

TEST_F(SkeletonTest, PauseInTheMiddleLengthensTheWaitByThePause) {
  // Paused time doesn't count. 300 s are used up before the pause, the pause takes 300 s, and the
  // 300 s left then run from 600 to 900, with a second of tolerance on each side.
  clock.at(seconds(300), [&] { control(platform::kServiceControlPause); });
  clock.at(seconds(600), [&] { control(platform::kServiceControlContinue); });
  EXPECT_TRUE(skeleton.waitInterval(600000));
  EXPECT_GE(clock.now(), seconds(899));
  EXPECT_LE(clock.now(), seconds(901));
}

TEST_F(SkeletonTest, WaitCountsWholeSeconds) {
  // The interval is cut down to whole seconds: 2500 ms waits 2 s and 1999 ms waits 1 s. Below 1000
  // ms, and for a negative interval, nothing is waited.
  const struct {
    std::int64_t interval;
    milliseconds waited;
  } cases[] = {{0, seconds(0)}, {999, seconds(0)}, {-5, seconds(0)}, {1999, seconds(1)}, {2500, seconds(2)}};
  for (const auto& c : cases) {
    const milliseconds start = clock.now();
    const int sleepsBefore = clock.sleeps;
    EXPECT_TRUE(skeleton.waitInterval(c.interval)) << c.interval;
    EXPECT_EQ(clock.now() - start, c.waited) << c.interval;
    // A wait of zero seconds must not call the clock's sleep at all, not even for a zero duration.
    if (c.waited == seconds(0)) {
      EXPECT_EQ(clock.sleeps, sleepsBefore) << c.interval;
    }
  }
}

// --- The wait in one sleep -------------------------------------------------------------------------------

// A run of controls during a wait: each happens when the clock passes its moment.
struct ScheduledControl {
  milliseconds when;
  std::uint32_t control;
};

// Outcome, end and number of sleeps are those expected of waitUntilDue(). The stepping waitFor()
// is held to the same outcome, and its end is only compared with the other one.
struct DueCase {
  const char* what;
  std::int64_t interval;
  std::vector<ScheduledControl> controls;
  WaitOutcome outcome;
  milliseconds ends;  // when waitUntilDue ends
  int sleeps;         // how often it sleeps on the way
};

// Pause and continue cost three sleeps: 0 to 300 s, the pause until 600 s, and the remaining 300 s
// until 900 s. A stop while paused costs two, the second one cut off at 70.3 s. An interval below
// a second needs none.
const DueCase kDueCases[] = {
    {"undisturbed", 600000, {}, WaitOutcome::Elapsed, seconds(600), 1},
    {"whole seconds", 2500, {}, WaitOutcome::Elapsed, seconds(2), 1},
    {"below a second", 999, {}, WaitOutcome::Elapsed, seconds(0), 0},
    {"stop", 600000, {{milliseconds(5500), platform::kServiceControlStop}}, WaitOutcome::Stop, milliseconds(5500), 1},
    {"shutdown", 600000, {{seconds(42), platform::kServiceControlShutdown}}, WaitOutcome::Stop, seconds(42), 1},
    {"pause and continue",
     600000,
     {{seconds(300), platform::kServiceControlPause}, {seconds(600), platform::kServiceControlContinue}},
     WaitOutcome::Elapsed,
     seconds(900),
     3},
    {"stop while paused",
     600000,
     {{seconds(10), platform::kServiceControlPause}, {milliseconds(70300), platform::kServiceControlStop}},
     WaitOutcome::Stop,
     milliseconds(70300),
     2},
    {"reload state", 600000, {{milliseconds(2300), 129}}, WaitOutcome::Reload, milliseconds(2300), 1},
    // INTERROGATE changes nothing, so it does not wake the wait.
    {"interrogate", 60000, {{seconds(7), platform::kServiceControlInterrogate}}, WaitOutcome::Elapsed, seconds(60), 1},
};

TEST(WaitUntilDueTest, EndsWhenWaitForWouldAndSeesControlsAtOnce) {
  for (const DueCase& c : kDueCases) {
    // The same controls, once for each wait, with a body that turns 129 into the ReloadRequested state.
    const auto run = [&c](bool inOneSleep, int* sleeps) {
      std::vector<std::string> log;
      // The flag sets the fake clock up for the kind of wait under test, so it has to match the
      // method chosen below. Clock, body and skeleton are new for each run, so both start at zero
      // and Running.
      FakeClock clock(inOneSleep);
      ScriptedBody body(&log);
      body.handlesReload = true;
      RecordingSkeleton skeleton(testDefinition(), body, clock, &log);
      for (const ScheduledControl& s : c.controls) {
        clock.at(s.when, [&skeleton, s] { skeleton.serviceControlHandler(s.control, 0, nullptr, nullptr); });
      }
      const WaitOutcome outcome = inOneSleep ? skeleton.waitUntilDue(c.interval) : skeleton.waitFor(c.interval);
      *sleeps = clock.sleeps;
      return std::pair(outcome, clock.now());
    };
    int stepSleeps = 0;
    int dueSleeps = 0;
    const auto [stepOutcome, stepEnd] = run(false, &stepSleeps);
    const auto [dueOutcome, dueEnd] = run(true, &dueSleeps);
    EXPECT_EQ(dueOutcome, c.outcome) << c.what;
    EXPECT_EQ(stepOutcome, c.outcome) << c.what;
    EXPECT_EQ(dueEnd, c.ends) << c.what;
    EXPECT_EQ(dueSleeps, c.sleeps) << c.what;
    if (c.outcome == WaitOutcome::Elapsed) {
      // An interval that runs out ends at the same moment either way, so the samples keep their slots.
      EXPECT_EQ(stepEnd, dueEnd) << c.what;
    } else {
      // The stepping wait sees a control at its next step, the single sleep at the moment it comes.
      EXPECT_GE(stepEnd, dueEnd) << c.what;
      // A stop at 5.5 s, for example, ends the single sleep at 5.5 s, and the stepping wait may
      // end anywhere up to 6.5 s.
      EXPECT_LE(stepEnd, dueEnd + seconds(1)) << c.what;
    }
  }
}

TEST(WaitUntilDueTest, ARequestTheBodyKeepsIsSeenWhenTheWaitWakes) {
  std::vector<std::string> log;
  FakeClock clock(true);
  // A body that keeps its request outside the run state, as the analysis service does.
  struct KeepingBody : ScriptedBody {
    using ScriptedBody::ScriptedBody;
    // Taking the request also clears it, so one request ends one wait and the second wait below
    // starts without any.
    bool takeReloadRequest() override { return std::exchange(requested, false); }
    bool requested = false;
  } body(&log);
  RecordingSkeleton skeleton(testDefinition(), body, clock, &log);
  // A request made before the wait is seen before the first sleep, so the clock doesn't move.
  body.requested = true;
  EXPECT_EQ(skeleton.waitUntilDue(600000), WaitOutcome::Reload);
  EXPECT_EQ(clock.now(), seconds(0));
  // Made during the sleep, it is taken when a pause and a continue wake the wait.
  clock.at(seconds(3), [&] { body.requested = true; });
  // Setting the flag at 3 s wakes nobody. The pause at 4 s wakes the wait, but the request is not
  // taken while the service is paused, so the wait ends with the continue at 5 s.
  clock.at(seconds(4), [&] { skeleton.serviceControlHandler(platform::kServiceControlPause, 0, nullptr, nullptr); });
  clock.at(seconds(5), [&] { skeleton.serviceControlHandler(platform::kServiceControlContinue, 0, nullptr, nullptr); });
  EXPECT_EQ(skeleton.waitUntilDue(600000), WaitOutcome::Reload);
  EXPECT_EQ(clock.now(), seconds(5));
}

TEST(WaitUntilDueTest, SteadyClockWaitEndsOnAControlFromAnotherThread) {
  // The steady clock, telling when the wait has gone to sleep, so that the controls come during the sleep.
  struct TellingClock : WaitClock {
    std::chrono::milliseconds now() override { return steadyWaitClock().now(); }
    void sleep(RunControl& runState, std::uint64_t generation, std::chrono::milliseconds duration) override {
      // The exchange lets only the first sleep fulfil the promise. The wait sleeps again after a
      // pause or a continue, and a second set_value() would throw. The signal comes just before
      // the real sleep; a control that slips in between is still noticed, because the sleep is
      // given the generation observed earlier.
      if (!told.exchange(true)) asleep.set_value();
      steadyWaitClock().sleep(runState, generation, duration);
    }
    std::atomic<bool> told{false};
    std::promise<void> asleep;
  } clock;
  std::vector<std::string> log;
  ScriptedBody body(&log);
  RecordingSkeleton skeleton(testDefinition(), body, clock, &log);
  // The wait runs on a thread of its own with an interval of one hour, so it can end in time only
  // through the controls sent below.
  auto wait = std::async(std::launch::async, [&] { return skeleton.waitUntilDue(3600000); });
  // Without this the controls could arrive before the wait has begun to sleep, and the test would
  // not show that a sleep is woken.
  clock.asleep.get_future().wait();
  for (const std::uint32_t control :
       {platform::kServiceControlPause, platform::kServiceControlContinue, platform::kServiceControlStop}) {
    EXPECT_EQ(skeleton.serviceControlHandler(control, 0, nullptr, nullptr), 0u);
  }
  // A bound for a broken wait only, which would otherwise sleep its hour.
  ASSERT_EQ(wait.wait_for(std::chrono::minutes(2)), std::future_status::ready);
  EXPECT_EQ(wait.get(), WaitOutcome::Stop);
}

TEST(RunControlTest, SteadyClockSleepWakesOnAChange) {
  RunControl state;
  // The observation carries the generation that the sleep compares with. It must be taken before
  // set(), or the change would count as already seen and the sleep would last its hour.
  const auto seen = state.observe(false);
  state.set(RunState::Stopping);
  // The change came after the observation, so the sleep returns at once instead of after an hour.
  steadyWaitClock().sleep(state, seen.generation, std::chrono::hours(1));
  EXPECT_EQ(state.get(), RunState::Stopping);
}

// --- The service body frame -------------------------------------------------------------------------------

TEST_F(SkeletonTest, BodyRunsCyclesUntilStopped) {
  // The interval is 60 s and the wait comes before each cycle, so the cycles fall at 60, 120 and
  // 180 s, and the stop at 185 s ends the fourth wait.
  clock.at(seconds(185), [&] { control(platform::kServiceControlStop); });
  skeleton.serviceMain({"Skeleton test"});
  // RUNNING is reported once the resources are open and before the work starts. STOP_PENDING comes
  // from the control handler in the middle of the last wait, STOPPED from the end of
  // serviceMain().
  const std::vector<std::string> expected = {"status START_PENDING",
                                             "load",
                                             "open",
                                             "status RUNNING",
                                             "start work",
                                             "priority",
                                             "cycle",
                                             "cycle",
                                             "cycle",
                                             "status STOP_PENDING",
                                             "status STOPPED"};
  EXPECT_EQ(log, expected);
  ASSERT_EQ(skeleton.statuses.size(), 4u);
  // Only the starting report gives a wait hint; the check point goes from 1 to 2 when the service
  // is running.
  EXPECT_EQ(skeleton.statuses[0].checkPoint, 1u);
  EXPECT_EQ(skeleton.statuses[0].waitHint, 2000u);
  EXPECT_EQ(skeleton.statuses[0].controlsAccepted, 7u);
  EXPECT_EQ(skeleton.statuses[1].checkPoint, 2u);
  EXPECT_EQ(skeleton.statuses[1].waitHint, 0u);
  // A stop by control is no failure and ends with 0, unlike the failed steps in the next test.
  EXPECT_EQ(skeleton.statuses[3].win32ExitCode, 0u);
}

TEST_F(SkeletonTest, FailedStepsStopWithTheirCodesAfterReportingThem) {
  // In ServiceStop{123, 21} the 21 goes to reportError() and the 123 ends up as the specific exit
  // code. A failed load or open never reaches RUNNING, and a failed cycle stops without
  // STOP_PENDING, since no control asked for it.
  const struct {
    const char* what;
    std::optional<ServiceStop> load, open;
    int failingCycle;
    std::vector<std::string> expected;
    std::uint32_t specific;
  } cases[] = {
      {"options",
       ServiceStop{123, 21},
       std::nullopt,
       0,
       {"status START_PENDING", "load", "error 21", "status STOPPED"},
       123},
      {"opening step",
       std::nullopt,
       ServiceStop{124, 32},
       0,
       {"status START_PENDING", "load", "open", "error 32", "status STOPPED"},
       124},
      {"cycle",
       std::nullopt,
       std::nullopt,
       2,
       {"status START_PENDING", "load", "open", "status RUNNING", "start work", "priority", "cycle", "cycle",
        "status STOPPED"},
       130},
  };
  for (const auto& c : cases) {
    log.clear();
    skeleton.statuses.clear();
    // One skeleton and one body serve all the cases, so both failures are written each time, even
    // when empty, and the cycle count starts again at 0. Otherwise cycle 2 would not be the second
    // of its own run.
    body.loadFailure = c.load;
    body.openFailure = c.open;
    body.failingCycle = c.failingCycle;
    body.cycles = 0;
    skeleton.serviceMain({"Skeleton test"});
    EXPECT_EQ(log, c.expected) << c.what;
    ASSERT_FALSE(skeleton.statuses.empty()) << c.what;
    EXPECT_EQ(skeleton.statuses.back().currentState, platform::kServiceStopped) << c.what;
    // 1066 in the general field goes with a code in the specific field, where the step's own
    // number is found.
    EXPECT_EQ(skeleton.statuses.back().win32ExitCode, 1066u) << c.what;
    EXPECT_EQ(skeleton.statuses.back().serviceSpecificExitCode, c.specific) << c.what;
  }
}

// --- The switches -------------------------------------------------------------------------------------------

int runMain(RecordingSkeleton& skeleton, std::vector<std::string> args) {
  // The program name goes in before the pointers are taken, because an insert can move the strings
  // and leave earlier pointers dangling.
  args.insert(args.begin(), "./kestrun");
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  // As in a real argv, a null pointer follows the last argument and is not counted in argc, which
  // is taken from args.
  argv.push_back(nullptr);
  return skeleton.main(static_cast<int>(args.size()), argv.data());
}

TEST_F(SkeletonTest, SwitchTable) {
  // Switches act in the order given and as often as they are given. They must match exactly:
  // capitals, a missing dash or a trailing space make a word that is passed over without an error.
  // Only an empty command line is one, with error 1 and exit code 1.
  const struct {
    std::vector<std::string> args;
    int exitCode;
    std::vector<std::string> actions;
  } cases[] = {
      {{}, 1, {"error 1"}},
      {{"-install", "-remove"}, 0, {"install", "remove"}},
      {{"-remove", "-install"}, 0, {"remove", "install"}},
      {{"-install", "-debug"}, 0, {"install", "debug"}},
      {{"-service"}, 0, {"service"}},
      {{"-unknown"}, 0, {}},
      {{"-INSTALL", "install", "-install "}, 0, {}},
      {{"x", "-debug", "y", "-debug"}, 0, {"debug", "debug"}},
  };
  for (const auto& c : cases) {
    log.clear();
    EXPECT_EQ(runMain(skeleton, c.args), c.exitCode) << ::testing::PrintToString(c.args);
    EXPECT_EQ(log, c.actions) << ::testing::PrintToString(c.args);
  }
  EXPECT_EQ(skeleton.programName(), "./kestrun");
}

TEST_F(SkeletonTest, DispatcherFailuresBecomeErrorCodes) {
  // 1063 becomes 91 and both 13 and 1056 become 92, whatever the service. Any other failure, here
  // 5 and 1060, takes the definition's own code: 100 for the fixture's skeleton, 90 for the
  // checker.
  const struct {
    int lastError;
    int collectorCode;
    int checkerCode;
  } cases[] = {{1063, 91, 91}, {13, 92, 92}, {1056, 92, 92}, {5, 100, 90}, {1060, 100, 90}};
  ScriptedBody checkerBody(&log);
  // The checker writes into the fixture's log too, which is why the log is cleared before each
  // run.
  RecordingSkeleton checker(testDefinition(90), checkerBody, clock, &log);
  for (const auto& c : cases) {
    for (auto* s : {&skeleton, &checker}) {
      log.clear();
      s->dispatcherResult = platform::Status(c.lastError, "failed");
      // The exit code stays 0 when the dispatcher fails; the failure shows only in the reported
      // error.
      EXPECT_EQ(runMain(*s, {"-service"}), 0);
      const int expected = s == &skeleton ? c.collectorCode : c.checkerCode;
      EXPECT_EQ(log, (std::vector<std::string>{"service", "error " + std::to_string(expected)})) << c.lastError;
    }
  }
}

}  // namespace
