// The tree window wired to its controller: mouse and keyboard selections that mix kinds shrink to one item, a right
// click changes the selection as the user's own but holds the messages view until the keys or a left click move on,
// the tree's own selections decide nothing, a double click acts only on an item's icon or label, and the keys it
// keeps for itself. In the real frame, a selection change closes the message windows and the log properties.
#include <QSignalSpy>
#include <QtTest>

#include "Tevrana/alerts/alert_counter_values.h"
#include "Tevrana/alerts/message_description_dialog.h"
#include "Tevrana/app/main_frame.h"
#include "Tevrana/app/panel_parts.h"
#include "Tevrana/dialogs/log_properties_dialog.h"
#include "Tevrana/tree/panel_tree.h"
#include "Tevrana/tree/tree_item_model.h"
#include "shared/logs_store.h"
#include "shared/registry_store.h"
#include "tests/shared/test_support.h"
#include "ui/message_box.h"

namespace {

struct RecordingTray : TrayIcon {
  void show(const QIcon&, const QString&) override {}
  void remove() override {}
};

// The tree in the real frame, with the real windows its selection hides and follows.
struct FrameScene {
  testing_support::MachineScope machine;
  ui::ScriptedMessageBoxes boxes;
  PanelParts parts;
  std::unique_ptr<MainFrame> frame;

  FrameScene() {
    ui::setMessageBoxes(&boxes);
    const auto root = machine.scratch() / "root";
    std::filesystem::create_directories(root);
    setStringOption("", "rootDirectory", root.string());
    setDwordOption("Interface", "launchNumber", 4);  // not the first launch: no services are started
    int result = 0;
    for (const char* title : {"Memory", "Disk"}) addLog(title, {"Memory::Available Bytes"}, &result);
    MainFrame::Options options;
    options.rootDirectory = root;
    options.makeTray = [] { return std::make_unique<RecordingTray>(); };
    options.quitOnClose = false;
    frame = std::make_unique<MainFrame>(parts, options);
    frame->show();
  }
  ~FrameScene() {
    frame.reset();
    ui::setMessageBoxes(nullptr);
  }
  ControlPanelTree& tree() { return *dynamic_cast<ControlPanelTreePart&>(parts.tree()).tree(); }
  TreeItemId log(const std::string& title) {
    PanelTreeModel& model = tree().treeModel();
    for (TreeItemId item : model.children(model.logsRoot())) {
      if (model.text(item) == title) return item;
    }
    return 0;
  }
  void click(TreeItemId item) {
    const QModelIndex index = tree().itemModel().indexOf(item);
    tree().scrollTo(index);
    QTest::mouseClick(tree().viewport(), Qt::LeftButton, {}, tree().visualRect(index).center());
  }
};

}  // namespace

class PanelTreeTest : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<testing_support::MachineScope> machine_;
  std::unique_ptr<ControlPanelTree> tree_;
  std::vector<TreeAction> actions_;
  int messages_ = 0;
  int hidings_ = 0;  // the message windows closed
  bool logPropertiesOpen_ = false;
  std::vector<bool> logProperties_;  // true: followed, false: closed

  TreeItemId log(const std::string& title) {
    PanelTreeModel& model = tree_->treeModel();
    for (TreeItemId item : model.children(model.logsRoot())) {
      if (model.text(item) == title) return item;
    }
    return 0;
  }
  QPoint at(TreeItemId item) { return tree_->visualRect(tree_->itemModel().indexOf(item)).center(); }
  void click(TreeItemId item, Qt::KeyboardModifiers modifiers = {}, Qt::MouseButton button = Qt::LeftButton) {
    QTest::mouseClick(tree_->viewport(), button, modifiers, at(item));
  }

 private slots:
  void init() {
    machine_ = std::make_unique<testing_support::MachineScope>();
    int result = 0;
    for (const char* title : {"Memory", "Disk"}) addLog(title, {"Memory::Available Bytes"}, &result);
    AnalyzerConfig config("Rules");
    config.pluginFileName = "/p/Zantrix.so";
    config.stateFileName = "/s/Memory.Rules";
    addTevranaRecord("Memory", config, &result);
    tree_ = std::make_unique<ControlPanelTree>();
    actions_.clear();
    messages_ = hidings_ = 0;
    logPropertiesOpen_ = false;
    logProperties_.clear();
    ControlPanelTree::Hooks hooks;
    hooks.act = [this](TreeAction action) { actions_.push_back(action); };
    hooks.showSelectionMessages = [this] { ++messages_; };
    hooks.hideDescriptionWindows = [this] { ++hidings_; };
    hooks.logPropertiesOpen = [this] { return logPropertiesOpen_; };
    hooks.logProperties = [this](bool follow) { logProperties_.push_back(follow); };
    tree_->setHooks(hooks);
    tree_->rebuildTree();
    tree_->setExpanded(log("Memory"), true);
    tree_->resize(300, 400);
    tree_->show();
    QVERIFY(QTest::qWaitForWindowExposed(tree_.get()));
  }
  void cleanup() {
    tree_.reset();
    machine_.reset();
  }

  void mixedMouseSelectionShrinksToTheClickedItem() {
    const TreeItemId memory = log("Memory");
    const TreeItemId rules = tree_->treeModel().children(memory)[0];
    click(memory);
    click(rules, Qt::ControlModifier);
    QCOMPARE(tree_->selectedItems(), std::vector<TreeItemId>{rules});
    QCOMPARE(tree_->controller().summary().selectedAnalyzerCount, 1);
    QCOMPARE(tree_->controller().summary().selectedLogCount, 0);
  }

  void mixedKeyboardSelectionShrinksToTheCurrentItem() {
    const TreeItemId memory = log("Memory");
    const TreeItemId rules = tree_->treeModel().children(memory)[0];
    click(memory);
    QTest::keyClick(tree_.get(), Qt::Key_Down, Qt::ShiftModifier);
    QCOMPARE(tree_->selectedItems(), std::vector<TreeItemId>{rules});
    QCOMPARE(tree_->controller().summary().selectedAnalyzerCount, 1);
  }

  void aRightClickHoldsTheMessagesUntilTheKeysMove() {
    const TreeItemId memory = log("Memory"), disk = log("Disk");
    click(memory);
    QCOMPARE(messages_, 1);
    click(disk, {}, Qt::RightButton);
    QCOMPARE(tree_->selectedItems(), std::vector<TreeItemId>{disk});
    QCOMPARE(messages_, 1);
    QVERIFY(tree_->controller().rightClickPending());
    QTest::keyClick(tree_.get(), Qt::Key_Up);
    QVERIFY(!tree_->controller().rightClickPending());
    QCOMPARE(messages_, 2);
  }

  void aRightClickChangesTheSelectionAsTheUserDoes() {
    const TreeItemId memory = log("Memory"), disk = log("Disk");
    click(memory);
    QCOMPARE(messages_, 1);
    logPropertiesOpen_ = true;
    hidings_ = 0;
    // Onto an item outside the selection: the message windows close, so do the log properties away from a single
    // log, and they follow one; the messages view stays.
    click(tree_->treeModel().messagesRoot(), {}, Qt::RightButton);
    QCOMPARE(tree_->selectedItems(), std::vector<TreeItemId>{tree_->treeModel().messagesRoot()});
    QCOMPARE(hidings_, 1);
    click(disk, {}, Qt::RightButton);
    QCOMPARE(hidings_, 2);
    QCOMPARE(logProperties_, (std::vector<bool>{false, true}));
    QCOMPARE(messages_, 1);
    // Inside the selection it stays as it is and decides nothing.
    click(disk, {}, Qt::RightButton);
    QCOMPARE(hidings_, 2);
    QCOMPARE(logProperties_.size(), std::size_t{2});
  }

  void aDoubleClickBesideTheLabelDoesNothing() {
    const TreeItemId disk = log("Disk");
    const QRect row = tree_->visualRect(tree_->itemModel().indexOf(disk));
    QVERIFY(row.width() > 150);  // room beside the short label
    QTest::mouseDClick(tree_->viewport(), Qt::LeftButton, {}, QPoint(row.right() - 10, row.center().y()));
    QVERIFY(actions_.empty());
    // On the label itself the log's properties open.
    const int labelX = row.left() + 16 + tree_->fontMetrics().horizontalAdvance("Di") + 6;
    QTest::mouseDClick(tree_->viewport(), Qt::LeftButton, {}, QPoint(labelX, row.center().y()));
    QCOMPARE(actions_, std::vector<TreeAction>{TreeAction::LogProperties});
  }

  void aSelectionChangeClosesTheMessageWindowsAndTheLogProperties() {
    FrameScene f;
    QVERIFY(QTest::qWaitForWindowExposed(f.frame.get()));
    AlertCounterValues& values = AlertCounterValues::instance();
    values.showCounterValues("Rules message counters values", {{"Memory::Available Bytes", 1.5}});
    MessageDescriptionDialog* description = MessageDescriptionDialog::instance();
    description->show();
    description->setShown(true);
    f.click(f.log("Memory"));
    QTest::keyClick(&f.tree(), Qt::Key_Left);  // the log's properties
    LogPropertiesDialog* properties = existingLogPropertiesDialog();
    QVERIFY(properties != nullptr && properties->isVisible() && properties->shownFlag());
    QVERIFY(!values.counterValuesVisible() && !values.shownFlag());
    QVERIFY(!description->isVisible() && !description->shown());

    // Away from a single log the properties close: the frame does not bring them back, nor does the next log.
    f.click(f.tree().treeModel().messagesRoot());
    QVERIFY(!properties->isVisible());
    QVERIFY(!properties->shownFlag());
    f.frame->onTrayClicked();
    f.frame->onTrayClicked();
    QVERIFY(f.frame->isVisible());
    QVERIFY(!properties->isVisible());
    f.click(f.log("Disk"));
    QVERIFY(!properties->isVisible());
  }

  void theTreesOwnSelectionDecidesNothing() {
    tree_->selectItems({log("Disk")});
    QCOMPARE(messages_, 0);
    QCOMPARE(tree_->controller().summary().selectedLogCount, 1);
  }

  void keysTheTreeKeeps() {
    click(log("Disk"));
    QTest::keyClick(tree_.get(), Qt::Key_Delete);
    QTest::keyClick(tree_.get(), Qt::Key_Left);
    QCOMPARE(actions_, (std::vector<TreeAction>{TreeAction::DeleteLogs, TreeAction::LogProperties}));
    QVERIFY(tree_->isExpanded(tree_->itemModel().indexOf(tree_->treeModel().logsRoot())));
  }
};

QTEST_MAIN(PanelTreeTest)
#include "panel_tree_qtest.moc"
