// The tree window wired to its controller: mouse and keyboard selections that mix kinds shrink to one item, a right
// click holds the messages view until the keys or a left click move on, the tree's own selections decide nothing,
// and the keys it keeps for itself.
#include <QSignalSpy>
#include <QtTest>

#include "Tevrana/tree/panel_tree.h"
#include "Tevrana/tree/tree_item_model.h"
#include "shared/logs_store.h"
#include "tests/shared/test_support.h"

class PanelTreeTest : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<testing_support::MachineScope> machine_;
  std::unique_ptr<ControlPanelTree> tree_;
  std::vector<TreeAction> actions_;
  int messages_ = 0;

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
    messages_ = 0;
    ControlPanelTree::Hooks hooks;
    hooks.act = [this](TreeAction action) { actions_.push_back(action); };
    hooks.showSelectionMessages = [this] { ++messages_; };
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
