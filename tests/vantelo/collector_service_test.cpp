// Installing, starting, stopping and removing the real collector (the kestrun of this build) from the tool through
// the real service layer, on a machine directory of the test's own: the buttons the dialog offers at each step,
// the buffer the started collector lays, the start failures of the collector shown with their texts, and the
// collector program never looked up through PATH.
#include "vantelo/collector_service.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/helpers_services/service_test_support.h"
#include "platform/registry.h"
#include "platform/services.h"
#include "shared/collector_key.h"
#include "shared/test_support.h"
#include "vantelo/collector_settings.h"
#include "vantelo/vantelo_model.h"
#include "vantelo/vantelo_test_support.h"

namespace {

namespace fs = std::filesystem;
using Paths = std::vector<std::string>;

const Paths kCounters = {"\\Memory\\Available Bytes", "\\System\\Processes"};

// For a call that must not ask whether the buffer's records may go.
const Confirm kNotAsked = [](const Notice& question) {
  ADD_FAILURE() << "asked: " << question.text;
  return false;
};
const Confirm kYes = [](const Notice&) { return true; };

class CollectorServiceTest : public ::testing::Test {
 protected:
  platform::Registry& registry() { return platform::Registry::local(); }
  fs::path buffer() const { return machine_.scratch() / "cbuffer"; }

  VanteloDialogModel model(const fs::path& moduleDirectory = TEVRANA_ROOT_OUTPUT) {
    VanteloDialogModel m({moduleDirectory, {}, nullptr, nullptr});
    EXPECT_TRUE(m.initialize().empty());
    return m;
  }
  // The buttons the dialog offers, in id order.
  static std::vector<int> usable(const VanteloDialogModel& m) {
    std::vector<int> ids;
    for (const int id : {kIdClose, kIdAddCounters, kIdBufferName, kIdApply, kIdCsvFileName, kIdOk, kIdAddAllCounters,
                         kIdRemoveAllCounters, kIdCounterList, kIdRemoveCounter, kIdCreateNewBuffer, kIdStartService,
                         kIdStopService, kIdTimeInterval, kIdInstallService, kIdRemoveService}) {
      if (m.enabled(id)) ids.push_back(id);
    }
    return ids;
  }
  void install() {
    VanteloDialogModel m = model();
    ASSERT_TRUE(m.installService().empty());
    machine_.watch(kCollectorServiceName);
  }
  // An installed collector configured by the tool with `counters` into `bufferName`.
  void configure(const Paths& counters, const fs::path& bufferName) {
    VanteloDialogModel m = model();
    m.removeAllCounters();
    m.addBrowsedCounters(counters);
    m.setBufferName(bufferName.string());
    ASSERT_TRUE(m.apply(kNotAsked).empty());
  }
  // The installed collector, configured with kCounters into buffer(), started until it has laid its buffer and
  // stopped again.
  void collectAndStop() {
    install();
    configure(kCounters, buffer());
    VanteloDialogModel first = model();
    ASSERT_TRUE(first.startService(kNotAsked).empty());
    ASSERT_TRUE(service_testing::eventually([&] { return dword("notFirstStartFlag") == 1u; }));
    ASSERT_TRUE(first.stopService().empty());
  }
  std::optional<std::uint32_t> dword(const char* name) {
    std::uint32_t value = 0;
    if (!registry().getDword(collectorKeyPath(), name, &value)) return std::nullopt;
    return value;
  }

  service_testing::ServiceMachine machine_;
};

TEST_F(CollectorServiceTest, InstallStartStopRemove) {
  VanteloDialogModel fresh = model();
  EXPECT_EQ(usable(fresh), (std::vector<int>{kIdClose, kIdCounterList, kIdInstallService}))
      << "only Install and Close before the collector is installed";

  ASSERT_TRUE(fresh.installService().empty());
  machine_.watch(kCollectorServiceName);
  platform::ServiceConfig config;
  ASSERT_TRUE(platform::queryServiceConfig(kCollectorServiceName, &config));
  EXPECT_EQ(config.commandLine, "\"" + (fs::path(TEVRANA_ROOT_OUTPUT) / "kestrun").string() + "\" -service");
  EXPECT_FALSE(fresh.enabled(kIdInstallService));
  EXPECT_TRUE(fresh.enabled(kIdStartService));
  EXPECT_FALSE(fresh.enabled(kIdStopService));
  EXPECT_TRUE(fresh.createNewBuffer()) << "a new service starts with a new buffer";

  // Picked, applied and started from the dialog; an old failure code is gone with the start.
  VanteloDialogModel m = model();
  EXPECT_TRUE(m.enabled(kIdApply));
  m.addBrowsedCounters(kCounters);
  m.setBufferName(buffer().string());
  ASSERT_TRUE(registry().setDword(collectorKeyPath(), "optErrNo", 32));
  VanteloDialogModel::StartOutcome outcome;
  EXPECT_TRUE(m.startService(kNotAsked, &outcome).empty());
  EXPECT_EQ(outcome, VanteloDialogModel::StartOutcome::Started);
  EXPECT_EQ(service_testing::stateOf(kCollectorServiceName), platform::kServiceRunning);
  EXPECT_FALSE(dword("optErrNo").has_value());
  EXPECT_EQ(usable(m), (std::vector<int>{kIdClose, kIdCounterList, kIdStopService}));
  ASSERT_TRUE(service_testing::eventually([&] { return dword("notFirstStartFlag") == 1u; }));
  const std::string header = "date;time;Memory;System\nDate;Time;Available Bytes;Processes\n";
  EXPECT_EQ(testing_support::readFile(buffer()).substr(0, header.size()), header);

  // A dialog opened while it runs offers Stop and locks the counter list.
  VanteloDialogModel running = model();
  EXPECT_FALSE(running.enabled(kIdStartService));
  EXPECT_TRUE(running.enabled(kIdStopService));
  EXPECT_FALSE(running.enabled(kIdRemoveService));
  EXPECT_FALSE(running.enabled(kIdAddAllCounters));
  EXPECT_FALSE(running.createNewBuffer());
  EXPECT_EQ(running.counters().counterPaths(), kCounters);

  EXPECT_TRUE(running.stopService().empty());
  EXPECT_EQ(service_testing::stateOf(kCollectorServiceName), platform::kServiceStopped);
  EXPECT_TRUE(running.enabled(kIdStartService));
  EXPECT_FALSE(running.enabled(kIdStopService));
  EXPECT_TRUE(running.enabled(kIdRemoveService));
  EXPECT_TRUE(running.enabled(kIdCreateNewBuffer));
  EXPECT_EQ(running.stopService(), (std::vector<Notice>{{"Couldn't stop service: it has not been started"}}));
  EXPECT_TRUE(running.enabled(kIdStartService));

  // A stopped collector with its buffer: the options wait for "Create new buffer".
  VanteloDialogModel stopped = model();
  EXPECT_FALSE(stopped.enabled(kIdApply));
  EXPECT_FALSE(stopped.createNewBuffer());
  stopped.setCreateNewBuffer(true);
  EXPECT_TRUE(stopped.enabled(kIdApply));

  EXPECT_TRUE(stopped.removeService().empty());
  EXPECT_EQ(platform::openService(kCollectorServiceName).code(), platform::kServiceDoesNotExist);
  EXPECT_EQ(usable(stopped), (std::vector<int>{kIdClose, kIdCounterList, kIdInstallService}));
  EXPECT_TRUE(fs::exists(buffer())) << "removing the service leaves the buffer";
}

TEST_F(CollectorServiceTest, StartFailuresAreExplained) {
  struct Case {
    const char* what;
    Paths counters;
    fs::path bufferName;
    std::vector<Notice> messages;
    std::optional<std::uint32_t> optErrNo;
  };
  const Case cases[] = {
      {"a buffer in a folder that does not exist",
       kCounters,
       machine_.scratch() / "none" / "cbuffer",
       {{"Couldn't start service: whats are?"}, {"Couldn't start service: bad buffer name"}},
       32},
      {"a counter that names no column",
       {"\\Memory;x\\Available Bytes"},
       buffer(),
       {{"Couldn't start service: whats are?"},
        {"Couldn't start service: service couldn't load settings from registry"}},
       21},
  };
  install();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    configure(c.counters, c.bufferName);
    VanteloDialogModel m = model();
    VanteloDialogModel::StartOutcome outcome;
    // The collector has ended by the time it is asked: the generic text, then the one of its code.
    EXPECT_EQ(m.startService(kNotAsked, &outcome), c.messages);
    EXPECT_EQ(outcome, VanteloDialogModel::StartOutcome::Failed);
    EXPECT_EQ(dword("optErrNo"), c.optErrNo);
    EXPECT_TRUE(m.enabled(kIdStartService));
    EXPECT_EQ(service_testing::stateOf(kCollectorServiceName), platform::kServiceStopped);
  }

  // "Create new buffer" with an empty list: Apply's message, and no start.
  VanteloDialogModel empty = model();
  empty.removeAllCounters();
  VanteloDialogModel::StartOutcome outcome;
  EXPECT_EQ(empty.startService(kNotAsked, &outcome),
            (std::vector<Notice>{{"You should add atlist one counter to counters list"}}));
  EXPECT_EQ(outcome, VanteloDialogModel::StartOutcome::NotApplied);

  // A start of a running collector.
  configure(kCounters, buffer());
  VanteloDialogModel first = model();
  ASSERT_EQ(first.startService(kNotAsked), std::vector<Notice>{});
  VanteloDialogModel second = model();
  EXPECT_EQ(second.startService(kNotAsked, &outcome),
            (std::vector<Notice>{{"Couldn't start service: it is already running"}}));
  EXPECT_EQ(outcome, VanteloDialogModel::StartOutcome::AlreadyRunning);
  EXPECT_FALSE(second.enabled(kIdStartService));
  EXPECT_TRUE(second.enabled(kIdStopService));
  EXPECT_TRUE(second.stopService().empty());
}

TEST(StartCheck, TextsOfAStartThatDidNotLeadToARunningCollector) {
  struct Case {
    bool answered;
    std::uint32_t state, optErrNo;
    Paths texts;
  };
  const std::string loadFailed = "Couldn't start service: service couldn't load settings from registry";
  const std::string badBuffer = "Couldn't start service: bad buffer name";
  const std::string whatsAre = "Couldn't start service: whats are?";
  const Case cases[] = {
      {true, platform::kServiceRunning, 32, {}},
      {true, platform::kServiceStartPending, 0, {}},
      {true, platform::kServicePaused, 21, {loadFailed}},
      {true, platform::kServicePaused, 32, {badBuffer}},
      {true, platform::kServicePaused, 0, {"wow"}},
      {true, platform::kServiceStopPending, 91, {"wow"}},
      {false, platform::kServiceStopped, 0, {whatsAre}},
      {false, platform::kServiceStopped, 91, {whatsAre}},
      {false, platform::kServiceStopped, 21, {whatsAre, loadFailed}},
      {false, platform::kServiceStopPending, 32, {whatsAre, badBuffer}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(startCheckTexts(c.answered, c.state, c.optErrNo), c.texts)
        << c.answered << " " << c.state << " " << c.optErrNo;
  }
}

TEST_F(CollectorServiceTest, AStartThatFindsTheCollectorRunningStoresNothing) {
  ASSERT_NO_FATAL_FAILURE(collectAndStop());

  // Opened on the stopped collector, a new buffer asked for, and the collector started meanwhile by another.
  VanteloDialogModel late = model();
  late.setCreateNewBuffer(true);
  late.removeAllCounters();
  late.addBrowsedCounters({"\\System\\Threads"});
  VanteloDialogModel other = model();
  ASSERT_TRUE(other.startService(kNotAsked).empty());
  const std::string before = testing_support::registrySnapshot(collectorKeyPath());

  VanteloDialogModel::StartOutcome outcome;
  EXPECT_EQ(late.startService(kYes, &outcome),
            (std::vector<Notice>{{"Couldn't start service: it is already running"}}));
  EXPECT_EQ(outcome, VanteloDialogModel::StartOutcome::AlreadyRunning);
  EXPECT_EQ(dword("notFirstStartFlag"), 1u) << "its next restart keeps the buffer";
  EXPECT_EQ(testing_support::registrySnapshot(collectorKeyPath()), before);
  EXPECT_FALSE(late.enabled(kIdStartService));
  EXPECT_TRUE(late.enabled(kIdStopService));
}

TEST_F(CollectorServiceTest, ANewBufferOverCollectedRecordsIsAskedFor) {
  ASSERT_NO_FATAL_FAILURE(collectAndStop());
  const std::string records = testing_support::readFile(buffer());
  ASSERT_TRUE(bufferFileHoldsRecords(buffer()));

  // One counter more and "Create new buffer": the question first, and No stores nothing.
  std::vector<Notice> asked;
  const auto answer = [&asked](bool yes) {
    return [&asked, yes](const Notice& question) {
      asked.push_back(question);
      return yes;
    };
  };
  VanteloDialogModel m = model();
  m.setCreateNewBuffer(true);
  m.addBrowsedCounters({"\\System\\Threads"});
  const std::string before = testing_support::registrySnapshot(collectorKeyPath());
  bool stored = true;
  EXPECT_TRUE(m.apply(answer(false), &stored).empty());
  EXPECT_FALSE(stored);
  const Notice question = discardQuestion(buffer().string());
  EXPECT_EQ(asked, std::vector<Notice>{question});
  EXPECT_NE(question.text.find("the history collected in it will be discarded"), std::string::npos);
  EXPECT_EQ(testing_support::registrySnapshot(collectorKeyPath()), before);
  EXPECT_TRUE(m.enabled(kIdCreateNewBuffer)) << "the box stays as it was";

  // A start that would apply asks the same, and No starts nothing.
  asked.clear();
  VanteloDialogModel::StartOutcome outcome;
  EXPECT_TRUE(m.startService(answer(false), &outcome).empty());
  EXPECT_EQ(outcome, VanteloDialogModel::StartOutcome::NotApplied);
  EXPECT_EQ(asked, std::vector<Notice>{question});
  EXPECT_EQ(service_testing::stateOf(kCollectorServiceName), platform::kServiceStopped);
  EXPECT_EQ(testing_support::readFile(buffer()), records);

  // Yes stores; the start after it is not asked again, and lays the new buffer.
  asked.clear();
  EXPECT_TRUE(m.apply(answer(true), &stored).empty());
  EXPECT_TRUE(stored);
  EXPECT_EQ(asked, std::vector<Notice>{question});
  EXPECT_EQ(dword("notFirstStartFlag"), 0u);
  EXPECT_TRUE(m.startService(kNotAsked, &outcome).empty());
  EXPECT_EQ(outcome, VanteloDialogModel::StartOutcome::Started);
  ASSERT_TRUE(service_testing::eventually([&] { return dword("notFirstStartFlag") == 1u; }));
  const std::string header = "date;time;Memory;System;System\nDate;Time;Available Bytes;Processes;Threads\n";
  EXPECT_EQ(testing_support::readFile(buffer()).substr(0, header.size()), header);
}

TEST_F(CollectorServiceTest, ServiceManagerRefusalsHaveTheirTexts) {
  VanteloDialogModel m = model();
  VanteloDialogModel::StartOutcome outcome;
  EXPECT_EQ(m.startService(kNotAsked, &outcome),
            (std::vector<Notice>{{"Couldn't open service (possibly it isn't installed)"}}));
  EXPECT_EQ(outcome, VanteloDialogModel::StartOutcome::NotOpened);
  EXPECT_EQ(m.stopService(), (std::vector<Notice>{{"Couldn't open service (possibly it isn't installed)"}}));

  platform::ServiceConfig config;
  config.commandLine = platform::quoteArgument((machine_.scratch() / "no-such-program").string()) + " -service";
  ASSERT_TRUE(platform::createService(kCollectorServiceName, config));
  configure(kCounters, buffer());
  EXPECT_EQ(startCollector().messages, Paths{"Couldn't start service: invalid expected binary file"});

  const std::pair<int, const char*> texts[] = {
      {5, "Couldn't start service: access denied"},
      {1058, "Couldn't start service: service is disabled"},
      {1069, "Couldn't start service: logon failed"},
      {1072, "Couldn't start service: service is marked for delete"},
      {4242, "Couldn't start service: error number 4242"},
  };
  for (const auto& [code, text] : texts) EXPECT_EQ(startErrorText(code), text) << code;

  // No connection to the service manager ends the tool with a failure.
  ::setenv("TEVRANA_MACHINE_DIR", (machine_.scratch() / "plain-file").c_str(), 1);
  testing_support::writeFile(machine_.scratch() / "plain-file", "x");
  VanteloDialogModel cut({TEVRANA_ROOT_OUTPUT, {}, nullptr, nullptr});
  EXPECT_EQ(cut.initialize(), (std::vector<Notice>{{"Couldn't connect to SCManager"}}));
  EXPECT_TRUE(cut.endRequested());
  EXPECT_NE(cut.exitCode(), 0);
  ::setenv("TEVRANA_MACHINE_DIR", machine_.directory().c_str(), 1);
}

TEST_F(CollectorServiceTest, TheCollectorProgramIsRunOnlyByItsAbsolutePath) {
  // A kestrun on PATH and in the working folder that would leave a mark if it ran.
  const fs::path decoys = machine_.scratch() / "decoys";
  fs::create_directories(decoys);
  const fs::path mark = machine_.scratch() / "decoy-ran";
  testing_support::writeFile(decoys / "kestrun", "#!/bin/sh\ntouch '" + mark.string() + "'\n");
  ::chmod((decoys / "kestrun").c_str(), 0755);
  const std::string path = std::getenv("PATH") != nullptr ? std::getenv("PATH") : "";
  ::setenv("PATH", (decoys.string() + ":" + path).c_str(), 1);
  const fs::path workingFolder = fs::current_path();
  fs::current_path(decoys);
  EXPECT_EQ(installCollector("kestrun").messages, Paths{"Couldn't install (file kestrun isn't found)"});
  EXPECT_EQ(removeCollector("./kestrun").messages, Paths{"Couldn't remove"});
  VanteloDialogModel nowhere({machine_.scratch() / "empty-folder", {}, nullptr, nullptr});
  nowhere.initialize();
  EXPECT_EQ(nowhere.installService(), (std::vector<Notice>{{"Couldn't install (file kestrun isn't found)"}}));
  fs::current_path(workingFolder);
  ::setenv("PATH", path.c_str(), 1);
  EXPECT_FALSE(fs::exists(mark));
  EXPECT_EQ(collectorProgram("/opt/t/Tevrana"), fs::path("/opt/t/Tevrana/kestrun"));
}

TEST_F(CollectorServiceTest, RemovalIsConfirmedByQueryingNeverByStarting) {
  install();
  configure(kCounters, buffer());
  // A collector program whose "-remove" does nothing: the service is still there, and no start is tried.
  const fs::path idle = machine_.scratch() / "idle";
  fs::create_directories(idle);
  testing_support::writeFile(idle / "kestrun", "#!/bin/sh\nexit 0\n");
  ::chmod((idle / "kestrun").c_str(), 0755);
  EXPECT_EQ(removeCollector(idle / "kestrun").messages, Paths{"Couldn't remove service"});
  EXPECT_EQ(service_testing::stateOf(kCollectorServiceName), platform::kServiceStopped);
  EXPECT_FALSE(fs::exists(buffer())) << "no start laid a buffer";

  // Marked for deletion while it runs: that is removed.
  VanteloDialogModel m = model();
  ASSERT_TRUE(m.startService(kNotAsked).empty());
  ASSERT_TRUE(platform::deleteService(kCollectorServiceName));
  EXPECT_TRUE(removeCollector(idle / "kestrun").ok());
}

}  // namespace
