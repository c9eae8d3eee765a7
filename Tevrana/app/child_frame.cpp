#include "Tevrana/app/child_frame.h"

#include <QFrame>
#include <QVBoxLayout>

ChildFrame::ChildFrame(QWidget* parent) : QWidget(parent) {
  setObjectName("childFrame");
  layout_ = new QVBoxLayout(this);
  layout_->setContentsMargins(0, 0, 0, 0);
  auto* panel = new QFrame(this);
  panel->setFrameShape(QFrame::StyledPanel);
  panel->setBackgroundRole(QPalette::Base);
  panel->setAutoFillBackground(true);
  panel->setAccessibleName("Alert messages");
  placeholder_ = panel;
  layout_->addWidget(panel);
}

void ChildFrame::setView(QWidget* view) {
  if (view == view_) return;
  if (view_ != nullptr) {
    layout_->removeWidget(view_);
    view_->setParent(nullptr);
  }
  view_ = view;
  if (view != nullptr) {
    placeholder_->hide();
    layout_->removeWidget(placeholder_);
    view->setParent(this);
    layout_->addWidget(view);
    view->show();
  } else {
    layout_->addWidget(placeholder_);
    placeholder_->show();
  }
}
