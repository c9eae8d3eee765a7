#include "Tevrana/app/explorer_bar.h"

#include <QAction>
#include <QCloseEvent>
#include <QFrame>
#include <QLabel>
#include <QPixmap>

#include "ui/icons.h"

const std::vector<QIcon>& explorerBarIcons() {
  static const std::vector<QIcon> icons = [] {
    QPixmap empty(16, 16);
    empty.fill(Qt::transparent);
    return std::vector<QIcon>{ui::icon(ui::IconKind::ControlPanel),
                              ui::icon(ui::IconKind::Messages),
                              ui::icon(ui::IconKind::Log),
                              ui::icon(ui::IconKind::Analyzer),
                              QIcon(empty),
                              ui::icon(ui::IconKind::Collecting),
                              ui::icon(ui::IconKind::Analysis),
                              ui::icon(ui::IconKind::Notification)};
  }();
  return icons;
}

ExplorerBar::ExplorerBar(QWidget* parent) : QDockWidget("Tevrana", parent) {
  setObjectName("explorerBar");
  setFeatures(QDockWidget::DockWidgetMovable);
  setAllowedAreas(Qt::AllDockWidgetAreas);
  // A title of its own: the dock's standard title carries float and close buttons, hidden but still there to be
  // pressed (a screen reader offers them). The bar is dragged by this title as by the standard one.
  auto* title = new QLabel(windowTitle(), this);
  title->setObjectName("explorerBarTitle");
  title->setContentsMargins(4, 2, 4, 2);
  setTitleBarWidget(title);
  // Nothing would bring the bar back.
  toggleViewAction()->setEnabled(false);
  auto* panel = new QFrame(this);
  panel->setFrameShape(QFrame::StyledPanel);
  panel->setBackgroundRole(QPalette::Base);
  panel->setAutoFillBackground(true);
  panel->setAccessibleName("Control panel tree");
  placeholder_ = panel;
  setWidget(panel);
}

void ExplorerBar::setTreeWidget(QWidget* tree) {
  if (tree == tree_) return;
  QWidget* next = tree != nullptr ? tree : placeholder_;
  QWidget* current = widget();
  if (current != nullptr && current != next) current->setParent(current == placeholder_ ? this : nullptr);
  if (current == placeholder_) placeholder_->hide();
  setWidget(next);
  next->show();
  tree_ = tree;
}

void ExplorerBar::closeEvent(QCloseEvent* event) {
  event->ignore();
}
