// The collector configuration dialog "System statistics collecting": the counter list with its buttons, the file
// names and the interval, "Create new buffer", Apply, OK and Close, and the collector's Start, Stop, Install and
// Remove. Everything it decides is VanteloDialogModel; the dialog shows the model, hands it what the user did and
// shows its messages through the message-box interface of ui/. White background, as the tool always had.
// The service buttons wait for the collector on a thread of their own: meanwhile the dialog keeps answering,
// shows the busy cursor and what it waits for, and keeps its controls locked and itself open until the outcome is
// back. Everything else, and every message box, on the window thread.
#pragma once

#include <QDialog>
#include <functional>
#include <map>
#include <thread>
#include <vector>

#include "vantelo/notice.h"
#include "vantelo/vantelo_model.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;

// Shows each message in a box of the message-box interface, one after the other. Window thread only.
void showNotices(const std::vector<Notice>& notices);

class CVanteloDlg : public QDialog {
  Q_OBJECT

 public:
  // Shows `model`, which has been initialised.
  explicit CVanteloDlg(VanteloDialogModel& model, QWidget* parent = nullptr);
  // Waits for a service call still under way (the dialog does not close while one is).
  ~CVanteloDlg() override;

  // Refused while a service call is under way, so that its outcome always finds the dialog.
  void done(int result) override;

  // The button of a control id (for tests), or nullptr.
  QPushButton* button(int control) const;
  QListWidget* counterList() const { return list_; }
  QCheckBox* createNewBufferBox() const { return createNewBuffer_; }
  // The line that says what the dialog waits for; empty when it waits for nothing.
  QLabel* statusLine() const { return status_; }
  // "Add...": runs the counter browser until it is closed, then shows the list again. With `modal` false the
  // browser is only shown and returned, open (tests and screenshots choose in it).
  class CCounterBrowser* openBrowser(bool modal = true);

 private:
  void refresh();
  void takeEdits();
  void addCounters();
  void removeCounter();
  void addAllCounters();
  void removeAllCounters();
  void createNewBufferToggled(bool checked);
  void apply();
  void ok();
  // Runs a service button's call: its first step here, the call itself on the worker thread under the busy
  // cursor, and its outcome back here, where its messages are shown.
  void serviceCall(ServiceCall call);
  void serviceCallFinished(ServiceCall call, const ServiceResult& result);
  void startService();
  void stopService();
  void installService();
  void removeService();

  VanteloDialogModel& model_;
  QListWidget* list_ = nullptr;
  QLineEdit* csvFileName_ = nullptr;
  QLineEdit* interval_ = nullptr;
  QLineEdit* bufferName_ = nullptr;
  QCheckBox* createNewBuffer_ = nullptr;
  QLabel* status_ = nullptr;
  std::map<int, QWidget*> controls_;
  std::thread worker_;
  bool busyCursor_ = false;
};
