#include "Tevrana/app/command_routing.h"

#include <gtest/gtest.h>

#include "Tevrana/app/command_ids.h"
#include "shared/test_support.h"
#include "ui/message_box.h"

namespace {

// Every part records what it was asked into one log, so a case states the whole effect of a command.
struct Log {
  std::vector<std::string> calls;
  void add(std::string call) { calls.push_back(std::move(call)); }
};

std::string itemName(TreeItem item) {
  switch (item) {
    case TreeItem::ControlPanelRoot:
      return "controlPanelRoot";
    case TreeItem::MessagesRoot:
      return "messagesRoot";
    case TreeItem::AnalyzersRoot:
      return "analyzersRoot";
    case TreeItem::JobsRoot:
      return "jobsRoot";
    case TreeItem::LogsRoot:
      return "logsRoot";
    case TreeItem::Collecting:
      return "collecting";
    case TreeItem::Analysis:
      return "analysis";
    case TreeItem::Notification:
      return "notification";
  }
  return "?";
}

struct FakeTree : PanelTreePort {
  explicit FakeTree(Log& log) : log(log) {}
  SelectionSummary selection() const override { return summary; }
  void selectItem(TreeItem item) override { log.add("select " + itemName(item)); }
  void toggleExpansion(TreeItem item) override { log.add("toggle " + itemName(item)); }
  void clearRightClickPending() override { log.add("clearRightClickPending"); }
  std::vector<std::string> selectedLogs() const override { return logs; }
  Log& log;
  SelectionSummary summary;
  std::vector<std::string> logs;
};

struct FakeView : AlertViewPort {
  explicit FakeView(Log& log) : log(log) {}
  void showMessages(const std::vector<std::string>& logs, const std::vector<std::string>& analyzers) override {
    std::string text = "view.show";
    for (const auto& l : logs) text += " " + l;
    text += " |";
    for (const auto& a : analyzers) text += " " + a;
    log.add(text);
  }
  void clearMessages() override { log.add("view.clear"); }
  Log& log;
};

struct FakeLogs : LogCommandsPort {
  explicit FakeLogs(Log& log) : log(log) {}
  void onAddDefaultLogs() override { log.add("OnAddDefaultLogs"); }
  void onAddUserDefinedLog() override { log.add("OnAddUserDefinedLog"); }
  void onDeleteAllLogs() override { log.add("OnDeleteAllLogs"); }
  void onLogsAttachAnalyzers() override { log.add("OnLogsAttachAnalyzers"); }
  void onDeactivateLogsAnalyzers() override { log.add("OnDeactivateLogsAnalyzers"); }
  void onActivateLogsAnalyzers() override { log.add("OnActivateLogsAnalyzers"); }
  void onJoinLogs(const std::set<std::string>& logs) override {
    std::string text = "JoinLogs";
    for (const auto& l : logs) text += " " + l;
    log.add(text);
  }
  void onDeleteLogs() override { log.add("OnDeleteLogs"); }
  void onLogProperties() override { log.add("OnLogProperties"); }
  Log& log;
};

struct FakeAnalyzers : AnalyzerCommandsPort {
  explicit FakeAnalyzers(Log& log) : log(log) {}
  void onAnalyzersAttachAnalyzers() override { log.add("OnAnalyzersAttachAnalyzers"); }
  void onDeactivateAnalyzers() override { log.add("OnDeactivateAnalyzers"); }
  void onActivateAnalyzers() override { log.add("OnActivateAnalyzers"); }
  void onDeactivateAllAnalyzers() override { log.add("OnDeactivateAllAnalyzers"); }
  void onActivateAllAnalyzers() override { log.add("OnActivateAllAnalyzers"); }
  void onDeleteAnalyzers() override { log.add("OnDeleteAnalyzers"); }
  void showAnalyzerProperties() override { log.add("showAnalyzerProperties"); }
  Log& log;
};

struct FakeJobs : JobCommandsPort {
  explicit FakeJobs(Log& log) : log(log) {}
  void onSuspendSelectedJobs() override { log.add("OnSuspendSelectedJobs"); }
  void onResumeSelectedJobs() override { log.add("OnResumeSelectedJobs"); }
  void onDeleteSelectedJobs() override { log.add("OnDeleteSelectedJobs"); }
  void onSuspendAllJobs() override { log.add("OnSuspendAllJobs"); }
  void onResumeAllJobs() override { log.add("OnResumeAllJobs"); }
  void onDeleteAllJobs() override { log.add("OnDeleteAllJobs"); }
  void setSelectedJobsPriority(int p) override { log.add("SetSelectedJobsPriority " + std::to_string(p)); }
  void setAllJobsPriority(int p) override { log.add("SetAllJobsPriority " + std::to_string(p)); }
  Log& log;
};

struct FakeMessages : MessageCommandsPort {
  explicit FakeMessages(Log& log) : log(log) {}
  void onShowSelectionMessages() override { log.add("OnShowSelectionMessages"); }
  Log& log;
};

struct FakeControlPanel : ControlPanelPort {
  explicit FakeControlPanel(Log& log) : log(log) {}
  PanelSwitches switches() const override { return current; }
  void showPreferences() override { log.add("preferences"); }
  Log& log;
  PanelSwitches current;
};

struct FakeItems : ControlPanelItemsPort {
  explicit FakeItems(Log& log) : log(log) {}
  void onEnableControlPanelItem() override { log.add("OnEnableControlPanelItem"); }
  void onDisableControlPanelItem() override { log.add("OnDisableControlPanelItem"); }
  void showControlPanelItemProperties() override { log.add("ShowControlPanelItemProperties"); }
  Log& log;
};

class CommandRoutingTest : public ::testing::Test {
 protected:
  CommandRoutingTest() {
    parts.setTree(PanelParts::borrowed(&tree));
    parts.setMessagesView(PanelParts::borrowed(&view));
    parts.setLogs(PanelParts::borrowed(&logs));
    parts.setAnalyzers(PanelParts::borrowed(&analyzers));
    parts.setJobs(PanelParts::borrowed(&jobs));
    parts.setMessages(PanelParts::borrowed(&messages));
    parts.setControlPanel(PanelParts::borrowed(&controlPanel));
    parts.setControlPanelItems(PanelParts::borrowed(&items));
    ui::setMessageBoxes(&boxes);
  }
  ~CommandRoutingTest() override { ui::setMessageBoxes(nullptr); }

  CommandRouting routing(bool withUpdater = true) {
    CommandRouting::Environment environment;
    environment.rootDirectory = dir.path();
    environment.startProgram = [this](const std::filesystem::path& p) { log.add("start " + p.filename().string()); };
    environment.openDocument = [this](const std::filesystem::path& p) {
      log.add("open " + p.filename().string());
      return openFailure;
    };
    if (withUpdater) environment.launchUpdaterDialog = [this] { log.add("LaunchUpdaterDialog"); };
    environment.showAbout = [this] { log.add("about"); };
    return CommandRouting(parts, environment);
  }

  testing_support::TempDir dir;
  Log log;
  FakeTree tree{log};
  FakeView view{log};
  FakeLogs logs{log};
  FakeAnalyzers analyzers{log};
  FakeJobs jobs{log};
  FakeMessages messages{log};
  FakeControlPanel controlPanel{log};
  FakeItems items{log};
  PanelParts parts;
  ui::ScriptedMessageBoxes boxes;
  // What the fake desktop opener answers: empty when it opens the document.
  std::string openFailure;
};

using Calls = std::vector<std::string>;

struct RouteCase {
  int id;
  const char* what;
  std::function<void(FakeTree&, FakeControlPanel&)> given;
  Calls calls;
};

const auto kNone = [](FakeTree&, FakeControlPanel&) {};
const auto kTwoLogs = [](FakeTree& t, FakeControlPanel&) {
  t.summary.selectedLogCount = 2;
  t.logs = {"Memory", "Disk"};
};
const auto kAnalyzer = [](FakeTree& t, FakeControlPanel&) { t.summary.selectedAnalyzerCount = 1; };
const auto kAllOn = [](FakeTree&, FakeControlPanel& c) { c.current = {true, true, true}; };

const RouteCase kRoutes[] = {
    {kAddDefaultLogs, "", kNone, {"OnAddDefaultLogs"}},
    {kAddUserDefinedLog, "", kNone, {"OnAddUserDefinedLog"}},
    {kDeleteAllLogs, "", kNone, {"OnDeleteAllLogs"}},
    {kLogsAttachAnalyzers, "then the analyzers root toggles", kNone, {"OnLogsAttachAnalyzers", "toggle analyzersRoot"}},
    {kDeactivateLogsAnalyzers, "logs selected", kTwoLogs, {"OnDeactivateLogsAnalyzers"}},
    {kDeactivateLogsAnalyzers, "no log selected: all", kNone, {"OnDeactivateAllAnalyzers"}},
    {kActivateLogsAnalyzers, "logs selected", kTwoLogs, {"OnActivateLogsAnalyzers"}},
    {kActivateLogsAnalyzers, "no log selected: all", kNone, {"OnActivateAllAnalyzers"}},
    {kJoinLogs, "the selected titles as a set", kTwoLogs, {"JoinLogs Disk Memory"}},
    {kShowLogsMessages, "the selected logs' messages", kTwoLogs, {"view.show Memory Disk |"}},
    {kShowLogsMessages,
     "the logs root: every message",
     [](FakeTree& t, FakeControlPanel&) { t.summary.logsRootSelected = 1; },
     {"clearRightClickPending", "select messagesRoot", "select messagesRoot", "OnShowSelectionMessages"}},
    {kDeleteLogs, "", kTwoLogs, {"OnDeleteLogs"}},
    {kLogProperties, "", kTwoLogs, {"OnLogProperties"}},
    {kAnalyzersAttachAnalyzers, "", kNone, {"OnAnalyzersAttachAnalyzers"}},
    {kDeactivateAnalyzers, "analyzers selected", kAnalyzer, {"OnDeactivateAnalyzers"}},
    {kDeactivateAnalyzers, "none selected: all", kNone, {"OnDeactivateAllAnalyzers"}},
    {kActivateAnalyzers, "analyzers selected", kAnalyzer, {"OnActivateAnalyzers"}},
    {kActivateAnalyzers, "none selected: all", kNone, {"OnActivateAllAnalyzers"}},
    {kShowAnalyzersMessages, "", kAnalyzer, {"OnShowSelectionMessages"}},
    {kDeleteAnalyzers, "", kAnalyzer, {"OnDeleteAnalyzers"}},
    {kAnalyzerProperties, "", kAnalyzer, {"showAnalyzerProperties"}},
    {kStopJobs, "", kNone, {"OnSuspendSelectedJobs"}},
    {kResumeJobs, "", kNone, {"OnResumeSelectedJobs"}},
    {kDeleteJobs, "", kNone, {"OnDeleteSelectedJobs"}},
    {kStopAllJobs, "", kNone, {"OnSuspendAllJobs"}},
    {kResumeAllJobs, "", kNone, {"OnResumeAllJobs"}},
    {kDeleteAllJobs, "", kNone, {"OnDeleteAllJobs"}},
    {kJobPriorityRealtime, "", kNone, {"SetSelectedJobsPriority 15"}},
    {kJobPriorityHigh, "", kNone, {"SetSelectedJobsPriority 2"}},
    {kJobPriorityAboveNormal, "", kNone, {"SetSelectedJobsPriority 1"}},
    {kJobPriorityNormal, "", kNone, {"SetSelectedJobsPriority 0"}},
    {kJobPriorityBelowNormal, "", kNone, {"SetSelectedJobsPriority -1"}},
    {kJobPriorityLow, "", kNone, {"SetSelectedJobsPriority -2"}},
    {kAllJobsPriorityRealtime, "", kNone, {"SetAllJobsPriority 15"}},
    {kAllJobsPriorityHigh, "", kNone, {"SetAllJobsPriority 2"}},
    {kAllJobsPriorityAboveNormal, "", kNone, {"SetAllJobsPriority 1"}},
    {kAllJobsPriorityNormal, "", kNone, {"SetAllJobsPriority 0"}},
    {kAllJobsPriorityBelowNormal, "", kNone, {"SetAllJobsPriority -1"}},
    {kAllJobsPriorityLow, "", kNone, {"SetAllJobsPriority -2"}},
    {kShowAllMessages, "", kNone, {"select messagesRoot", "select messagesRoot", "OnShowSelectionMessages"}},
    {kToggleCollecting,
     "off: enable",
     kNone,
     {"select collecting", "select collecting", "OnEnableControlPanelItem", "select controlPanelRoot"}},
    {kToggleCollecting,
     "on: disable",
     kAllOn,
     {"select collecting", "select collecting", "OnDisableControlPanelItem", "select controlPanelRoot"}},
    {kToggleAnalysis,
     "on: disable",
     kAllOn,
     {"select analysis", "select analysis", "OnDisableControlPanelItem", "select controlPanelRoot"}},
    {kToggleNotification,
     "off: enable",
     kNone,
     {"select notification", "select notification", "OnEnableControlPanelItem", "select controlPanelRoot"}},
    {kCollectingProperties,
     "the configuration tool",
     kNone,
     {"select collecting", "select collecting", "start vantelo"}},
    {kAnalysisProperties, "nothing else", kNone, {"select analysis", "select analysis"}},
    {kNotificationProperties,
     "the notification dialog",
     kNone,
     {"select notification", "select notification", "LaunchUpdaterDialog"}},
    {kPreferences, "", kNone, {"preferences"}},
    {kAppAbout, "", kNone, {"about"}},
    {kEnableControlPanelItem, "", kNone, {"OnEnableControlPanelItem"}},
    {kDisableControlPanelItem, "", kNone, {"OnDisableControlPanelItem"}},
    {kControlPanelItemProperties, "", kNone, {"ShowControlPanelItemProperties"}},
    {33206, "an id no item carries", kNone, {}},
};

TEST_F(CommandRoutingTest, EachCommandReachesItsPart) {
  for (const auto& c : kRoutes) {
    log.calls.clear();
    tree.summary = {};
    tree.logs = {};
    controlPanel.current = {};
    c.given(tree, controlPanel);
    routing().execute(c.id);
    EXPECT_EQ(log.calls, c.calls) << c.id << " " << c.what;
  }
}

TEST_F(CommandRoutingTest, NotificationPropertiesWithoutTheLibraryDoNothingMore) {
  routing(false).execute(kNotificationProperties);
  EXPECT_EQ(log.calls, (Calls{"select notification", "select notification"}));
}

TEST_F(CommandRoutingTest, ClearAllMessagesAsksDeletesAndEmptiesTheView) {
  const auto file = dir.path() / "alertmessages";
  testing_support::writeFile(file, "frames");
  boxes.script({ui::MessageAnswer::No});
  routing().execute(kClearAllMessages);
  ASSERT_EQ(boxes.requests().size(), 1u);
  const ui::MessageRequest question = boxes.requests()[0];
  EXPECT_EQ(question.text, "Are you sure to clear all alert messages ?");
  EXPECT_EQ(question.buttons, ui::MessageButtons::YesNo);
  EXPECT_EQ(question.icon, ui::MessageIcon::Question);
  EXPECT_EQ(question.defaultAnswer, ui::MessageAnswer::No);
  EXPECT_TRUE(std::filesystem::exists(file));
  EXPECT_TRUE(log.calls.empty());

  boxes.script({ui::MessageAnswer::Yes});
  routing().execute(kClearAllMessages);
  EXPECT_FALSE(std::filesystem::exists(file));
  EXPECT_EQ(log.calls, (Calls{"view.clear"}));

  // No file at all: nothing to delete, the view is emptied all the same.
  log.calls.clear();
  boxes.script({ui::MessageAnswer::Yes});
  routing().execute(kClearAllMessages);
  EXPECT_EQ(log.calls, (Calls{"view.clear"}));
  EXPECT_EQ(boxes.requests().size(), 1u);
}

TEST_F(CommandRoutingTest, AFailedDeleteIsReportedAndTheViewKeepsItsMessages) {
  // A folder in the file's place cannot be deleted as a file.
  std::filesystem::create_directories(dir.path() / "alertmessages" / "inside");
  boxes.script({ui::MessageAnswer::Yes});
  routing().execute(kClearAllMessages);
  ASSERT_EQ(boxes.requests().size(), 2u);
  EXPECT_EQ(boxes.requests()[1].caption, "Error");
  EXPECT_NE(boxes.requests()[1].text.find((dir.path() / "alertmessages").string()), std::string::npos);
  EXPECT_TRUE(log.calls.empty());
}

TEST_F(CommandRoutingTest, HelpOpensTheHelpFileOrSaysWhyItCouldNot) {
  const std::string launch = "Can't launch help file \"" + (dir.path() / "Help" / "TevranaHelp.txt").string() + "\"";
  routing().execute(kShowHelp);
  ASSERT_EQ(boxes.requests().size(), 1u);
  EXPECT_EQ(boxes.requests()[0].caption, "Error");
  EXPECT_EQ(boxes.requests()[0].text, launch + "\nthe file does not exist");
  EXPECT_TRUE(log.calls.empty());

  std::filesystem::create_directories(dir.path() / "Help");
  testing_support::writeFile(dir.path() / "Help" / "TevranaHelp.txt", "help");
  boxes.clear();
  routing().execute(kShowHelp);
  EXPECT_TRUE(boxes.requests().empty());
  EXPECT_EQ(log.calls, (Calls{"open TevranaHelp.txt"}));

  // A machine without a desktop opener: the box names it, not only the file.
  openFailure = "no desktop opener (xdg-open) installed";
  routing().execute(kShowHelp);
  ASSERT_EQ(boxes.requests().size(), 1u);
  EXPECT_EQ(boxes.requests()[0].text, launch + "\nno desktop opener (xdg-open) installed");
}

TEST_F(CommandRoutingTest, StatesComeFromTheParts) {
  tree.summary.selectedLogCount = 1;
  controlPanel.current.analysisEnabled = true;
  const CommandRouting r = routing();
  EXPECT_TRUE(r.state(kLogProperties).isDefault);
  EXPECT_TRUE(r.state(kToggleAnalysis).checked);
  EXPECT_TRUE(r.state(kToggleNotification).enabled);
  EXPECT_FALSE(r.state(kAddDefaultLogs).enabled);
}

}  // namespace
