// The morvik program as a console and the service manager see it: its switches, its start failure codes, and the
// analysis service's life through the real service layer, reloading on 129. Each test has a machine directory,
// root folder and counter tree of its own.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "morvik_test_support.h"
#include "platform/helpers_services/service_test_support.h"
#include "platform/process.h"
#include "platform/services.h"
#include "service/skeleton_testing.h"

namespace {

using morvik_testing::MorvikMachine;
using service_testing::eventually;
using service_testing::stateOf;

const std::string kMorvik = std::string(TEVRANA_ROOT_OUTPUT) + "/morvik";

using skeleton_testing::ProgramRun;

class MorvikShellTest : public ::testing::Test {
 protected:
  // Runs morvik with `args`, standard output and error each into a file of the test's own.
  ProgramRun morvik(const std::vector<std::string>& args) {
    std::vector<std::string> words = {kMorvik};
    words.insert(words.end(), args.begin(), args.end());
    return skeleton_testing::runProgram(words, services.scratch());
  }

  std::optional<std::uint32_t> errorCode() {
    std::uint32_t code = 0;
    if (!platform::Registry::local().getDword(checkerKeyPath(), "optErrNo", &code)) return std::nullopt;
    return code;
  }

  int control(std::uint32_t code, platform::ServiceStatus* status) {
    return platform::controlService(kCheckerServiceName, code, status).code();
  }

  void startService() {
    ASSERT_EQ(morvik({"-install"}).exitCode, 0);
    services.watch(kCheckerServiceName);
    ASSERT_EQ(platform::startService(kCheckerServiceName).code(), 0);
  }

  // Declared first, so that the services it watches are stopped before the test's folders go.
  service_testing::ServiceMachine services;
};

TEST_F(MorvikShellTest, SwitchesOnTheConsole) {
  const ProgramRun usage = morvik({});
  EXPECT_EQ(usage.exitCode, 1);
  EXPECT_EQ(usage.out, "usage: " + kMorvik +
                           " [options]\n"
                           "options:\n"
                           "-install\tinstalls the service in SCM database\n"
                           "-remove\tremoves the service from SCM database\n"
                           "-debug\truns the service as normal process\n"
                           "-service\truns the process as a service\n");
  const ProgramRun unknown = morvik({"-check"});
  EXPECT_EQ(unknown.exitCode, 0);
  EXPECT_EQ(unknown.out + unknown.err, "");

  ASSERT_EQ(morvik({"-install"}).exitCode, 0);
  platform::ServiceConfig config;
  ASSERT_TRUE(platform::queryServiceConfig(kCheckerServiceName, &config));
  EXPECT_EQ(platform::splitCommandLine(config.commandLine), (std::vector<std::string>{kMorvik, "-service"}));
  EXPECT_EQ(config.displayName, "Tevrana stat checker");
  EXPECT_EQ(config.description, "current stat collection checker");
  EXPECT_EQ(config.startType, platform::kServiceAutoStart);

  // "-service" typed at a console cannot reach the service manager.
  const ProgramRun service = morvik({"-service"});
  EXPECT_EQ(service.exitCode, 0);
  EXPECT_EQ(service.err, kMorvik +
                             ": error 91 failed service controller connect (possibly because of console running "
                             "attempt, use SCM to run service)\n");
  EXPECT_EQ(errorCode(), 91u);

  // Unconfigured, so the body stops at once; on the console the stop reaches nobody.
  const ProgramRun debug = morvik({"-debug"});
  EXPECT_EQ(debug.exitCode, 0);
  EXPECT_EQ(errorCode(), 11u);

  ASSERT_EQ(morvik({"-remove"}).exitCode, 0);
  EXPECT_EQ(platform::openService(kCheckerServiceName).code(), platform::kServiceDoesNotExist);
}

TEST_F(MorvikShellTest, UnconfiguredServiceStopsWithItsCodes) {
  startService();
  ASSERT_TRUE(eventually([] { return stateOf(kCheckerServiceName) == platform::kServiceStopped; }));
  platform::ServiceStatus status;
  ASSERT_TRUE(platform::queryServiceStatus(kCheckerServiceName, &status));
  EXPECT_EQ(status.win32ExitCode, 1066u);
  EXPECT_EQ(status.serviceSpecificExitCode, 128u);
  EXPECT_EQ(errorCode(), 11u);
}

TEST_F(MorvikShellTest, ServiceReloadsOn129EvenWhenItCameWhilePaused) {
  MorvikMachine machine(services.scratch());
  MorvikMachine::configureCollector(morvik_testing::kMemoryPaths);
  machine.setRootOption();
  MorvikMachine::addMemoryLog("Memory");
  const auto state = machine.root() / "States" / "scripted";
  MorvikMachine::script(state, "77", "seen by the service");
  MorvikMachine::addAnalyzer("Memory", "scripted", SCRIPTED_PLUGIN_A, state, 50);
  int result = 0;
  setAnalyzerStatus("Memory", "scripted", analyzerDeactivated, &result);
  ASSERT_EQ(result, 0);

  startService();
  ASSERT_TRUE(eventually([] { return stateOf(kCheckerServiceName) == platform::kServiceRunning; }));
  // Running cycles, but the only analyzer is deactivated.
  ASSERT_TRUE(eventually([&] { return std::filesystem::exists(machine.alertFile()); }));
  EXPECT_TRUE(MorvikMachine::calls(state).empty());

  // Activated while the service is paused: the request made then is carried out once it continues.
  platform::ServiceStatus status;
  ASSERT_EQ(control(platform::kServiceControlPause, &status), 0);
  EXPECT_EQ(status.currentState, platform::kServicePaused);
  setAnalyzerStatus("Memory", "scripted", analyzerActivated, &result);
  ASSERT_EQ(result, 0);
  EXPECT_EQ(control(129, &status), 0);
  EXPECT_EQ(control(platform::kServiceControlInterrogate, &status), 0);
  EXPECT_EQ(status.currentState, platform::kServicePaused);
  ASSERT_EQ(control(platform::kServiceControlContinue, &status), 0);
  EXPECT_EQ(status.currentState, platform::kServiceRunning);

  ASSERT_TRUE(eventually([&] { return !machine.alerts().empty(); }));
  const AlertMessage alert = machine.alerts().front();
  EXPECT_EQ(alert.logTitle, "Memory");
  EXPECT_EQ(alert.analyzerTitle, "scripted");
  EXPECT_EQ(alert.level, 77);
  EXPECT_EQ(alert.description, "seen by the service");

  EXPECT_EQ(control(platform::kServiceControlStop, &status), 0);
  ASSERT_TRUE(eventually([] { return stateOf(kCheckerServiceName) == platform::kServiceStopped; }));
  ASSERT_TRUE(platform::queryServiceStatus(kCheckerServiceName, &status));
  EXPECT_EQ(status.win32ExitCode, 0u);
}

}  // namespace
