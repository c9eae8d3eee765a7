// The control panel's alert messages view (AnalyzersMessagesForm): the list of the held alert messages that pass
// the filters, newest first, with sortable columns; below it Refresh, "Stop autorefresh", the double-click options
// "Description" and "Counters values", and the filter panel that can be hidden. A double click (or Enter) opens
// the message's description and counter values; moving to another row refreshes the windows that are open, while
// a row that goes or moves with a refresh, a rebuild or a sort leaves them as they are.
// The refresh timer reads what the analysis service appended since and puts it on top.
//
// What it decides lives in AlertViewModel; this widget shows it and forwards what the user did. Window thread
// only; every change of the lists and rows runs under the store's messagesLock.
#pragma once

#include <QTimer>
#include <QWidget>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Tevrana/alerts/alert_list_model.h"
#include "Tevrana/alerts/alert_view_model.h"
#include "Tevrana/alerts/message_description.h"
#include "Tevrana/app/panel_window_interfaces.h"

class AlertFilterPanel;
class QCheckBox;
class QPushButton;
class QTableView;

// The window that shows a message's counter values (the log properties window of the main frame), as the view
// uses it. The main frame registers it; without one, "Counters values" opens nothing.
class AlertCounterValuesWindow {
 public:
  virtual ~AlertCounterValuesWindow() = default;
  virtual bool counterValuesVisible() const = 0;
  // Shows the window with the counters and sets its shown flag.
  virtual void showCounterValues(const std::string& caption, const std::vector<DescribedCounter>& counters) = 0;
  // Hides the window and clears its shown flag.
  virtual void hideCounterValues() = 0;
};

class AnalyzersMessagesForm;

// The registered view of the process, or null before one is registered.
AnalyzersMessagesForm* getMessagesForm();
// Registers `view` and runs its initialize(); false, and nothing done, when a view is registered already.
bool attachMessagesForm(AnalyzersMessagesForm* view);

class AnalyzersMessagesForm : public QWidget, public AlertViewPort {
  Q_OBJECT

 public:
  explicit AnalyzersMessagesForm(AlertStore& store = AlertStore::instance(), QWidget* parent = nullptr);
  ~AnalyzersMessagesForm() override;

  // Reads the stored view settings, loads the file (the "allmessages" settings) and starts the refresh timer.
  void initialize();
  // The tree's "show messages": the given logs (empty: every log) and, when given, only these analyzers.
  void selectMessageFiles(const std::vector<std::string>& logs, const std::vector<std::string>& analyzers);
  // The close step: stores the view's size, panel flag, column widths and filter kind, and the filter settings
  // when Apply was pressed since they were last saved.
  void closeStep();

  // The child frame's view: this widget, the tree's "show messages", the clear-all command's drop, the tray's
  // count, the close step and the narrowest width.
  QWidget* widget() override { return this; }
  void showMessages(const std::vector<std::string>& logs, const std::vector<std::string>& analyzers) override {
    selectMessageFiles(logs, analyzers);
  }
  void clearMessages() override;
  void refreshMessages() override;
  int newMessageCount() const override { return store_.newMessageCount().load(); }
  void resetNewMessageCount() override { store_.newMessageCount().store(0); }
  void closeView() override { closeStep(); }
  int minimumWidth() const override;

  // Where notices go (a message box through the ui layer by default).
  void setNoticeHandler(std::function<void(const AlertNotice&)> handler) { noticeHandler_ = std::move(handler); }
  static void setCounterValuesWindow(AlertCounterValuesWindow* window);

  AlertViewModel& model() { return model_; }
  AlertListModel* listModel() const { return listModel_; }
  QTableView* list() const { return list_; }
  AlertFilterPanel* filterPanel() const { return panel_; }
  QPushButton* showOptionsButton() const { return showOptions_; }
  QCheckBox* stopAutorefreshBox() const { return stopAutorefresh_; }
  QCheckBox* descriptionBox() const { return description_; }
  QCheckBox* countersValuesBox() const { return countersValues_; }
  QTimer& timer() { return timer_; }
  bool optionsShown() const { return showOptionsFlag_; }

  // Opens the windows of the current row's message, as a double click does.
  void openCurrentMessage();
  // What a click on a row does: refreshes the windows that are open.
  void clickCurrentMessage();

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void showPanelState();
  void setOptionsShown(bool shown);
  void showNotices();
  void fillFilterList();

  AlertStore& store_;
  AlertListModel* listModel_ = nullptr;
  AlertViewModel model_;
  QTableView* list_ = nullptr;
  QPushButton* refresh_ = nullptr;
  QCheckBox* stopAutorefresh_ = nullptr;
  QCheckBox* description_ = nullptr;
  QCheckBox* countersValues_ = nullptr;
  QPushButton* showOptions_ = nullptr;
  AlertFilterPanel* panel_ = nullptr;
  QTimer timer_;
  bool showOptionsFlag_ = false;
  bool listChanging_ = false;  // the rows change by the program's doing: the caret's moves are no clicks
  int storedWidth_ = 570;
  std::function<void(const AlertNotice&)> noticeHandler_;
};
