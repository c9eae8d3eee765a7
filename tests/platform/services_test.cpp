#include "platform/services.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/helpers_services/service_test_support.h"
#include "platform/process.h"
#include "platform/registry.h"
#include "platform/service_channel.h"
#include "platform/service_dispatcher.h"
#include "platform/service_files.h"

namespace {

using service_testing::eventually;
using service_testing::stateOf;

constexpr char kName[] = "Helper service";

// Only the program path is quoted; `extra` is appended as it is, so it may hold several switches.
// "--hang" would give the quoted path followed by " -service --hang".
std::string helperCommand(const std::string& extra = "") {
  return platform::quoteArgument(SERVICE_HELPER) + " -service" + (extra.empty() ? "" : " " + extra);
}

// A connection to the service's control socket that sends whatever the test wants, as slowly as it wants.
platform::UniqueFd rawConnection(const std::string& name) {
  const std::string path = platform::serviceSocketFile(name).string();
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The terminator has to fit as well: with the 108 bytes Linux gives sun_path, 107 characters is
  // the longest path that passes.
  if (path.size() >= sizeof address.sun_path) return platform::UniqueFd();
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  // Non-blocking, so connect fails at once when the backlog is full, and a later recv returns -1
  // instead of waiting while the service is quiet.
  platform::UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
    return platform::UniqueFd();
  return fd;
}

class ServicesTest : public ::testing::Test {
 protected:
  void create(const std::string& commandLine = helperCommand(), std::uint32_t startType = platform::kServiceAutoStart) {
    platform::ServiceConfig config;
    config.commandLine = commandLine;
    config.description = "helps the tests";
    config.startType = startType;
    // A failed ASSERT leaves only this helper; the calling test goes on with the failure recorded.
    ASSERT_EQ(platform::createService(kName, config).code(), 0);
  }
  void startRunning(const std::vector<std::string>& arguments = {}) {
    // Handed over before the start, so the machine has the name even if an assertion below ends
    // the helper early.
    machine.watch(kName);
    ASSERT_EQ(platform::startService(kName, arguments).code(), 0);
    // A start can succeed while the service is still START_PENDING, as
    // ControlsWaitWhileTheServiceIsStarting shows, so the running state is waited for.
    ASSERT_TRUE(eventually([] { return stateOf(kName) == platform::kServiceRunning; }));
  }
  // Returns the bare code for direct comparison. A caller that passes no status gets a throwaway
  // one, so controlService is never handed a null pointer from here.
  int control(std::uint32_t code, platform::ServiceStatus* status = nullptr) {
    platform::ServiceStatus ignored;
    return platform::controlService(kName, code, status != nullptr ? status : &ignored).code();
  }
  platform::ServiceStatus query() {
    platform::ServiceStatus status;
    // EXPECT rather than ASSERT, because ASSERT can only be used in a function that returns void.
    EXPECT_EQ(platform::queryServiceStatus(kName, &status).code(), 0);
    return status;
  }

  service_testing::ServiceMachine machine;
};

// Reads the registry values directly as well as through the query call, so a change of the stored
// layout fails here even if writer and reader change together.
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
  // create() sets neither a display name nor an account, so this and the account below are
  // defaults.
  EXPECT_EQ(config.displayName, kName);
  EXPECT_EQ(config.description, "helps the tests");
  EXPECT_EQ(config.account, "LocalSystem");
  std::vector<std::string> names;
  ASSERT_TRUE(platform::enumServices(&names));
  // Equality, not membership: the machine starts with no services, so the list holds this one and
  // nothing else.
  EXPECT_EQ(names, std::vector<std::string>{kName});
  EXPECT_EQ(query().currentState, platform::kServiceStopped);
}

TEST_F(ServicesTest, StartPauseContinueStop) {
  create();
  startRunning({"first", "with blank"});
  platform::ServiceStatus status = query();
  EXPECT_NE(status.processId, 0u);
  // The first line is the service's own name, the rest are the start arguments; "with blank" has
  // to arrive as one of them.
  EXPECT_EQ(testing_support::readFile(machine.directory() / "helper-args"), "Helper service\nfirst\nwith blank\n");

  service_testing::expectPauseAndContinue(kName);
  // The helper's handler accepts 200 and turns down 201. The refusal still comes with a status,
  // and the service keeps running.
  EXPECT_EQ(control(200, &status), 0);
  EXPECT_EQ(control(201, &status), platform::kInvalidServiceControl);
  EXPECT_EQ(status.currentState, platform::kServiceRunning);

  EXPECT_EQ(control(platform::kServiceControlStop, &status), 0);
  // The stop is answered while the service is still shutting down, so the final state has to be
  // polled for.
  EXPECT_EQ(status.currentState, platform::kServiceStopPending);
  ASSERT_TRUE(eventually([] { return stateOf(kName) == platform::kServiceStopped; }));
  status = query();
  EXPECT_EQ(status.win32ExitCode, 0u);
  EXPECT_EQ(status.processId, 0u);
  EXPECT_EQ(control(platform::kServiceControlStop), platform::kServiceNotActive);
}

// SIGKILL leaves the process no chance to report STOPPED, so the state and the exit code 1067 have
// to be worked out without its help.
TEST_F(ServicesTest, KilledProcessReadsAsStoppedWithProcessAborted) {
  create();
  startRunning();
  const platform::ServiceStatus running = query();
  // Must end the test on 0: kill with pid 0 would signal the test's own process group.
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

// Deleting a running service only marks it. Until it stops, another delete, a start and a create
// of the same name all get the marked code, and the key stays.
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

  // A marked service still takes controls; otherwise it could not be stopped and the delete would
  // never complete.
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
  // Not polled, unlike the running case: with no process to wait for, the key is gone when the
  // delete returns.
  EXPECT_FALSE(platform::Registry::local().keyExists(platform::serviceKeyPath(kName)));
  EXPECT_EQ(platform::openService(kName).code(), platform::kServiceDoesNotExist);
}

TEST_F(ServicesTest, CallsOnMissingOrBadlyNamedServices) {
  platform::ServiceStatus status;
  platform::ServiceConfig config;
  config.commandLine = helperCommand();
  // 256 characters is the longest name that can be created, as a later test shows, so 257 is the
  // first one over.
  const std::vector<std::string> badNames = {"a/b", "a\\b", "", std::string(257, 'n'), "line\nend"};
  std::vector<std::string> names = badNames;
  // Well formed but not installed. Lookups answer both kinds of name as missing; only create tells
  // a bad name apart, which is why this one is kept out of badNames.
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
  // Blanks only, so the command line names no program.
  config.commandLine = "  ";
  EXPECT_EQ(platform::createService(kName, config).code(), platform::kInvalidParameter);
}

// What the services folder holds, by file name.
std::vector<std::string> servicesFolderFiles() {
  std::vector<std::string> files;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(platform::servicesDirectory(), ec)) {
    files.push_back(entry.path().filename().string());
  }
  std::sort(files.begin(), files.end());
  return files;
}

TEST_F(ServicesTest, RegistrationThatCannotBeAServiceIsRefusedAndLeavesNothing) {
  platform::ServiceConfig valid;
  valid.commandLine = helperCommand();
  const auto with = [&](std::uint32_t startType, std::uint32_t errorControl) {
    platform::ServiceConfig config = valid;
    config.startType = startType;
    config.errorControl = errorControl;
    return config;
  };
  const struct {
    std::string name;
    platform::ServiceConfig config;
    int code;
  } cases[] = {
      {"Start type", with(99, 0), platform::kInvalidParameter},
      {"Boot start", with(0, 0), platform::kInvalidParameter},  // a driver's start type, not a program's
      {"System start", with(1, 0), platform::kInvalidParameter},
      {"Error control", with(platform::kServiceAutoStart, 99), platform::kInvalidParameter},
      {"Error control 4", with(platform::kServiceAutoStart, 4), platform::kInvalidParameter},
      {".", valid, platform::kInvalidName},
      {"..", valid, platform::kInvalidName},
      {"Latin-1 \xe9t\xe9", valid, platform::kInvalidName},
      {"Overlong \xc0\xaf", valid, platform::kInvalidName},
      {"Surrogate \xed\xa0\x80", valid, platform::kInvalidName},
      {"Cut \xe2\x82", valid, platform::kInvalidName},
      {"Beyond \xf4\x90\x80\x80", valid, platform::kInvalidName},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(platform::createService(c.name, c.config).code(), c.code) << c.name;
    EXPECT_FALSE(platform::Registry::local().keyExists(platform::serviceKeyPath(c.name))) << c.name;
    EXPECT_EQ(platform::openService(c.name).code(), platform::kServiceDoesNotExist) << c.name;
  }
  EXPECT_EQ(servicesFolderFiles(), std::vector<std::string>{});

  // Every start type and error control a program's service may have, and names in any script, are accepted.
  for (const auto& [startType, errorControl] : {std::pair{platform::kServiceAutoStart, 0u},
                                                {platform::kServiceDemandStart, 1u},
                                                {platform::kServiceStartDisabled, 3u}}) {
    const std::string name = "Kind " + std::to_string(startType) + " \xc3\xa9t\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80";
    EXPECT_EQ(platform::createService(name, with(startType, errorControl)).code(), 0) << name;
    platform::ServiceConfig stored;
    ASSERT_TRUE(platform::queryServiceConfig(name, &stored)) << name;
    EXPECT_EQ(stored.startType, startType) << name;
    EXPECT_EQ(stored.errorControl, errorControl) << name;
  }
}

TEST_F(ServicesTest, CallsOnAMissingServiceWriteNothing) {
  platform::ServiceStatus status;
  for (const std::string name : {"Nobody", ".", ".."}) {
    EXPECT_EQ(platform::startService(name).code(), platform::kServiceDoesNotExist) << name;
    EXPECT_EQ(platform::deleteService(name).code(), platform::kServiceDoesNotExist) << name;
    EXPECT_EQ(platform::controlService(name, platform::kServiceControlStop, &status).code(),
              platform::kServiceDoesNotExist)
        << name;
    EXPECT_EQ(platform::queryServiceStatus(name, &status).code(), platform::kServiceDoesNotExist) << name;
  }
  EXPECT_EQ(servicesFolderFiles(), std::vector<std::string>{});
}

TEST_F(ServicesTest, RefusedStartsAndControls) {
  create();
  platform::ServiceConfig config;
  config.commandLine = helperCommand();
  EXPECT_EQ(platform::createService(kName, config).code(), platform::kServiceExists);
  EXPECT_EQ(control(platform::kServiceControlPause), platform::kServiceNotActive);
  // The code is judged before the state: the service is stopped, yet these get the parameter error
  // where a pause got "not active". 127 and 256 lie just outside 128 to 255, the range Windows
  // leaves to a service's own codes.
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
  // Each create succeeds and only the start fails, so a missing program or a disabled start type
  // is no obstacle to registration. Afterwards the service must read as stopped, not as stuck in a
  // pending start.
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

TEST_F(ServicesTest, SlowOrSilentCallersDelayNobodyElsesControl) {
  create();
  startRunning();
  // Callers that never finish their request, more than any backlog, and one that sends a byte every 1.5 seconds:
  // served one after another, they would hold a stop beyond its 30 seconds.
  std::vector<platform::UniqueFd> silent;
  for (int i = 0; i < 40; ++i) {
    // Once the backlog is full, further connects fail at once. Those are dropped, and the ones
    // that got through stay open until the test ends.
    if (platform::UniqueFd fd = rawConnection(kName); fd.valid()) silent.push_back(std::move(fd));
  }
  ASSERT_FALSE(silent.empty());
  std::atomic<bool> done{false};
  std::thread dribble([&] {
    platform::UniqueFd fd = rawConnection(kName);
    // At most 60 bytes, one every 1.5 seconds, which is 90 seconds and well past the stop's limit.
    // The pause is cut into 150 sleeps of 10 ms so that setting `done` ends the thread promptly.
    for (int i = 0; i < 60 && !done && fd.valid(); ++i) {
      // Anything but 1 means the byte was not taken, for example because the service hung up.
      // MSG_NOSIGNAL turns that into an error instead of a SIGPIPE that would kill the test.
      if (::send(fd.get(), "c", 1, MSG_NOSIGNAL) != 1) break;
      for (int wait = 0; wait < 150 && !done; ++wait) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  });
  platform::ServiceStatus status;
  // EXPECT, so that a failure still reaches the join below; destroying a thread that can still be
  // joined ends the whole program.
  EXPECT_EQ(control(platform::kServiceControlStop, &status), 0);
  EXPECT_EQ(status.currentState, platform::kServiceStopPending);
  done = true;
  dribble.join();
  ASSERT_TRUE(eventually([] { return stateOf(kName) == platform::kServiceStopped; }));
}

TEST_F(ServicesTest, SilentCallerIsDroppedOnceItsRequestIsLate) {
  create();
  startRunning();
  platform::UniqueFd fd = rawConnection(kName);
  ASSERT_TRUE(fd.valid());
  // Seven bytes that do not make a whole request, so the dispatcher has begun reading and is left
  // waiting for the rest.
  ASSERT_EQ(::send(fd.get(), "control", 7, MSG_NOSIGNAL), 7);
  // The dispatcher hangs up on a request that is not whole within its deadline.
  char byte = 0;
  // While the connection is open and quiet, recv gives -1; it gives 0 only once the other end has
  // closed.
  EXPECT_TRUE(eventually([&] { return ::recv(fd.get(), &byte, 1, 0) == 0; }));
  EXPECT_EQ(control(platform::kServiceControlInterrogate), 0);
}

TEST_F(ServicesTest, ControlWhoseCallerGaveUpIsNotCarriedOutLater) {
  create();
  startRunning();
  int slowAnswer = -1;
  // Control 202 keeps the helper's handler busy until the "release" file appears. "in-handler"
  // shows that it has got there, so the stop below cannot overtake it.
  std::thread slow([&] { slowAnswer = control(202); });
  ASSERT_TRUE(eventually([&] { return std::filesystem::exists(machine.directory() / "in-handler"); }));
  // While the handler holds the dispatcher, a stop waits, and its caller gives up.
  platform::ServiceStatus status;
  // Called directly because the fixture's control() takes no timeout. The 200 ms run out while the
  // handler is still held.
  EXPECT_EQ(platform::sendServiceControl(kName, platform::kServiceControlStop, &status, std::chrono::milliseconds(200))
                .code(),
            platform::kServiceRequestTimeout);
  testing_support::writeFile(machine.directory() / "release", "1");
  slow.join();
  // Read only after the join, which makes the other thread's write visible. The initial -1 is no
  // result code, so an unset answer would fail.
  EXPECT_EQ(slowAnswer, 0);
  EXPECT_EQ(control(platform::kServiceControlInterrogate, &status), 0);
  // A stop carried out late would show here as STOP_PENDING, or as a failed interrogate.
  EXPECT_EQ(status.currentState, platform::kServiceRunning);
  EXPECT_EQ(stateOf(kName), platform::kServiceRunning);
}

TEST_F(ServicesTest, EveryNameThatCreateAcceptsCanBeStartedControlledAndDeleted) {
  // 90 and 120 lie on either side of the 108 bytes of a Linux socket address, 249 and 256 on
  // either side of the usual 255-byte limit for a file name.
  for (const std::size_t length : {90u, 120u, 200u, 249u, 256u}) {
    // "Long " takes five characters, so a length of 90 gets 85 times 'n' and the name has exactly
    // the length under test.
    const std::string name = "Long " + std::string(length - 5, 'n');
    platform::ServiceConfig config;
    config.commandLine = helperCommand();
    ASSERT_EQ(platform::createService(name, config).code(), 0) << length;
    machine.watch(name);
    ASSERT_EQ(platform::startService(name).code(), 0) << length;
    ASSERT_TRUE(eventually([&] { return stateOf(name) == platform::kServiceRunning; })) << length;
    platform::ServiceStatus status;
    EXPECT_EQ(platform::controlService(name, platform::kServiceControlPause, &status).code(), 0) << length;
    EXPECT_EQ(status.currentState, platform::kServicePaused) << length;
    std::vector<std::string> names;
    ASSERT_TRUE(platform::enumServices(&names));
    // The full name has to be listed, not a shortened form of it.
    EXPECT_NE(std::find(names.begin(), names.end(), name), names.end()) << length;
    EXPECT_EQ(platform::controlService(name, platform::kServiceControlStop, &status).code(), 0) << length;
    ASSERT_TRUE(eventually([&] { return stateOf(name) == platform::kServiceStopped; })) << length;
    EXPECT_EQ(platform::deleteService(name).code(), 0) << length;
    // A process that reported STOPPED may still be ending; the key goes with it.
    EXPECT_TRUE(eventually([&] { return platform::openService(name).code() == platform::kServiceDoesNotExist; }))
        << length;
  }
}

TEST_F(ServicesTest, StartThatNeverReachesTheDispatcherTimesOutAndEndsItsProcess) {
  // Thirty seconds in earnest; the process the start made must not outlive the failed start.
  platform::setServiceStartTimeout(std::chrono::seconds(5));
  create(platform::quoteArgument(SERVICE_HELPER) + " --hang");
  EXPECT_EQ(platform::startService(kName).code(), platform::kServiceRequestTimeout);
  const platform::ServiceStatus status = query();
  EXPECT_EQ(status.currentState, platform::kServiceStopped);
  // The service never reported a status of its own, so the failed start has to leave its code
  // here.
  EXPECT_EQ(status.win32ExitCode, static_cast<std::uint32_t>(platform::kServiceRequestTimeout));
  const pid_t pid = std::atoi(testing_support::readFile(machine.directory() / "helper-pid").c_str());
  // atoi gives 0 for empty or unreadable text, and kill with pid 0 would probe the test's own
  // process group instead of the helper.
  ASSERT_GT(pid, 0);
  // Signal 0 delivers nothing and only asks whether the process exists. A zombie would still
  // count, so ESRCH means it was also reaped.
  EXPECT_EQ(::kill(pid, 0), -1);
  EXPECT_EQ(errno, ESRCH);
}

// Whether the process `pid` is there and has not ended (a zombie that nobody reaped has ended).
bool processLives(pid_t pid) {
  const std::string stat = testing_support::readFile("/proc/" + std::to_string(pid) + "/stat");
  const auto end = stat.rfind(')');
  return end != std::string::npos && end + 2 < stat.size() && stat[end + 2] != 'Z' && stat[end + 2] != 'X';
}

TEST_F(ServicesTest, StartThatTimesOutEndsEveryProcessItsProgramStarted) {
  platform::setServiceStartTimeout(std::chrono::seconds(3));
  create(platform::quoteArgument(SERVICE_HELPER) + " --hang-with-child");
  const auto childPid = [&] {
    const auto file = machine.directory() / "helper-pid";
    EXPECT_TRUE(eventually([&] { return testing_support::readFile(file).ends_with("\n"); }));
    const pid_t pid = std::atoi(testing_support::readFile(file).c_str());
    std::filesystem::remove(file);
    return pid;
  };
  // Each start that timed out has left nothing of its own behind, so the next one cannot run beside it.
  for (int start = 0; start < 2; ++start) {
    EXPECT_EQ(platform::startService(kName).code(), platform::kServiceRequestTimeout) << start;
    const platform::ServiceStatus status = query();
    EXPECT_EQ(status.currentState, platform::kServiceStopped) << start;
    EXPECT_EQ(status.win32ExitCode, static_cast<std::uint32_t>(platform::kServiceRequestTimeout)) << start;
    const pid_t pid = childPid();
    ASSERT_GT(pid, 0) << start;
    EXPECT_FALSE(processLives(pid)) << start;
    if (processLives(pid)) ::kill(pid, SIGKILL);
  }
}

TEST_F(ServicesTest, ProcessThatLeftTheSessionOfAStartThatGaveUpNeverRunsAsTheService) {
  platform::setServiceStartTimeout(std::chrono::seconds(2));
  create(platform::quoteArgument(SERVICE_HELPER) + " --come-up-late");
  machine.watch(kName);
  EXPECT_EQ(platform::startService(kName).code(), platform::kServiceRequestTimeout);
  const auto late = machine.directory() / "late-dispatcher";
  ASSERT_TRUE(eventually([&] { return testing_support::readFile(late).ends_with("\n"); }));
  EXPECT_EQ(testing_support::readFile(late), "late 1053\n");
  EXPECT_EQ(stateOf(kName), platform::kServiceStopped);
  EXPECT_FALSE(std::filesystem::exists(machine.directory() / "helper-args"));
}

TEST_F(ServicesTest, StartUnderWayAnswersAnotherStartAndADeleteWithoutWaiting) {
  platform::setServiceStartTimeout(std::chrono::seconds(3));
  create(platform::quoteArgument(SERVICE_HELPER) + " --hang");
  int first = -1;
  std::thread starting([&] { first = platform::startService(kName).code(); });
  ASSERT_TRUE(eventually([&] { return std::filesystem::exists(machine.directory() / "helper-pid"); }));
  EXPECT_EQ(platform::startService(kName).code(), platform::kServiceAlreadyRunning);
  EXPECT_EQ(stateOf(kName), platform::kServiceStartPending);
  EXPECT_EQ(platform::deleteService(kName).code(), 0);
  // The start under way never reaches a dispatcher; the service it leaves stopped and marked goes.
  starting.join();
  EXPECT_EQ(first, platform::kServiceRequestTimeout);
  EXPECT_EQ(platform::openService(kName).code(), platform::kServiceDoesNotExist);
  const std::string launches = testing_support::readFile(machine.directory() / "helper-launches");
  EXPECT_EQ(std::count(launches.begin(), launches.end(), '\n'), 1) << launches;
}

// A small tmpfs over the services folder, in a mount namespace of the test process's own, so that the folder can
// be filled up. The services the test starts share the namespace; they are stopped before it is unmounted.
class SmallServicesFolder {
 public:
  // Skips the test where no mount namespace of its own can be had.
  void mount() {
    if (::geteuid() != 0) GTEST_SKIP() << "mounting a small file system needs root";
    if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
      GTEST_SKIP() << "no mount namespace of the test's own: " << std::strerror(errno);
    }
    ASSERT_TRUE(platform::ensureServicesDirectory());
    ASSERT_EQ(::mount("tmpfs", platform::servicesDirectory().c_str(), "tmpfs", 0, "size=64k,mode=0755"), 0)
        << std::strerror(errno);
    mounted_ = true;
  }
  // Writes a file until the folder is full. True when a new file can no longer get a byte.
  bool fill() {
    const auto filler = platform::servicesDirectory() / ".filler";
    const std::string block(4096, 'f');
    {
      std::ofstream out(filler, std::ios::binary);
      while (out.write(block.data(), static_cast<std::streamsize>(block.size())) && out.flush()) {
      }
    }
    // A byte at a time fills the last page the blocks could not.
    for (;;) {
      std::ofstream out(filler, std::ios::binary | std::ios::app);
      if (!out.put('f') || !out.flush()) break;
    }
    std::ofstream probe(platform::servicesDirectory() / ".probe", std::ios::binary);
    return !(probe.put('p') && probe.flush());
  }
  ~SmallServicesFolder() {
    if (!mounted_) return;
    service_testing::ServiceMachine::stopOrKill(kName);
    ::umount2(platform::servicesDirectory().c_str(), MNT_DETACH);
  }

 private:
  bool mounted_ = false;
};

TEST_F(ServicesTest, FullDiskLeavesNoStaleStateAndTellsACleanStopFromACrash) {
  SmallServicesFolder folder;
  ASSERT_NO_FATAL_FAILURE(folder.mount());
  if (testing::Test::IsSkipped()) return;
  create();
  platform::setServiceStartTimeout(std::chrono::seconds(5));
  startRunning();
  // The disk fills while the service runs; it is paused, stopped and started again on the full disk.
  ASSERT_TRUE(folder.fill());
  for (int run = 0; run < 2; ++run) {
    if (run > 0) startRunning();
    service_testing::expectPauseAndContinue(kName);
    EXPECT_EQ(control(platform::kServiceControlStop), 0) << run;
    ASSERT_TRUE(eventually([] { return stateOf(kName) == platform::kServiceStopped; })) << run;
    const platform::ServiceStatus stopped = query();
    EXPECT_EQ(stopped.win32ExitCode, 0u) << run;
    // The process that reported STOPPED may still be ending.
    ASSERT_TRUE(eventually([] { return !platform::isServiceFileLocked(platform::serviceLockFile(kName)); }));
  }

  // A service that cannot have its files on the full disk is not registered at all.
  platform::ServiceConfig config;
  config.commandLine = helperCommand();
  const platform::Status second = platform::createService("Second", config);
  EXPECT_EQ(second.code(), platform::kDiskFull) << second.message();
  EXPECT_FALSE(platform::Registry::local().keyExists(platform::serviceKeyPath("Second")));
  EXPECT_EQ(platform::openService("Second").code(), platform::kServiceDoesNotExist);
  EXPECT_TRUE(platform::openService(kName));
}

TEST_F(ServicesTest, StatusFileKeepsItsLastWholeRecordWhateverBecameOfTheNewest) {
  create();
  const auto file = platform::serviceStatusFile(kName);
  const auto record = [](std::uint32_t state) {
    platform::StoredServiceStatus stored;
    stored.status.currentState = state;
    stored.status.processId = 4242;
    stored.token = "t" + std::to_string(state);
    return stored;
  };
  platform::StoredServiceStatus read;
  for (const std::uint32_t state : {platform::kServiceRunning, platform::kServicePaused, platform::kServiceRunning}) {
    ASSERT_TRUE(platform::writeServiceStatusFile(kName, record(state)));
    ASSERT_TRUE(platform::readServiceStatusFile(kName, &read));
    EXPECT_EQ(read.status.currentState, state);
    EXPECT_EQ(read.token, "t" + std::to_string(state));
  }
  // The newest record half rewritten, as a crash or a reader in the middle of a report meets it: the one before
  // it answers.
  ASSERT_TRUE(platform::writeServiceStatusFile(kName, record(platform::kServicePaused)));
  std::string bytes = testing_support::readFile(file);
  const auto newest = bytes.find("state 7\n");
  ASSERT_NE(newest, std::string::npos);
  bytes[newest + 6] = '4';
  testing_support::writeFile(file, bytes);
  ASSERT_TRUE(platform::readServiceStatusFile(kName, &read));
  EXPECT_EQ(read.status.currentState, platform::kServiceRunning);
  // The next report goes where the damaged one was, and is read.
  ASSERT_TRUE(platform::writeServiceStatusFile(kName, record(platform::kServiceStopPending)));
  ASSERT_TRUE(platform::readServiceStatusFile(kName, &read));
  EXPECT_EQ(read.status.currentState, platform::kServiceStopPending);

  // A status file of the older kind, one record replaced whole, still reads, and the next report makes it anew.
  testing_support::writeFile(file,
                             "type 16\nstate 4\ncontrols 7\nwin32 0\nspecific 0\ncheckpoint 0\nwaithint 0\n"
                             "pid 99\ntoken old\nname Helper service\n");
  ASSERT_TRUE(platform::readServiceStatusFile(kName, &read));
  EXPECT_EQ(read.status.currentState, platform::kServiceRunning);
  EXPECT_EQ(read.token, "old");
  ASSERT_TRUE(platform::writeServiceStatusFile(kName, record(platform::kServicePaused)));
  ASSERT_TRUE(platform::readServiceStatusFile(kName, &read));
  EXPECT_EQ(read.status.currentState, platform::kServicePaused);
  std::vector<std::string> names;
  ASSERT_TRUE(platform::listServiceStatusFiles(&names));
  EXPECT_EQ(names, std::vector<std::string>{kName});
}

TEST_F(ServicesTest, StatusRecordNamesItsWriterSoThatAnotherProcessWithItsIdIsNotTakenForIt) {
  create();
  platform::StoredServiceStatus stored;
  stored.status.currentState = platform::kServiceStartPending;
  ASSERT_TRUE(platform::writeServiceStatusFile(kName, stored));
  platform::StoredServiceStatus read;
  ASSERT_TRUE(platform::readServiceStatusFile(kName, &read));
  EXPECT_EQ(read.writerPid, static_cast<std::uint32_t>(::getpid()));
  EXPECT_NE(read.writerStartTime, 0u);
  EXPECT_TRUE(platform::statusWriterRuns(read));

  // A process that has the writer's id but started at another time, a writer that has ended and a record without
  // a writer (an earlier version's) all name no process that runs.
  platform::StoredServiceStatus reused = read;
  reused.writerStartTime += 1;
  EXPECT_FALSE(platform::statusWriterRuns(reused));
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  ASSERT_GT(child, 0);
  ::waitpid(child, nullptr, 0);
  platform::StoredServiceStatus ended = read;
  ended.writerPid = static_cast<std::uint32_t>(child);
  EXPECT_FALSE(platform::statusWriterRuns(ended));
  EXPECT_FALSE(platform::statusWriterRuns(platform::StoredServiceStatus{}));
}

TEST_F(ServicesTest, ControlsWaitWhileTheServiceIsStarting) {
  create(helperCommand("--stay-start-pending"));
  machine.watch(kName);
  // The start succeeds although the service never gets beyond START_PENDING: reaching the
  // dispatcher is enough.
  ASSERT_EQ(platform::startService(kName).code(), 0);
  const platform::ServiceStatus status = query();
  EXPECT_EQ(status.currentState, platform::kServiceStartPending);
  EXPECT_EQ(control(platform::kServiceControlStop), platform::kServiceCannotAcceptControl);
  // With controls refused in this state, a signal is the way left to end the process.
  ASSERT_EQ(::kill(static_cast<pid_t>(status.processId), SIGKILL), 0);
  ASSERT_TRUE(eventually([] { return stateOf(kName) == platform::kServiceStopped; }));
}

TEST_F(ServicesTest, DeepMachineDirectoryStillReachesTheService) {
  // Deeper than a socket address holds, so the control channel goes through the services folder's descriptor.
  const auto deep = machine.scratch() / std::string(60, 'd') / std::string(60, 'e') / "machine";
  // The part below scratch alone is 60 + 1 + 60 + 1 + 7 = 129 characters, already more than the
  // 108 bytes of a socket address. The variable is switched before create(), so registration,
  // start and controls all use the deep directory.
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
  // Run directly with the same switch the manager would pass, so the only difference is who
  // started it. The helper prints the code its dispatcher call returned.
  ASSERT_TRUE(
      platform::runProcess({SERVICE_HELPER, "-service"}, options, &exitCode, std::chrono::seconds(20), &output));
  EXPECT_EQ(output, "dispatcher 1063\n");
  EXPECT_EQ(query().currentState, platform::kServiceStopped);

  // One dispatcher per process: a second call is refused, whatever became of the first.
  const auto entry = [](const std::vector<std::string>&) {};
  // The order counts: the first call fails for want of a manager but still uses up the process's
  // one dispatcher. A dispatcher call made earlier in this test process would change the first
  // answer.
  EXPECT_EQ(platform::startServiceCtrlDispatcher(kName, entry).code(), platform::kFailedServiceControllerConnect);
  EXPECT_EQ(platform::startServiceCtrlDispatcher(kName, entry).code(), platform::kServiceAlreadyRunning);

  // Outside a dispatcher no handler can be registered, so nothing can reach the installed service's status.
  platform::Status registered;
  const auto handle = platform::registerServiceCtrlHandler(kName, nullptr, &registered);
  EXPECT_FALSE(handle);
  EXPECT_EQ(registered.code(), platform::kFailedServiceControllerConnect);
  platform::ServiceStatus running;
  running.currentState = platform::kServiceRunning;
  // Passing on the empty handle from the failed registration must be refused; otherwise the
  // installed service would read as running with no process behind it.
  EXPECT_EQ(platform::setServiceStatus(handle, running).code(), platform::kInvalidHandle);
  EXPECT_EQ(query().currentState, platform::kServiceStopped);
}

}  // namespace
