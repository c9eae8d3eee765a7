/*
 * Builds the configuration window and carries data both ways between its widgets and the model. A
 * handler passes the user's action to the model, then refresh() redraws the widgets from it, and
 * the notices that come back go through showNotices(). Service calls take a longer path:
 * serviceCall() does the first step on the window thread, worker_ runs the call, and a queued
 * serviceCallFinished() joins the thread and gives the model the outcome. controls_ maps control
 * ids to widgets, so that one loop can apply the model's locks.
 */
#include "vantelo/vantelo_dialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMetaObject>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

#include "ui/message_box.h"
#include "ui/white_background.h"
#include "vantelo/collector_settings.h"
#include "vantelo/counter_browser.h"

namespace {

QString text(const std::string& s) {
  return QString::fromStdString(s);
}

// There is no default case, so a compiler can warn when NoticeIcon gains a value.
ui::MessageIcon iconOf(NoticeIcon icon) {
  switch (icon) {
    case NoticeIcon::Error:
      return ui::MessageIcon::Error;
    case NoticeIcon::Information:
      return ui::MessageIcon::Information;
    case NoticeIcon::Warning:
      return ui::MessageIcon::Warning;
    case NoticeIcon::None:
      break;
  }
  return ui::MessageIcon::None;
}

// Handed to the model as its Confirm. An explicit Yes gives true; any other way out of the box
// counts as a refusal.
bool askYesNo(const Notice& question) {
  return ui::showMessageBox(question.caption, question.text, ui::MessageButtons::YesNo, iconOf(question.icon),
                            ui::MessageAnswer::No) == ui::MessageAnswer::Yes;
}

}  // namespace

// An empty list shows nothing, so callers pass on the model's result without testing it.
void showNotices(const std::vector<Notice>& notices) {
  for (const Notice& notice : notices) {
    ui::showMessageBox(notice.caption, notice.text, ui::MessageButtons::Ok, iconOf(notice.icon));
  }
}

CVanteloDlg::CVanteloDlg(VanteloDialogModel& model, QWidget* parent) : QDialog(parent), model_(model) {
  setWindowTitle("System statistics collecting");

  // Registering the button under its id lets refresh() lock it and button() find it. Auto-default
  // is off because Qt would otherwise make a focused button the default one, and Enter would press
  // it instead of OK.
  const auto makeButton = [this](int id, const char* caption, void (CVanteloDlg::*handler)()) {
    auto* button = new QPushButton(caption, this);
    button->setAutoDefault(false);
    connect(button, &QPushButton::clicked, this, handler);
    controls_[id] = button;
    return button;
  };
  const auto makeEdit = [this](int id, QLabel* label, const char* name) {
    auto* edit = new QLineEdit(this);
    label->setBuddy(edit);
    edit->setAccessibleName(name);
    controls_[id] = edit;
    return edit;
  };

  list_ = new QListWidget(this);
  list_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  // Room below each row, so that an underscore ("_Total") is not painted over by the row under it.
  list_->setSpacing(1);
  // Rows are sorted by text while the model keeps the order of adding, so a row number says
  // nothing about a path's place in the model.
  list_->setSortingEnabled(true);
  list_->setAccessibleName("Performance counters");
  auto* listLabel = new QLabel("Performance counters:", this);
  listLabel->setBuddy(list_);
  controls_[kIdCounterList] = list_;

  QPushButton* add = makeButton(kIdAddCounters, "Add...", &CVanteloDlg::addCounters);
  QPushButton* remove = makeButton(kIdRemoveCounter, "Remove", &CVanteloDlg::removeCounter);
  remove->setAccessibleDescription("Removes the selected counters from the list");
  QPushButton* addAll = makeButton(kIdAddAllCounters, "Add all sys. counters", &CVanteloDlg::addAllCounters);
  QPushButton* removeAll = makeButton(kIdRemoveAllCounters, "Remove all", &CVanteloDlg::removeAllCounters);

  auto* csvLabel = new QLabel("CSV file name:", this);
  csvFileName_ = makeEdit(kIdCsvFileName, csvLabel, "CSV file name");
  auto* intervalLabel = new QLabel("Time int. (min):", this);
  interval_ = makeEdit(kIdTimeInterval, intervalLabel, "Time int. (min)");
  interval_->setMaxLength(static_cast<int>(kIntervalDigits));
  // The pattern also accepts an empty field and "0", so the text that reaches the model is not yet
  // a checked interval.
  interval_->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9]*"), interval_));
  interval_->setMaximumWidth(interval_->fontMetrics().horizontalAdvance("00000") + 16);
  auto* bufferLabel = new QLabel("Buffer name:", this);
  bufferName_ = makeEdit(kIdBufferName, bufferLabel, "Buffer name");
  bufferName_->setMaxLength(static_cast<int>(kMaxBufferNameLength));
  createNewBuffer_ = new QCheckBox("Create new buffer", this);
  controls_[kIdCreateNewBuffer] = createNewBuffer_;
  // Toggled, not clicked: a screen reader's toggle action changes the box without a click.
  connect(createNewBuffer_, &QCheckBox::toggled, this, &CVanteloDlg::createNewBufferToggled);

  status_ = new QLabel(this);
  status_->setAccessibleName("Status");

  QPushButton* start = makeButton(kIdStartService, "Start service", &CVanteloDlg::startService);
  QPushButton* stop = makeButton(kIdStopService, "Stop service", &CVanteloDlg::stopService);
  QPushButton* applyButton = makeButton(kIdApply, "Apply", &CVanteloDlg::apply);
  QPushButton* okButton = makeButton(kIdOk, "OK", &CVanteloDlg::ok);
  okButton->setDefault(true);
  auto* installNote = new QLabel("Service should be installed before first startting", this);
  QPushButton* install = makeButton(kIdInstallService, "Install", &CVanteloDlg::installService);
  QPushButton* removeServiceButton = makeButton(kIdRemoveService, "Remove", &CVanteloDlg::removeService);
  removeServiceButton->setAccessibleDescription("Removes the collector service");
  // Goes straight to QDialog::accept, so closing stores nothing.
  QPushButton* close = makeButton(kIdClose, "Close", &QDialog::accept);

  auto* counterButtons = new QVBoxLayout;
  for (QPushButton* b : {add, remove, addAll, removeAll}) counterButtons->addWidget(b);
  counterButtons->addStretch(1);
  auto* counters = new QGridLayout;
  counters->addWidget(listLabel, 0, 0);
  counters->addWidget(list_, 1, 0);
  counters->addLayout(counterButtons, 1, 1);
  counters->setColumnStretch(0, 1);

  auto* files = new QGridLayout;
  files->addWidget(csvLabel, 0, 0);
  files->addWidget(csvFileName_, 0, 1);
  files->addWidget(intervalLabel, 0, 2);
  files->addWidget(interval_, 0, 3);
  files->addWidget(bufferLabel, 1, 0);
  files->addWidget(bufferName_, 1, 1);
  files->addWidget(createNewBuffer_, 1, 2, 1, 2);
  files->setColumnStretch(1, 1);

  auto* service = new QGridLayout;
  service->addWidget(start, 0, 0);
  service->addWidget(stop, 0, 1);
  service->addWidget(applyButton, 0, 3);
  service->addWidget(installNote, 1, 0, 1, 3);
  service->addWidget(okButton, 1, 3);
  service->addWidget(install, 2, 0);
  service->addWidget(removeServiceButton, 2, 1);
  service->addWidget(close, 2, 3);
  service->setColumnStretch(2, 1);

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(counters, 1);
  layout->addLayout(files);
  layout->addLayout(service);
  layout->addWidget(status_);

  // The edits hand their text to the model as it is typed.
  connect(csvFileName_, &QLineEdit::textChanged, this,
          [this](const QString& t) { model_.setCsvFileName(t.toStdString()); });
  connect(interval_, &QLineEdit::textChanged, this,
          [this](const QString& t) { model_.setIntervalText(t.toStdString()); });
  connect(bufferName_, &QLineEdit::textChanged, this,
          [this](const QString& t) { model_.setBufferName(t.toStdString()); });

  ui::applyWhiteBackground(this, true);
  refresh();
  // Takes the larger value in each direction: a size hint of 640 by 400 gives a window of 640 by
  // 460.
  resize(sizeHint().expandedTo(QSize(600, 460)));
}

// A std::thread that is still joinable when destroyed terminates the program, hence the join. An
// outcome still queued for this object is dropped with it, so the busy cursor, which Qt keeps on
// an application-wide stack, has to be taken back here.
CVanteloDlg::~CVanteloDlg() {
  if (worker_.joinable()) worker_.join();
  if (busyCursor_) QApplication::restoreOverrideCursor();
}

// accept() and reject() both end here, so this one test covers OK, Close, Escape and the window's
// own close button.
void CVanteloDlg::done(int result) {
  if (model_.busy()) return;
  QDialog::done(result);
}

// Also nullptr for a known id whose widget is no push button, such as kIdCsvFileName.
QPushButton* CVanteloDlg::button(int control) const {
  const auto found = controls_.find(control);
  return found == controls_.end() ? nullptr : qobject_cast<QPushButton*>(found->second);
}

// Rebuilds the list, which drops the selection and deletes the items; a caller that needs them
// must read them first, as removeCounter() does.
void CVanteloDlg::refresh() {
  list_->clear();
  for (const auto& path : model_.counters().counterPaths()) list_->addItem(text(path));
  const auto setText = [](QLineEdit* edit, const std::string& value) {
    // An unchanged field is left alone, because writing it again would move the cursor under
    // someone who is typing.
    if (edit->text().toStdString() == value) return;
    edit->setText(text(value));
    edit->setCursorPosition(0);  // a long path shows its beginning, as the folder is what tells it apart
  };
  setText(csvFileName_, model_.csvFileName());
  setText(interval_, model_.intervalText());
  setText(bufferName_, model_.bufferName());
  createNewBuffer_->setChecked(model_.createNewBuffer());
  for (const auto& [id, widget] : controls_) widget->setEnabled(model_.enabled(id));
  status_->setText(text(model_.busyText()));
}

void CVanteloDlg::takeEdits() {
  model_.setCsvFileName(csvFileName_->text().toStdString());
  model_.setIntervalText(interval_->text().toStdString());
  model_.setBufferName(bufferName_->text().toStdString());
}

// The callback uses this dialog, which as the parent deletes a browser still open, so the callback
// does not outlive it. Each "Add" reaches the model at once, while the browser is still open.
CCounterBrowser* CVanteloDlg::openBrowser(bool modal) {
  auto* browser = new CCounterBrowser(
      CounterBrowserModel(model_.roots()),
      [this](const std::vector<std::string>& paths) {
        showNotices(model_.addBrowsedCounters(paths));
        refresh();
      },
      this);
  // With WA_DeleteOnClose the returned pointer is valid only until the browser closes; the caller
  // must not delete it.
  if (!modal) {
    browser->setAttribute(Qt::WA_DeleteOnClose);
    browser->show();
    return browser;
  }
  browser->exec();
  delete browser;
  refresh();
  return nullptr;
}

void CVanteloDlg::addCounters() {
  openBrowser(true);
}

// Goes by the texts of the selected rows, since the sorted rows do not match the model's order.
void CVanteloDlg::removeCounter() {
  std::vector<std::string> selected;
  for (const QListWidgetItem* item : list_->selectedItems()) selected.push_back(item->text().toStdString());
  model_.removeCounters(selected);
  refresh();
}

void CVanteloDlg::addAllCounters() {
  showNotices(model_.addAllCounters());
  refresh();
}

void CVanteloDlg::removeAllCounters() {
  model_.removeAllCounters();
  refresh();
}

// When the user ticks the box, it holds true and the model false, so the model takes true and
// refresh() shows the new locks. By then both agree, so setChecked() in refresh() sends no further
// signal.
void CVanteloDlg::createNewBufferToggled(bool checked) {
  // refresh() puts the model's state into the box; that is no change to hand back.
  if (checked == model_.createNewBuffer()) return;
  model_.setCreateNewBuffer(checked);
  refresh();
}

void CVanteloDlg::apply() {
  takeEdits();
  showNotices(model_.apply(askYesNo));
  refresh();
}

void CVanteloDlg::ok() {
  apply();
  accept();
}

// The fields are taken first because beginServiceCall() may store the options for a start. If it
// returns false, no thread is started and its notices are the whole result.
void CVanteloDlg::serviceCall(ServiceCall call) {
  takeEdits();
  std::vector<Notice> notices;
  const bool underWay = model_.beginServiceCall(call, askYesNo, &notices);
  showNotices(notices);
  refresh();
  if (!underWay) return;
  QApplication::setOverrideCursor(Qt::BusyCursor);
  busyCursor_ = true;
  // Assigning to a joinable thread would terminate the program; the locked buttons prevent that
  // until serviceCallFinished() has joined the previous one. `work` is built here on the window
  // thread, so the worker does not touch the model and needs `this` just as the target of the
  // queued call.
  worker_ = std::thread([this, call, work = model_.serviceWork(call)] {
    const ServiceResult result = work();
    QMetaObject::invokeMethod(
        this, [this, call, result] { serviceCallFinished(call, result); }, Qt::QueuedConnection);
  });
}

// Cursor, locks and fields are put right before the notices are shown, because a message box keeps
// the dialog waiting behind it until it is answered.
void CVanteloDlg::serviceCallFinished(ServiceCall call, const ServiceResult& result) {
  // The worker has handed its outcome over and ends.
  worker_.join();
  const std::vector<Notice> notices = model_.finishServiceCall(call, result);
  QApplication::restoreOverrideCursor();
  busyCursor_ = false;
  refresh();
  showNotices(notices);
}

void CVanteloDlg::startService() {
  serviceCall(ServiceCall::Start);
}

void CVanteloDlg::stopService() {
  serviceCall(ServiceCall::Stop);
}

void CVanteloDlg::installService() {
  serviceCall(ServiceCall::Install);
}

void CVanteloDlg::removeService() {
  serviceCall(ServiceCall::Remove);
}
