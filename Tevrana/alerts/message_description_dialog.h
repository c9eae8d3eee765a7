// The message description window: one alert message in words (its analyzer in the caption, its description, and
// each violated rule's counters with their values), opened by a double click in the alert list and refreshed by
// a click while it is open. Made once, on first use, without a parent; always on top; closing hides it and keeps
// its size and position in the registry (MessageDescriptionDialogXSize, YSize, XPos, YPos under Interface), which
// the next creation puts back inside the screen. Window thread only.
#pragma once

#include <QDialog>
#include <string>
#include <vector>

#include "Tevrana/alerts/message_description.h"
#include "Tevrana/app/panel_window_interfaces.h"

class QPlainTextEdit;

class MessageDescriptionDialog : public QDialog {
  Q_OBJECT

 public:
  // The one window of the process, made hidden on the first call.
  static MessageDescriptionDialog* instance();
  // The window when it was made already, else null (for those that only hide or repaint it).
  static MessageDescriptionDialog* existing();
  ~MessageDescriptionDialog() override;

  // Fills caption and text; does not show the window.
  void showMessage(const std::string& analyzerTitle, const std::string& description,
                   const std::vector<DescribedRule>& rules);

  // Set by whoever shows the window; cleared by its close and by those that hide it for good.
  bool shown() const { return shown_; }
  void setShown(bool shown) { shown_ = shown; }

  QPlainTextEdit* textEdit() const { return text_; }

 protected:
  void closeEvent(QCloseEvent* event) override;
  void reject() override;

 private:
  MessageDescriptionDialog();
  void storeGeometry();

  QPlainTextEdit* text_ = nullptr;
  bool shown_ = false;
};

// The window as the main frame hides and shows it with itself (made hidden on first use).
ModelessWindowPort* messageDescriptionModeless();
