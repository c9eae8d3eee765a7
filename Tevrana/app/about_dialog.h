// CAboutDlg: the about box of the control panel, run modally from Help, "&About Tevrana...". It follows the
// white background style. Window thread only.
#pragma once

#include <QDialog>

class CAboutDlg : public QDialog {
  Q_OBJECT
 public:
  // `whiteBackground` is the panel's whiteBackgroundStyle.
  explicit CAboutDlg(bool whiteBackground, QWidget* parent = nullptr);
};
