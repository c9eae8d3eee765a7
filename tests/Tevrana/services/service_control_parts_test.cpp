// The control panel's road to the services, through the real frame, tree, routing and parts: the Control Panel
// menu's switches start and stop real services (the service manager's test helper under the two services' names)
// and the tree's switch items follow; the Training menu's commands reach a job the tree shows.
#include "Tevrana/services/service_control_parts.h"

#include <gtest/gtest.h>

#include <QApplication>

#include "Tevrana/app/command_ids.h"
#include "Tevrana/app/main_frame.h"
#include "Tevrana/app/panel_parts.h"
#include "Tevrana/training/training_jobs.h"
#include "Tevrana/tree/panel_tree.h"
#include "platform/helpers_services/service_test_support.h"
#include "platform/service_files.h"
#include "shared/collector_key.h"
#include "shared/registry_store.h"
#include "ui/application_setup.h"
#include "ui/message_box.h"

namespace {

using service_testing::eventually;
using service_testing::stateOf;

// The QApplication is made on the first call, and later calls return the same one; it is never
// deleted. argc, name and argv are static because QApplication keeps referring to them for as long
// as it lives.
QApplication& application() {
  static int argc = 1;
  static char name[] = "service_control_parts_test";
  static char* argv[] = {name, nullptr};
  static QApplication* app = [] {
    auto* made = new QApplication(argc, argv);
    ui::setUpApplication(*made, {"Tevrana", {}, false});
    return made;
  }();
  return *app;
}

// A stopped state alone is not enough: the service's lock file must be free too, which shows that
// its process has ended.
bool gone(const char* name) {
  return stateOf(name) == platform::kServiceStopped && !platform::isServiceFileLocked(platform::serviceLockFile(name));
}

class ServiceControlPartsTest : public ::testing::Test {
 protected:
  // The order matters: the scripted boxes, both services and the stored options must be in place
  // before MainFrame is built, because the frame reads the service states as it starts. A failed
  // ASSERT here leaves frame null and the test body does not run.
  void SetUp() override {
    application();
    ui::setMessageBoxes(&boxes);
    platform::ServiceConfig config;
    config.commandLine = platform::quoteArgument(SERVICE_HELPER) + " -service";
    for (const char* name : {kCollectorServiceName, kCheckerServiceName}) {
      ASSERT_TRUE(platform::createService(name, config));
      machine.watch(name);
    }
    std::filesystem::create_directories(machine.scratch() / "root");
    // The stored option and the frame's own option below name the same directory, inside the
    // machine's scratch area.
    setStringOption("", "rootDirectory", (machine.scratch() / "root").string());
    // Not the first launch: the panel finds both services stopped and leaves them so.
    setDwordOption("Interface", "launchNumber", 4);
    MainFrame::Options options;
    options.rootDirectory = machine.scratch() / "root";
    options.makeTray = [] { return std::unique_ptr<TrayIcon>(); };
    options.quitOnClose = false;
    frame = std::make_unique<MainFrame>(parts, options);
  }
  // The frame goes first, while the scripted boxes are still installed. They are then uninstalled
  // because boxes is a member and dies with the fixture. trainingJobs is global, so a job left in
  // it would show up in the next test.
  void TearDown() override {
    frame.reset();
    ui::setMessageBoxes(nullptr);
    std::lock_guard<std::mutex> lock(trainingJobsMutex);
    trainingJobs.clear();
  }

  // The cast is to a reference, so a tree part of another type throws std::bad_cast instead of
  // giving null.
  PanelTreeModel& model() { return dynamic_cast<ControlPanelTreePart&>(parts.tree()).tree()->treeModel(); }

  service_testing::ServiceMachine machine;
  ui::ScriptedMessageBoxes boxes;
  PanelParts parts;
  std::unique_ptr<MainFrame> frame;
};

TEST_F(ServiceControlPartsTest, TheControlPanelMenuSwitchesTheServicesOnAndOff) {
  EXPECT_EQ(model().itemColor(model().collectingItem()), greyedColor);
  EXPECT_FALSE(parts.controlPanel().switches().collectingEnabled);

  frame->routing().execute(kToggleCollecting);
  // The start completes in another process, so the state is polled, while the switch and the
  // item's colour are checked directly afterwards.
  EXPECT_TRUE(eventually([] { return stateOf(kCollectorServiceName) == platform::kServiceRunning; }));
  EXPECT_TRUE(parts.controlPanel().switches().collectingEnabled);
  EXPECT_EQ(model().itemColor(model().collectingItem()), blackColor);

  frame->routing().execute(kToggleAnalysis);
  EXPECT_TRUE(eventually([] { return stateOf(kCheckerServiceName) == platform::kServiceRunning; }));
  EXPECT_EQ(model().itemColor(model().analysisItem()), blackColor);

  frame->routing().execute(kToggleCollecting);
  EXPECT_TRUE(eventually([] { return gone(kCollectorServiceName); }));
  EXPECT_EQ(model().itemColor(model().collectingItem()), greyedColor);
  // Stopping analysis takes notification with it.
  frame->routing().execute(kToggleAnalysis);
  EXPECT_TRUE(eventually([] { return gone(kCheckerServiceName); }));
  EXPECT_FALSE(parts.controlPanel().switches().notificationEnabled);
  EXPECT_EQ(model().itemColor(model().notificationItem()), greyedColor);
  // An empty list means that neither the starts nor the stops had an error to show.
  EXPECT_TRUE(boxes.requests().empty());
}

TEST_F(ServiceControlPartsTest, TheTrainingMenuReachesTheJobTheTreeShows) {
  auto run = std::make_shared<TrainingRun>(nextJobId++);
  auto job = std::make_unique<TrainingJob>();
  job->logTitle = "Processor";
  job->config.title = "Zantrix [t]";
  job->thread = run;
  job->jobId = run->jobId();
  // The job is named before it is entered. The key that enterTrainingJobs returns finds it again
  // later.
  nameTrainingJob(*job, machine.scratch() / "root");
  std::vector<std::unique_ptr<TrainingJob>> jobs;
  jobs.push_back(std::move(job));
  const auto keys = enterTrainingJobs(std::move(jobs), machine.scratch() / "root");
  auto& tree = dynamic_cast<ControlPanelTreePart&>(parts.tree());
  tree.refreshTrainingJobs({});
  ASSERT_EQ(model().children(model().jobsRoot()).size(), 1u);
  // The jobs commands work on the tree's selection, so the job's row has to be selected first.
  tree.tree()->selectItems({model().children(model().jobsRoot())[0]});

  frame->routing().execute(kStopAllJobs);
  {
    // The block frees the mutex before the commands that follow.
    std::lock_guard<std::mutex> lock(trainingJobsMutex);
    EXPECT_TRUE(findTrainingJob(keys[0])->suspended);
  }
  parts.jobs().setSelectedJobsPriority(-2);
  // The run holds the converted nice value, while jobFacts() gives back the thread priority -2.
  EXPECT_EQ(run->priority().requested(), niceOfThreadPriority(-2));
  EXPECT_EQ(parts.jobs().jobFacts().selectedJobsPriority, -2);
  // Delete asks first; the scripted box answers No, its default.
  parts.jobs().onDeleteSelectedJobs();
  ASSERT_EQ(boxes.requests().size(), 1u);
  EXPECT_EQ(boxes.requests()[0].text, "Are you sure to delete selected training job(s) ?");
  // This lock ends with the test body, before TearDown takes the same mutex.
  std::lock_guard<std::mutex> lock(trainingJobsMutex);
  EXPECT_FALSE(findTrainingJob(keys[0])->failed);
}

}  // namespace
