// The control-panel tree's decisions without a widget: the items and colours a rebuild makes from the store, the
// selection summary over single and mixed selections, how mouse, keyboard and program selections are handled, the
// keys, double clicks and context menus.
#include "Tevrana/tree/tree_controller.h"

#include <gtest/gtest.h>

#include "shared/logs_store.h"
#include "shared/test_support.h"

namespace {

// Flattens a summary into numbers in one fixed order, so that two summaries compare in a single
// EXPECT_EQ and a failure prints the whole row. A member of SelectionSummary that is not listed
// here is not compared by the tests that use it.
std::vector<int> fields(const SelectionSummary& s) {
  return {s.logsRootSelected,   s.selectedLogCount, s.analyzersRootSelected, s.selectedAnalyzerCount,
          s.jobsRootSelected,   s.selectedJobCount, s.messagesRootSelected,  s.controlPanelRootSelected,
          s.collectingSelected, s.analysisSelected, s.notificationSelected};
}

// Fills the store with two logs and four analyzers, one for each status a rebuild has to tell
// apart, and lets the controller build the model from it. The tests then look items up by their
// text, because the ids exist only after the rebuild.
class TreeControllerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Memory goes in before Disk, and the tests rely on that order when they compare the children
    // of the logs root.
    addLog("Memory");
    addLog("Disk");
    addAnalyzer("Memory", "Active", analyzerActivated);
    addAnalyzer("Memory", "Off", analyzerDeactivated);
    addAnalyzer("Memory", "Busy", analyzerTraining);
    addAnalyzer("Disk", "Odd", 0);
    // The rebuild comes last because it reads the store as it stands at that moment; anything
    // added later needs another rebuild to show up in the model.
    controller.rebuildFromStore();
  }

  static void addLog(const std::string& title) {
    // The member hides the store's function of the same name, hence the leading :: in the call
    // below. ASSERT_GT needs a function returning void, and on failure it leaves only this helper,
    // not SetUp.
    int result = 0;
    ::addLog(title, {"Memory::Available Bytes"}, &result);
    ASSERT_GT(result, 0);
  }
  // An analyzer with a status; 0 stores a status text the store does not know.
  static void addAnalyzer(const std::string& log, const std::string& title, int status) {
    AnalyzerConfig config(title);
    config.pluginFileName = "/p/Zantrix.so";
    config.stateFileName = "/s/" + title;
    int result = 0;
    addTevranaRecord(log, config, &result);
    ASSERT_GT(result, 0);
    if (status != 0) {
      setAnalyzerStatus(log, title, status, &result);
    } else {
      // This writes straight into the analyzer's key instead of going through setAnalyzerStatus,
      // which takes a status number and so offers no way to name a text of one's own.
      platform::Registry::local().setString(analyzerKey(log, title), "status", "odd");
    }
  }

  // Gives 0 when no log has this title. An id found before a rebuild belongs to the item of that
  // time, so look it up again after a log was deleted and added anew.
  TreeItemId log(const std::string& title) const {
    for (TreeItemId item : model.children(model.logsRoot())) {
      if (model.text(item) == title) return item;
    }
    return 0;
  }
  // Analyzer titles are looked up under one log only. The log has to exist: for a missing one
  // log() gives 0, and the children of 0 are the top-level items.
  TreeItemId analyzer(const std::string& logTitle, const std::string& title) const {
    for (TreeItemId item : model.children(log(logTitle))) {
      if (model.text(item) == title) return item;
    }
    return 0;
  }
  // Keeps the model's order of children, so comparing the result checks the order as well as the
  // texts. A parent of 0 lists the top level of the tree.
  std::vector<std::string> texts(TreeItemId parent) const {
    std::vector<std::string> out;
    for (TreeItemId item : model.children(parent)) out.push_back(model.text(item));
    return out;
  }

  // The declaration order matters: members are built from top to bottom and destroyed in reverse.
  // The machine scope is there before the model and the controller and outlives both, and the
  // controller is made from a model that already exists.
  testing_support::MachineScope machine;
  PanelTreeModel model;
  TreeController controller{model};
};

TEST_F(TreeControllerTest, FixedItemsKindsAndTooltips) {
  EXPECT_EQ(texts(0), (std::vector<std::string>{"Control Panel", "Messages", "Analyzers", "Logs"}));
  EXPECT_EQ(
      texts(model.controlPanelRoot()),
      (std::vector<std::string>{"System statistics collecting", "System statistics analysis", "User notificitation"}));
  EXPECT_EQ(texts(model.analyzersRoot()), std::vector<std::string>{"Current training jobs"});
  // A root shares its kind with the items below it: the logs root is kKindLog just like Disk, and
  // the analyzers root is kKindAnalyzer just like Odd. Code that must tell them apart has to
  // compare the id, not the kind.
  const std::pair<TreeItemId, TreeItemKind> kinds[] = {{model.controlPanelRoot(), kKindControlPanel},
                                                       {model.messagesRoot(), kKindMessages},
                                                       {model.analyzersRoot(), kKindAnalyzer},
                                                       {model.jobsRoot(), kKindJob},
                                                       {model.logsRoot(), kKindLog},
                                                       {model.collectingItem(), kKindCollecting},
                                                       {model.analysisItem(), kKindAnalysis},
                                                       {model.notificationItem(), kKindNotification},
                                                       {log("Disk"), kKindLog},
                                                       {analyzer("Disk", "Odd"), kKindAnalyzer}};
  for (const auto& [item, kind] : kinds) EXPECT_EQ(model.kind(item), kind) << model.text(item);
  EXPECT_EQ(model.tooltip(log("Disk")), tree_texts::logTip);
  EXPECT_EQ(model.tooltip(analyzer("Disk", "Odd")), tree_texts::analyzerTip);
  EXPECT_EQ(model.tooltip(model.logsRoot()), tree_texts::logsTip);
  // The store of this fixture has no training job to show, so the item is put into the model by
  // hand. A job carries the same tip as an analyzer.
  const TreeItemId job = model.insert(model.jobsRoot(), kKindJob, "(  0%) [Disk] Z [t]");
  EXPECT_EQ(model.tooltip(job), tree_texts::analyzerTip);
}

TEST_F(TreeControllerTest, RebuildFollowsTheStoreWithTheStatusColours) {
  EXPECT_EQ(texts(model.logsRoot()), (std::vector<std::string>{"Memory", "Disk"}));
  EXPECT_EQ(texts(log("Memory")), (std::vector<std::string>{"Active", "Off"})) << "a training analyzer gets no item";
  EXPECT_EQ(model.itemColor(log("Memory")), blackColor);
  EXPECT_EQ(model.itemColor(analyzer("Memory", "Active")), blackColor);
  EXPECT_EQ(model.itemColor(analyzer("Memory", "Off")), greyedColor);
  EXPECT_EQ(model.itemColor(analyzer("Disk", "Odd")), blackColor) << "an unknown status text is shown black";
  // The return value tells whether the rebuild altered the tree, so a second run over the same
  // store has to give false.
  EXPECT_FALSE(controller.rebuildFromStore()) << "nothing changed";

  int result = 0;
  // Active already has an item when it turns to training, and it keeps that item. Busy was
  // training at the first rebuild and got none, so the outcome depends on what the tree held
  // before.
  setAnalyzerStatus("Memory", "Active", analyzerTraining, &result);
  deleteLog("Disk", &result);
  addLog("Disk");
  EXPECT_TRUE(controller.rebuildFromStore());
  EXPECT_EQ(model.itemColor(analyzer("Memory", "Active")), greyedColor) << "turned to training: greyed, kept";
  EXPECT_EQ(texts(model.logsRoot()), (std::vector<std::string>{"Memory", "Disk"})) << "re-added at the end";
  // The new Disk has the title of the old one but not its analyzer: Odd must not survive the
  // deletion, neither in the store nor as a leftover item in the tree.
  EXPECT_TRUE(texts(log("Disk")).empty());
}

// One row of the table below. Items are given by name and turned into ids inside the test, since
// ids differ from model to model.
struct SummaryCase {
  const char* name;
  std::vector<std::string> items;  // "log:X", "analyzer:L/A", or a fixed item's name
  bool singleKind;
  SelectionSummary summary;
};

// The cases run one after another on the same controller, so they also show that each analysis
// starts afresh: after "two logs" the next case expects a log count of 0 again.
TEST_F(TreeControllerTest, SelectionSummary) {
  auto item = [this](const std::string& name) -> TreeItemId {
    if (name.rfind("log:", 0) == 0) return log(name.substr(4));
    if (name.rfind("analyzer:", 0) == 0) {
      // For "analyzer:Memory/Off" the prefix takes 9 characters and the slash is at 15, so the log
      // is the 6 characters from 9 on, "Memory", and the analyzer is what follows the slash,
      // "Off".
      const auto slash = name.find('/');
      return analyzer(name.substr(9, slash - 9), name.substr(slash + 1));
    }
    if (name == "logs") return model.logsRoot();
    if (name == "analyzers") return model.analyzersRoot();
    if (name == "jobs") return model.jobsRoot();
    if (name == "messages") return model.messagesRoot();
    if (name == "control") return model.controlPanelRoot();
    if (name == "collecting") return model.collectingItem();
    return 0;
  };
  // Starts from a default summary and sets just the fields a case names; the others keep their
  // defaults, and the comparison checks those too.
  auto summary = [](auto fill) {
    SelectionSummary s;
    fill(s);
    return s;
  };
  const SummaryCase cases[] = {
      {"two logs", {"log:Memory", "log:Disk"}, true, summary([](auto& s) { s.selectedLogCount = 2; })},
      {"logs root", {"logs"}, true, summary([](auto& s) { s.logsRootSelected = 1; })},
      {"analyzers", {"analyzer:Memory/Active", "analyzer:Disk/Odd"}, true, summary([](auto& s) {
         s.selectedAnalyzerCount = 2;
       })},
      {"jobs root", {"jobs"}, true, summary([](auto& s) { s.jobsRootSelected = 1; })},
      {"messages", {"messages"}, true, summary([](auto& s) { s.messagesRootSelected = 1; })},
      // A mixed selection stops the walk at the second kind.
      {"log and analyzer", {"log:Memory", "analyzer:Memory/Off", "log:Disk"}, false, summary([](auto& s) {
         // Memory counts as one log, then Off counts as one analyzer and ends the walk. Disk is
         // never reached, so the log count stays 1 and not 2.
         s.selectedLogCount = 1, s.selectedAnalyzerCount = 1;
       })},
      {"root and its log", {"logs", "log:Disk"}, false, summary([](auto& s) {
         // The logs root and a log have the same item kind, yet together they count as a mixed
         // selection.
         s.logsRootSelected = 1, s.selectedLogCount = 1;
       })},
      {"control panel and switch", {"control", "collecting"}, false, summary([](auto& s) {
         s.controlPanelRootSelected = 1, s.collectingSelected = 1;
       })},
  };
  for (const auto& c : cases) {
    std::vector<TreeItemId> selection;
    for (const auto& name : c.items) selection.push_back(item(name));
    EXPECT_EQ(controller.analyzeSelection(selection), c.singleKind) << c.name;
    EXPECT_EQ(fields(controller.summary()), fields(c.summary)) << c.name;
  }
  // The pairs hold the log's title first, then the analyzer's, because an analyzer's title alone
  // does not say which log it belongs to.
  const std::vector<TreeItemId> analyzers = {item("analyzer:Memory/Active"), item("analyzer:Disk/Odd")};
  EXPECT_EQ(controller.selectedAnalyzers(analyzers),
            (std::vector<std::pair<std::string, std::string>>{{"Memory", "Active"}, {"Disk", "Odd"}}));
  // The root is skipped, so only real logs are returned even when the root is part of the
  // selection.
  EXPECT_EQ(controller.selectedLogs({item("logs"), item("log:Disk")}), std::vector<std::string>{"Disk"});
  const TreeItemId job = model.insert(model.jobsRoot(), kKindJob, "( 12%) [Disk] Z [t]");
  // The progress at the front is cut off: "( 12%) [Disk] Z [t]" becomes "[Disk] Z [t]", a name
  // that stays the same while the percentage moves. The jobs root is left out as well.
  EXPECT_EQ(controller.selectedJobs({item("jobs"), job}), std::vector<std::string>{"[Disk] Z [t]"});
}

TEST_F(TreeControllerTest, MixedSelectionsCollapseToThePointedItemByMouseAndByKeyboard) {
  const std::vector<TreeItemId> mixed = {log("Memory"), analyzer("Memory", "Off")};
  for (const auto cause : {SelectionCause::Mouse, SelectionCause::Keyboard}) {
    // The third argument is the item pointed at, which is the one that survives. The last two say
    // whether the analyzer properties and the log properties are open.
    const auto decision = controller.selectionChanged(mixed, cause, analyzer("Memory", "Off"), false, false);
    EXPECT_EQ(decision.reduceTo, analyzer("Memory", "Off"));
    EXPECT_EQ(controller.summary().selectedAnalyzerCount, 1) << "the summary is the reduced selection's";
    EXPECT_EQ(controller.summary().selectedLogCount, 0);
  }
  // A selection the tree makes itself is summed up and decides nothing, so its handler is not re-entered.
  const auto program = controller.selectionChanged(mixed, SelectionCause::Program, 0, true, true);
  // A reduceTo of 0 means the selection stays as it is. Both properties windows were passed as
  // open, so a wish to close the analyzer's would show here.
  EXPECT_EQ(program.reduceTo, 0);
  EXPECT_FALSE(program.showSelectionMessages || program.closeAnalyzerProperties || program.hideDescriptionWindows);
}

TEST_F(TreeControllerTest, MessagesFollowTheSelectionExceptAfterARightClickUntilTheKeysOrALeftClickMove) {
  const TreeItemId memory = log("Memory"), disk = log("Disk");
  EXPECT_TRUE(controller.selectionChanged({memory}, SelectionCause::Mouse, memory, false, false).showSelectionMessages);
  // The controller remembers the log whose messages it showed last, and selecting it once more
  // does not ask for them again.
  EXPECT_FALSE(controller.selectionChanged({memory}, SelectionCause::Mouse, memory, false, false).showSelectionMessages)
      << "the same single log";
  EXPECT_TRUE(controller.selectionChanged({disk}, SelectionCause::Mouse, disk, false, false).showSelectionMessages);

  // A right click inside a multiple selection keeps it, and its selection change does not switch the view.
  EXPECT_EQ(controller.rightPressed(disk, {memory, disk}), (std::vector<TreeItemId>{memory, disk}));
  // The returned list is the selection to apply: pressing outside the present one leaves just the
  // pressed item.
  EXPECT_EQ(controller.rightPressed(log("Memory"), {disk}), std::vector<TreeItemId>{memory}) << "outside: replaced";
  EXPECT_FALSE(
      controller.selectionChanged({memory}, SelectionCause::Mouse, memory, false, false).showSelectionMessages);
  // Moving on with the keys ends the right click's hold.
  EXPECT_TRUE(
      controller.selectionChanged({memory}, SelectionCause::Keyboard, memory, false, false).showSelectionMessages);
  // Second round, now ended by the left button. The change to Disk after the right press is held
  // back, although the log shown before it was Memory.
  controller.rightPressed(disk, {memory});
  controller.selectionChanged({disk}, SelectionCause::Mouse, disk, false, false);
  // The cause alone cannot end the hold, since the change made by a right click also arrives as
  // Mouse. This call is what tells the two buttons apart, and then the very same selection of Disk
  // shows its messages.
  controller.leftPressed();
  EXPECT_TRUE(controller.selectionChanged({disk}, SelectionCause::Mouse, disk, false, false).showSelectionMessages);
}

TEST_F(TreeControllerTest, PropertiesWindowsFollowOnlyWhenOpen) {
  const TreeItemId off = analyzer("Memory", "Off");
  auto d = controller.selectionChanged({off}, SelectionCause::Mouse, off, true, false);
  EXPECT_TRUE(d.followAnalyzerProperties);
  EXPECT_FALSE(d.closeLogProperties) << "a window not open is not touched";
  EXPECT_FALSE(d.showSelectionMessages) << "the properties window followed";
  // With both windows open and a single log selected, each takes its own way: the analyzer's
  // closes, the log's moves on to Disk.
  d = controller.selectionChanged({log("Disk")}, SelectionCause::Mouse, log("Disk"), true, true);
  EXPECT_TRUE(d.closeAnalyzerProperties);
  EXPECT_TRUE(d.followLogProperties);
  d = controller.selectionChanged({model.analysisItem()}, SelectionCause::Mouse, model.analysisItem(), false, false);
  EXPECT_TRUE(d.serviceSync);
}

TEST_F(TreeControllerTest, KeysAndDoubleClicks) {
  using A = TreeAction;
  using K = TreeController::Key;
  // keyPressed gets no selection; it goes by the summary left by the last analysis, so this call
  // has to come first.
  controller.analyzeSelection({log("Memory")});
  EXPECT_EQ(controller.keyPressed(K::Left), std::vector<A>{A::LogProperties});
  EXPECT_EQ(controller.keyPressed(K::Delete), std::vector<A>{A::DeleteLogs});
  EXPECT_EQ(controller.keyPressed(K::Right), std::vector<A>{A::ContextMenu});
  // An empty list and a list holding None differ: empty means the key is not the tree's own, while
  // None means it is taken and nothing happens, so the view does not collapse the item either.
  EXPECT_TRUE(controller.keyPressed(K::Other).empty());
  controller.analyzeSelection({log("Memory"), log("Disk")});
  EXPECT_EQ(controller.keyPressed(K::Left), std::vector<A>{A::None}) << "two logs: nothing, and no collapse";
  const struct {
    TreeItemId item;
    bool onItem;
    A action;
  } clicks[] = {
      {analyzer("Memory", "Off"), true, A::AnalyzerProperties},
      {model.analyzersRoot(), true, A::ToggleExpansion},
      {log("Disk"), true, A::LogPropertiesAndToggle},
      {model.logsRoot(), true, A::ToggleLogsRoot},
      {model.controlPanelRoot(), true, A::Preferences},
      {model.collectingItem(), true, A::OpenCollectorTool},
      {model.messagesRoot(), true, A::ShowSelectionMessages},
      {model.notificationItem(), true, A::NotificationDialog},
      {model.analysisItem(), true, A::None},
      {model.jobsRoot(), true, A::None},
      {log("Disk"), false, A::None},
  };
  // Two logs are still selected from the step above, yet Disk gives its own action: a double click
  // goes by the item passed in. The last row has the pointer off the item and gives None for the
  // same Disk.
  for (const auto& c : clicks) EXPECT_EQ(controller.doubleClicked(c.item, c.onItem), c.action) << model.text(c.item);
}

TEST_F(TreeControllerTest, ContextMenusInShowingOrder) {
  const TreeItemId job = model.insert(model.jobsRoot(), kKindJob, "(  0%) [Disk] Z [t]");
  // The items are passed with the messages root first, but its menu comes last: the result follows
  // a fixed showing order and not the order of the selection.
  EXPECT_EQ(
      controller.contextMenus({model.messagesRoot(), log("Disk"), model.analyzersRoot(), job, model.collectingItem()}),
      (std::vector<TreeMenu>{TreeMenu::AnalyzersRoot, TreeMenu::Logs, TreeMenu::Jobs, TreeMenu::ControlPanelItems,
                             TreeMenu::MessagesRoot}));
  // The walk stops at the second log: what follows it gets no menu.
  EXPECT_EQ(controller.contextMenus({log("Memory"), log("Disk"), model.messagesRoot()}),
            std::vector<TreeMenu>{TreeMenu::Logs});
  EXPECT_EQ(controller.contextMenus({model.jobsRoot(), model.logsRoot()}),
            (std::vector<TreeMenu>{TreeMenu::LogsRoot, TreeMenu::JobsRoot}));
}

// Both flags are set by the latest evaluateLogSelection, so the deactivated one falls from true to
// false between the two calls. Disk holds only Odd, whose unknown status counts as activated, in
// line with the black colour it gets in the tree.
TEST_F(TreeControllerTest, LogSelectionTellsWhetherAnalyzersCanBeActivatedOrDeactivated) {
  EXPECT_TRUE(controller.evaluateLogSelection({}));
  EXPECT_TRUE(controller.anyAnalyzerActivated());
  EXPECT_TRUE(controller.anyAnalyzerDeactivated());
  EXPECT_TRUE(controller.evaluateLogSelection({log("Disk")}));
  EXPECT_TRUE(controller.anyAnalyzerActivated());
  EXPECT_FALSE(controller.anyAnalyzerDeactivated());
}

}  // namespace
