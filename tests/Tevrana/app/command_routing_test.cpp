/*
 * Runs CommandRouting against test doubles of the panel's parts and checks what a command did and
 * how it left the tree. The doubles share one Effects list and one FakeTree, and most operations
 * append their name with the selection found at that moment, so the list shows both order and
 * target. The fixture wires them into PanelParts and builds a routing whose callbacks record
 * instead of starting programs. A table drives the plain commands, while clearing messages, help,
 * and command states have tests of their own, with scripted answers for the message boxes.
 */
#include "Tevrana/app/command_routing.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>

#include "Tevrana/app/command_ids.h"
#include "shared/test_support.h"
#include "ui/message_box.h"

namespace {

// What the user sees of a command: which operation ran on which selection, and the tree afterwards (its caret, the
// expansion of its roots, a pending right click). Every part records into one list the operation it was asked for
// with the selection it found, so a case says what a command did and on what, not which calls made it so.
struct Effects {
  // In the order the operations ran; the tests compare the whole list, so an extra or repeated
  // operation fails as well as a missing one.
  std::vector<std::string> done;
  void add(std::string what) { done.push_back(std::move(what)); }
};

// These names are part of the expected texts in kRoutes, so changing one here means changing the
// rows that end in it.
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
  // Reached only by a value outside the cases above; the switch has no default, so compilers that
  // check enum switches can warn when an item is added.
  return "?";
}

// A tree with a selection and expanded roots, as the real one keeps them: selecting a fixed item makes it the
// whole selection, and the summary follows.
struct FakeTree : PanelTreePort {
  SelectionSummary selection() const override { return summary; }
  // Replaces the whole selection: titles and counts are dropped first, then exactly one flag is
  // set. After kTwoLogs, selecting MessagesRoot leaves no logs, selectedLogCount back at its
  // initial value and messagesRootSelected at 1.
  void selectItem(TreeItem item) override {
    caret = item;
    logs.clear();
    summary = {};
    switch (item) {
      case TreeItem::ControlPanelRoot:
        summary.controlPanelRootSelected = 1;
        break;
      case TreeItem::MessagesRoot:
        summary.messagesRootSelected = 1;
        break;
      case TreeItem::AnalyzersRoot:
        summary.analyzersRootSelected = 1;
        break;
      case TreeItem::JobsRoot:
        summary.jobsRootSelected = 1;
        break;
      case TreeItem::LogsRoot:
        summary.logsRootSelected = 1;
        break;
      case TreeItem::Collecting:
        summary.collectingSelected = 1;
        break;
      case TreeItem::Analysis:
        summary.analysisSelected = 1;
        break;
      case TreeItem::Notification:
        summary.notificationSelected = 1;
        break;
    }
  }
  // The right side is evaluated first, as C++17 guarantees, so a root without an entry reads as
  // expanded and becomes false. Were the entry created first, its initial false would be read and
  // the root would stay expanded.
  void toggleExpansion(TreeItem item) override { expanded[item] = !isExpanded(item); }
  // A root without an entry counts as expanded, so clearing the map expands every root.
  bool isExpanded(TreeItem item) const override {
    const auto found = expanded.find(item);
    return found == expanded.end() || found->second;
  }
  void clearRightClickPending() override { rightClickPending = false; }
  std::vector<std::string> selectedLogs() const override { return logs; }

  // What an operation finds selected: a fixed item, the selected logs or analyzers, or nothing.
  std::string on() const {
    // The caret wins over the other fields. Logs come next, then the analyzer count, so a state
    // with both logs and analyzers would be reported as logs.
    if (caret) return itemName(*caret);
    if (logs.empty()) return summary.selectedAnalyzerCount > 0 ? "the selected analyzers" : "nothing";
    std::string text;
    // The titles are joined in selection order: Memory and Disk give "Memory, Disk".
    for (const auto& l : logs) text += (text.empty() ? "" : ", ") + l;
    return text;
  }

  SelectionSummary summary;
  std::vector<std::string> logs;
  // Set only by selectItem; empty means no fixed item was selected since the last reset.
  std::optional<TreeItem> caret;
  std::map<TreeItem, bool> expanded;
  bool rightClickPending = false;
};

// Each part records "<operation> on <selection>".
struct RecordingPart {
  // Keeps references, not copies, so ran() describes the tree as it is when the operation runs.
  // That is how a row can expect "on collecting" although the Control Panel root is selected by
  // the end.
  RecordingPart(Effects& effects, const FakeTree& tree) : effects(effects), tree(tree) {}
  void ran(const std::string& operation) const { effects.add(operation + " on " + tree.on()); }
  Effects& effects;
  const FakeTree& tree;
};

struct FakeView : AlertViewPort, RecordingPart {
  using RecordingPart::RecordingPart;
  // Records the arguments instead of the tree's selection. Logs stand before the bar and analyzers
  // after it, so two logs and no analyzers give "view lists Memory Disk |".
  void showMessages(const std::vector<std::string>& logs, const std::vector<std::string>& analyzers) override {
    std::string text = "view lists";
    for (const auto& l : logs) text += " " + l;
    text += " |";
    for (const auto& a : analyzers) text += " " + a;
    effects.add(text);
  }
  void clearMessages() override { effects.add("view emptied"); }
};

struct FakeLogs : LogCommandsPort, RecordingPart {
  // Takes the tree as non-const and keeps a second reference to it, because the base class holds
  // only a const one and onLogsAttachAnalyzers has to change the expansion.
  FakeLogs(Effects& effects, FakeTree& tree) : RecordingPart(effects, tree), tree(tree) {}
  void onAddDefaultLogs() override { ran("OnAddDefaultLogs"); }
  void onAddUserDefinedLog() override { ran("OnAddUserDefinedLog"); }
  void onDeleteAllLogs() override { ran("OnDeleteAllLogs"); }
  // Records first and then flips the analyzers root, so a case can tell whether the routing puts
  // the root back as it was.
  void onLogsAttachAnalyzers() override {
    ran("OnLogsAttachAnalyzers");
    // As the tree's command does once its wizard has closed.
    tree.toggleExpansion(TreeItem::AnalyzersRoot);
  }
  void onDeactivateLogsAnalyzers() override { ran("OnDeactivateLogsAnalyzers"); }
  void onActivateLogsAnalyzers() override { ran("OnActivateLogsAnalyzers"); }
  // The set hands the titles over sorted and without duplicates, so Memory and Disk are recorded
  // as "Disk Memory".
  void onJoinLogs(const std::set<std::string>& logs) override {
    std::string text = "JoinLogs of";
    for (const auto& l : logs) text += " " + l;
    effects.add(text);
  }
  void onDeleteLogs() override { ran("OnDeleteLogs"); }
  void onLogProperties() override { ran("OnLogProperties"); }
  FakeTree& tree;
};

struct FakeAnalyzers : AnalyzerCommandsPort, RecordingPart {
  using RecordingPart::RecordingPart;
  void onAnalyzersAttachAnalyzers() override { ran("OnAnalyzersAttachAnalyzers"); }
  void onDeactivateAnalyzers() override { ran("OnDeactivateAnalyzers"); }
  void onActivateAnalyzers() override { ran("OnActivateAnalyzers"); }
  void onDeactivateAllAnalyzers() override { ran("OnDeactivateAllAnalyzers"); }
  void onActivateAllAnalyzers() override { ran("OnActivateAllAnalyzers"); }
  void onDeleteAnalyzers() override { ran("OnDeleteAnalyzers"); }
  void showAnalyzerProperties() override { ran("showAnalyzerProperties"); }
};

struct FakeJobs : JobCommandsPort, RecordingPart {
  using RecordingPart::RecordingPart;
  void onSuspendSelectedJobs() override { ran("OnSuspendSelectedJobs"); }
  void onResumeSelectedJobs() override { ran("OnResumeSelectedJobs"); }
  void onDeleteSelectedJobs() override { ran("OnDeleteSelectedJobs"); }
  void onSuspendAllJobs() override { ran("OnSuspendAllJobs"); }
  void onResumeAllJobs() override { ran("OnResumeAllJobs"); }
  void onDeleteAllJobs() override { ran("OnDeleteAllJobs"); }
  // The number is recorded as passed, which lets the table check the value that goes with each
  // priority command.
  void setSelectedJobsPriority(int p) override { ran("SetSelectedJobsPriority " + std::to_string(p)); }
  void setAllJobsPriority(int p) override { ran("SetAllJobsPriority " + std::to_string(p)); }
};

struct FakeMessages : MessageCommandsPort, RecordingPart {
  using RecordingPart::RecordingPart;
  void onShowSelectionMessages() override { ran("OnShowSelectionMessages"); }
};

struct FakeControlPanel : ControlPanelPort, RecordingPart {
  using RecordingPart::RecordingPart;
  // Returns the switches a case has set; enabling or disabling an item is only recorded by
  // FakeItems and does not change them.
  PanelSwitches switches() const override { return current; }
  void showPreferences() override { effects.add("preferences shown"); }
  PanelSwitches current;
};

struct FakeItems : ControlPanelItemsPort, RecordingPart {
  using RecordingPart::RecordingPart;
  void onEnableControlPanelItem() override { ran("OnEnableControlPanelItem"); }
  void onDisableControlPanelItem() override { ran("OnDisableControlPanelItem"); }
  void showControlPanelItemProperties() override { ran("ShowControlPanelItemProperties"); }
};

// GoogleTest builds a new fixture for each test, so effects, tree and boxes start fresh there.
// Inside one test they are shared by every routing() call.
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
    // Registers the scripted boxes for the whole process, not just for this fixture.
    ui::setMessageBoxes(&boxes);
  }
  // The destructor's body runs before the members are destroyed, so the registered pointer is gone
  // before the boxes it points to.
  ~CommandRoutingTest() override { ui::setMessageBoxes(nullptr); }

  // Builds a routing for the caller from the current parts. The callbacks capture this, so the
  // result must not outlive the fixture.
  CommandRouting routing(bool withUpdater = true) {
    CommandRouting::Environment environment;
    environment.rootDirectory = dir.path();
    // Only the file name is recorded, because the full path contains the temporary folder and
    // differs between runs.
    environment.startProgram = [this](const std::filesystem::path& p) {
      effects.add(p.filename().string() + " started");
    };
    // The attempt is recorded even when it fails. openFailure is read when the callback runs, so a
    // test may set it at any time before the command.
    environment.openDocument = [this](const std::filesystem::path& p) {
      effects.add(p.filename().string() + " opened");
      return openFailure;
    };
    // Without the updater the callback stays an empty std::function, which the routing has to
    // check before calling, since calling an empty one throws.
    if (withUpdater) environment.launchUpdaterDialog = [this] { effects.add("notification dialog on " + tree.on()); };
    environment.showAbout = [this] { effects.add("about box shown"); };
    return CommandRouting(parts, environment);
  }

  testing_support::TempDir dir;
  // Effects and tree must stay declared before the parts below: members are initialized in
  // declaration order, and the parts bind references to both.
  Effects effects;
  FakeTree tree;
  FakeView view{effects, tree};
  FakeLogs logs{effects, tree};
  FakeAnalyzers analyzers{effects, tree};
  FakeJobs jobs{effects, tree};
  FakeMessages messages{effects, tree};
  FakeControlPanel controlPanel{effects, tree};
  FakeItems items{effects, tree};
  PanelParts parts;
  ui::ScriptedMessageBoxes boxes;
  // What the fake desktop opener answers: empty when it opens the document.
  std::string openFailure;
};

using Done = std::vector<std::string>;

// One row of the table: given prepares the state, execute runs the id, and done lists everything
// that must have been recorded, in order. An empty done means that nothing may run.
struct RouteCase {
  int id;
  const char* what;
  std::function<void(FakeTree&, FakeControlPanel&)> given;
  Done done;
  std::optional<TreeItem> caretAfter;  // nullopt: the selection the case began with stays
};

const auto kNone = [](FakeTree&, FakeControlPanel&) {};
// Sets the count and the titles together, as they describe the same selection and are read
// separately: the summary carries the count, selectedLogs() the titles. The titles are not in
// alphabetical order, so the JoinLogs row shows the set's sorting.
const auto kTwoLogs = [](FakeTree& t, FakeControlPanel&) {
  t.summary.selectedLogCount = 2;
  t.logs = {"Memory", "Disk"};
};
// Leaves logs and caret empty, so on() answers "the selected analyzers".
const auto kAnalyzer = [](FakeTree& t, FakeControlPanel&) { t.summary.selectedAnalyzerCount = 1; };
const auto kAllOn = [](FakeTree&, FakeControlPanel& c) { c.current = {true, true, true}; };
// Goes through selectItem so that caret and summary agree, then marks the right click that the
// command has to clear.
const auto kLogsRootAfterARightClick = [](FakeTree& t, FakeControlPanel&) {
  t.selectItem(TreeItem::LogsRoot);
  t.rightClickPending = true;
};

// A command whose result depends on the selection or the switches has a row for each situation.
// For kToggleCollecting with everything off, the collecting item is selected, the enable operation
// is recorded on it, and the selection then moves to the Control Panel root, which is why done and
// caretAfter name different items. Rows with an empty caretAfter also check that the command
// leaves the selection alone.
const RouteCase kRoutes[] = {
    {kAddDefaultLogs, "", kNone, {"OnAddDefaultLogs on nothing"}, {}},
    {kAddUserDefinedLog, "", kNone, {"OnAddUserDefinedLog on nothing"}, {}},
    {kDeleteAllLogs, "", kNone, {"OnDeleteAllLogs on nothing"}, {}},
    {kLogsAttachAnalyzers, "the wizard for the selected logs", kTwoLogs, {"OnLogsAttachAnalyzers on Memory, Disk"}, {}},
    {kDeactivateLogsAnalyzers, "logs selected", kTwoLogs, {"OnDeactivateLogsAnalyzers on Memory, Disk"}, {}},
    {kDeactivateLogsAnalyzers, "no log selected: all", kNone, {"OnDeactivateAllAnalyzers on nothing"}, {}},
    {kActivateLogsAnalyzers, "logs selected", kTwoLogs, {"OnActivateLogsAnalyzers on Memory, Disk"}, {}},
    {kActivateLogsAnalyzers, "no log selected: all", kNone, {"OnActivateAllAnalyzers on nothing"}, {}},
    {kJoinLogs, "the selected titles as a set", kTwoLogs, {"JoinLogs of Disk Memory"}, {}},
    {kShowLogsMessages, "the selected logs' messages", kTwoLogs, {"view lists Memory Disk |"}, {}},
    {kShowLogsMessages,
     "the logs root after a right click: every message, the messages root selected",
     kLogsRootAfterARightClick,
     {"OnShowSelectionMessages on messagesRoot"},
     TreeItem::MessagesRoot},
    {kDeleteLogs, "", kTwoLogs, {"OnDeleteLogs on Memory, Disk"}, {}},
    {kLogProperties, "", kTwoLogs, {"OnLogProperties on Memory, Disk"}, {}},
    {kAnalyzersAttachAnalyzers, "", kNone, {"OnAnalyzersAttachAnalyzers on nothing"}, {}},
    {kDeactivateAnalyzers, "analyzers selected", kAnalyzer, {"OnDeactivateAnalyzers on the selected analyzers"}, {}},
    {kDeactivateAnalyzers, "none selected: all", kNone, {"OnDeactivateAllAnalyzers on nothing"}, {}},
    {kActivateAnalyzers, "analyzers selected", kAnalyzer, {"OnActivateAnalyzers on the selected analyzers"}, {}},
    {kActivateAnalyzers, "none selected: all", kNone, {"OnActivateAllAnalyzers on nothing"}, {}},
    {kShowAnalyzersMessages, "", kAnalyzer, {"OnShowSelectionMessages on the selected analyzers"}, {}},
    {kDeleteAnalyzers, "", kAnalyzer, {"OnDeleteAnalyzers on the selected analyzers"}, {}},
    {kAnalyzerProperties, "", kAnalyzer, {"showAnalyzerProperties on the selected analyzers"}, {}},
    {kStopJobs, "", kNone, {"OnSuspendSelectedJobs on nothing"}, {}},
    {kResumeJobs, "", kNone, {"OnResumeSelectedJobs on nothing"}, {}},
    {kDeleteJobs, "", kNone, {"OnDeleteSelectedJobs on nothing"}, {}},
    {kStopAllJobs, "", kNone, {"OnSuspendAllJobs on nothing"}, {}},
    {kResumeAllJobs, "", kNone, {"OnResumeAllJobs on nothing"}, {}},
    {kDeleteAllJobs, "", kNone, {"OnDeleteAllJobs on nothing"}, {}},
    {kJobPriorityRealtime, "", kNone, {"SetSelectedJobsPriority 15 on nothing"}, {}},
    {kJobPriorityHigh, "", kNone, {"SetSelectedJobsPriority 2 on nothing"}, {}},
    {kJobPriorityAboveNormal, "", kNone, {"SetSelectedJobsPriority 1 on nothing"}, {}},
    {kJobPriorityNormal, "", kNone, {"SetSelectedJobsPriority 0 on nothing"}, {}},
    {kJobPriorityBelowNormal, "", kNone, {"SetSelectedJobsPriority -1 on nothing"}, {}},
    {kJobPriorityLow, "", kNone, {"SetSelectedJobsPriority -2 on nothing"}, {}},
    {kAllJobsPriorityRealtime, "", kNone, {"SetAllJobsPriority 15 on nothing"}, {}},
    {kAllJobsPriorityHigh, "", kNone, {"SetAllJobsPriority 2 on nothing"}, {}},
    {kAllJobsPriorityAboveNormal, "", kNone, {"SetAllJobsPriority 1 on nothing"}, {}},
    {kAllJobsPriorityNormal, "", kNone, {"SetAllJobsPriority 0 on nothing"}, {}},
    {kAllJobsPriorityBelowNormal, "", kNone, {"SetAllJobsPriority -1 on nothing"}, {}},
    {kAllJobsPriorityLow, "", kNone, {"SetAllJobsPriority -2 on nothing"}, {}},
    {kShowAllMessages,
     "every message, the messages root selected",
     kTwoLogs,
     {"OnShowSelectionMessages on messagesRoot"},
     TreeItem::MessagesRoot},
    {kToggleCollecting,
     "off: enabled on its item, then the Control Panel root",
     kNone,
     {"OnEnableControlPanelItem on collecting"},
     TreeItem::ControlPanelRoot},
    {kToggleCollecting,
     "on: disabled",
     kAllOn,
     {"OnDisableControlPanelItem on collecting"},
     TreeItem::ControlPanelRoot},
    {kToggleAnalysis, "on: disabled", kAllOn, {"OnDisableControlPanelItem on analysis"}, TreeItem::ControlPanelRoot},
    {kToggleNotification,
     "off: enabled",
     kNone,
     {"OnEnableControlPanelItem on notification"},
     TreeItem::ControlPanelRoot},
    {kCollectingProperties, "the configuration tool", kNone, {"vantelo started"}, TreeItem::Collecting},
    {kAnalysisProperties, "nothing more than the item", kNone, {}, TreeItem::Analysis},
    {kNotificationProperties,
     "the notification dialog",
     kNone,
     {"notification dialog on notification"},
     TreeItem::Notification},
    {kPreferences, "", kNone, {"preferences shown"}, {}},
    {kAppAbout, "", kNone, {"about box shown"}, {}},
    {kEnableControlPanelItem, "", kNone, {"OnEnableControlPanelItem on nothing"}, {}},
    {kDisableControlPanelItem, "", kNone, {"OnDisableControlPanelItem on nothing"}, {}},
    {kControlPanelItemProperties, "", kNone, {"ShowControlPanelItemProperties on nothing"}, {}},
    {33206, "an id no item carries", kTwoLogs, {}, {}},
};

// All rows share one fixture, so everything a row can change is reset first. A new field in
// FakeTree or FakeControlPanel that a row changes needs its reset here too.
TEST_F(CommandRoutingTest, EachCommandReachesItsPartOnTheRightSelection) {
  for (const auto& c : kRoutes) {
    effects.done.clear();
    tree.summary = {};
    tree.logs = {};
    tree.caret.reset();
    tree.expanded.clear();
    tree.rightClickPending = false;
    controlPanel.current = {};
    c.given(tree, controlPanel);
    // Taken after given and before the command, so it is the selection the row starts with. For
    // the right click row it is "logsRoot", but caretAfter is set there and "messagesRoot" is
    // expected instead.
    const std::string before = tree.on();
    routing().execute(c.id);
    EXPECT_EQ(effects.done, c.done) << c.id << " " << c.what;
    EXPECT_EQ(tree.on(), c.caretAfter ? itemName(*c.caretAfter) : before) << c.id << " " << c.what;
    // No command leaves a root expanded or collapsed otherwise than the user had it, or a right click pending.
    for (const TreeItem root :
         {TreeItem::ControlPanelRoot, TreeItem::AnalyzersRoot, TreeItem::JobsRoot, TreeItem::LogsRoot}) {
      // The map was cleared above, so each root starts expanded, and one that is flipped must be
      // flipped back. The collapsed start has its own test below.
      EXPECT_TRUE(tree.isExpanded(root)) << c.id << " " << c.what << ": " << itemName(root);
    }
    EXPECT_FALSE(tree.rightClickPending) << c.id << " " << c.what;
  }
}

TEST_F(CommandRoutingTest, AttachingAnalyzersFromTheLogsMenuKeepsTheAnalyzersRootCollapsed) {
  // The wizard double flips the root to expanded, so it ends collapsed only if the routing
  // restores the earlier state. A routing that simply expanded the root afterwards would pass the
  // table but fail here.
  tree.expanded[TreeItem::AnalyzersRoot] = false;
  routing().execute(kLogsAttachAnalyzers);
  EXPECT_FALSE(tree.isExpanded(TreeItem::AnalyzersRoot));
  // The Analyzers menu's command leaves the root alone as well.
  routing().execute(kAnalyzersAttachAnalyzers);
  EXPECT_FALSE(tree.isExpanded(TreeItem::AnalyzersRoot));
}

TEST_F(CommandRoutingTest, NotificationPropertiesWithoutTheLibraryOnlySelectTheItem) {
  // With no dialog to launch, the command must still select the notification item and must not
  // call the empty callback.
  routing(false).execute(kNotificationProperties);
  EXPECT_TRUE(effects.done.empty());
  EXPECT_EQ(tree.on(), "notification");
}

TEST_F(CommandRoutingTest, ClearAllMessagesAsksDeletesAndEmptiesTheView) {
  const auto file = dir.path() / "alertmessages";
  testing_support::writeFile(file, "frames");
  // The answer No comes first: the file must survive and the view must not be emptied.
  boxes.script({ui::MessageAnswer::No});
  routing().execute(kClearAllMessages);
  ASSERT_EQ(boxes.requests().size(), 1u);
  const ui::MessageRequest question = boxes.requests()[0];
  EXPECT_EQ(question.text, "Are you sure to clear all alert messages ?");
  EXPECT_EQ(question.buttons, ui::MessageButtons::YesNo);
  EXPECT_EQ(question.icon, ui::MessageIcon::Question);
  EXPECT_EQ(question.defaultAnswer, ui::MessageAnswer::No);
  EXPECT_TRUE(std::filesystem::exists(file));
  EXPECT_TRUE(effects.done.empty());

  // With Yes the same file is deleted, and only then may the view be emptied.
  boxes.script({ui::MessageAnswer::Yes});
  routing().execute(kClearAllMessages);
  EXPECT_FALSE(std::filesystem::exists(file));
  EXPECT_EQ(effects.done, (Done{"view emptied"}));

  // No file at all: nothing to delete, the view is emptied all the same.
  effects.done.clear();
  boxes.script({ui::MessageAnswer::Yes});
  routing().execute(kClearAllMessages);
  EXPECT_EQ(effects.done, (Done{"view emptied"}));
  // Still one request after the third run, as each script() call starts the record afresh.
  EXPECT_EQ(boxes.requests().size(), 1u);
}

// The folder contains another one because std::filesystem::remove does delete an empty folder;
// with "inside" in it the delete fails.
TEST_F(CommandRoutingTest, AFailedDeleteIsReportedAndTheViewKeepsItsMessages) {
  // A folder in the file's place cannot be deleted as a file.
  std::filesystem::create_directories(dir.path() / "alertmessages" / "inside");
  boxes.script({ui::MessageAnswer::Yes});
  routing().execute(kClearAllMessages);
  // The first request is the question and the second the error box.
  ASSERT_EQ(boxes.requests().size(), 2u);
  EXPECT_EQ(boxes.requests()[1].caption, "Error");
  // Only the path is looked for, since the wording of a system error differs between platforms.
  EXPECT_NE(boxes.requests()[1].text.find((dir.path() / "alertmessages").string()), std::string::npos);
  EXPECT_TRUE(effects.done.empty());
}

TEST_F(CommandRoutingTest, HelpOpensTheHelpFileOrSaysWhyItCouldNot) {
  // Both failures start with this text, followed by a line break and the reason.
  const std::string launch = "Can't launch help file \"" + (dir.path() / "Help" / "TevranaHelp.txt").string() + "\"";
  routing().execute(kShowHelp);
  ASSERT_EQ(boxes.requests().size(), 1u);
  EXPECT_EQ(boxes.requests()[0].caption, "Error");
  EXPECT_EQ(boxes.requests()[0].text, launch + "\nthe file does not exist");
  // The missing file is noticed before the opener is called; otherwise "TevranaHelp.txt opened"
  // would be recorded here.
  EXPECT_TRUE(effects.done.empty());

  std::filesystem::create_directories(dir.path() / "Help");
  testing_support::writeFile(dir.path() / "Help" / "TevranaHelp.txt", "help");
  // Removes the earlier error box, so the next check sees only what the second run shows.
  boxes.clear();
  routing().execute(kShowHelp);
  EXPECT_TRUE(boxes.requests().empty());
  EXPECT_EQ(effects.done, (Done{"TevranaHelp.txt opened"}));

  // A machine without a desktop opener: the box names it, not only the file.
  openFailure = "no desktop opener (xdg-open) installed";
  // The help file exists by now, so the reason in the box can only come from the opener's answer.
  routing().execute(kShowHelp);
  ASSERT_EQ(boxes.requests().size(), 1u);
  EXPECT_EQ(boxes.requests()[0].text, launch + "\nno desktop opener (xdg-open) installed");
}

TEST_F(CommandRoutingTest, StatesComeFromTheParts) {
  tree.summary.selectedLogCount = 1;
  controlPanel.current.analysisEnabled = true;
  // The routing is const, so asking for a state cannot need a non-const call. The selection and
  // switches are set before it is built.
  const CommandRouting r = routing();
  EXPECT_TRUE(r.state(kLogProperties).isDefault);
  EXPECT_TRUE(r.state(kToggleAnalysis).checked);
  EXPECT_TRUE(r.state(kToggleNotification).enabled);
  // A selected log makes its properties the default item and at the same time disables adding the
  // default logs.
  EXPECT_FALSE(r.state(kAddDefaultLogs).enabled);
}

}  // namespace
