#include "platform/services.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/helpers_services/service_test_support.h"
#include "platform/process.h"
#include "platform/registry.h"
#include "platform/service_dispatcher.h"
#include "platform/service_files.h"

namespace {

using service_testing::eventually;
using service_testing::stateOf;

constexpr char kName[] = "Helper service";

std::string helperCommand(const std::string& extra = "") {
  return platform::quoteArgument(SERVICE_HELPER) + " -service" + (extra.empty() ? "" : " " + extra);
}

class ServicesTest : public ::testing::Test {
 protected:
  void create(const std::string& commandLine = helperCommand(), std::uint32_t startType = platform::kServiceAutoStart) {
    platform::ServiceConfig config;
    config.commandLine = commandLine;
    config.description = "helps the tests";
    config.startType = startType;
    ASSERT_EQ(platform::createService(kName, config).code(), 0);
  }
  void startRunning(const std::vector<std::string>& arguments = {}) {
    machine.watch(kName);
    ASSERT_EQ(platform::startService(kName, arguments).code(), 0);
    ASSERT_TRUE(eventually([] { return stateOf(kName) == platform::kServiceRunning; }));
  }
  int control(std::uint32_t code, platform::ServiceStatus* status = nullptr) {
    platform::ServiceStatus ignored;
    return platform::controlService(kName, code, status != nullptr ? status : &ignored).code();
  }
  platform::ServiceStatus query() {
    platform::ServiceStatus status;
    EXPECT_EQ(platform::queryServiceStatus(kName, &status).code(), 0);
    return status;
  }

  service_testing::ServiceMachine machine;
};

TEST_F(ServicesTest, CreateRegistersTheServiceAsWindowsKeepsIt) {
  create(helperCommand(), platform::kServiceDemandStart);
  platform::Registry& registry = platform::Registry::local();
  const std::string key = platform::serviceKeyPath(kName);
  EXPECT_EQ(key, "System\\CurrentControlSet\\Services\\Helper service");
  std::uint32_t type = 0, start = 0;
  ASSERT_TRUE(registry.getDword(key, "Type", &type));
  ASSERT_TRUE(registry.getDword(key, "Start", &start));
  EXPECT_EQ(type, 0x10u);
  EXPECT_EQ(start, 3u);
  platform::ServiceConfig config;
  ASSERT_TRUE(platform::queryServiceConfig(kName, &config));
  EXPECT_EQ(config.commandLine, helperCommand());
  EXPECT_EQ(config.displayName, kName);
  EXPECT_EQ(config.description, "helps the tests");
  EXPECT_EQ(config.account, "LocalSystem");
  std::vector<std::string> names;
  ASSERT_TRUE(platform::enumServices(&names));
  EXPECT_EQ(names, std::vector<std::string>{kName});
  EXPECT_EQ(query().currentState, platform::kServiceStopped);
}

TEST_F(ServicesTest, StartPauseContinueStop) {
  create();
  startRunning({"first", "with blank"});
  platform::ServiceStatus status = query();
  EXPECT_NE(status.processId, 0u);
  EXPECT_EQ(testing_support::readFile(machine.directory() / "helper-args"), "Helper service\nfirst\nwith blank\n");

  service_testing::expectPauseAndContinue(kName);
  EXPECT_EQ(control(200, &status), 0);
  EXPECT_EQ(control(201, &status), platform::kInvalidServiceControl);
  EXPECT_EQ(status.currentState, platform::kServiceRunning);

  EXPECT_EQ(control(platform::kServiceControlStop, &status), 0);
  EXPECT_EQ(status.currentState, platform::kServiceStopPending);
  ASSERT_TRUE(eventually([] { return stateOf(kName) == platform::kServiceStopped; }));
  status = query();
  EXPECT_EQ(status.win32ExitCode, 0u);
  EXPECT_EQ(status.processId, 0u);
  EXPECT_EQ(control(platform::kServiceControlStop), platform::kServiceNotActive);
}

TEST_F(ServicesTest, KilledProcessReadsAsStoppedWithProcessAborted) {
  create();
  startRunning();
  const platform::ServiceStatus running = query();
  ASSERT_NE(running.processId, 0u);
  ASSERT_EQ(::kill(static_cast<pid_t>(running.processId), SIGKILL), 0);
  ASSERT_TRUE(eventually([] { return stateOf(kName) == platform::kServiceStopped; }));
  EXPECT_EQ(query().win32ExitCode, 1067u);
  EXPECT_EQ(control(platform::kServiceControlInterrogate), platform::kServiceNotActive);
  // A crashed service can be started again.
  startRunning();
}

TEST_F(ServicesTest, SecondStartIsRefusedWhileRunning) {
  create();
  startRunning();
  EXPECT_EQ(platform::startService(kName).code(), platform::kServiceAlreadyRunning);
  EXPECT_EQ(query().currentState, platform::kServiceRunning);
}

TEST_F(ServicesTest, DeleteWhileRunningTakesEffectOnceStopped) {
  create();
  startRunning();
  ASSERT_EQ(platform::deleteService(kName).code(), 0);
  EXPECT_EQ(platform::deleteService(kName).code(), platform::kServiceMarkedForDelete);
  EXPECT_EQ(platform::startService(kName).code(), platform::kServiceMarkedForDelete);
  platform::ServiceConfig config;
  config.commandLine = helperCommand();
  EXPECT_EQ(platform::createService(kName, config).code(), platform::kServiceMarkedForDelete);
  EXPECT_TRUE(platform::Registry::local().keyExists(platform::serviceKeyPath(kName)));

  EXPECT_EQ(control(platform::kServiceControlStop), 0);
  ASSERT_TRUE(eventually([] { return !platform::Registry::local().keyExists(platform::serviceKeyPath(kName)); }));
  platform::ServiceStatus status;
  EXPECT_EQ(platform::queryServiceStatus(kName, &status).code(), platform::kServiceDoesNotExist);
  // The name is free again.
  create();
}

TEST_F(ServicesTest, DeleteOfAStoppedServiceRemovesItAtOnce) {
  create();
  ASSERT_EQ(platform::deleteService(kName).code(), 0);
  EXPECT_FALSE(platform::Registry::local().keyExists(platform::serviceKeyPath(kName)));
  EXPECT_EQ(platform::openService(kName).code(), platform::kServiceDoesNotExist);
}

TEST_F(ServicesTest, CallsOnMissingOrBadlyNamedServices) {
  platform::ServiceStatus status;
  platform::ServiceConfig config;
  config.commandLine = helperCommand();
  const std::vector<std::string> badNames = {"a/b", "a\\b", "", std::string(257, 'n'), "line\nend"};
  std::vector<std::string> names = badNames;
  names.push_back("Nobody");
  for (const auto& name : names) {
    EXPECT_EQ(platform::queryServiceStatus(name, &status).code(), platform::kServiceDoesNotExist) << name;
    EXPECT_EQ(platform::startService(name).code(), platform::kServiceDoesNotExist) << name;
    EXPECT_EQ(platform::controlService(name, platform::kServiceControlStop, &status).code(),
              platform::kServiceDoesNotExist)
        << name;
    EXPECT_EQ(platform::deleteService(name).code(), platform::kServiceDoesNotExist) << name;
  }
  for (const auto& name : badNames) {
    EXPECT_EQ(platform::createService(name, config).code(), platform::kInvalidName) << name;
  }
  config.commandLine = "  ";
  EXPECT_EQ(platform::createService(kName, config).code(), platform::kInvalidParameter);
}

TEST_F(ServicesTest, RefusedStartsAndControls) {
  create();
  platform::ServiceConfig config;
  config.commandLine = helperCommand();
  EXPECT_EQ(platform::createService(kName, config).code(), platform::kServiceExists);
  EXPECT_EQ(control(platform::kServiceControlPause), platform::kServiceNotActive);
  for (const std::uint32_t code : {0u, 6u, 127u, 256u}) {
    EXPECT_EQ(control(code), platform::kInvalidParameter) << code;
  }

  const struct {
    const char* name;
    std::string commandLine;
    std::uint32_t startType;
    int code;
  } cases[] = {
      {"Disabled", helperCommand(), platform::kServiceStartDisabled, platform::kServiceDisabled},
      {"No program", "/nonexistent/program -service", platform::kServiceAutoStart, platform::kFileNotFound},
      {"No dispatcher", platform::quoteArgument(SERVICE_HELPER) + " --exit-at-once", platform::kServiceAutoStart,
       platform::kServiceRequestTimeout},
  };
  for (const auto& c : cases) {
    config.commandLine = c.commandLine;
    config.startType = c.startType;
    ASSERT_TRUE(platform::createService(c.name, config)) << c.name;
    EXPECT_EQ(platform::startService(c.name).code(), c.code) << c.name;
    platform::ServiceStatus status;
    ASSERT_TRUE(platform::queryServiceStatus(c.name, &status)) << c.name;
    EXPECT_EQ(status.currentState, platform::kServiceStopped) << c.name;
  }
}

TEST_F(ServicesTest, StartThatNeverReachesTheDispatcherTimesOutAndEndsItsProcess) {
  // Thirty seconds in earnest; the process the start made must not outlive the failed start.
  platform::setServiceStartTimeout(std::chrono::seconds(5));
  create(platform::quoteArgument(SERVICE_HELPER) + " --hang");
  EXPECT_EQ(platform::startService(kName).code(), platform::kServiceRequestTimeout);
  const platform::ServiceStatus status = query();
  EXPECT_EQ(status.currentState, platform::kServiceStopped);
  EXPECT_EQ(status.win32ExitCode, static_cast<std::uint32_t>(platform::kServiceRequestTimeout));
  const pid_t pid = std::atoi(testing_support::readFile(machine.directory() / "helper-pid").c_str());
  ASSERT_GT(pid, 0);
  EXPECT_EQ(::kill(pid, 0), -1);
  EXPECT_EQ(errno, ESRCH);
}

TEST_F(ServicesTest, ControlsWaitWhileTheServiceIsStarting) {
  create(helperCommand("--stay-start-pending"));
  machine.watch(kName);
  ASSERT_EQ(platform::startService(kName).code(), 0);
  const platform::ServiceStatus status = query();
  EXPECT_EQ(status.currentState, platform::kServiceStartPending);
  EXPECT_EQ(control(platform::kServiceControlStop), platform::kServiceCannotAcceptControl);
  ASSERT_EQ(::kill(static_cast<pid_t>(status.processId), SIGKILL), 0);
  ASSERT_TRUE(eventually([] { return stateOf(kName) == platform::kServiceStopped; }));
}

TEST_F(ServicesTest, DeepMachineDirectoryStillReachesTheService) {
  // Deeper than a socket address holds, so the control channel goes through the services folder's descriptor.
  const auto deep = machine.scratch() / std::string(60, 'd') / std::string(60, 'e') / "machine";
  std::filesystem::create_directories(deep);
  ::setenv("TEVRANA_MACHINE_DIR", deep.c_str(), 1);
  create();
  startRunning();
  platform::ServiceStatus status;
  EXPECT_EQ(control(platform::kServiceControlPause, &status), 0);
  EXPECT_EQ(status.currentState, platform::kServicePaused);
  EXPECT_EQ(control(platform::kServiceControlStop), 0);
  EXPECT_TRUE(eventually([] { return stateOf(kName) == platform::kServiceStopped; }));
}

TEST_F(ServicesTest, DispatcherNeedsAProcessStartedByTheManager) {
  create();
  int exitCode = -1;
  std::string output;
  platform::ProcessOptions options;
  options.captureOutput = true;
  ASSERT_TRUE(
      platform::runProcess({SERVICE_HELPER, "-service"}, options, &exitCode, std::chrono::seconds(20), &output));
  EXPECT_EQ(output, "dispatcher 1063\n");
  EXPECT_EQ(query().currentState, platform::kServiceStopped);

  // One dispatcher per process: a second call is refused, whatever became of the first.
  const auto entry = [](const std::vector<std::string>&) {};
  EXPECT_EQ(platform::startServiceCtrlDispatcher(kName, entry).code(), platform::kFailedServiceControllerConnect);
  EXPECT_EQ(platform::startServiceCtrlDispatcher(kName, entry).code(), platform::kServiceAlreadyRunning);

  // Outside a dispatcher no handler can be registered, so nothing can reach the installed service's status.
  platform::Status registered;
  const auto handle = platform::registerServiceCtrlHandler(kName, nullptr, &registered);
  EXPECT_FALSE(handle);
  EXPECT_EQ(registered.code(), platform::kFailedServiceControllerConnect);
  platform::ServiceStatus running;
  running.currentState = platform::kServiceRunning;
  EXPECT_EQ(platform::setServiceStatus(handle, running).code(), platform::kInvalidHandle);
  EXPECT_EQ(query().currentState, platform::kServiceStopped);
}

}  // namespace
