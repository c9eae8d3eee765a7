// The library as its hosts see it: Pellora.so in the root folder, loaded at run time and bound by name as the
// analysis service does it, driven only through its exports.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "pellora_test_support.h"
#include "platform/library.h"
#include "platform/security.h"
#include "platform/services.h"
#include "shared/collector_key.h"
#include "smtp_test_server.h"

namespace {

namespace fs = std::filesystem;
using pellora_test::checkerControls;
using pellora_test::makeAlert;
using pellora_test::readFile;
using pellora_test::RealSmtpServer;
using pellora_test::records;
using pellora_test::removeChecker;
using pellora_test::startChecker;
using pellora_test::TempMachine;
using pellora_test::waitFor;
using pellora_test::writeFile;

// Pellora.so copied into the root folder and loaded from there, where the analysis service looks for it.
struct Exports {
  platform::Library library;
  int (*activateWarningSystem)() = nullptr;
  void (*destroyDispatcher)(void*) = nullptr;
  void* (*getNewDispatcher)() = nullptr;
  int (*launchUpdaterDialog)() = nullptr;
  int (*processAlertMessage)(void*, const AlertMessage*) = nullptr;
  void (*endNotificationPrograms)() = nullptr;

  explicit Exports(const fs::path& root) {
    fs::copy_file(PELLORA_LIBRARY, root / "Pellora.so", fs::copy_options::overwrite_existing);
    const platform::Status loaded = library.load(root / "Pellora.so");
    EXPECT_TRUE(loaded.isOk()) << loaded.toString();
    activateWarningSystem = library.function<int (*)()>("ActivateWarningSystem");
    destroyDispatcher = library.function<void (*)(void*)>("DestroyDispather");
    getNewDispatcher = library.function<void* (*)()>("GetNewDispather");
    launchUpdaterDialog = library.function<int (*)()>("LaunchUpdaterDialog");
    processAlertMessage = library.function<int (*)(void*, const AlertMessage*)>("ProcessAlertMessage");
    endNotificationPrograms = library.function<void (*)()>("EndNotificationPrograms");
    EXPECT_TRUE(activateWarningSystem && destroyDispatcher && getNewDispatcher && launchUpdaterDialog &&
                processAlertMessage && endNotificationPrograms);
  }
};

// The record whose notification text (its second argument) is `text`, once the program has written it.
bool programGot(const fs::path& folder, const std::string& text) {
  return waitFor([&] {
    for (const auto& record : records(folder)) {
      if (record.argv == std::vector<std::string>{PELLORA_RECORDER, text}) return true;
    }
    return false;
  });
}

TEST(PelloraExports, AnAlertReachesAMailServerAndAProgramThroughTheDefaultProfile) {
  TempMachine machine;
  RealSmtpServer server(machine.base() / "smtp");
  machine.setLimit("mailPort", server.port());
  const fs::path recordFolder = machine.base() / "records";
  fs::create_directories(recordFolder);
  ::setenv("PELLORA_RECORD_DIR", recordFolder.c_str(), 1);
  const std::string deliveries =
      "2\n"
      "MailDeliverySystem\nmail\n1000 0\n1 1 1 0\nadmin@example.org\ntevrana@example.org\nlocalhost\n"
      "ShellDeliverySystem\nprogram\n1000 0\n0 0 1 0\n" PELLORA_RECORDER "\n";
  writeFile(machine.profiles() / "_default_.cfg", "all:\nquiet\nmain\ndefault:\nmain\n");
  writeFile(machine.profiles() / "main.cfg",
            "Warning system config\n0 0 0\n"
            "1\n1\n2\n3 4\n1\n30\n"  // only alerts above level 30
                + deliveries);

  Exports pellora(machine.root());
  void* dispatcher = pellora.getNewDispatcher();
  ASSERT_NE(dispatcher, nullptr);
  const AlertMessage low = makeAlert(20, "Disk", "Rules", "hardly worth it");
  const AlertMessage high = makeAlert(80, "Disk", "Rules", "free space fell");
  EXPECT_EQ(pellora.processAlertMessage(dispatcher, &low), 0);
  EXPECT_EQ(pellora.processAlertMessage(dispatcher, &high), 0);

  std::string envelope;
  EXPECT_EQ(server.message(1, &envelope),
            "From: Tevrana\r\nTo: Administrator\r\nSubject: Alert\r\n\r\nWarning Level: 80\r\nDetails:\r\nAnalyzer: "
            "Rules, Log: Disk\r\nfree space fell, warning level: 80.\r\n\r\n");
  EXPECT_TRUE(programGot(recordFolder, "80\nfree space fell, warning level: 80.\n"));

  // The reload the service makes on its control code: the old dispatcher goes, the new one reads the files again
  // (now two alerts at least, and no filter).
  writeFile(machine.profiles() / "main.cfg", "Warning system config\n2 600 0\n0\n0\n" + deliveries);
  pellora.destroyDispatcher(dispatcher);
  dispatcher = pellora.getNewDispatcher();
  ASSERT_NE(dispatcher, nullptr);
  EXPECT_EQ(pellora.processAlertMessage(dispatcher, &low), 0);
  EXPECT_EQ(pellora.processAlertMessage(dispatcher, &high), 0);
  EXPECT_EQ(server.message(2, &envelope),
            "From: Tevrana\r\nTo: Administrator\r\nSubject: Alert\r\n\r\nWarning Level: 50\r\nDetails:\r\nAnalyzer: "
            "Rules, Log: Disk\r\nhardly worth it, warning level: 20.\r\nfree space fell, warning level: 80.\r\n\r\n");
  EXPECT_TRUE(
      programGot(recordFolder, "50\nhardly worth it, warning level: 20.\nfree space fell, warning level: 80.\n"));

  pellora.destroyDispatcher(dispatcher);
  pellora.destroyDispatcher(nullptr);
  EXPECT_EQ(pellora.processAlertMessage(nullptr, &high), -1);
}

TEST(PelloraExports, ProgramsOfDeliveriesEndWhenTheHostSaysItStops) {
  TempMachine machine;
  const fs::path recordFolder = machine.base() / "records";
  fs::create_directories(recordFolder);
  ::setenv("PELLORA_RECORD_DIR", recordFolder.c_str(), 1);
  ::setenv("PELLORA_RECORD_HANG", "1", 1);  // the program would wait as long as the test's folder is there
  writeFile(machine.profiles() / "_default_.cfg", "all:\nmain\ndefault:\nmain\n");
  writeFile(machine.profiles() / "main.cfg",
            "Warning system config\n0 0 0\n0\n0\n1\nShellDeliverySystem\nprogram\n1000 0\n0 0 1 0\n" PELLORA_RECORDER
            "\n");

  Exports pellora(machine.root());
  void* dispatcher = pellora.getNewDispatcher();
  ASSERT_NE(dispatcher, nullptr);
  const AlertMessage alert = makeAlert(80, "Disk", "Rules", "free space fell");
  EXPECT_EQ(pellora.processAlertMessage(dispatcher, &alert), 0);
  ASSERT_TRUE(waitFor([&] { return records(recordFolder).size() == 1; }));
  ASSERT_EQ(pellora_test::childProcesses().size(), 1u);

  pellora.destroyDispatcher(dispatcher);
  EXPECT_EQ(pellora_test::childProcesses().size(), 1u);  // a reload leaves it running
  pellora.endNotificationPrograms();
  EXPECT_TRUE(waitFor([] { return pellora_test::childProcesses().empty(); }));
  ::unsetenv("PELLORA_RECORD_HANG");
}

TEST(PelloraExports, WithoutADefaultProfileEveryAlertIsRefused) {
  TempMachine machine;
  writeFile(machine.profiles() / "_default_.cfg", "all:\nmain\ndefault:\n");
  Exports pellora(machine.root());
  void* dispatcher = pellora.getNewDispatcher();
  ASSERT_NE(dispatcher, nullptr);
  const AlertMessage alert = makeAlert(80, "Disk", "Rules", "free space fell");
  EXPECT_EQ(pellora.processAlertMessage(dispatcher, &alert), -1);
  pellora.destroyDispatcher(dispatcher);
}

// What ActivateWarningSystem answers a caller that is no administrator: the library at `library` loaded by a
// program running as nobody. Its printed result, or why there is none.
std::string activateAsNobody(const fs::path& library) {
  std::string caller = PELLORA_ACTIVATE_CALLER;
  std::string path = library.string();
  char* argv[] = {caller.data(), path.data(), nullptr};
  int out[2];
  if (::pipe2(out, O_CLOEXEC) != 0) return "no pipe";
  const pid_t child = ::fork();
  if (child == 0) {
    ::dup2(out[1], 1);
    if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(90);
    ::execv(argv[0], argv);
    ::_exit(91);
  }
  ::close(out[1]);
  std::string text;
  char buffer[64];
  for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<size_t>(n));
  ::close(out[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "caller failed " + std::to_string(status);
  return text;
}

TEST(PelloraExports, ReloadRequestReportsWhetherTheServiceTookIt) {
  TempMachine machine;
  Exports pellora(machine.root());
  EXPECT_EQ(pellora.activateWarningSystem(), 0);  // not installed
  if (!platform::isAdministrator()) GTEST_SKIP() << "installing a service needs an administrator";

  platform::ServiceConfig config;
  config.commandLine = platform::quoteArgument(PELLORA_CHECKER_SERVICE) + " -service";
  config.startType = platform::kServiceDemandStart;
  ASSERT_TRUE(platform::createService(kCheckerServiceName, config).isOk());
  EXPECT_EQ(pellora.activateWarningSystem(), 0);  // installed but stopped
  platform::deleteService(kCheckerServiceName);

  ASSERT_NO_FATAL_FAILURE(startChecker(PELLORA_CHECKER_SERVICE, ""));
  EXPECT_NE(pellora.activateWarningSystem(), 0);
  EXPECT_EQ(checkerControls(), "129\n");
  if (::geteuid() == 0) {
    // Everyone may reach the service folder, as a machine directory lets them; only the right to control is
    // missing.
    ::chmod(machine.base().c_str(), 0755);
    ::chmod((machine.base() / "machine").c_str(), 0755);
    EXPECT_EQ(activateAsNobody(machine.root() / "Pellora.so"), "0\n");  // access denied
    EXPECT_EQ(checkerControls(), "129\n");
  }
  removeChecker();

  // A service that answers the code as not handled has refused it.
  ASSERT_NO_FATAL_FAILURE(startChecker(PELLORA_CHECKER_SERVICE, " --refuse"));
  EXPECT_EQ(pellora.activateWarningSystem(), 0);
  EXPECT_EQ(checkerControls(), "129\n129\n");
  removeChecker();
}

TEST(PelloraExports, DialogIsLoadedFromTheRootFolderOnDemand) {
  TempMachine machine;
  Exports pellora(machine.root());
  EXPECT_EQ(pellora.launchUpdaterDialog(), -1);  // no dialog library yet
  fs::copy_file(PELLORA_DIALOG_STUB, machine.root() / "PelloraDialog.so");
  EXPECT_EQ(pellora.launchUpdaterDialog(), 7);
}

}  // namespace
