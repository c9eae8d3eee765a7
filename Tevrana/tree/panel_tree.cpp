#include "Tevrana/tree/panel_tree.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <algorithm>

#include "Tevrana/tree/tree_item_model.h"
#include "shared/registry_store.h"
#include "ui/tooltip_look.h"
#include "ui/window_geometry.h"

namespace {

// Expanded unless the stored value says 0.
bool storedExpansion(const char* name) {
  std::uint32_t value = 1;
  return getDwordOption(ui::interfaceSubkey, name, &value) < 0 || value != 0;
}

}  // namespace

ControlPanelTree::ControlPanelTree(QWidget* parent) : QTreeView(parent) {
  itemModel_ = new PanelTreeItemModel(tree_, this);
  setModel(itemModel_);
  setHeaderHidden(true);
  setSelectionMode(QAbstractItemView::ExtendedSelection);
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setExpandsOnDoubleClick(false);  // the double click acts by kind; expansion toggles where that says so
  setUniformRowHeights(true);
  setAccessibleName("Control panel tree");
  setObjectName("controlPanelTree");
  // The items' tips, in the look every window's tips have.
  ui::useTooltipLook(this);
  connect(this, &QTreeView::expanded, this,
          [this](const QModelIndex& index) { tree_.setExpanded(itemModel_->itemOf(index), true); });
  connect(this, &QTreeView::collapsed, this,
          [this](const QModelIndex& index) { tree_.setExpanded(itemModel_->itemOf(index), false); });
  // New rows appear under expanded parents as the model records them.
  connect(itemModel_, &QAbstractItemModel::rowsInserted, this, [this](const QModelIndex& parent) {
    const TreeItemId item = itemModel_->itemOf(parent);
    if (item != 0 && tree_.expanded(item)) expand(parent);
  });
  applyExpansion();
}

ControlPanelTree::~ControlPanelTree() = default;

std::vector<TreeItemId> ControlPanelTree::selectedItems() const {
  std::vector<TreeItemId> selected;
  const auto rows = selectionModel()->selectedRows();
  const std::vector<TreeItemId> order = tree_.allItems();
  for (TreeItemId item : order) {
    for (const QModelIndex& index : rows) {
      if (itemModel_->itemOf(index) == item) {
        selected.push_back(item);
        break;
      }
    }
  }
  return selected;
}

void ControlPanelTree::selectItems(const std::vector<TreeItemId>& items) {
  const bool was = programmatic_;
  programmatic_ = true;
  select(items);
  programmatic_ = was;
}

void ControlPanelTree::select(const std::vector<TreeItemId>& items) {
  QItemSelection selection;
  for (TreeItemId item : items) {
    const QModelIndex index = itemModel_->indexOf(item);
    if (index.isValid()) selection.select(index, index);
  }
  selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  if (!items.empty()) {
    selectionModel()->setCurrentIndex(itemModel_->indexOf(items.back()), QItemSelectionModel::NoUpdate);
  }
  if (programmatic_) controller_.analyzeSelection(selectedItems());
}

void ControlPanelTree::changeQuietly(const std::function<void()>& change) {
  const bool was = programmatic_;
  programmatic_ = true;
  change();
  programmatic_ = was;
}

void ControlPanelTree::rebuildTree() {
  const bool first = !built_;
  bool changed = false;
  changeQuietly([this, &changed] { changed = controller_.rebuildFromStore(); });
  if (first) {
    tree_.setExpanded(tree_.controlPanelRoot(), storedExpansion("controlPanelRootExpand"));
    tree_.setExpanded(tree_.analyzersRoot(), storedExpansion("analyzerRootExpand"));
    tree_.setExpanded(tree_.jobsRoot(), storedExpansion("currentJobsRootExpand"));
    tree_.setExpanded(tree_.logsRoot(), storedExpansion("logRootExpand"));
  }
  applyExpansion();
  if (first) {
    selectItems({tree_.controlPanelRoot()});
    built_ = true;
    selectItems({});
  }
  if (changed) viewport()->update();
}

void ControlPanelTree::applyExpansion() {
  for (TreeItemId item : tree_.allItems()) {
    const QModelIndex index = itemModel_->indexOf(item);
    if (tree_.expanded(item) != isExpanded(index)) QTreeView::setExpanded(index, tree_.expanded(item));
  }
}

void ControlPanelTree::setExpanded(TreeItemId item, bool expanded) {
  tree_.setExpanded(item, expanded);
  QTreeView::setExpanded(itemModel_->indexOf(item), expanded);
}

void ControlPanelTree::toggleExpansion(TreeItemId item) {
  setExpanded(item, !isExpanded(itemModel_->indexOf(item)));
}

void ControlPanelTree::mousePressEvent(QMouseEvent* event) {
  cause_ = SelectionCause::Mouse;
  pointer_ = event->pos();
  if (event->button() == Qt::RightButton) {
    const TreeItemId item = itemModel_->itemOf(indexAt(event->pos()));
    const std::vector<TreeItemId> selection = selectedItems();
    const std::vector<TreeItemId> menus = controller_.rightPressed(item, selection);
    // The user's own selection change: the windows that follow the selection follow or close, while the pending
    // right click keeps the messages view as it is.
    if (menus != selection) select(menus);
    showSelectionContextMenu(event->globalPosition().toPoint());
    return;
  }
  if (event->button() == Qt::LeftButton) controller_.leftPressed();
  QTreeView::mousePressEvent(event);
}

QRect ControlPanelTree::itemArea(const QModelIndex& index) const {
  QStyleOptionViewItem option;
  initViewItemOption(&option);
  option.rect = visualRect(index);
  option.text = index.data(Qt::DisplayRole).toString();
  option.features |= QStyleOptionViewItem::HasDisplay;
  const QIcon icon = qvariant_cast<QIcon>(index.data(Qt::DecorationRole));
  if (!icon.isNull()) {
    option.icon = icon;
    option.features |= QStyleOptionViewItem::HasDecoration;
  }
  // The label as wide as its text: the rest of the row is beside it.
  QRect label = style()->subElementRect(QStyle::SE_ItemViewItemText, &option, this);
  const int margin = style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, this) + 1;
  label.setWidth(std::min(label.width(), option.fontMetrics.horizontalAdvance(option.text) + 2 * margin));
  if (icon.isNull()) return label;  // a job's row has no icon
  return style()->subElementRect(QStyle::SE_ItemViewItemDecoration, &option, this).united(label);
}

void ControlPanelTree::mouseDoubleClickEvent(QMouseEvent* event) {
  const QModelIndex index = indexAt(event->pos());
  // On the icon or the label the item acts; beside them, in the rest of its row, nothing happens.
  const bool onItem = index.isValid() && itemArea(index).contains(event->pos());
  const TreeItemId item = itemModel_->itemOf(index);
  const TreeAction action = controller_.doubleClicked(item, onItem);
  if (!onItem) return;
  selectionModel()->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
  act(action);
}

void ControlPanelTree::keyPressEvent(QKeyEvent* event) {
  TreeController::Key key = TreeController::Key::Other;
  if (event->key() == Qt::Key_Delete) key = TreeController::Key::Delete;
  if (event->key() == Qt::Key_Left) key = TreeController::Key::Left;
  if (event->key() == Qt::Key_Right) key = TreeController::Key::Right;
  const std::vector<TreeAction> actions = controller_.keyPressed(key);
  if (key != TreeController::Key::Other) {
    // The arrows do not collapse or expand: Left opens properties, Right the context menus.
    for (TreeAction action : actions) act(action);
    return;
  }
  cause_ = SelectionCause::Keyboard;
  QTreeView::keyPressEvent(event);
  cause_ = SelectionCause::Mouse;
}

void ControlPanelTree::selectionChanged(const QItemSelection& selected, const QItemSelection& deselected) {
  QTreeView::selectionChanged(selected, deselected);
  if (selectionModel() == nullptr) return;
  const std::vector<TreeItemId> selection = selectedItems();
  if (programmatic_ || !built_) {
    controller_.selectionChanged(selection, SelectionCause::Program, 0, false, false);
    return;
  }
  const TreeItemId pointed =
      cause_ == SelectionCause::Keyboard ? itemModel_->itemOf(currentIndex()) : itemModel_->itemOf(indexAt(pointer_));
  const bool analyzerOpen = hooks_.analyzerPropertiesOpen && hooks_.analyzerPropertiesOpen();
  const bool logOpen = hooks_.logPropertiesOpen && hooks_.logPropertiesOpen();
  const SelectionDecision decision = controller_.selectionChanged(selection, cause_, pointed, analyzerOpen, logOpen);
  if (decision.hideDescriptionWindows && hooks_.hideDescriptionWindows) hooks_.hideDescriptionWindows();
  if (decision.reduceTo != 0) {
    selectItems({decision.reduceTo});
    return;
  }
  if (decision.followAnalyzerProperties && hooks_.analyzerProperties) hooks_.analyzerProperties(true);
  if (decision.closeAnalyzerProperties && hooks_.analyzerProperties) hooks_.analyzerProperties(false);
  if (decision.followLogProperties && hooks_.logProperties) hooks_.logProperties(true);
  if (decision.closeLogProperties && hooks_.logProperties) hooks_.logProperties(false);
  if (decision.showSelectionMessages && hooks_.showSelectionMessages) hooks_.showSelectionMessages();
  if (decision.serviceSync && hooks_.serviceSync) hooks_.serviceSync();
}

void ControlPanelTree::showSelectionContextMenu(const QPoint& globalPos) {
  if (!hooks_.menu) return;
  const std::vector<TreeItemId> selection = selectedItems();
  for (TreeMenu kind : controller_.contextMenus(selection)) {
    QMenu* menu = hooks_.menu(kind);
    if (menu != nullptr) menu->exec(globalPos);
  }
  viewport()->update();
}

void ControlPanelTree::act(TreeAction action) {
  const TreeItemId current = itemModel_->itemOf(currentIndex());
  switch (action) {
    case TreeAction::None:
      return;
    case TreeAction::ToggleExpansion:
      toggleExpansion(current);
      return;
    case TreeAction::LogPropertiesAndToggle:
      if (hooks_.act) hooks_.act(TreeAction::LogProperties);
      toggleExpansion(current);
      scrollTo(itemModel_->indexOf(tree_.controlPanelRoot()));
      return;
    case TreeAction::ToggleLogsRoot:
      toggleExpansion(tree_.logsRoot());
      scrollTo(itemModel_->indexOf(tree_.controlPanelRoot()));
      return;
    case TreeAction::Preferences:
      if (hooks_.act) hooks_.act(TreeAction::Preferences);
      toggleExpansion(tree_.controlPanelRoot());
      return;
    case TreeAction::ContextMenu: {
      const QRect rect = visualRect(currentIndex());
      showSelectionContextMenu(viewport()->mapToGlobal(rect.isValid() ? rect.center() : QPoint(0, 0)));
      return;
    }
    default:
      if (hooks_.act) hooks_.act(action);
      return;
  }
}

TreeFacts treeFacts(TreeController& controller, const std::vector<TreeItemId>& selection) {
  const PanelTreeModel& tree = controller.model();
  TreeFacts facts;
  facts.logsRootHasChild = !tree.children(tree.logsRoot()).empty();
  controller.evaluateLogSelection(selection);
  facts.anyAnalyzerActivated = controller.anyAnalyzerActivated();
  facts.anyAnalyzerDeactivated = controller.anyAnalyzerDeactivated();
  for (TreeItemId item : selection) {
    if (!tree.contains(item)) continue;
    const bool black = tree.itemColor(item) == blackColor;
    if (tree.kind(item) == kKindAnalyzer && tree.parent(item) != 0) {
      (black ? facts.selectedItemBlack : facts.selectedItemGreyed) = true;
    }
    if (tree.kind(item) == kKindJob && tree.parent(item) == tree.jobsRoot()) {
      (black ? facts.selectedJobRunning : facts.selectedJobSuspended) = true;
    }
  }
  for (TreeItemId log : tree.children(tree.logsRoot())) {
    for (TreeItemId analyzer : tree.children(log)) {
      (tree.itemColor(analyzer) == greyedColor ? facts.anyAnalyzerItemGreyed : facts.anyAnalyzerItemBlack) = true;
    }
  }
  const auto& rows = tree.children(tree.jobsRoot());
  facts.jobsRootHasChild = !rows.empty();
  for (TreeItemId row : rows) (tree.itemColor(row) == greyedColor ? facts.jobRowSuspended : facts.jobRowRunning) = true;
  return facts;
}

SelectionSummary ControlPanelTreePart::selection() const {
  return tree_->controller().summary();
}

TreeFacts ControlPanelTreePart::facts() const {
  return treeFacts(tree_->controller(), tree_->selectedItems());
}

TreeItemId ControlPanelTreePart::fixedItem(TreeItem item) const {
  const PanelTreeModel& tree = tree_->treeModel();
  switch (item) {
    case TreeItem::ControlPanelRoot:
      return tree.controlPanelRoot();
    case TreeItem::MessagesRoot:
      return tree.messagesRoot();
    case TreeItem::AnalyzersRoot:
      return tree.analyzersRoot();
    case TreeItem::JobsRoot:
      return tree.jobsRoot();
    case TreeItem::LogsRoot:
      return tree.logsRoot();
    case TreeItem::Collecting:
      return tree.collectingItem();
    case TreeItem::Analysis:
      return tree.analysisItem();
    case TreeItem::Notification:
      return tree.notificationItem();
  }
  return 0;
}

void ControlPanelTreePart::selectItem(TreeItem item) {
  tree_->selectItems({fixedItem(item)});
}

void ControlPanelTreePart::selectParentOfFirstSelected() {
  const std::vector<TreeItemId> selected = tree_->selectedItems();
  if (selected.empty()) return;
  const TreeItemId parent = tree_->treeModel().parent(selected.front());
  if (parent != 0) tree_->selectItems({parent});
}

void ControlPanelTreePart::toggleExpansion(TreeItem item) {
  tree_->toggleExpansion(fixedItem(item));
}

void ControlPanelTreePart::clearRightClickPending() {
  tree_->controller().leftPressed();
}

std::vector<std::string> ControlPanelTreePart::selectedLogs() const {
  return tree_->controller().selectedLogs(tree_->selectedItems());
}

std::vector<std::pair<std::string, std::string>> ControlPanelTreePart::selectedAnalyzers() const {
  return tree_->controller().selectedAnalyzers(tree_->selectedItems());
}

bool ControlPanelTreePart::isExpanded(TreeItem item) const {
  return tree_->treeModel().expanded(fixedItem(item));
}

void ControlPanelTreePart::rebuildTree() {
  tree_->rebuildTree();
}

std::vector<std::string> ControlPanelTreePart::selectedJobs() const {
  return tree_->controller().selectedJobs(tree_->selectedItems());
}

std::vector<std::string> ControlPanelTreePart::caretChildTexts() const {
  const PanelTreeModel& tree = tree_->treeModel();
  std::vector<std::string> texts;
  for (TreeItemId child : tree.children(tree_->itemModel().itemOf(tree_->currentIndex()))) {
    texts.push_back(tree.text(child));
  }
  return texts;
}

void ControlPanelTreePart::refreshTrainingJobs(const TrainingRefreshHooks& hooks) {
  TrainingRefreshHooks own = hooks;
  ControlPanelTree* tree = tree_;
  own.rebuildTree = [tree, outer = hooks.rebuildTree] {
    tree->rebuildTree();
    if (outer) outer();
  };
  TrainingRefreshResult result;
  tree->changeQuietly([&] { result = ::refreshTrainingJobs(tree->treeModel(), own, tree->treeBuilt()); });
  if (result.itemsChanged) tree->setExpanded(tree->treeModel().jobsRoot(), true);
  if (result.repaint || result.itemsChanged) tree->viewport()->update();
}
