/*
 * Answers a Qt view's queries straight from the panel tree and holds no copy of the rows. An index
 * carries its item's handle as internal id, so a call gets back to the tree through that handle,
 * with 0 standing for the invalid index. In the other direction, the tree's notices become Qt's
 * begin/end calls and dataChanged.
 */
#include "Tevrana/tree/tree_item_model.h"

#include <QIcon>

#include "Tevrana/app/explorer_bar.h"
#include "ui/colors.h"

PanelTreeItemModel::PanelTreeItemModel(PanelTreeModel& tree, QObject* parent)
    : QAbstractItemModel(parent), tree_(tree) {
  tree_.setListener(this);
}

PanelTreeItemModel::~PanelTreeItemModel() {
  // The tree outlives this object and would otherwise go on notifying a destroyed listener.
  tree_.setListener(nullptr);
}

TreeItemId PanelTreeItemModel::itemOf(const QModelIndex& index) const {
  return index.isValid() ? static_cast<TreeItemId>(index.internalId()) : 0;
}

QModelIndex PanelTreeItemModel::indexOf(TreeItemId item) const {
  // A root's parent is 0, so parent() gets the invalid index from here, which is how Qt marks a
  // top-level row.
  if (item == 0 || !tree_.contains(item)) return {};
  return createIndex(tree_.row(item), 0, static_cast<quintptr>(item));
}

QModelIndex PanelTreeItemModel::index(int row, int column, const QModelIndex& parent) const {
  const auto& children = tree_.children(itemOf(parent));
  if (column != 0 || row < 0 || row >= static_cast<int>(children.size())) return {};
  return createIndex(row, 0, static_cast<quintptr>(children[static_cast<std::size_t>(row)]));
}

QModelIndex PanelTreeItemModel::parent(const QModelIndex& child) const {
  return indexOf(tree_.parent(itemOf(child)));
}

int PanelTreeItemModel::rowCount(const QModelIndex& parent) const {
  if (parent.isValid() && parent.column() != 0) return 0;
  return static_cast<int>(tree_.children(itemOf(parent)).size());
}

int PanelTreeItemModel::columnCount(const QModelIndex&) const {
  return 1;
}

QVariant PanelTreeItemModel::data(const QModelIndex& index, int role) const {
  const TreeItemId item = itemOf(index);
  if (item == 0 || !tree_.contains(item)) return {};
  switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
      return QString::fromStdString(tree_.text(item));
    case Qt::ToolTipRole:
      return QString::fromStdString(tree_.tooltip(item));
    case Qt::DecorationRole: {
      // The explorer bar's image list in kind order; the job kind is past its end and has no icon.
      const auto& icons = explorerBarIcons();
      const auto kind = static_cast<std::size_t>(tree_.kind(item));
      if (kind < icons.size() && tree_.kind(item) != kKindJob) return icons[kind];
      return {};
    }
    case Qt::ForegroundRole: {
      const std::int64_t color = tree_.itemColor(item);
      // Tested before the cast, which would turn -1 into 0xFFFFFFFF and pass it on as a colour.
      if (color == noItemColor) return {};
      return ui::colorFromColorRef(static_cast<std::uint32_t>(color));
    }
    default:
      return {};
  }
}

void PanelTreeItemModel::beforeInsert(TreeItemId parent, int row) {
  // Runs while the tree still has its old row count, as Qt requires; first and last are equal
  // because the tree adds one item per notice.
  beginInsertRows(indexOf(parent), row, row);
}

void PanelTreeItemModel::afterInsert() {
  endInsertRows();
}

void PanelTreeItemModel::beforeRemove(TreeItemId parent, int row) {
  // One row stands for the whole subtree: Qt counts everything below a removed row as gone with
  // it.
  beginRemoveRows(indexOf(parent), row, row);
}

void PanelTreeItemModel::afterRemove() {
  endRemoveRows();
}

void PanelTreeItemModel::changed(TreeItemId item) {
  const QModelIndex at = indexOf(item);
  emit dataChanged(at, at);
}
