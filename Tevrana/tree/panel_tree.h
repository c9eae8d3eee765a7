// The control-panel tree window: a QTreeView with extended selection over the tree's item model, in the explorer
// bar. It forwards what the user does to the TreeController and carries out its decisions: reducing a mixed
// selection, the messages of the selected logs, the keys, double clicks and context menus (the main frame's menus,
// so the chosen command goes through the frame's routing). ControlPanelTreePart is the tree as the main frame and
// the command routing see it (PanelTreePort, panel_window_interfaces.h), and the owner of refreshTrainingJobs' hooks
// for the monitor. Window thread only.
#pragma once

#include <QTreeView>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Tevrana/app/panel_window_interfaces.h"
#include "Tevrana/training/training_refresh.h"
#include "Tevrana/tree/tree_controller.h"

class PanelTreeItemModel;
class QMenu;

class ControlPanelTree : public QTreeView {
  Q_OBJECT

 public:
  // What the tree has others do. Each may be empty (nothing happens).
  struct Hooks {
    std::function<void(TreeAction action)> act;  // keys and double clicks, by what they ask for
    std::function<void()> showSelectionMessages;
    std::function<void()> serviceSync;  // the Control Panel root or a switch was selected
    std::function<void()> hideDescriptionWindows;
    // The analyzer parameters and log properties windows: whether they exist and are shown, and following or
    // closing them. A window never made answers false and is never touched.
    std::function<bool()> analyzerPropertiesOpen;
    std::function<bool()> logPropertiesOpen;
    std::function<void(bool follow)> analyzerProperties;
    std::function<void(bool follow)> logProperties;
    // The menu of a kind (main-menu popups, menu 176); nullptr shows nothing.
    std::function<QMenu*(TreeMenu menu)> menu;
  };

  explicit ControlPanelTree(QWidget* parent = nullptr);
  ~ControlPanelTree() override;

  void setHooks(Hooks hooks) { hooks_ = std::move(hooks); }

  PanelTreeModel& treeModel() { return tree_; }
  TreeController& controller() { return controller_; }
  PanelTreeItemModel& itemModel() { return *itemModel_; }

  // The selected items in tree order.
  std::vector<TreeItemId> selectedItems() const;
  // Selects exactly these items, the last one current, without deciding anything (a programmatic selection).
  void selectItems(const std::vector<TreeItemId>& items);
  // Logs and analyzers from the store; the first build also expands the roots as stored, selects the Control
  // Panel root and clears the selection again.
  void rebuildTree();
  bool treeBuilt() const { return built_; }
  // Shows the view's expansion of every item as the model records it, and records the view's.
  void applyExpansion();
  void setExpanded(TreeItemId item, bool expanded);
  void toggleExpansion(TreeItemId item);

  // Runs `change` (rows added or removed by a rebuild or a refresh) as the tree's own doing: a selection that
  // changes with the rows decides nothing.
  void changeQuietly(const std::function<void()>& change);

  // The menus for the current selection, one after the other, at `globalPos`.
  void showSelectionContextMenu(const QPoint& globalPos);

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void selectionChanged(const QItemSelection& selected, const QItemSelection& deselected) override;

 private:
  void act(TreeAction action);
  // Selects exactly `items`, the last one current; a selection change the tree decides on unless programmatic_.
  void select(const std::vector<TreeItemId>& items);
  // Where a double click on the item acts: its icon and its label, not the rest of its row.
  QRect itemArea(const QModelIndex& index) const;

  PanelTreeModel tree_;
  TreeController controller_{tree_};
  PanelTreeItemModel* itemModel_ = nullptr;
  Hooks hooks_;
  SelectionCause cause_ = SelectionCause::Mouse;
  bool programmatic_ = false;  // a selection the tree makes itself does not re-enter the handler
  bool built_ = false;
  QPoint pointer_;
};

// The tree as the frame and the routing see it.
class ControlPanelTreePart : public PanelTreePort {
 public:
  explicit ControlPanelTreePart(ControlPanelTree* tree) : tree_(tree) {}

  QWidget* widget() override { return tree_; }
  SelectionSummary selection() const override;
  TreeFacts facts() const override;
  void selectItem(TreeItem item) override;
  void selectParentOfFirstSelected() override;
  void toggleExpansion(TreeItem item) override;
  void clearRightClickPending() override;
  std::vector<std::string> selectedLogs() const override;
  std::vector<std::pair<std::string, std::string>> selectedAnalyzers() const override;
  bool isExpanded(TreeItem item) const override;
  void rebuildTree() override;

  // The selected job rows' keys, and the texts of the rows under the caret item (for the job commands).
  std::vector<std::string> selectedJobs() const;
  std::vector<std::string> caretChildTexts() const;
  // refreshTrainingJobs over this tree, its hooks completed with the tree's own rebuild and repaint.
  void refreshTrainingJobs(const TrainingRefreshHooks& hooks);

  ControlPanelTree* tree() const { return tree_; }

 private:
  TreeItemId fixedItem(TreeItem item) const;

  ControlPanelTree* tree_;
};

// The tree's facts for the command states from its model and selection (pure; tested without a window).
TreeFacts treeFacts(TreeController& controller, const std::vector<TreeItemId>& selection);
