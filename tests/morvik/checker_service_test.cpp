// The analysis service's shell on the service skeleton: its control handler with the reload request, its wait on a
// fake clock, its options and error codes, and the service body's course from start to stop.
#include "morvik/checker_service.h"

#include <gtest/gtest.h>

#include <functional>
#include <sstream>

#include "morvik_test_support.h"
#include "platform/services.h"
#include "service/skeleton_testing.h"

namespace {

using morvik_testing::MorvikMachine;
using std::chrono::milliseconds;
using std::chrono::seconds;
using FakeClock = skeleton_testing::FakeWaitClock;

// The skeleton with the service manager replaced by a record of the statuses reported.
class RecordingSkeleton : public ServiceSkeleton {
 public:
  // registerHandler answers true so that the start goes on as if the service manager had accepted
  // the handler, and raisePriority does nothing, which leaves the test process at its own
  // priority.
  RecordingSkeleton(ServiceBody& body, WaitClock& clock) : ServiceSkeleton(checkerDefinition(), body, clock) {}
  std::vector<platform::ServiceStatus> statuses;

 protected:
  bool registerHandler() override { return true; }
  void publishStatus(const platform::ServiceStatus& status) override { statuses.push_back(status); }
  void raisePriority() override {}
};

// The skeleton is built from checker and clock, so both are declared before it and outlive it.
class CheckerServiceTest : public ::testing::Test {
 protected:
  // The test calls the handler directly with no event type or data, as a plain control code would
  // arrive.
  std::uint32_t control(std::uint32_t code) { return skeleton.serviceControlHandler(code, 0, nullptr, nullptr); }
  void requestReload() { ASSERT_EQ(control(reloadControlCode), 0u); }

  MorvikMachine machine;
  std::ostringstream console;
  FakeClock clock;
  CheckerService checker{console};
  RecordingSkeleton skeleton{checker, clock};
};

// --- The control handler --------------------------------------------------------------------------------------

struct HandlerCase {
  // A row gives the state and pending request before the control, then the handler's result, the
  // status it reports and what is left afterwards.
  RunState before;
  bool reloadBefore;
  std::uint32_t control;
  // 0 means handled; 120 is the Windows code for a call that is not implemented, given for codes
  // the service does not know.
  std::uint32_t result;
  std::optional<std::uint32_t> reportedState;  // nullopt: nothing reported
  std::uint32_t checkPoint;
  RunState after;
  bool reloadAfter;
};

// Controls 1 to 5 are stop, pause, continue, interrogate and shutdown in the Windows numbering.
// The request flag is independent of them: stopping, pausing and continuing leave a pending reload
// as it was. The check point depends on the kind of control: 4 for stop and shutdown, 5 for
// interrogate, 6 for pause and continue.
const HandlerCase kHandlerCases[] = {
    {RunState::Running, false, 1, 0, platform::kServiceStopPending, 4, RunState::Stopping, false},
    {RunState::Paused, true, 1, 0, platform::kServiceStopPending, 4, RunState::Stopping, true},
    {RunState::Running, false, 5, 0, platform::kServiceStopPending, 4, RunState::Stopping, false},
    {RunState::Running, true, 2, 0, platform::kServicePaused, 6, RunState::Paused, true},
    {RunState::Paused, true, 3, 0, platform::kServiceRunning, 6, RunState::Running, true},
    {RunState::Running, false, 3, 0, platform::kServiceRunning, 6, RunState::Running, false},
    // INTERROGATE tells the state as it is and changes nothing.
    {RunState::Running, true, 4, 0, platform::kServiceRunning, 5, RunState::Running, true},
    {RunState::Paused, false, 4, 0, platform::kServicePaused, 5, RunState::Paused, false},
    {RunState::Stopping, false, 4, 0, platform::kServiceStopPending, 5, RunState::Stopping, false},
    // 129 is a request of its own, kept while paused, and pointless once stopping.
    {RunState::Running, false, 129, 0, std::nullopt, 0, RunState::Running, true},
    {RunState::Paused, false, 129, 0, std::nullopt, 0, RunState::Paused, true},
    {RunState::Stopping, false, 129, 0, std::nullopt, 0, RunState::Stopping, false},
    {RunState::Running, true, 129, 0, std::nullopt, 0, RunState::Running, true},
    {RunState::Running, false, 128, 120, std::nullopt, 0, RunState::Running, false},
    {RunState::Paused, false, 130, 120, std::nullopt, 0, RunState::Paused, false},
    {RunState::Running, false, 0, 120, std::nullopt, 0, RunState::Running, false},
};

TEST_F(CheckerServiceTest, ControlHandlerTable) {
  for (const auto& c : kHandlerCases) {
    // Start every case afresh: no request, the state of the case.
    skeleton.runState().set(RunState::Running);
    // A wait in the running state takes any request the row before left behind. Without it that
    // request would leak into rows that expect none.
    checker.waitForNextCheck(0);
    skeleton.runState().set(c.before);
    if (c.reloadBefore) {
      // A request made while stopping is dropped, so the request is always made in the running
      // state and the row's own state is put back afterwards.
      const RunState state = c.before;
      skeleton.runState().set(RunState::Running);
      requestReload();
      skeleton.runState().set(state);
    }
    // Earlier rows have left their statuses here; clearing them lets the row count just its own.
    skeleton.statuses.clear();
    const std::string what = "control " + std::to_string(c.control) + " in state " +
                             std::to_string(static_cast<int>(c.before)) + (c.reloadBefore ? " with a request" : "");
    EXPECT_EQ(control(c.control), c.result) << what;
    EXPECT_EQ(skeleton.runState().get(), c.after) << what;
    EXPECT_EQ(checker.reloadRequested(), c.reloadAfter) << what;
    if (!c.reportedState) {
      EXPECT_TRUE(skeleton.statuses.empty()) << what;
      // With nothing reported there is no status to look at, and indexing the empty vector below
      // would be undefined.
      continue;
    }
    ASSERT_EQ(skeleton.statuses.size(), 1u) << what;
    EXPECT_EQ(skeleton.statuses[0].currentState, *c.reportedState) << what;
    EXPECT_EQ(skeleton.statuses[0].checkPoint, c.checkPoint) << what;
    // 7 is stop (1), pause and continue (2) and shutdown (4) together, and it is reported the same
    // in every state, stop pending included.
    EXPECT_EQ(skeleton.statuses[0].controlsAccepted, 7u) << what;
  }
}

// --- The wait -------------------------------------------------------------------------------------------------

TEST_F(CheckerServiceTest, WaitCountsWholeSecondsButNeverLessThanAMoment) {
  // The interval is cut to whole seconds, so 1999 waits 1 s and 2500 waits 2 s. Whatever comes to
  // less than one second, negative values included, waits 100 ms, which keeps the service from
  // spinning.
  const struct {
    std::int64_t interval;
    milliseconds waited;
  } cases[] = {{0, milliseconds(100)}, {999, milliseconds(100)}, {-5, milliseconds(100)},
               {1000, seconds(1)},     {1999, seconds(1)},       {2500, seconds(2)}};
  for (const auto& c : cases) {
    // The fake clock runs on from row to row, so each wait is measured from its own start.
    const milliseconds start = clock.now();
    EXPECT_EQ(checker.waitForNextCheck(c.interval), CheckWait::CheckDue) << c.interval;
    EXPECT_EQ(clock.now() - start, c.waited) << c.interval;
  }
}

TEST_F(CheckerServiceTest, PauseLengthensTheWaitByThePause) {
  // Actions are queued at fake times and fire while the wait moves the clock. The pause lasts from
  // 2 s to 7 s, and its 5 s come on top of the 10 s interval, giving about 15 s; the bounds allow
  // a second either way for the steps of the wait.
  clock.at(seconds(2), [&] { control(platform::kServiceControlPause); });
  clock.at(seconds(7), [&] { control(platform::kServiceControlContinue); });
  EXPECT_EQ(checker.waitForNextCheck(10000), CheckWait::CheckDue);
  EXPECT_GE(clock.now(), seconds(14));
  EXPECT_LE(clock.now(), seconds(16));
}

TEST_F(CheckerServiceTest, StopEndsTheWaitWithinASecond) {
  // The stop falls between whole seconds and must be noticed by 6.5 s, far short of the ten-minute
  // interval.
  clock.at(milliseconds(5500), [&] { control(platform::kServiceControlStop); });
  EXPECT_EQ(checker.waitForNextCheck(600000), CheckWait::Stop);
  EXPECT_LE(clock.now(), milliseconds(6500));

  // A stopping service stays stopped, whatever is asked of it afterwards.
  requestReload();
  EXPECT_EQ(checker.waitForNextCheck(600000), CheckWait::Stop);
}

TEST_F(CheckerServiceTest, ReloadRequestEndsTheWaitEarlyAndIsTaken) {
  // The request at 3 s has to be seen within a second. Returning Reload also takes the request, so
  // one request causes one reload.
  clock.at(seconds(3), [&] { requestReload(); });
  EXPECT_EQ(checker.waitForNextCheck(600000), CheckWait::Reload);
  EXPECT_LE(clock.now(), seconds(4));
  EXPECT_FALSE(checker.reloadRequested());

  // A request already there ends the next wait at once.
  requestReload();
  const milliseconds start = clock.now();
  EXPECT_EQ(checker.waitForNextCheck(600000), CheckWait::Reload);
  // The clock has not moved at all: a pending request is looked at before any waiting, even the
  // 100 ms minimum.
  EXPECT_EQ(clock.now(), start);
}

TEST_F(CheckerServiceTest, ReloadRequestedWhilePausedIsDoneAfterContinue) {
  // The request arrives during the pause and is neither lost nor acted on. It ends the wait after
  // the continue at 30 s, not at 2 s when it was made.
  clock.at(seconds(1), [&] { control(platform::kServiceControlPause); });
  clock.at(seconds(2), [&] { requestReload(); });
  clock.at(seconds(30), [&] { control(platform::kServiceControlContinue); });
  EXPECT_EQ(checker.waitForNextCheck(600000), CheckWait::Reload);
  EXPECT_GE(clock.now(), seconds(30));
  EXPECT_LE(clock.now(), seconds(31));
}

// --- Options --------------------------------------------------------------------------------------------------

struct OptionsCase {
  const char* what;
  std::function<void()> prepare;    // on a registry with a configured collector and the product key
  // In rows that expect a stop, the paths and interval are only fillers; the loop moves on before
  // comparing them.
  std::optional<ServiceStop> stop;  // nullopt: the options load with the paths and interval below
  std::vector<std::string> paths;
  std::int64_t interval;
};

TEST(CheckerOptionsTest, LoadOptionsTable) {
  const std::vector<std::string> paths = {"\\\\.\\Memory\\Available Bytes", "\\Processor(_Total)\\% Processor Time"};
  // Both helpers return a lambda that captures its argument by value, because it runs later in the
  // loop, when the helper's own parameter is gone.
  const auto setPaths = [](std::vector<std::string> list) {
    return [list] { ASSERT_TRUE(platform::Registry::local().setMultiString(collectorKeyPath(), "optCounters", list)); };
  };
  const auto setInterval = [](std::uint32_t ms) {
    return [ms] { ASSERT_EQ(setDwordOption("", "intervalBetweenCheckings", ms), 0); };
  };
  // Three codes tell the causes apart under the common 128: 11 when the collector's key or its
  // first-start flag is missing, 12 when its counter paths are missing, empty or unusable, 14 when
  // the product key is missing. An interval of 0 is treated like a missing one and becomes 1000,
  // and a repeated path keeps its first place.
  const std::vector<OptionsCase> cases = {
      {"no collector key",
       [] { platform::Registry::local().deleteTree(collectorKeyPath()); },
       ServiceStop{128, 11},
       {},
       0},
      {"no notFirstStartFlag",
       [] { platform::Registry::local().deleteValue(collectorKeyPath(), "notFirstStartFlag"); },
       ServiceStop{128, 11},
       {},
       0},
      {"no optCounters",
       [] { platform::Registry::local().deleteValue(collectorKeyPath(), "optCounters"); },
       ServiceStop{128, 12},
       {},
       0},
      {"a path too long to sample", setPaths({"\\Memory\\" + std::string(250, 'x')}), ServiceStop{128, 12}, {}, 0},
      {"no path at all",
       [] {
         // The value is written raw: it exists but holds no string, which has to end in the same
         // code as a missing value.
         platform::Registry::local().setValue(collectorKeyPath(), "optCounters",
                                              {platform::ValueType::MultiString, {0, 0}});
       },
       ServiceStop{128, 12},
       {},
       0},
      {"no product key", [] { platform::Registry::local().deleteTree(optionsRootKey); }, ServiceStop{128, 14}, {}, 0},
      {"no interval", [] {}, std::nullopt, paths, 1000},
      {"interval 0", setInterval(0), std::nullopt, paths, 1000},
      {"interval 2500", setInterval(2500), std::nullopt, paths, 2500},
      {"a path twice", setPaths({paths[1], paths[0], paths[1]}), std::nullopt, {paths[1], paths[0]}, 1000},
  };
  for (const auto& c : cases) {
    // Each row gets a machine of its own, so keys deleted for one row are back for the next.
    MorvikMachine machine;
    MorvikMachine::configureCollector(paths);
    // The product key has to exist even when no option is stored in it, or each row without an
    // option would stop with 14.
    ASSERT_TRUE(platform::Registry::local().createKey(optionsRootKey));
    c.prepare();
    std::ostringstream console;
    FakeClock clock;
    CheckerService checker(console);
    RecordingSkeleton skeleton(checker, clock);
    const std::optional<ServiceStop> stop = checker.loadOptions();
    // Agreement on whether there is a stop is asserted first, as c.stop is dereferenced below.
    ASSERT_EQ(stop.has_value(), c.stop.has_value()) << c.what;
    if (stop) {
      EXPECT_EQ(stop->serviceSpecificCode, c.stop->serviceSpecificCode) << c.what;
      EXPECT_EQ(stop->errorCode, c.stop->errorCode) << c.what;
      // A failed load leaves the options unloaded, not half filled.
      EXPECT_FALSE(checker.options().loaded()) << c.what;
      continue;
    }
    EXPECT_EQ(checker.options().counterPaths(), c.paths) << c.what;
    EXPECT_EQ(checker.options().checkInterval(), c.interval) << c.what;
    EXPECT_EQ(checker.intervalMilliseconds(), c.interval) << c.what;
  }
}

// The argument of readOptions tells whether the paths are read afresh. With false, paths already
// held are kept while the interval is still refreshed, so a reload can change the interval but not
// the set of counters.
TEST(CheckerOptionsTest, PathsAreReadOncePerStartAndNeverBeforeTheyAreLoaded) {
  MorvikMachine machine;
  MorvikMachine::configureCollector({"\\Memory\\Available Bytes"});
  ChOptions options;
  EXPECT_THROW(options.counterPaths(), ChOptNotInitializedException);
  EXPECT_THROW(options.readOptions(false), ChNoOptionsChException);
  // The collector is configured by now, yet the failed read must not have left its paths behind.
  EXPECT_THROW(options.counterPaths(), ChOptNotInitializedException);

  ASSERT_EQ(setDwordOption("", "intervalBetweenCheckings", 3000), 0);
  ASSERT_TRUE(options.readOptions(false));
  MorvikMachine::configureCollector({"\\Memory\\Cache Bytes"});
  ASSERT_EQ(setDwordOption("", "intervalBetweenCheckings", 4000), 0);
  // Both values changed in the registry, but this read picks up just the interval: the path stays
  // at Available Bytes and the interval moves from 3000 to 4000.
  ASSERT_TRUE(options.readOptions(false));
  EXPECT_EQ(options.counterPaths(), std::vector<std::string>{"\\Memory\\Available Bytes"});
  EXPECT_EQ(options.checkInterval(), 4000);
  ASSERT_TRUE(options.readOptions(true));
  EXPECT_EQ(options.counterPaths(), std::vector<std::string>{"\\Memory\\Cache Bytes"});
}

// --- Error codes ----------------------------------------------------------------------------------------------

TEST_F(CheckerServiceTest, ErrorCodesAreStoredUnderTheServicesOwnKey) {
  auto& registry = platform::Registry::local();
  // Without the key there is nowhere to store a code, and none is made.
  checker.reportError(11, "morvik");
  EXPECT_FALSE(registry.keyExists(checkerKeyPath()));

  ASSERT_TRUE(registry.createKey(checkerKeyPath()));
  for (const int code : {11, 12, 13, 14, 90, 92}) {
    // Reading the captured text also ends the capture, so it has to be started anew for each code.
    testing::internal::CaptureStderr();
    checker.reportError(code, "morvik");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << code;
    std::uint32_t stored = 0;
    ASSERT_TRUE(registry.getDword(checkerKeyPath(), "optErrNo", &stored)) << code;
    EXPECT_EQ(stored, static_cast<std::uint32_t>(code));
  }
  testing::internal::CaptureStderr();
  // Of the codes tried here, 91 is the one that also goes to stderr, since it comes up when
  // someone starts the program from a console. The second argument becomes the start of the line.
  checker.reportError(91, "/opt/morvik");
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "/opt/morvik: error 91 failed service controller connect (possibly because of console running attempt, "
            "use SCM to run service)\n");
  std::uint32_t stored = 0;
  ASSERT_TRUE(registry.getDword(checkerKeyPath(), "optErrNo", &stored));
  EXPECT_EQ(stored, 91u);
  // These are Windows error numbers: 1063 is a failed connection to the service controller, 1056
  // an instance that is already running. Other errors, such as 2, fall back to 90.
  EXPECT_EQ(skeleton.dispatcherErrorCode(1063), 91);
  EXPECT_EQ(skeleton.dispatcherErrorCode(1056), 92);
  EXPECT_EQ(skeleton.dispatcherErrorCode(2), 90);
}

// --- The service body -----------------------------------------------------------------------------------------

TEST_F(CheckerServiceTest, UnconfiguredServiceStopsAtStartWithItsCodes) {
  // The key must be there beforehand, or the error code checked at the end would have nowhere to
  // go.
  ASSERT_TRUE(platform::Registry::local().createKey(checkerKeyPath()));
  skeleton.serviceMain({kCheckerServiceName});
  // Two statuses, with no running state between them: the options are loaded before the service
  // reports itself as running.
  ASSERT_EQ(skeleton.statuses.size(), 2u);
  EXPECT_EQ(skeleton.statuses[0].currentState, platform::kServiceStartPending);
  EXPECT_EQ(skeleton.statuses[1].currentState, platform::kServiceStopped);
  // 1066 says that the real reason is in the service-specific code, here 128. The finer cause, 11
  // for the missing collector, goes to the registry.
  EXPECT_EQ(skeleton.statuses[1].win32ExitCode, 1066u);
  EXPECT_EQ(skeleton.statuses[1].serviceSpecificExitCode, 128u);
  std::uint32_t stored = 0;
  ASSERT_TRUE(platform::Registry::local().getDword(checkerKeyPath(), "optErrNo", &stored));
  EXPECT_EQ(stored, 11u);
}

TEST_F(CheckerServiceTest, ServiceChecksUntilStoppedAndStopsWhenAlertsCannotBeRecorded) {
  MorvikMachine::configureCollector(morvik_testing::kMemoryPaths);
  machine.setRootOption();
  checker.cycle().setPerfRoots({machine.proc(), machine.scratch() / "sys"});
  // serviceMain runs until something stops it, so the stop has to be queued before the call. With
  // the default interval of 1 s, half past the third second cannot coincide with a check.
  clock.at(milliseconds(3500), [&] { control(platform::kServiceControlStop); });
  skeleton.serviceMain({kCheckerServiceName});
  ASSERT_EQ(skeleton.statuses.size(), 4u);
  EXPECT_EQ(skeleton.statuses[1].currentState, platform::kServiceRunning);
  EXPECT_EQ(skeleton.statuses[1].checkPoint, 2u);
  EXPECT_EQ(skeleton.statuses[2].currentState, platform::kServiceStopPending);
  EXPECT_EQ(skeleton.statuses[3].currentState, platform::kServiceStopped);
  // A requested stop ends with 0, unlike the failure in the second half.
  EXPECT_EQ(skeleton.statuses[3].win32ExitCode, 0u);
  // Three cycles: the first primed the counters, the two after it checked (no logs) and made the file.
  EXPECT_TRUE(std::filesystem::exists(machine.alertFile()));
  EXPECT_EQ(console.str(), "\n\nreturning from check()\n\nreturning from check()\n\n");

  // The root folder gone: the next check cannot open the file, and the service stops with 130.
  std::filesystem::remove_all(machine.root());
  // The same skeleton and checker are started a second time, so the stop of the first run must not
  // linger. No stop is queued now, and only the failed open can end the call.
  skeleton.statuses.clear();
  skeleton.serviceMain({kCheckerServiceName});
  // Calling back() on an empty vector would be undefined, hence the assertion first.
  ASSERT_FALSE(skeleton.statuses.empty());
  EXPECT_EQ(skeleton.statuses.back().currentState, platform::kServiceStopped);
  EXPECT_EQ(skeleton.statuses.back().win32ExitCode, 1066u);
  EXPECT_EQ(skeleton.statuses.back().serviceSpecificExitCode, 130u);
}

}  // namespace
