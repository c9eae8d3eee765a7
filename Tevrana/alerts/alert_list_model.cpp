/*
 * Serves an AlertRows to Qt's views and wraps each change of it in the notices Qt requires.
 * rebuildRows replaces all rows, updateRows takes evicted messages out and puts fresh ones on top,
 * and clickColumn sorts again in place. The opening notice must come before rows_ changes and the
 * closing one after, or the views would hold wrong rows.
 */
#include "Tevrana/alerts/alert_list_model.h"

AlertListModel::AlertListModel(QObject* parent) : QAbstractTableModel(parent) {}

int AlertListModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : rows_.size();
}

int AlertListModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : kAlertColumnCount;
}

QVariant AlertListModel::data(const QModelIndex& index, int role) const {
  const AlertMessage* message = rows_.at(index.row());
  if (message == nullptr || index.column() < 0 || index.column() >= kAlertColumnCount) return {};
  // A long description is read whole in its tooltip.
  const bool descriptionTip = role == Qt::ToolTipRole && index.column() == static_cast<int>(AlertColumn::description);
  if (role == Qt::DisplayRole || descriptionTip) {
    return QString::fromStdString(alertCellText(*message, static_cast<AlertColumn>(index.column())));
  }
  return {};
}

QVariant AlertListModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= kAlertColumnCount) {
    return QAbstractTableModel::headerData(section, orientation, role);
  }
  return QString::fromUtf8(alertColumns()[static_cast<std::size_t>(section)].caption);
}

void AlertListModel::rebuildRows(const std::vector<AlertPtr>& source, const Passes& passes) {
  beginResetModel();
  rows_.rebuild(source, passes);
  endResetModel();
}

void AlertListModel::updateRows(const std::vector<AlertPtr>& evicted, const std::vector<AlertPtr>& fresh,
                                const Passes& passes) {
  for (const auto& message : evicted) {
    // Searched anew for every message, since each erase moves the later rows up by one.
    const int row = rows_.find(message.get());
    if (row < 0) continue;  // the filters kept it out of the list
    beginRemoveRows({}, row, row);
    rows_.eraseAt(row);
    endRemoveRows();
  }
  const auto listed = AlertRows::passing(fresh, passes);
  // With nothing to insert, the last row announced would be -1, before the first. Three passing
  // messages announce rows 0 to 2.
  if (listed.empty()) return;
  beginInsertRows({}, 0, static_cast<int>(listed.size()) - 1);
  rows_.insertAtTop(listed);
  endInsertRows();
}

void AlertListModel::clickColumn(int column) {
  if (column < 0 || column >= kAlertColumnCount) return;
  // Announced before the persistent indexes are read, because views and selection models may
  // create such indexes in answer.
  emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
  const auto before = persistentIndexList();
  std::vector<const AlertMessage*> messages;
  // Remembers each index's message, since row numbers change with the sort: a selected message
  // that moves from row 0 to row 4 stays selected there.
  for (const auto& index : before) messages.push_back(rows_.at(index.row()));
  rows_.clickColumn(static_cast<AlertColumn>(column));
  QModelIndexList after;
  for (std::size_t i = 0; i < messages.size(); ++i) {
    after.push_back(index(rows_.find(messages[i]), before[static_cast<int>(i)].column()));
  }
  changePersistentIndexList(before, after);
  emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

AlertPtr AlertListModel::messageAt(int row) const {
  if (row < 0 || row >= rows_.size()) return nullptr;
  return rows_.rows()[static_cast<std::size_t>(row)];
}
