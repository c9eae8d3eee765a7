// The alert list's item model: one row per listed message (the rows of an AlertRows), seven columns with the
// captions and texts of alert_columns.h. A model of its own rather than a sort proxy, so that a refresh puts new
// rows on top whatever the sort, and a row removed for an evicted message is found by its message.
// Window thread only; its changes run under the store's messagesLock (the view model's callers hold it).
#pragma once

#include <QAbstractTableModel>

#include "Tevrana/alerts/alert_rows.h"
#include "Tevrana/alerts/alert_view_model.h"

class AlertListModel : public QAbstractTableModel, public AlertListSink {
  Q_OBJECT

 public:
  explicit AlertListModel(QObject* parent = nullptr);

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

  void rebuildRows(const std::vector<AlertPtr>& source, const Passes& passes) override;
  void updateRows(const std::vector<AlertPtr>& evicted, const std::vector<AlertPtr>& fresh,
                  const Passes& passes) override;

  // A click on the header of `column`: sorts by it, ascending first, flipping on each further click.
  void clickColumn(int column);
  const AlertRows& rows() const { return rows_; }
  // The message of a row (shared, so it stays valid however the lists change), or null outside the rows.
  AlertPtr messageAt(int row) const;

 private:
  AlertRows rows_;
};
