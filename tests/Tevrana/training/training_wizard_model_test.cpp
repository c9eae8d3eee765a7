// The training wizard's decisions without its dialog: the plug-ins offered, the logs a plug-in can learn from, the
// checks of the period page, the parameters and their stored values, and what the last page enters.
#include "Tevrana/training/training_wizard_model.h"

#include <gtest/gtest.h>

#include "Tevrana/dialogs/analyzer_parameters.h"
#include "Tevrana/training/training_jobs.h"
#include "busy_plugin.h"
#include "shared/logs_store.h"
#include "shared/registry_store.h"
#include "training_test_support.h"

namespace {

namespace fs = std::filesystem;
using training_testing::TrainingMachine;

// Counts days as blocks of 86400 seconds from the present moment, so a negative count gives a past
// date, and reads the result as a local date. std::tm counts years from 1900 and months from 0, so
// tm_year 125 and tm_mon 0 become year 2025, month 1.
WizardDate daysFromToday(int days) {
  const std::time_t when = std::time(nullptr) + static_cast<std::time_t>(days) * 86400;
  std::tm local{};
  localtime_r(&when, &local);
  return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday};
}

// Each test gets a fresh fixture, so the store, the root folder and the recorded messages start
// anew. The TrainingMachine member also empties the global job map before and after the test.
class WizardModelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // TrainingMachine makes States and Temporary but not Plugins, and copy_file does not create
    // missing directories, so the folder has to come first.
    fs::create_directories(machine.root() / "Plugins");
    fs::copy_file(PROBE_PLUGIN, machine.root() / "Plugins" / "Probe.so");
    // The three logs differ in what they offer: two Memory counters, one Memory counter, and none.
    // The tests rely on this order when they index the list, where logs()[2] is Disk.
    TrainingMachine::addLog("Memory", {"Memory::Available Bytes", "Memory::Cache Bytes"});
    TrainingMachine::addLog("Memory 2", {"Memory::Available Bytes"});
    TrainingMachine::addLog("Disk", {"Disk::Reads"});
  }

  // Builds a model still on its first page. The message hook captures the fixture and records each
  // message as "caption: text", so the model must not outlive the fixture.
  std::unique_ptr<TrainingWizardModel> wizard(std::vector<std::string> preset = {}) {
    TrainingWizardHooks hooks;
    hooks.showMessage = [this](const std::string& text, const std::string& caption) {
      shown.push_back(caption + ": " + text);
    };
    auto model = std::make_unique<TrainingWizardModel>(machine.root(), std::move(preset), hooks);
    // The list of plug-ins is made here, so a test that wants another plug-in offered has to copy
    // its file before calling wizard().
    model->loadPlugins();
    return model;
  }

  // Page 0 to page 1 with the probe chosen.
  std::unique_ptr<TrainingWizardModel> atLogsPage(std::vector<std::string> preset = {}) {
    // Expects exactly one plug-in; a test with more starts from wizard() and selects the rows
    // itself. The checks are EXPECT because a fatal ASSERT cannot be used in a function that
    // returns a value.
    auto model = wizard(std::move(preset));
    EXPECT_EQ(model->plugins().size(), 1u);
    model->plugins()[0].selected = true;
    EXPECT_EQ(model->next(), TrainingWizardModel::kLogsPage);
    return model;
  }

  // Keeps the order of the model's list, so the expected vectors must name the logs in that order.
  static std::vector<std::string> selected(TrainingWizardModel& model) {
    std::vector<std::string> titles;
    for (const auto& log : model.logs()) {
      if (log.selected) titles.push_back(log.title);
    }
    return titles;
  }

  TrainingMachine machine;
  std::vector<std::string> shown;
};

TEST_F(WizardModelTest, OffersPluginsAndTheLogsThePluginCanLearnFrom) {
  auto model = wizard();
  ASSERT_EQ(model->plugins().size(), 1u);
  EXPECT_EQ(model->plugins()[0].title, "Probe");
  EXPECT_FALSE(model->plugins()[0].selected);
  // With nothing selected, next() returns the page it is already on and reports the reason through
  // the hook.
  EXPECT_EQ(model->next(), TrainingWizardModel::kPluginsPage);
  EXPECT_EQ(shown, std::vector<std::string>{"Tevrana: You have to select at least one analyzer plugin"});

  // Preset from the tree: Disk lacks the counter the plug-in needs, so it is shown disabled and never chosen.
  model = atLogsPage({"Memory", "Disk"});
  ASSERT_EQ(model->logs().size(), 3u);
  EXPECT_FALSE(model->logs()[2].enabled);
  EXPECT_EQ(selected(*model), std::vector<std::string>{"Memory"});
  std::string last;
  getStringOption("Interface\\Wizard", "lastPlugin", &last);
  EXPECT_EQ(last, ";Probe;");

  // Remembered logs preselect by substring: "Memory 2" also preselects "Memory".
  setStringOption("Interface\\Wizard\\Probe", "logsTitles", "Memory 2|Disk");
  model = atLogsPage();
  // Disk is in the remembered text as well, but it stays unselected, since this plug-in cannot
  // learn from it.
  EXPECT_EQ(selected(*model), (std::vector<std::string>{"Memory", "Memory 2"}));
  EXPECT_TRUE(model->plugins()[0].selected) << "lastPlugin preselects by exact title";

  // A plug-in removed after the list was made is refused on Next and the first page stays.
  model = wizard();
  fs::remove(machine.root() / "Plugins" / "Probe.so");
  model->plugins()[0].selected = true;
  shown.clear();
  EXPECT_EQ(model->next(), TrainingWizardModel::kPluginsPage);
  EXPECT_EQ(shown, std::vector<std::string>{"Error: can't load plugin"});
  // The refusal comes before any logs are listed, so nothing of the removed plug-in is left for a
  // second page.
  EXPECT_TRUE(model->logs().empty());
}

struct PeriodCase {
  const char* name;
  // Applied to a page that would otherwise pass, so the expected message can be traced to this one
  // edit.
  std::function<void(TrainingWizardModel&)> edit;
  std::string message;  // "" when the page is left
};

TEST_F(WizardModelTest, PeriodPageChecks) {
  const std::vector<PeriodCase> cases = {
      {"no log", [](auto& m) { m.logs()[0].selected = false; }, "Tevrana: You have to select at least 1 log"},
      {"interval 0", [](auto& m) { m.period().intervalText = "0"; },
       "Error: interval between measurings must be from 1 to 9999 min"},
      {"interval 10000", [](auto& m) { m.period().intervalText = "10000"; },
       "Error: interval between measurings must be from 1 to 9999 min"},
      {"interval text", [](auto& m) { m.period().intervalText = "5x"; },
       "Error: interval between measurings must be from 1 to 9999 min"},
      {"from after till",
       [](auto& m) {
         // The till date counts only when enabled. Today against yesterday puts from after till
         // while neither date lies in the future, so the two later date checks cannot be what
         // answers.
         m.period().tillEnabled = true;
         m.period().from = daysFromToday(0);
         m.period().till = daysFromToday(-1);
       },
       "Error: from date is later than till date"},
      {"till in the future",
       [](auto& m) {
         // From is today and till is three days ahead: the order of the two is right, and only the
         // future till date is left to refuse.
         m.period().tillEnabled = true;
         m.period().till = daysFromToday(3);
       },
       "Error: till date is later than current date"},
      {"from in the future", [](auto& m) { m.period().from = daysFromToday(2); },
       "Error: from date is later than current date"},
      {"window backwards",
       [](auto& m) {
         // The window starts at 3600 and ends at 60, so its start is later than its end; the dates
         // themselves stay valid.
         m.period().windowFrom = 3600;
         m.period().windowTill = 60;
       },
       "Error: interval from moment is later than till moment"},
      {"more than a month", [](auto& m) { m.period().from = daysFromToday(-45); },
       "Error: the collected statistics can't serve this period: it must lie within one month back from today"},
      {"backslash in the new log",
       [](auto& m) {
         // The name belongs to a log to be created, so createLog is set with it. The literal is
         // the three characters a\b.
         m.period().createLog = true;
         m.period().newLogName = "a\\b";
       },
       "Error: the title of a log can't contain \"\\\""},
      {"today", [](auto& m) { m.period().from = daysFromToday(0); }, ""},
  };
  for (const auto& c : cases) {
    // Cleared before the model is built, so an unexpected message on the way to the logs page
    // would fail the case too.
    shown.clear();
    auto model = atLogsPage({"Memory"});
    model->period().from = daysFromToday(0);
    model->period().tillEnabled = false;  // each case's own; the last case's choice is remembered
    // Runs after the common dates are set, so a case can override them.
    c.edit(*model);
    const int page = model->next();
    if (c.message.empty()) {
      EXPECT_EQ(page, TrainingWizardModel::kParametersPage) << c.name;
      EXPECT_TRUE(shown.empty()) << c.name << ": " << (shown.empty() ? "" : shown[0]);
    } else {
      EXPECT_EQ(page, TrainingWizardModel::kLogsPage) << c.name;
      EXPECT_EQ(shown, std::vector<std::string>{c.message}) << c.name;
    }
  }
}

TEST_F(WizardModelTest, IntervalSpinAndNewLogName) {
  const struct {
    std::string text;
    int delta, value;
  } spins[] = {{"12", -1, 16}, {"12", 1, 9}, {"3", 1, 2}, {"3", -1, 4}, {"1", 1, 1}, {"9999", -1, 9999}, {"x", 1, 1}};
  // A positive delta lowers the interval and a negative one raises it, by a step that grows with
  // the value: 12 goes to 9 or 16, but 3 to 2 or 4. The result stays within 1 and 9999, and text
  // that is no number gives 1.
  for (const auto& s : spins) {
    EXPECT_EQ(TrainingWizardModel::spinInterval(s.text, s.delta), s.value) << s.text << " " << s.delta;
  }
  auto model = atLogsPage({"Memory", "Memory 2"});
  // The proposal joins the selected titles in list order. Once a log of that title exists, as
  // after the next line, a number is appended to keep the title unique.
  EXPECT_EQ(model->proposeNewLogName(), "Memory + Memory 2");
  TrainingMachine::addLog("Memory + Memory 2", {"Memory::Available Bytes"});
  EXPECT_EQ(model->proposeNewLogName(), "Memory + Memory 2 1");
  // Nothing chosen proposes nothing: no log can be titled with the empty text, so it needs no number.
  for (auto& log : model->logs()) log.selected = false;
  EXPECT_EQ(model->proposeNewLogName(), "");
}

TEST_F(WizardModelTest, ParametersTakeStoredValuesWithinTheLimitsOnly) {
  setDwordOption("Interface\\Wizard\\Probe", "depth", 7);
  setStringOption("Interface\\Wizard\\Probe", "file", "rules.txt");
  const double share = 4.0;  // outside [0, 1]: the plug-in's default stays
  int result = 0;
  setOption("Interface\\Wizard\\Probe", "share", platform::ValueType::Binary, &share, sizeof share, &result);
  setDwordOption("Interface\\Wizard\\Probe", "priority", 9);
  auto model = atLogsPage({"Memory"});
  ASSERT_EQ(model->next(), TrainingWizardModel::kParametersPage);
  const auto& p = model->parameters();
  EXPECT_EQ(p.profiles, (std::vector<std::string>{"Default", "Quick"}));
  ASSERT_EQ(p.rows.size(), 3u);
  EXPECT_EQ(p.rows[0].value, "7");
  EXPECT_EQ(p.rows[0].type, "integer from 1 to 9 step 1");
  EXPECT_EQ(p.rows[1].value, "0.50000");
  EXPECT_EQ(p.rows[1].type, "float from 0.00000 to 1.00000");
  EXPECT_EQ(p.rows[2].value, "rules.txt");
  EXPECT_EQ(p.tuningText, "0.25") << "no stored level: the plug-in's";
  EXPECT_EQ(p.thresholdText, "40");
  EXPECT_EQ(p.priorityIndex, -1) << "a stored priority outside the list selects nothing";
  // Index 1 is "Quick" in the profile list checked above. The stored depth 7 is not applied to it,
  // so the row shows 2.
  ASSERT_TRUE(model->changeProfile(1));
  EXPECT_EQ(model->parameters().rows[0].value, "2") << "another profile: the plug-in's defaults";
  EXPECT_EQ(model->parameters().thresholdText, "70");
}

TEST_F(WizardModelTest, ABadLevelOrThresholdCreatesNoJob) {
  // Each pair has one bad value beside a good one, 1.5 with 50 and 0.5 with 101, so each check has
  // to refuse by itself. The first pair spells out its type so that the list's element type can be
  // deduced.
  for (const auto& [tuning, threshold] : {std::pair<std::string, std::string>{"1.5", "50"}, {"0.5", "101"}}) {
    shown.clear();
    TrainingMachine::clearJobs();
    auto model = atLogsPage({"Memory"});
    ASSERT_EQ(model->next(), TrainingWizardModel::kParametersPage);
    model->parameters().tuningText = tuning;
    model->parameters().thresholdText = threshold;
    // A refused End leads back to the logs page instead of staying on the parameters. The message
    // has an empty caption, hence the leading colon in the recorded text.
    EXPECT_EQ(model->next(), TrainingWizardModel::kLogsPage);
    EXPECT_EQ(shown, std::vector<std::string>{": bad warning level value"});
    std::lock_guard<std::mutex> lock(trainingJobsMutex);
    EXPECT_TRUE(trainingJobs.empty());
  }
}

// A training of the same plug-in holds the library's lock (parked inside its install): the wizard cannot ask the
// plug-in for its level, says the plug-in is busy, shows no level, and stores none on End.
TEST_F(WizardModelTest, ABusyPluginGivesNoLevelAndEndStoresNone) {
  // Declared before the model and kept to the end of the test, so the plug-in is still held during
  // every step below.
  training_testing::BusyPlugin training(machine.root() / "Plugins" / "Probe.so", machine.scratch());
  ASSERT_TRUE(training.holding());

  auto model = atLogsPage({"Memory"});
  // Drops what was recorded on the way here, so the next comparison sees just the messages of
  // opening the parameters page.
  shown.clear();
  ASSERT_EQ(model->next(), TrainingWizardModel::kParametersPage);
  EXPECT_EQ(shown, std::vector<std::string>{std::string("Error: ") + kPluginBusyText});
  EXPECT_EQ(model->parameters().tuningText, "") << "no level was read, so none is shown";
  EXPECT_EQ(model->parameters().thresholdText, "40") << "the threshold comes from the defaults, not from tune";

  // Another profile asks the plug-in again, and is refused again.
  shown.clear();
  ASSERT_TRUE(model->changeProfile(1));
  EXPECT_EQ(shown, std::vector<std::string>{std::string("Error: ") + kPluginBusyText});
  EXPECT_EQ(model->parameters().tuningText, "");

  shown.clear();
  // The empty level is refused with the same message and the same way back as a number out of
  // range, before a job is entered.
  EXPECT_EQ(model->next(), TrainingWizardModel::kLogsPage);
  EXPECT_EQ(shown, std::vector<std::string>{": bad warning level value"});
  float stored = 0;
  int read = 0;
  // The level is looked up as a raw float. A negative count in read means that no value was found,
  // which tells a missing level from a stored 0.
  getOption("Interface\\Wizard\\Probe", "warningLevel", platform::ValueType::Binary, &stored, sizeof stored, &read);
  EXPECT_LT(read, 0) << "no level stored";
  {
    std::lock_guard<std::mutex> lock(trainingJobsMutex);
    EXPECT_TRUE(trainingJobs.empty());
  }
}

TEST_F(WizardModelTest, TheLastPageEntersOneJobPerLogOfTheRun) {
  auto model = atLogsPage({"Memory", "Memory 2"});
  model->period().from = daysFromToday(0);
  model->period().intervalText = "5";
  ASSERT_EQ(model->next(), TrainingWizardModel::kParametersPage);
  model->parameters().rows[0].value = "4";
  model->parameters().tuningText = "0.6";
  model->parameters().thresholdText = "30";
  model->parameters().priorityIndex = 5;
  // The value -1 says there is no further page: the jobs are entered and the wizard is finished.
  ASSERT_EQ(model->next(), -1);
  ASSERT_EQ(model->runs().size(), 1u);
  // One plug-in makes one run, and the run holds one job id for each of the two selected logs.
  ASSERT_EQ(model->runs()[0].size(), 2u);
  // findTrainingJob gives a plain pointer into the shared map, so the mutex is held while the job
  // is read. A unique_lock is used because it has to be released before the wait below.
  std::unique_lock<std::mutex> lock(trainingJobsMutex);
  const TrainingJob* job = findTrainingJob(model->runs()[0][0]);
  ASSERT_NE(job, nullptr);
  EXPECT_EQ(job->logTitle, "Memory");
  // rfind with position 0 can match only at the start, so this checks a prefix and leaves the rest
  // of the title open.
  EXPECT_EQ(job->config.title.rfind("Probe [", 0), 0u);
  // The time column comes first, followed by both counters of the Memory log, including the one
  // Memory 2 lacks.
  EXPECT_EQ(job->counters, (std::vector<std::string>{"time::Time", "Memory::Available Bytes", "Memory::Cache Bytes"}));
  // The page takes minutes and the job keeps seconds: 5 * 60 = 300.
  EXPECT_EQ(job->statisticsInterval, 300);
  EXPECT_DOUBLE_EQ(job->tuneRate, 0.6);
  EXPECT_EQ(job->config.warningLevelThreshold, 30);
  EXPECT_EQ(job->config.parameters[0].getIntValue(), 4);
  EXPECT_EQ(job->thread->priority().requested(), 10);
  // The root has no parser: the run fails, and its thread is done before the machine goes.
  const auto run = job->thread;
  // From here the job pointer must not be used, as the map is no longer locked. The copied
  // shared_ptr keeps the run alive for the wait.
  lock.unlock();
  EXPECT_EQ(run->waitEnded(), -1);
  std::uint32_t depth = 0;
  // The depth typed on the last page is remembered under the plug-in's name even though the run
  // itself failed.
  getDwordOption("Interface\\Wizard\\Probe", "depth", &depth);
  EXPECT_EQ(depth, 4u);
}

}  // namespace

namespace {

TEST_F(WizardModelTest, TwoPluginsMakeTwoRunsOneAfterTheOther) {
  // The same library under a second file name counts as a second plug-in. It is copied before
  // wizard() lists the folder.
  fs::copy_file(PROBE_PLUGIN, machine.root() / "Plugins" / "Probe2.so");
  auto model = wizard({"Memory"});
  ASSERT_EQ(model->plugins().size(), 2u);
  for (auto& row : model->plugins()) row.selected = true;
  ASSERT_EQ(model->next(), TrainingWizardModel::kLogsPage);
  ASSERT_EQ(model->next(), TrainingWizardModel::kParametersPage);
  ASSERT_EQ(model->next(), TrainingWizardModel::kLogsPage) << "pages two and three again for the second plug-in";
  // The first plug-in loses its selection once its pages are done, which leaves the second as the
  // one being set up.
  EXPECT_FALSE(model->plugins()[0].selected);
  ASSERT_EQ(model->next(), TrainingWizardModel::kParametersPage);
  ASSERT_EQ(model->next(), -1);
  ASSERT_EQ(model->runs().size(), 2u);
  // Filled under the lock and used after it, so that both runs can be waited for without holding
  // the mutex.
  std::vector<std::shared_ptr<TrainingRun>> runs;
  {
    std::lock_guard<std::mutex> lock(trainingJobsMutex);
    // The at() call throws if a run has no job, where plain indexing would be undefined.
    const TrainingJob* first = findTrainingJob(model->runs()[0].at(0));
    const TrainingJob* second = findTrainingJob(model->runs()[1].at(0));
    ASSERT_TRUE(first != nullptr && second != nullptr);
    // Jobs of one run share its id and its thread object, so a difference in both shows two
    // separate runs.
    EXPECT_NE(first->jobId, second->jobId);
    EXPECT_NE(first->thread, second->thread);
    EXPECT_EQ(second->config.pluginFileName, (machine.root() / "Plugins" / "Probe2.so").string());
    runs = {first->thread, second->thread};
  }
  // Both runs have to end before the fixture takes the machine's folder and store away.
  for (const auto& run : runs) EXPECT_EQ(run->waitEnded(), -1) << "no parser in this root";
}

}  // namespace
