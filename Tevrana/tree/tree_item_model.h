// The control-panel tree's items as a Qt item model: one column over a PanelTreeModel, the text, the kind's icon
// (none for the job kind), the item's colour and its tooltip. It follows every change of the model through the
// model's listener, so the view needs no reset when rows come and go. Window thread only.
#pragma once

#include <QAbstractItemModel>

#include "Tevrana/tree/tree_model.h"

class PanelTreeItemModel : public QAbstractItemModel, private PanelTreeModel::Listener {
  Q_OBJECT

 public:
  // `tree` must outlive this model; the model becomes its listener.
  explicit PanelTreeItemModel(PanelTreeModel& tree, QObject* parent = nullptr);
  ~PanelTreeItemModel() override;

  // The item of an index (0 for the invisible root) and the index of an item.
  TreeItemId itemOf(const QModelIndex& index) const;
  QModelIndex indexOf(TreeItemId item) const;

  QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
  QModelIndex parent(const QModelIndex& child) const override;
  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

 private:
  void beforeInsert(TreeItemId parent, int row) override;
  void afterInsert() override;
  void beforeRemove(TreeItemId parent, int row) override;
  void afterRemove() override;
  void changed(TreeItemId item) override;

  PanelTreeModel& tree_;
};
