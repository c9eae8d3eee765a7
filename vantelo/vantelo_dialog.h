// The collector configuration dialog "System statistics collecting": the counter list with its buttons, the file
// names and the interval, "Create new buffer", Apply, OK and Close, and the collector's Start, Stop, Install and
// Remove. Everything it decides is VanteloDialogModel; the dialog shows the model, hands it what the user did and
// shows its messages through the message-box interface of ui/. White background, as the tool always had. Window
// thread only.
#pragma once

#include <QDialog>
#include <functional>
#include <map>
#include <vector>

#include "vantelo/notice.h"
#include "vantelo/vantelo_model.h"

class QCheckBox;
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

  // The button of a control id (for tests), or nullptr.
  QPushButton* button(int control) const;
  QListWidget* counterList() const { return list_; }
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
  void createNewBufferClicked(bool checked);
  void apply();
  void ok();
  // Runs a service button's work under the wait cursor, then shows its messages and the model.
  void serviceCall(const std::function<std::vector<Notice>()>& call);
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
  std::map<int, QWidget*> controls_;
};
