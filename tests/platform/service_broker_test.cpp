#include "platform/service_broker.h"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/helpers_services/service_test_support.h"
#include "platform/process.h"
#include "platform/service_files.h"
#include "platform/services.h"
#include "platform/unprivileged_child.h"

namespace {

using platform_testing::kNobody;
using platform_testing::runInChildAs;
using service_testing::eventually;
using service_testing::stateOf;

constexpr char kName[] = "Helper service";

// A manager call's code as a child's exit code (which holds 0..99 only).
int exitCodeOf(const platform::Status& status) {
  const int code = status.code();
  // An exit status keeps only the low eight bits, so a code of 1024 would arrive as 0 and read as
  // success. Folding the rest into 99 rules that out.
  return code == 0 || code == 5 || code == 87 ? code : 99;
}

// A connection to the broker on which the test writes what it likes.
platform::UniqueFd connectRaw() {
  platform::UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string path = platform::serviceBrokerSocketFile().string();
  // The address is zeroed and its last byte is never written, so the path stays terminated.
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) return {};
  return fd;
}

// Sends `bytes` as a whole request and returns the broker's whole answer.
std::string rawRequest(const std::string& bytes) {
  platform::UniqueFd fd = connectRaw();
  // The text matches no broker answer, so a failed connection shows up as a plain mismatch in the
  // caller's comparison.
  if (!fd.valid()) return "no broker";
  ::send(fd.get(), bytes.data(), bytes.size(), MSG_NOSIGNAL);
  ::shutdown(fd.get(), SHUT_WR);
  // Closing the sending side marks the end of the request, so a cut-off one such as "6:delete,"
  // cannot leave the broker waiting for more. The receiving side stays open for the answer.
  std::string answer;
  char buffer[256];
  for (ssize_t n; (n = ::recv(fd.get(), buffer, sizeof buffer, 0)) > 0;) answer.append(buffer, static_cast<size_t>(n));
  return answer;
}

// A machine directory that other users reach (the broker's socket and the status files are in it), with the group
// "users" as the administrators. Needs root: the broker and a child of another user do.
class BrokerMachineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "the broker and a child of another user need root";
    group* g = ::getgrnam("users");
    if (g == nullptr) GTEST_SKIP() << "no group to make the administrators";
    admins_ = g->gr_gid;
    ::setenv("TEVRANA_ADMIN_GROUP", "users", 1);
    ::chmod(machine_.scratch().c_str(), 0755);
    ASSERT_TRUE(platform::ensureServicesDirectory());
    ::chmod(machine_.directory().c_str(), 0755);
  }
  void TearDown() override { ::unsetenv("TEVRANA_ADMIN_GROUP"); }

  service_testing::ServiceMachine machine_;
  gid_t admins_ = 0;
};

class ServiceBrokerTest : public BrokerMachineTest {
 protected:
  void SetUp() override {
    BrokerMachineTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    platform::ServiceConfig config;
    config.commandLine = platform::quoteArgument(SERVICE_HELPER) + " -service";
    ASSERT_TRUE(platform::createService(kName, config));
    machine_.watch(kName);

    platform::ProcessOptions options;
    options.inheritOutput = true;
    ASSERT_TRUE(platform::startProcess({TEVRANA_SC, "serve"}, options, &broker_));
    ASSERT_TRUE(eventually([] { return connectRaw().valid(); }));
  }
  void TearDown() override {
    if (broker_.running()) {
      ::kill(broker_.pid(), SIGTERM);
      EXPECT_TRUE(broker_.wait(std::chrono::seconds(20)));
      EXPECT_EQ(broker_.exitCode(), 0);
    }
    BrokerMachineTest::TearDown();
  }

  platform::ChildProcess broker_;
};

TEST_F(ServiceBrokerTest, AdministratorWhoIsNotRootStartsCreatesAndDeletesThroughIt) {
  // Outside the group the broker refuses, and nothing changes.
  EXPECT_EQ(runInChildAs(kNobody, {}, [] { return exitCodeOf(platform::startService(kName)); }), 5);
  EXPECT_EQ(runInChildAs(kNobody, {},
                         [] {
                           platform::ServiceConfig config;
                           config.commandLine = "/bin/true";
                           return exitCodeOf(platform::createService("Another service", config));
                         }),
            5);
  EXPECT_EQ(stateOf(kName), platform::kServiceStopped);
  EXPECT_FALSE(platform::openService("Another service"));

  // In the group: the service starts, with its start arguments, as the broker's own start would.
  EXPECT_EQ(runInChildAs(kNobody, {admins_}, [] { return exitCodeOf(platform::startService(kName, {"one two"})); }), 0);
  EXPECT_TRUE(eventually([] { return stateOf(kName) == platform::kServiceRunning; }));
  EXPECT_EQ(testing_support::readFile(machine_.directory() / "helper-args"), kName + std::string("\none two\n"));
  EXPECT_EQ(
      runInChildAs(kNobody, {admins_},
                   [] { return platform::startService(kName).code() == platform::kServiceAlreadyRunning ? 0 : 1; }),
      0);

  EXPECT_EQ(runInChildAs(kNobody, {admins_},
                         [] {
                           platform::ServiceConfig config;
                           config.commandLine = "/bin/true";
                           config.description = "made through the broker";
                           config.startType = platform::kServiceDemandStart;
                           return exitCodeOf(platform::createService("Another service", config));
                         }),
            0);
  platform::ServiceConfig stored;
  ASSERT_TRUE(platform::queryServiceConfig("Another service", &stored));
  EXPECT_EQ(stored.commandLine, "/bin/true");
  EXPECT_EQ(stored.description, "made through the broker");
  EXPECT_EQ(stored.startType, platform::kServiceDemandStart);
  EXPECT_EQ(runInChildAs(kNobody, {admins_}, [] { return exitCodeOf(platform::deleteService("Another service")); }), 0);
  EXPECT_FALSE(platform::openService("Another service"));

  // Without a broker the same administrator is refused, as the services folder is root's.
  service_testing::ServiceMachine::stopOrKill(kName);
  ::kill(broker_.pid(), SIGTERM);
  ASSERT_TRUE(broker_.wait(std::chrono::seconds(20)));
  EXPECT_EQ(runInChildAs(kNobody, {admins_}, [] { return exitCodeOf(platform::startService(kName)); }), 5);
  EXPECT_EQ(stateOf(kName), platform::kServiceStopped);
}

TEST_F(ServiceBrokerTest, MalformedRequestIsRefusedAndTheBrokerKeepsServing) {
  // A caller that connects and says nothing holds only its own request.
  platform::UniqueFd silent = connectRaw();
  ASSERT_TRUE(silent.valid());

  const std::string refused = "2:87,";
  for (const std::string& request :
       {std::string("garbage"), std::string("5:start"), std::string("4:stop,14:Helper service,"),
        std::string("6:delete,"), std::string("99999999:x,"),
        std::string("6:create,1:x,1:x,9:/bin/true,0:,1:y,1:0,11:LocalSystem,"), std::string(70000, '1')}) {
    EXPECT_EQ(rawRequest(request).substr(0, refused.size()), refused) << request.substr(0, 40);
  }
  EXPECT_EQ(stateOf(kName), platform::kServiceStopped);

  EXPECT_EQ(runInChildAs(kNobody, {admins_}, [] { return exitCodeOf(platform::startService(kName)); }), 0);
  EXPECT_TRUE(eventually([] { return stateOf(kName) == platform::kServiceRunning; }));
}

TEST(ServiceBrokerClient, ABrokerThatDoesNotAnswerTimesOutAndNoBrokerLeavesTheCallToTheCaller) {
  if (::geteuid() != 0) GTEST_SKIP() << "a child of another user needs root";
  testing_support::MachineScope machine;
  ::chmod(machine.scratch().c_str(), 0755);
  ::chmod((machine.scratch() / "machine").c_str(), 0755);
  // Root itself never goes through a broker.
  EXPECT_FALSE(platform::brokerStartService(kName, {}));

  EXPECT_EQ(runInChildAs(kNobody, {}, [] { return platform::brokerStartService(kName, {}) ? 1 : 0; }), 0);
  // A socket that takes connections and never answers them.
  platform::UniqueFd listening(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, platform::serviceBrokerSocketFile().c_str(), sizeof address.sun_path - 1);
  ASSERT_EQ(::bind(listening.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  ::chmod(platform::serviceBrokerSocketFile().c_str(), 0666);
  ASSERT_EQ(::listen(listening.get(), 4), 0);
  EXPECT_EQ(runInChildAs(kNobody, {},
                         [] {
                           const auto result = platform::brokerStartService(kName, {}, std::chrono::milliseconds(200));
                           return result && result->code() == platform::kServiceRequestTimeout ? 0 : 1;
                         }),
            0);
}

// A broker served by a thread of the test itself, so that the test decides when it serves and how long its starts
// wait; the helper's one-call client, run as nobody, is its caller.
class InProcessBrokerTest : public BrokerMachineTest {
 protected:
  void SetUp() override {
    BrokerMachineTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_TRUE(broker_.open());
  }
  void TearDown() override {
    stopServing();
    BrokerMachineTest::TearDown();
  }
  void create(const std::string& options) {
    platform::ServiceConfig config;
    config.commandLine = platform::quoteArgument(SERVICE_HELPER) + " " + options;
    ASSERT_TRUE(platform::createService(kName, config));
    machine_.watch(kName);
  }
  void serve() {
    serving_ = std::thread([this] { served_ = broker_.serve(); });
  }
  // Returns once every request the broker took has been answered.
  void stopServing() {
    if (!serving_.joinable()) return;
    broker_.stop();
    serving_.join();
    EXPECT_TRUE(served_);
  }

  // The helper's client making `words` as nobody in the administrators' group, started without waiting.
  struct Caller {
    pid_t pid = -1;
    platform::UniqueFd output;
  };
  Caller call(std::vector<std::string> words) {
    words.insert(words.begin(), SERVICE_HELPER);
    std::vector<char*> argv;
    for (auto& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) return {};
    const gid_t groups[] = {admins_};
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::dup2(out[1], 1);
      if (::setgroups(1, groups) != 0 || ::setgid(platform_testing::kNogroup) != 0 || ::setuid(kNobody) != 0) {
        ::_exit(90);
      }
      ::execv(argv[0], argv.data());
      ::_exit(91);
    }
    ::close(out[1]);
    return {pid, platform::UniqueFd(out[0])};
  }
  // What the caller printed, once it has ended.
  static std::string answerOf(Caller& caller) {
    std::string text;
    char buffer[256];
    for (ssize_t n; (n = ::read(caller.output.get(), buffer, sizeof buffer)) > 0;) {
      text.append(buffer, static_cast<size_t>(n));
    }
    int status = 0;
    ::waitpid(caller.pid, &status, 0);
    return text;
  }

  platform::ServiceBroker broker_;
  std::thread serving_;
  platform::Status served_;
};

TEST_F(InProcessBrokerTest, AdministratorsStartingOneServiceAtOnceLaunchItOnce) {
  platform::setServiceStartTimeout(std::chrono::seconds(2));
  create("--hang");
  serve();
  std::vector<Caller> callers;
  for (int i = 0; i < platform::ServiceBroker::kMaxRequests; ++i) callers.push_back(call({"start", kName}));
  std::vector<std::string> answers;
  for (auto& caller : callers) answers.push_back(answerOf(caller));
  std::sort(answers.begin(), answers.end());
  // One start launched the program and timed out; every other one found it starting.
  std::vector<std::string> expected(callers.size() - 1, "result 1056 0\n");
  expected.insert(expected.begin(), "result 1053 0\n");
  EXPECT_EQ(answers, expected);
  stopServing();
  const std::string launches = testing_support::readFile(machine_.directory() / "helper-launches");
  EXPECT_EQ(std::count(launches.begin(), launches.end(), '\n'), 1) << launches;
  EXPECT_EQ(stateOf(kName), platform::kServiceStopped);
}

TEST_F(InProcessBrokerTest, RequestWhoseCallerHasGoneIsNotCarriedOut) {
  create("-service");
  // Whole requests whose callers hung up before the broker came to them.
  for (int i = 0; i < 3; ++i) {
    platform::UniqueFd gone = connectRaw();
    ASSERT_TRUE(gone.valid());
    const std::string request = "5:start," + std::to_string(std::strlen(kName)) + ":" + kName + ",";
    ASSERT_EQ(::send(gone.get(), request.data(), request.size(), MSG_NOSIGNAL), static_cast<ssize_t>(request.size()));
  }
  serve();
  // Answered after the broker took the ones before it (it takes them in turn); stopping waits for them all.
  Caller after = call({"delete", "Nobody"});
  EXPECT_EQ(answerOf(after), "result 1060 0\n");
  stopServing();
  EXPECT_EQ(stateOf(kName), platform::kServiceStopped);
  EXPECT_FALSE(std::filesystem::exists(machine_.directory() / "helper-args"));
}

TEST_F(InProcessBrokerTest, StartWhoseCallerLeavesBeforeTheServiceIsUpIsEndedAndLeavesNothing) {
  // Longer than the test waits: only the caller's leaving can end this start.
  platform::setServiceStartTimeout(std::chrono::minutes(2));
  create("--hang");
  serve();
  platform::UniqueFd caller = connectRaw();
  ASSERT_TRUE(caller.valid());
  const std::string request = "5:start," + std::to_string(std::strlen(kName)) + ":" + kName + ",";
  ASSERT_EQ(::send(caller.get(), request.data(), request.size(), MSG_NOSIGNAL), static_cast<ssize_t>(request.size()));
  ::shutdown(caller.get(), SHUT_WR);
  const auto pidFile = machine_.directory() / "helper-pid";
  ASSERT_TRUE(eventually([&] { return testing_support::readFile(pidFile).ends_with("\n"); }));
  const pid_t pid = std::atoi(testing_support::readFile(pidFile).c_str());
  EXPECT_EQ(stateOf(kName), platform::kServiceStartPending);
  caller.reset();
  EXPECT_TRUE(eventually([] { return stateOf(kName) == platform::kServiceStopped; }));
  EXPECT_TRUE(eventually([&] { return ::kill(pid, 0) != 0; }));
  stopServing();
}

}  // namespace
