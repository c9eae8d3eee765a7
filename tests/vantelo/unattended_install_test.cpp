// "vantelo -install": every system counter chosen, the options stored once and the installed collector started,
// with no window; each outcome has its exit code and its message on standard error. Real collector, real service
// layer, a machine directory of the test's own.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "platform/helpers_services/service_test_support.h"
#include "platform/registry.h"
#include "platform/services.h"
#include "shared/collector_key.h"
#include "shared/test_support.h"
#include "vantelo/vantelo_model.h"
#include "vantelo/vantelo_test_support.h"

namespace {

namespace fs = std::filesystem;

class UnattendedInstallTest : public ::testing::Test {
 protected:
  int run(std::string* errors, std::function<bool(std::string*)> hostName = nullptr) {
    VanteloDialogModel model({TEVRANA_ROOT_OUTPUT, {}, std::move(hostName), nullptr});
    std::ostringstream out;
    const int code = runUnattendedInstall(model, out);
    *errors = out.str();
    return code;
  }
  void install() {
    int exitCode = -1;
    ASSERT_TRUE(platform::runProcess({std::string(TEVRANA_ROOT_OUTPUT) + "/kestrun", "-install"}, {}, &exitCode));
    machine_.watch(kCollectorServiceName);
    ASSERT_TRUE(platform::openService(kCollectorServiceName));
  }
  std::vector<std::string> storedCounters() {
    std::vector<std::string> paths;
    readCollectorCounters(platform::Registry::local(), &paths);
    return paths;
  }

  service_testing::ServiceMachine machine_;
};

TEST_F(UnattendedInstallTest, ConfiguresAndStartsTheInstalledCollector) {
  install();
  // The buffer goes where the dialog proposes it: beside the root directory's programs.
  platform::Registry& registry = platform::Registry::local();
  ASSERT_TRUE(registry.createKey("SOFTWARE\\Tevrana"));
  ASSERT_TRUE(registry.setString("SOFTWARE\\Tevrana", "rootDirectory", machine_.scratch().string()));
  std::string errors;
  EXPECT_EQ(run(&errors), kUnattendedStarted);
  EXPECT_EQ(errors, "");
  EXPECT_EQ(service_testing::stateOf(kCollectorServiceName), platform::kServiceRunning);
  const std::vector<std::string> counters = storedCounters();
  ASSERT_FALSE(counters.empty());
  for (const auto& path : counters) EXPECT_EQ(path.find("\\Process("), std::string::npos) << path;
  EXPECT_TRUE(std::any_of(counters.begin(), counters.end(), [](const std::string& path) {
    return path.find("\\Processor(_Total)\\% Processor Time") != std::string::npos;
  }));
  ASSERT_TRUE(service_testing::eventually([&] {
    std::uint32_t flag = 0;
    return registry.getDword(collectorKeyPath(), "notFirstStartFlag", &flag).isOk() && flag == 1;
  }));
  EXPECT_TRUE(fs::exists(machine_.scratch() / "cbuffer"));
  // Stored once: nothing resets the flag behind the running collector, so its next start keeps the buffer.
  std::uint32_t flag = 0;
  EXPECT_TRUE(registry.getDword(collectorKeyPath(), "notFirstStartFlag", &flag));
  EXPECT_EQ(flag, 1u);

  // Run again on the running collector: refused before anything is stored, so the buffer it fills survives its
  // next restart.
  const std::string before = testing_support::registrySnapshot(collectorKeyPath());
  EXPECT_EQ(run(&errors), kUnattendedAlreadyRunning);
  EXPECT_EQ(errors, "vantelo: Couldn't start service: it is already running\n");
  EXPECT_EQ(testing_support::registrySnapshot(collectorKeyPath()), before);
  EXPECT_TRUE(registry.getDword(collectorKeyPath(), "notFirstStartFlag", &flag));
  EXPECT_EQ(flag, 1u);
}

TEST_F(UnattendedInstallTest, EachFailureHasItsExitCode) {
  platform::Registry& registry = platform::Registry::local();
  ASSERT_TRUE(registry.createKey("SOFTWARE\\Tevrana"));
  ASSERT_TRUE(registry.setString("SOFTWARE\\Tevrana", "rootDirectory", machine_.scratch().string()));
  std::string errors;
  EXPECT_EQ(run(&errors), kUnattendedNotInstalled);
  EXPECT_EQ(errors, "vantelo: Couldn't open service (possibly it isn't installed)\n");
  EXPECT_FALSE(storedCounters().empty()) << "the options are stored all the same";

  install();
  EXPECT_EQ(run(&errors, [](std::string*) { return false; }), kUnattendedNoCounters);
  EXPECT_EQ(errors, "vantelo: Couldn't retrieve machine name, try to add counters manually.\n");

  ASSERT_TRUE(vantelo_testing::refuseWritesOf("optCounters"));
  EXPECT_EQ(run(&errors), kUnattendedNotStored);
  EXPECT_EQ(errors, "vantelo: Couldn't save some options to registry\n");
  vantelo_testing::allowWrites();

  // The buffer name configured before lies in a folder that does not exist: the collector stops with its code.
  ASSERT_TRUE(registry.setString(collectorKeyPath(), "optBufferName", (machine_.scratch() / "gone" / "b").string()));
  EXPECT_EQ(run(&errors), kUnattendedNotStarted);
  EXPECT_EQ(errors, "vantelo: Couldn't start service: whats are?\nvantelo: Couldn't start service: bad buffer name\n");

  ::setenv("TEVRANA_MACHINE_DIR", (machine_.scratch() / "plain-file").c_str(), 1);
  testing_support::writeFile(machine_.scratch() / "plain-file", "x");
  EXPECT_EQ(run(&errors), kUnattendedNoServiceManager);
  EXPECT_EQ(errors, "vantelo: Couldn't connect to SCManager\n");
  ::setenv("TEVRANA_MACHINE_DIR", machine_.directory().c_str(), 1);
}

TEST_F(UnattendedInstallTest, TheRecordsOfAStoppedCollectorAreNotDiscardedUnasked) {
  install();
  platform::Registry& registry = platform::Registry::local();
  ASSERT_TRUE(registry.createKey("SOFTWARE\\Tevrana"));
  ASSERT_TRUE(registry.setString("SOFTWARE\\Tevrana", "rootDirectory", machine_.scratch().string()));
  std::string errors;
  ASSERT_EQ(run(&errors), kUnattendedStarted);
  const auto flagIsOne = [&registry] {
    std::uint32_t flag = 0;
    return registry.getDword(collectorKeyPath(), "notFirstStartFlag", &flag).isOk() && flag == 1;
  };
  ASSERT_TRUE(service_testing::eventually(flagIsOne));
  platform::ServiceStatus status;
  ASSERT_TRUE(platform::controlService(kCollectorServiceName, platform::kServiceControlStop, &status));
  ASSERT_TRUE(service_testing::eventually(
      [] { return service_testing::stateOf(kCollectorServiceName) == platform::kServiceStopped; }));

  // Nobody can say Yes: the question is printed, answered No, and nothing is stored or started.
  const fs::path buffer = machine_.scratch() / "cbuffer";
  const std::string records = testing_support::readFile(buffer);
  const std::string before = testing_support::registrySnapshot(collectorKeyPath());
  EXPECT_EQ(run(&errors), kUnattendedNotStored);
  EXPECT_EQ(errors, "vantelo: " + discardQuestion(buffer.string()).text + "\n");
  EXPECT_EQ(testing_support::registrySnapshot(collectorKeyPath()), before);
  EXPECT_TRUE(flagIsOne());
  EXPECT_EQ(service_testing::stateOf(kCollectorServiceName), platform::kServiceStopped);
  EXPECT_EQ(testing_support::readFile(buffer), records);
}

// The program itself, with no display and no Qt platform asked for: it makes no window, says why on standard
// error and ends with the code.
TEST_F(UnattendedInstallTest, TheProgramRunsWithoutADisplay) {
  platform::ProcessOptions options;
  options.environment = {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"};
  options.captureOutput = true;
  int exitCode = -1;
  std::string output;
  ASSERT_TRUE(platform::runProcess(
      {"/bin/sh", "-c", "exec \"$0\" -install 2>&1", std::string(TEVRANA_ROOT_OUTPUT) + "/vantelo"}, options, &exitCode,
      std::chrono::seconds(60), &output));
  EXPECT_EQ(exitCode, kUnattendedNotInstalled);
  EXPECT_EQ(output, "vantelo: Couldn't open service (possibly it isn't installed)\n");
}

}  // namespace
