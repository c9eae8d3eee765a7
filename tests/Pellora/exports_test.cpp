// The library as its hosts see it: Pellora.so loaded at run time, driven only through its five exports.
#include <gtest/gtest.h>

#include "pellora_test_support.h"
#include "platform/library.h"
#include "platform/security.h"
#include "platform/services.h"
#include "shared/collector_key.h"
#include "smtp_test_server.h"

namespace {

namespace fs = std::filesystem;
using pellora_test::makeAlert;
using pellora_test::readFile;
using pellora_test::RealSmtpServer;
using pellora_test::records;
using pellora_test::TempMachine;
using pellora_test::waitFor;
using pellora_test::writeFile;

struct Exports {
  platform::Library library;
  int (*activateWarningSystem)() = nullptr;
  void (*destroyDispatcher)(void*) = nullptr;
  void* (*getNewDispatcher)() = nullptr;
  int (*launchUpdaterDialog)() = nullptr;
  int (*processAlertMessage)(void*, const AlertMessage*) = nullptr;

  Exports() {
    const platform::Status loaded = library.load(PELLORA_LIBRARY);
    EXPECT_TRUE(loaded.isOk()) << loaded.toString();
    activateWarningSystem = library.function<int (*)()>("ActivateWarningSystem");
    destroyDispatcher = library.function<void (*)(void*)>("DestroyDispather");
    getNewDispatcher = library.function<void* (*)()>("GetNewDispather");
    launchUpdaterDialog = library.function<int (*)()>("LaunchUpdaterDialog");
    processAlertMessage = library.function<int (*)(void*, const AlertMessage*)>("ProcessAlertMessage");
    EXPECT_TRUE(activateWarningSystem && destroyDispatcher && getNewDispatcher && launchUpdaterDialog &&
                processAlertMessage);
  }
};

TEST(PelloraExports, AnAlertReachesAMailServerAndAProgramThroughTheDefaultProfile) {
  TempMachine machine;
  RealSmtpServer server(machine.base() / "smtp");
  machine.setLimit("mailPort", server.port());
  fs::create_directories(machine.base() / "records");
  ::setenv("PELLORA_RECORD_DIR", (machine.base() / "records").c_str(), 1);
  writeFile(machine.profiles() / "_default_.cfg", "all:\nquiet\nmain\ndefault:\nmain\n");
  writeFile(machine.profiles() / "main.cfg",
            "Warning system config\n0 0 0\n"
            "1\n1\n2\n3 4\n1\n30\n"  // only alerts above level 30
            "2\n"
            "MailDeliverySystem\nmail\n1000 0\n1 1 1 0\nadmin@example.org\ntevrana@example.org\nlocalhost\n"
            "ShellDeliverySystem\nprogram\n1000 0\n0 0 1 0\n" PELLORA_RECORDER "\n");

  Exports pellora;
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
  EXPECT_TRUE(waitFor([&] { return records(machine.base() / "records").size() == 1; }));
  const auto found = records(machine.base() / "records");
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].argv, (std::vector<std::string>{PELLORA_RECORDER, "80\nfree space fell, warning level: 80.\n"}));

  pellora.destroyDispatcher(dispatcher);
  pellora.destroyDispatcher(nullptr);
  EXPECT_EQ(pellora.processAlertMessage(nullptr, &high), -1);
}

TEST(PelloraExports, WithoutADefaultProfileEveryAlertIsRefused) {
  TempMachine machine;
  writeFile(machine.profiles() / "_default_.cfg", "all:\nmain\ndefault:\n");
  Exports pellora;
  void* dispatcher = pellora.getNewDispatcher();
  ASSERT_NE(dispatcher, nullptr);
  const AlertMessage alert = makeAlert(80, "Disk", "Rules", "free space fell");
  EXPECT_EQ(pellora.processAlertMessage(dispatcher, &alert), -1);
  pellora.destroyDispatcher(dispatcher);
}

TEST(PelloraExports, ReloadRequestReportsWhetherTheServiceTookIt) {
  TempMachine machine;
  Exports pellora;
  EXPECT_EQ(pellora.activateWarningSystem(), 0);  // not installed
  if (!platform::isAdministrator()) GTEST_SKIP() << "installing a service needs an administrator";

  platform::ServiceConfig config;
  config.commandLine = platform::quoteArgument(PELLORA_CHECKER_SERVICE) + " -service";
  config.startType = platform::kServiceDemandStart;
  ASSERT_TRUE(platform::createService(kCheckerServiceName, config).isOk());
  EXPECT_EQ(pellora.activateWarningSystem(), 0);  // installed but stopped

  ASSERT_TRUE(platform::startService(kCheckerServiceName).isOk());
  platform::ServiceStatus status;
  ASSERT_TRUE(waitFor([&] {
    return platform::queryServiceStatus(kCheckerServiceName, &status).isOk() &&
           status.currentState == platform::kServiceRunning;
  }));
  EXPECT_NE(pellora.activateWarningSystem(), 0);
  EXPECT_EQ(readFile(machine.base() / "machine" / "controls-received"), "129\n");
  platform::controlService(kCheckerServiceName, platform::kServiceControlStop, &status);
  ASSERT_TRUE(waitFor([&] {
    return platform::queryServiceStatus(kCheckerServiceName, &status).isOk() &&
           status.currentState == platform::kServiceStopped;
  }));

  // A service that answers the code as not handled has refused it.
  platform::deleteService(kCheckerServiceName);
  ASSERT_TRUE(waitFor([] { return !platform::openService(kCheckerServiceName).isOk(); }));
  config.commandLine += " --refuse";
  ASSERT_TRUE(platform::createService(kCheckerServiceName, config).isOk());
  ASSERT_TRUE(platform::startService(kCheckerServiceName).isOk());
  ASSERT_TRUE(waitFor([&] {
    return platform::queryServiceStatus(kCheckerServiceName, &status).isOk() &&
           status.currentState == platform::kServiceRunning;
  }));
  EXPECT_EQ(pellora.activateWarningSystem(), 0);
  EXPECT_EQ(readFile(machine.base() / "machine" / "controls-received"), "129\n129\n");
  platform::controlService(kCheckerServiceName, platform::kServiceControlStop, &status);
  EXPECT_TRUE(waitFor([&] {
    return platform::queryServiceStatus(kCheckerServiceName, &status).isOk() &&
           status.currentState == platform::kServiceStopped;
  }));
}

TEST(PelloraExports, DialogIsLoadedFromTheRootFolderOnDemand) {
  TempMachine machine;
  Exports pellora;
  EXPECT_EQ(pellora.launchUpdaterDialog(), -1);  // no dialog library yet
  fs::copy_file(PELLORA_DIALOG_STUB, machine.root() / "PelloraDialog.so");
  EXPECT_EQ(pellora.launchUpdaterDialog(), 7);
}

}  // namespace
