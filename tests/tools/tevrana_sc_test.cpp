/*
 * Runs the service tool as a child process and checks its exit code and captured output, while
 * direct platform calls prepare services and read their states. The tests expect 0 for success, 1
 * for a call that failed and 2 for bad arguments. Starting and stopping can finish after the
 * command returns, so a test waits with eventually() before it relies on the new state; shutdown
 * does its own waiting.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/helpers_services/service_test_support.h"
#include "platform/process.h"
#include "platform/services.h"

namespace {

using service_testing::eventually;
using service_testing::stateOf;

// exitCode starts at -1, so a run that never happened matches none of the codes expected below.
struct ScRun {
  int exitCode = -1;
  std::string out;
};

class TevranaScTest : public ::testing::Test {
 protected:
  ScRun sc(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {TEVRANA_SC};
    argv.insert(argv.end(), args.begin(), args.end());
    ScRun run;
    platform::ProcessOptions options;
    options.captureOutput = true;
    // EXPECT and not ASSERT, because gtest's fatal assertions need a function returning void. The
    // limit of 60 seconds must also cover a shutdown that waits in vain for a service.
    EXPECT_TRUE(platform::runProcess(argv, options, &run.exitCode, std::chrono::seconds(60), &run.out));
    return run;
  }
  // The service's command line is one string, so the path is quoted in case it contains a space;
  // further flags can be appended after it.
  std::string helper() const { return platform::quoteArgument(SERVICE_HELPER) + " -service"; }

  service_testing::ServiceMachine machine;
};

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

TEST_F(TevranaScTest, BadArgumentsExitTwo) {
  // No service is created in this test, yet 2 and not 1 is expected: bad arguments must be told
  // apart from a missing service. Of the control codes, 100 lies below and 256 above the
  // user-defined range 128 to 255, and 12y has a trailing letter.
  const std::vector<std::vector<std::string>> cases = {{},
                                                       {"frobnicate"},
                                                       {"stop"},
                                                       {"query", "a", "b"},
                                                       {"control", "x", "100"},
                                                       {"control", "x", "256"},
                                                       {"control", "x", "12y"},
                                                       {"create", "x"},
                                                       {"list", "extra"}};
  for (const auto& c : cases) EXPECT_EQ(sc(c).exitCode, 2) << ::testing::PrintToString(c);
}

TEST_F(TevranaScTest, FailedCallPrintsCodeAndText) {
  const ScRun run = sc({"query", "Nobody"});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.out, "FAILED 1060: the specified service does not exist as an installed service\n");
  EXPECT_EQ(sc({"stop", "Nobody"}).exitCode, 1);
}

TEST_F(TevranaScTest, LifeOfAServiceThroughTheTool) {
  ASSERT_EQ(sc({"create", "Helper service", helper(), "The helper"}).exitCode, 0);
  EXPECT_TRUE(contains(sc({"create", "Helper service", helper()}).out, "FAILED 1073:"));
  ScRun run = sc({"query", "Helper service"});
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_TRUE(contains(run.out, "SERVICE_NAME : Helper service\n")) << run.out;
  EXPECT_TRUE(contains(run.out, "STATE : 1 STOPPED\n")) << run.out;
  EXPECT_TRUE(contains(run.out, "WIN32_EXIT_CODE : 0\n")) << run.out;

  machine.watch("Helper service");
  ASSERT_EQ(sc({"start", "Helper service", "one"}).exitCode, 0);
  // Without the wait the next commands could meet a service that is still starting, and not give
  // 1056 or PAUSED.
  ASSERT_TRUE(eventually([] { return stateOf("Helper service") == platform::kServiceRunning; }));
  EXPECT_TRUE(contains(sc({"start", "Helper service"}).out, "FAILED 1056:"));
  EXPECT_TRUE(contains(sc({"pause", "Helper service"}).out, "STATE : 7 PAUSED\n"));
  EXPECT_TRUE(contains(sc({"query", "Helper service"}).out, "STATE : 7 PAUSED\n"));
  EXPECT_TRUE(contains(sc({"continue", "Helper service"}).out, "STATE : 4 RUNNING\n"));
  // The helper accepts 200 and rejects 201, which shows that a refused control code comes back
  // through the tool.
  EXPECT_EQ(sc({"control", "Helper service", "200"}).exitCode, 0);
  EXPECT_TRUE(contains(sc({"control", "Helper service", "201"}).out, "FAILED 1052:"));
  EXPECT_EQ(sc({"list"}).out, "Helper service : 4 RUNNING\n");
  // stop returns while the helper is still stopping, hence STOP_PENDING here and the wait before a
  // second stop can give 1062.
  EXPECT_TRUE(contains(sc({"stop", "Helper service"}).out, "STATE : 3 STOP_PENDING\n"));
  ASSERT_TRUE(eventually([] { return stateOf("Helper service") == platform::kServiceStopped; }));
  EXPECT_TRUE(contains(sc({"stop", "Helper service"}).out, "FAILED 1062:"));

  EXPECT_EQ(sc({"delete", "Helper service"}).exitCode, 0);
  EXPECT_TRUE(contains(sc({"query", "Helper service"}).out, "FAILED 1060:"));
}

TEST_F(TevranaScTest, BootStartsAutoStartServicesAndShutdownStopsThem) {
  platform::ServiceConfig config;
  config.commandLine = helper();
  ASSERT_TRUE(platform::createService("Automatic", config));
  // The first service kept the default start type, which boot starts; this one must stay stopped
  // until it is started by hand.
  config.startType = platform::kServiceDemandStart;
  ASSERT_TRUE(platform::createService("On demand", config));
  machine.watch("Automatic");
  machine.watch("On demand");

  const ScRun boot = sc({"boot"});
  EXPECT_EQ(boot.exitCode, 0) << boot.out;
  ASSERT_TRUE(eventually([] { return stateOf("Automatic") == platform::kServiceRunning; }));
  EXPECT_EQ(stateOf("On demand"), platform::kServiceStopped);
  // A second boot leaves the running one alone.
  EXPECT_EQ(sc({"boot"}).exitCode, 0);

  ASSERT_EQ(platform::startService("On demand").code(), 0);
  ASSERT_TRUE(eventually([] { return stateOf("On demand") == platform::kServiceRunning; }));
  const ScRun shutdown = sc({"shutdown"});
  EXPECT_EQ(shutdown.exitCode, 0) << shutdown.out;
  // No eventually() here: shutdown must not report success before the services have stopped.
  EXPECT_EQ(stateOf("Automatic"), platform::kServiceStopped);
  EXPECT_EQ(stateOf("On demand"), platform::kServiceStopped);
}

TEST_F(TevranaScTest, ShutdownFailsNamingEachServiceThatDidNotStop) {
  // One service stops as asked; the other is already stopping and never gets there.
  platform::ServiceConfig config;
  config.commandLine = helper();
  ASSERT_TRUE(platform::createService("Obedient", config));
  config.commandLine = helper() + " --hang-on-stop";
  ASSERT_TRUE(platform::createService("Stuck", config));
  for (const char* name : {"Obedient", "Stuck"}) {
    machine.watch(name);
    ASSERT_EQ(platform::startService(name).code(), 0) << name;
    ASSERT_TRUE(eventually([&] { return stateOf(name) == platform::kServiceRunning; })) << name;
  }
  platform::ServiceStatus status;
  // Puts Stuck into STOP_PENDING before shutdown runs, so the tool meets a service that is already
  // stopping and will not finish.
  ASSERT_EQ(platform::controlService("Stuck", platform::kServiceControlStop, &status).code(), 0);
  ASSERT_EQ(stateOf("Stuck"), platform::kServiceStopPending);

  const ScRun shutdown = sc({"shutdown"});
  EXPECT_EQ(shutdown.exitCode, 1) << shutdown.out;
  EXPECT_TRUE(contains(shutdown.out, "Stuck: not stopped, still STOP_PENDING")) << shutdown.out;
  EXPECT_FALSE(contains(shutdown.out, "Obedient")) << shutdown.out;
  EXPECT_EQ(stateOf("Obedient"), platform::kServiceStopped);
}

TEST_F(TevranaScTest, ShutdownAsksEveryServiceBeforeItWaitsForAny) {
  // The first service's handler holds its SHUTDOWN past the whole wait; the second must have had its own at once.
  platform::ServiceConfig config;
  // Holding comes first by creation and by name, so a shutdown that handled services one after
  // another in either order would wait on it before reaching Obedient.
  config.commandLine = helper() + " --hold-shutdown";
  ASSERT_TRUE(platform::createService("Holding", config));
  config.commandLine = helper();
  ASSERT_TRUE(platform::createService("Obedient", config));
  for (const char* name : {"Holding", "Obedient"}) {
    machine.watch(name);
    ASSERT_EQ(platform::startService(name).code(), 0) << name;
    ASSERT_TRUE(eventually([&] { return stateOf(name) == platform::kServiceRunning; })) << name;
  }

  const ScRun shutdown = sc({"shutdown"});
  // Written after the tool has ended; earlier it could let the handler return within the wait.
  testing_support::writeFile(machine.directory() / "release", "1");
  EXPECT_EQ(shutdown.exitCode, 1) << shutdown.out;
  // The held handler has not moved the service to another state, so it still counts as RUNNING;
  // 1053 is the control request timing out.
  EXPECT_TRUE(contains(shutdown.out, "Holding: not stopped, still RUNNING (SHUTDOWN failed 1053:")) << shutdown.out;
  EXPECT_FALSE(contains(shutdown.out, "Obedient")) << shutdown.out;
  EXPECT_EQ(stateOf("Obedient"), platform::kServiceStopped);
}

}  // namespace
