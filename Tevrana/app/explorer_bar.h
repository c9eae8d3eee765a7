// The explorer bar: the dock at the main frame's left that hosts the control-panel tree, titled "Tevrana", with
// the image list of the tree's kinds. It can be moved to another side of the frame but never closed: it has no
// close button and ignores a request to close. Until a tree is placed it shows an empty panel. Window thread only.
#pragma once

#include <QDockWidget>
#include <QIcon>
#include <vector>

#include "Tevrana/tree/tree_model.h"  // TreeItemKind: the tree's kinds are the indices of their icons here

// The eight 16 x 16 icons of the tree's kinds, in kind order (index 4 is an empty image no item uses).
const std::vector<QIcon>& explorerBarIcons();

class ExplorerBar : public QDockWidget {
  Q_OBJECT
 public:
  explicit ExplorerBar(QWidget* parent = nullptr);

  // Places `tree` over the whole bar (the bar takes it as its child); nullptr puts the empty panel back.
  void setTreeWidget(QWidget* tree);
  QWidget* treeWidget() const { return tree_; }

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  QWidget* placeholder_ = nullptr;
  QWidget* tree_ = nullptr;
};
