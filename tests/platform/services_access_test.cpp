#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/helpers_services/service_test_support.h"
#include "platform/process.h"
#include "platform/service_files.h"
#include "platform/services.h"
#include "platform/unprivileged_child.h"

extern char** environ;

namespace {

using service_testing::eventually;
using service_testing::stateOf;

constexpr char kName[] = "Helper service";
constexpr uid_t kNobody = 65534;
constexpr gid_t kNoGroup = 65534;

// Runs the helper's one-call client in a forked child that has dropped to an unprivileged user, and returns what
// it printed ("result <code> <state>"). The child holds the supplementary `groups` and no other; with
// `asAdministrator` it keeps the test's admin group, so that it counts itself an administrator as a member would.
std::string asNobody(const std::vector<std::string>& words, const std::vector<gid_t>& groups = {},
                     bool asAdministrator = false) {
  std::vector<std::string> args = {SERVICE_HELPER};
  args.insert(args.end(), words.begin(), words.end());
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  // The environment is made before the fork: between fork and exec the child may only make async-signal-safe
  // calls. Without the test's admin group it has no rights but those of the user it becomes.
  std::vector<char*> envp;
  for (char** e = environ; *e != nullptr; ++e) {
    if (asAdministrator || std::string_view(*e).rfind("TEVRANA_ADMIN_GROUP=", 0) != 0) envp.push_back(*e);
  }
  envp.push_back(nullptr);
  int out[2];
  if (::pipe2(out, O_CLOEXEC) != 0) return "no pipe";
  const pid_t child = ::fork();
  if (child == 0) {
    ::dup2(out[1], 1);
    if (::setgroups(groups.size(), groups.data()) != 0 || ::setgid(kNoGroup) != 0 || ::setuid(kNobody) != 0) {
      ::_exit(90);
    }
    ::execve(argv[0], argv.data(), envp.data());
    ::_exit(91);
  }
  ::close(out[1]);
  std::string text;
  char buffer[256];
  for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<size_t>(n));
  ::close(out[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "child failed " + std::to_string(status);
  return text;
}

// A user who is no administrator trying to hold the service manager's locks: a child of that user opens each file
// and takes a read lock on it (which needs no more than a read descriptor, and keeps every writer out), and keeps
// what it got until the object goes.
class LockHolder {
 public:
  LockHolder() = default;
  LockHolder(const LockHolder&) = delete;
  LockHolder& operator=(const LockHolder&) = delete;
  ~LockHolder() { release(); }

  // What the child got, a line per file: "held", or "refused <errno>" when it could not open or lock the file.
  std::string hold(const std::vector<std::filesystem::path>& files) {
    int report[2];
    int gate[2];
    if (::pipe2(report, O_CLOEXEC) != 0 || ::pipe2(gate, O_CLOEXEC) != 0) return "no pipe";
    child_ = ::fork();
    if (child_ == 0) {
      ::close(report[0]);
      ::close(gate[1]);
      if (::setgroups(0, nullptr) != 0 || ::setgid(kNoGroup) != 0 || ::setuid(kNobody) != 0) ::_exit(90);
      std::string lines;
      for (const auto& file : files) {
        const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
        struct flock lock {};
        lock.l_type = F_RDLCK;
        lock.l_whence = SEEK_SET;
        if (fd < 0 || ::fcntl(fd, F_OFD_SETLK, &lock) != 0) {
          lines += "refused " + std::to_string(errno) + "\n";
        } else {
          lines += "held\n";
        }
      }
      if (::write(report[1], lines.data(), lines.size()) < 0) ::_exit(91);
      ::close(report[1]);
      char byte = 0;
      while (::read(gate[0], &byte, 1) > 0) {
      }
      ::_exit(0);
    }
    ::close(report[1]);
    ::close(gate[0]);
    gate_ = gate[1];
    std::string text;
    char buffer[256];
    for (ssize_t n; (n = ::read(report[0], buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<size_t>(n));
    ::close(report[0]);
    return text;
  }
  // Lets the child go, and with it what it holds.
  void release() {
    if (gate_ >= 0) ::close(gate_);
    gate_ = -1;
    if (child_ > 0) ::waitpid(child_, nullptr, 0);
    child_ = -1;
  }

 private:
  pid_t child_ = -1;
  int gate_ = -1;
};

class ServicesAccessTest : public ::testing::Test {
 protected:
  // Starts the helper as a service and lets other users reach the services folder, which they do only through the
  // machine directory; the registry stays closed to them.
  void startServiceOpenToOthers() {
    platform::ServiceConfig config;
    config.commandLine = platform::quoteArgument(SERVICE_HELPER) + " -service";
    ASSERT_TRUE(platform::createService(kName, config));
    machine.watch(kName);
    ASSERT_TRUE(platform::startService(kName));
    ASSERT_TRUE(eventually([] { return stateOf(kName) == platform::kServiceRunning; }));
    ::chmod(machine.scratch().c_str(), 0755);
    ::chmod(machine.directory().c_str(), 0755);
  }
  // The same, and then stopped: the service's files are all there, and nothing of it runs.
  void runOnceOpenToOthers() {
    startServiceOpenToOthers();
    platform::ServiceStatus status;
    ASSERT_TRUE(platform::controlService(kName, platform::kServiceControlStop, &status));
    ASSERT_TRUE(eventually([] {
      return stateOf(kName) == platform::kServiceStopped &&
             !platform::isServiceFileLocked(platform::serviceLockFile(kName));
    }));
  }
  // What root reads of the service, as the helper prints a query.
  static std::string rootReads(const std::string& name) {
    platform::ServiceStatus status;
    status.currentState = 0;
    const platform::Status result = platform::queryServiceStatus(name, &status);
    return "result " + std::to_string(result.code()) + " " + std::to_string(status.currentState) + " " +
           std::to_string(status.win32ExitCode) + "\n";
  }

  service_testing::ServiceMachine machine;
};

TEST_F(ServicesAccessTest, CallerWhoIsNoAdministratorMayOnlyQuery) {
  if (::geteuid() != 0) GTEST_SKIP() << "dropping to another user needs root";
  ASSERT_NO_FATAL_FAILURE(startServiceOpenToOthers());

  const struct {
    std::vector<std::string> call;
    std::string expected;
  } cases[] = {
      {{"query", kName}, "result 0 4\n"},
      {{"stop", kName}, "result 5 0\n"},
      {{"start", kName}, "result 5 0\n"},
      {{"create", "Another service"}, "result 5 0\n"},
      {{"delete", kName}, "result 5 0\n"},
      // Past the manager's own check, the service itself refuses the peer it sees on its socket.
      {{"raw-control", kName, "1"}, "result 5 4\n"},
      {{"raw-control", kName, "2"}, "result 5 4\n"},
      {{"raw-control", kName, "200"}, "result 5 4\n"},
      {{"raw-control", kName, "4"}, "result 0 4\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(asNobody(c.call), c.expected) << c.call[0];
  EXPECT_EQ(stateOf(kName), platform::kServiceRunning);
  EXPECT_TRUE(platform::openService(kName));
  EXPECT_FALSE(platform::openService("Another service"));
}

TEST_F(ServicesAccessTest, CallerHoldingAnAdministratorGroupTheDatabaseDoesNotListMayControl) {
  if (::geteuid() != 0) GTEST_SKIP() << "dropping to another user needs root";
  // The service takes root's group for the administrators' one; nobody is no member of it by the group file, yet a
  // caller given it as a supplementary group holds it, which the kernel tells the service.
  const group* admins = ::getgrgid(0);
  ASSERT_NE(admins, nullptr);
  for (char** member = admins->gr_mem; member != nullptr && *member != nullptr; ++member) {
    if (std::string_view(*member) == "nobody") GTEST_SKIP() << "nobody is listed in " << admins->gr_name;
  }
  ::setenv("TEVRANA_ADMIN_GROUP", admins->gr_name, 1);
  const gid_t adminGid = admins->gr_gid;
  ASSERT_NO_FATAL_FAILURE(startServiceOpenToOthers());

  // User code 200 is answered by the helper; without the group the service refuses it.
  EXPECT_EQ(asNobody({"raw-control", kName, "200"}), "result 5 4\n");
  EXPECT_EQ(asNobody({"raw-control", kName, "200"}, {adminGid}), "result 0 4\n");
  EXPECT_EQ(stateOf(kName), platform::kServiceRunning);
  ::unsetenv("TEVRANA_ADMIN_GROUP");
}

TEST_F(ServicesAccessTest, UserWhoIsNoAdministratorCanNeitherOpenNorHoldTheLocksOfAStart) {
  if (::geteuid() != 0) GTEST_SKIP() << "dropping to another user needs root";
  ASSERT_NO_FATAL_FAILURE(runOnceOpenToOthers());
  // Held for ever, the start lock would have every start refused with 1056, and the life lock would make the service
  // look alive to every start and delete.
  LockHolder holder;
  EXPECT_EQ(holder.hold({platform::serviceStartFile(kName), platform::serviceLockFile(kName)}),
            "refused 13\nrefused 13\n");
  EXPECT_EQ(stateOf(kName), platform::kServiceStopped);
  EXPECT_EQ(platform::startService(kName).code(), 0);
  EXPECT_TRUE(eventually([] { return stateOf(kName) == platform::kServiceRunning; }));
  for (const auto& file : {platform::serviceStartFile(kName), platform::serviceLockFile(kName)}) {
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0) << file;
    EXPECT_EQ(st.st_mode & 0007, 0u) << file;
  }
}

TEST_F(ServicesAccessTest, LockFilesAnEarlierVersionLeftOpenToEveryoneAreReplacedWhenRootNextTakesThem) {
  if (::geteuid() != 0) GTEST_SKIP() << "dropping to another user needs root";
  ASSERT_NO_FATAL_FAILURE(runOnceOpenToOthers());
  const auto start = platform::serviceStartFile(kName);
  const auto life = platform::serviceLockFile(kName);
  // As an earlier version made them, and a user who is no administrator opened them then and holds them still.
  ASSERT_EQ(::chmod(start.c_str(), 0644), 0);
  ASSERT_EQ(::chmod(life.c_str(), 0644), 0);
  struct stat before {};
  ASSERT_EQ(::stat(life.c_str(), &before), 0);
  LockHolder holder;
  ASSERT_EQ(holder.hold({start, life}), "held\nheld\n");
  // Locks that anyone could have taken tell nothing: the service is stopped, and its start is not refused.
  EXPECT_EQ(rootReads(kName), "result 0 1 0\n");
  EXPECT_EQ(asNobody({"query-exit", kName}), "result 0 1 0\n");
  EXPECT_EQ(platform::startService(kName).code(), 0);
  ASSERT_TRUE(eventually([] { return stateOf(kName) == platform::kServiceRunning; }));
  EXPECT_EQ(asNobody({"query-exit", kName}), "result 0 4 0\n");
  EXPECT_EQ(platform::startService(kName).code(), platform::kServiceAlreadyRunning);
  struct stat after {};
  ASSERT_EQ(::stat(life.c_str(), &after), 0);
  EXPECT_NE(after.st_ino, before.st_ino) << "the old file, which others hold, stays in use";
  LockHolder late;
  EXPECT_EQ(late.hold({start, life}), "refused 13\nrefused 13\n");

  // Never through a link: one in place of the start lock leaves its target as it was, and the start is refused.
  service_testing::ServiceMachine::stopOrKill(kName);
  ASSERT_TRUE(eventually([&] { return !platform::isServiceFileLocked(life); }));
  const auto target = machine.scratch() / "target";
  testing_support::writeFile(target, "kept");
  ::chmod(target.c_str(), 0644);
  std::filesystem::remove(start);
  ASSERT_EQ(::symlink(target.c_str(), start.c_str()), 0);
  EXPECT_EQ(platform::startService(kName).code(), platform::kAccessDenied);
  EXPECT_EQ(testing_support::readFile(target), "kept");
  struct stat targetStat {};
  ASSERT_EQ(::stat(target.c_str(), &targetStat), 0);
  EXPECT_EQ(targetStat.st_mode & 07777, 0644u);
  EXPECT_EQ(stateOf(kName), platform::kServiceStopped);
}

TEST_F(ServicesAccessTest, CallerWhoCannotOpenTheLocksReadsEveryStateAsRootDoes) {
  if (::geteuid() != 0) GTEST_SKIP() << "dropping to another user needs root";
  ASSERT_NO_FATAL_FAILURE(startServiceOpenToOthers());
  const auto sameForBoth = [&](const std::string& name, const std::string& expected) {
    EXPECT_EQ(rootReads(name), expected) << name;
    EXPECT_EQ(asNobody({"query-exit", name}), expected) << name;
  };
  sameForBoth(kName, "result 0 4 0\n");
  // A crash: the process is gone, and its socket is left behind with nobody listening on it.
  const std::uint32_t pid = [] {
    platform::ServiceStatus status;
    platform::queryServiceStatus(kName, &status);
    return status.processId;
  }();
  ASSERT_NE(pid, 0u);
  ASSERT_EQ(::kill(static_cast<pid_t>(pid), SIGKILL), 0);
  ASSERT_TRUE(eventually([] { return stateOf(kName) == platform::kServiceStopped; }));
  sameForBoth(kName, "result 0 1 1067\n");

  const auto make = [&](const std::string& name, const std::string& commandLine) {
    platform::ServiceConfig config;
    config.commandLine = commandLine;
    ASSERT_TRUE(platform::createService(name, config)) << name;
    machine.watch(name);
  };
  // Its dispatcher up, the service still starting.
  ASSERT_NO_FATAL_FAILURE(make("Pending", platform::quoteArgument(SERVICE_HELPER) + " -service --stay-start-pending"));
  ASSERT_TRUE(platform::startService("Pending"));
  sameForBoth("Pending", "result 0 2 0\n");

  // A start still waiting for its process's dispatcher, and how it ends.
  const auto hangingPid = machine.directory() / "helper-pid";
  ASSERT_NO_FATAL_FAILURE(make("Hanging", platform::quoteArgument(SERVICE_HELPER) + " --hang"));
  platform::setServiceStartTimeout(std::chrono::seconds(5));
  int started = -1;
  std::thread starting([&] { started = platform::startService("Hanging").code(); });
  const bool hanging = eventually([&] { return testing_support::readFile(hangingPid).ends_with("\n"); });
  if (hanging) sameForBoth("Hanging", "result 0 2 0\n");
  starting.join();
  ASSERT_TRUE(hanging);
  EXPECT_EQ(started, platform::kServiceRequestTimeout);
  sameForBoth("Hanging", "result 0 1 1053\n");
  std::filesystem::remove(hangingPid);

  // A starter that is killed while it waits: its start ends with it.
  ASSERT_NO_FATAL_FAILURE(make("Orphaned", platform::quoteArgument(SERVICE_HELPER) + " --hang"));
  const pid_t starter = ::fork();
  if (starter == 0) {
    ::execl(SERVICE_HELPER, SERVICE_HELPER, "start", "Orphaned", static_cast<char*>(nullptr));
    ::_exit(91);
  }
  const bool orphaned = eventually([&] { return testing_support::readFile(hangingPid).ends_with("\n"); });
  if (orphaned) sameForBoth("Orphaned", "result 0 2 0\n");
  ::kill(starter, SIGKILL);
  ::waitpid(starter, nullptr, 0);
  ASSERT_TRUE(orphaned);
  sameForBoth("Orphaned", "result 0 1 1067\n");
  const pid_t orphan = std::atoi(testing_support::readFile(hangingPid).c_str());
  if (orphan > 0) ::kill(orphan, SIGKILL);
}

// A machine directory made as root makes the machine's own: the administrators' group ("users" here) shares it,
// may write in it and the registry, and gets it handed on to what is made in it.
class SharedMachineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "a machine directory of root's and a child of another user need root";
    const group* g = ::getgrnam("users");
    if (g == nullptr) GTEST_SKIP() << "no group to make the administrators";
    admins_ = g->gr_gid;
    ::setenv("TEVRANA_ADMIN_GROUP", "users", 1);
    ::chmod(machine_.scratch().c_str(), 0755);
    ASSERT_EQ(::chown(machine_.directory().c_str(), 0, admins_), 0);
    ASSERT_EQ(::chmod(machine_.directory().c_str(), 02771), 0);
    platform::ServiceConfig config;
    config.commandLine = platform::quoteArgument(SERVICE_HELPER) + " -service";
    ASSERT_TRUE(platform::createService(kName, config));
    machine_.watch(kName);
  }
  void TearDown() override { ::unsetenv("TEVRANA_ADMIN_GROUP"); }

  std::filesystem::path services() const { return machine_.directory() / "services"; }

  service_testing::ServiceMachine machine_;
  gid_t admins_ = 0;
};

TEST_F(SharedMachineTest, AdministratorWithoutABrokerIsRefusedWhatNeedsRoot) {
  for (const auto& call :
       std::vector<std::vector<std::string>>{{"create", "Planted"}, {"start", kName}, {"delete", kName}}) {
    EXPECT_EQ(asNobody(call, {admins_}, true), "result 5 0\n") << call[0];
  }
  EXPECT_FALSE(platform::openService("Planted"));
  EXPECT_TRUE(platform::openService(kName));
  EXPECT_EQ(stateOf(kName), platform::kServiceStopped);
  // Queries and controls stay open to the group.
  EXPECT_EQ(asNobody({"query", kName}, {admins_}, true), "result 0 1\n");
}

TEST_F(SharedMachineTest, RootNeverUsesAServicesFolderSomeoneElsePutInPlace) {
  const auto elsewhere = machine_.scratch() / "elsewhere";
  std::filesystem::create_directories(elsewhere);
  ::chmod(elsewhere.c_str(), 0777);
  const auto moved = machine_.directory() / "services.moved";
  // What a member of the group puts in place of the folder, once it has moved the folder away.
  const struct {
    const char* what;
    std::function<int()> plant;
    std::filesystem::path where;  // where what root writes would land
  } cases[] = {
      {"a symbolic link", [&] { return ::symlink(elsewhere.c_str(), services().c_str()); }, elsewhere},
      {"a folder of the member's", [&] { return ::mkdir(services().c_str(), 0755); }, services()},
  };
  for (const auto& c : cases) {
    const auto moveAndPlant = [&] { return ::rename(services().c_str(), moved.c_str()) == 0 ? c.plant() : 1; };
    ASSERT_EQ(platform_testing::runInChildAs(platform_testing::kNobody, {admins_}, moveAndPlant), 0) << c.what;
    platform::ServiceConfig config;
    config.commandLine = "/bin/true";
    EXPECT_EQ(platform::createService("Second", config).code(), platform::kAccessDenied) << c.what;
    EXPECT_FALSE(platform::openService("Second")) << c.what;
    EXPECT_EQ(platform::startService(kName).code(), platform::kAccessDenied) << c.what;
    std::error_code ec;
    EXPECT_TRUE(std::filesystem::is_empty(c.where, ec)) << c.what;
    EXPECT_EQ(stateOf(kName), platform::kServiceStopped) << c.what;

    std::filesystem::remove(services(), ec);
    ASSERT_EQ(::rename(moved.c_str(), services().c_str()), 0) << c.what;
  }
  // Put back as it was, the folder serves again.
  ASSERT_EQ(platform::startService(kName).code(), 0);
  EXPECT_TRUE(eventually([] { return stateOf(kName) == platform::kServiceRunning; }));
}

TEST(OwnMachineDirectory, ItsOwnerCreatesStartsAndDeletesServicesWithoutABroker) {
  if (::geteuid() != 0) GTEST_SKIP() << "a child of another user needs root";
  const group* g = ::getgrnam("users");
  if (g == nullptr) GTEST_SKIP() << "no group to make the administrators";
  testing_support::MachineScope machine;
  ::chmod(machine.scratch().c_str(), 0755);
  ASSERT_EQ(::chown((machine.scratch() / "machine").c_str(), kNobody, kNoGroup), 0);
  ::setenv("TEVRANA_ADMIN_GROUP", "users", 1);
  // Its services run as its owner, who gains nothing by them.
  const int code = platform_testing::runInChildAs(kNobody, {g->gr_gid}, [] {
    platform::ServiceConfig config;
    config.commandLine = platform::quoteArgument(SERVICE_HELPER) + " -service";
    if (!platform::createService(kName, config)) return 1;
    if (!platform::startService(kName)) return 2;
    if (!eventually([] { return stateOf(kName) == platform::kServiceRunning; })) return 3;
    platform::ServiceStatus status;
    if (!platform::controlService(kName, platform::kServiceControlStop, &status)) return 4;
    if (!eventually([] { return stateOf(kName) == platform::kServiceStopped; })) return 5;
    return platform::deleteService(kName) ? 0 : 6;
  });
  ::unsetenv("TEVRANA_ADMIN_GROUP");
  EXPECT_EQ(code, 0);
}

}  // namespace
