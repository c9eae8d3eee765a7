// The child frame: the window inside the main frame that the alert messages view fills. It has no caption of its
// own (the main frame's title stays "Tevrana") and shows an empty panel until a view is placed. Its minimum width
// is the view's, so the main frame cannot be made narrower than the explorer bar and the view together. Window
// thread only.
#pragma once

#include <QWidget>

class QVBoxLayout;

class ChildFrame : public QWidget {
  Q_OBJECT
 public:
  explicit ChildFrame(QWidget* parent = nullptr);

  // Places `view` over the whole frame (the frame takes it as its child); nullptr puts the empty panel back.
  void setView(QWidget* view);
  QWidget* view() const { return view_; }

 private:
  QVBoxLayout* layout_ = nullptr;
  QWidget* placeholder_ = nullptr;
  QWidget* view_ = nullptr;
};
