// The kestrun program as the service manager and a console see it: its switches, its error codes and the
// collector service's life through the real manager, each test with a machine directory of its own.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/helpers_services/service_test_support.h"
#include "platform/process.h"
#include "platform/registry.h"
#include "platform/services.h"
#include "service/skeleton_testing.h"
#include "shared/collector_key.h"

namespace {

using service_testing::eventually;
using service_testing::stateOf;

const std::string kKestrun = std::string(TEVRANA_ROOT_OUTPUT) + "/kestrun";

using skeleton_testing::ProgramRun;

class KestrunShellTest : public ::testing::Test {
 protected:
  // Runs kestrun (or a copy of it at `program`) with `args`, standard output and error each into a file of the
  // test's own.
  ProgramRun kestrun(const std::vector<std::string>& args, const std::string& program = kKestrun) {
    std::vector<std::string> words = {program};
    words.insert(words.end(), args.begin(), args.end());
    return skeleton_testing::runProgram(words, machine.scratch());
  }

  platform::Registry& registry() { return platform::Registry::local(); }

  // The options as the configuration tool's Apply leaves them.
  void configure() {
    const std::string key = collectorKeyPath();
    ASSERT_TRUE(registry().createKey(key));
    ASSERT_TRUE(registry().setMultiString(key, "optCounters", {"\\Processor(_Total)\\% Processor Time"}));
    ASSERT_TRUE(registry().setDword(key, "optTimeInt", 1));
    ASSERT_TRUE(registry().setString(key, "optBufferName", (machine.scratch() / "buffer.bin").string()));
    ASSERT_TRUE(registry().setDword(key, "notFirstStartFlag", 0));
  }

  std::optional<std::uint32_t> errorCode() {
    std::uint32_t code = 0;
    if (!registry().getDword(collectorKeyPath(), "optErrNo", &code)) return std::nullopt;
    return code;
  }

  platform::ServiceStatus query() {
    platform::ServiceStatus status;
    EXPECT_TRUE(platform::queryServiceStatus(kCollectorServiceName, &status));
    return status;
  }

  int control(std::uint32_t code, platform::ServiceStatus* status) {
    return platform::controlService(kCollectorServiceName, code, status).code();
  }

  service_testing::ServiceMachine machine;
};

const char kUsage[] =
    " [options]\n"
    "options:\n"
    "-install\tinstalls the service in SCM database\n"
    "-remove\tremoves the service from SCM database\n"
    "-debug\truns the service as normal process\n"
    "-service\truns the process as a service\n";

TEST_F(KestrunShellTest, WithoutArgumentsPrintsUsage) {
  const ProgramRun run = kestrun({});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.out, "usage: " + kKestrun + kUsage);
  EXPECT_EQ(run.err, "");

  const ProgramRun unknown = kestrun({"-help"});
  EXPECT_EQ(unknown.exitCode, 0);
  EXPECT_EQ(unknown.out + unknown.err, "");
}

TEST_F(KestrunShellTest, ServiceSwitchAtAConsoleGivesCode91) {
  // Without the collector key there is nowhere to store the code, and none is made.
  ProgramRun run = kestrun({"-service"});
  EXPECT_EQ(run.exitCode, 0);
  const std::string line =
      kKestrun +
      ": error 91 failed service controller connect (possibly because of console running attempt, use SCM to run "
      "service)\n";
  EXPECT_EQ(run.err, line);
  EXPECT_FALSE(registry().keyExists(collectorKeyPath()));

  configure();
  run = kestrun({"-service"});
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.err, line);
  EXPECT_EQ(errorCode(), 91u);
}

TEST_F(KestrunShellTest, InstallRegistersAndRemoveDeletes) {
  ASSERT_EQ(kestrun({"-install"}).exitCode, 0);
  platform::ServiceConfig config;
  ASSERT_TRUE(platform::queryServiceConfig(kCollectorServiceName, &config));
  // The program's own path, always in double quotes, then the switch.
  EXPECT_EQ(config.commandLine, "\"" + kKestrun + "\" -service");
  EXPECT_EQ(config.displayName, "Tevrana buffer creator");
  EXPECT_EQ(config.description, "binary cyclical buffer supplier");
  EXPECT_EQ(config.startType, platform::kServiceAutoStart);
  EXPECT_EQ(config.account, "LocalSystem");

  ASSERT_EQ(kestrun({"-remove"}).exitCode, 0);
  EXPECT_EQ(platform::openService(kCollectorServiceName).code(), platform::kServiceDoesNotExist);

  // Both switches at once run in the order given.
  ASSERT_EQ(kestrun({"-install", "-remove"}).exitCode, 0);
  EXPECT_EQ(platform::openService(kCollectorServiceName).code(), platform::kServiceDoesNotExist);

  // Installed from a folder whose name has a blank, quotes and backslashes, the command line still names it.
  const auto folder = machine.scratch() / "my \"odd\\ \\\" folder";
  std::filesystem::create_directories(folder);
  const std::string copy = (folder / "kestrun").string();
  std::filesystem::copy_file(kKestrun, copy);
  ASSERT_EQ(kestrun({"-install"}, copy).exitCode, 0);
  ASSERT_TRUE(platform::queryServiceConfig(kCollectorServiceName, &config));
  EXPECT_EQ(platform::splitCommandLine(config.commandLine), (std::vector<std::string>{copy, "-service"}));
}

TEST_F(KestrunShellTest, ServiceRunsPausesContinuesAndStops) {
  configure();
  ASSERT_EQ(kestrun({"-install"}).exitCode, 0);
  machine.watch(kCollectorServiceName);
  ASSERT_EQ(platform::startService(kCollectorServiceName).code(), 0);
  ASSERT_TRUE(eventually([] { return stateOf(kCollectorServiceName) == platform::kServiceRunning; }));

  service_testing::expectPauseAndContinue(kCollectorServiceName);
  platform::ServiceStatus status;
  EXPECT_EQ(control(129, &status), platform::kInvalidServiceControl);

  EXPECT_EQ(control(platform::kServiceControlStop, &status), 0);
  EXPECT_EQ(status.currentState, platform::kServiceStopPending);
  ASSERT_TRUE(eventually([] { return stateOf(kCollectorServiceName) == platform::kServiceStopped; }));
  EXPECT_EQ(query().win32ExitCode, 0u);
  EXPECT_FALSE(errorCode().has_value());
}

TEST_F(KestrunShellTest, UnconfiguredServiceStopsWithItsCodes) {
  ASSERT_EQ(kestrun({"-install"}).exitCode, 0);
  machine.watch(kCollectorServiceName);
  ASSERT_EQ(platform::startService(kCollectorServiceName).code(), 0);
  ASSERT_TRUE(eventually([] { return stateOf(kCollectorServiceName) == platform::kServiceStopped; }));
  const platform::ServiceStatus status = query();
  EXPECT_EQ(status.win32ExitCode, 1066u);
  EXPECT_EQ(status.serviceSpecificExitCode, 123u);
  EXPECT_EQ(errorCode(), 21u);
}

TEST_F(KestrunShellTest, DebugRunNeverTouchesTheInstalledServicesStatus) {
  ASSERT_EQ(kestrun({"-install"}).exitCode, 0);
  // Unconfigured, so the body stops at once; on the console the stop goes nowhere.
  const ProgramRun run = kestrun({"-debug"});
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.out + run.err, "");
  EXPECT_EQ(errorCode(), 21u);
  const platform::ServiceStatus status = query();
  EXPECT_EQ(status.currentState, platform::kServiceStopped);
  EXPECT_EQ(status.win32ExitCode, 0u);
}

}  // namespace
