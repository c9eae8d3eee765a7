/*
 * Drives a three-step dialog that picks plug-ins, logs with a learning period, and training
 * parameters, while the decisions are left to model_. The widgets and the model hold separate
 * copies of the same data: storePage copies a page's widgets into the model, loadPage copies the
 * model back into them, and showPage merely switches the view. Navigation therefore stores the
 * current page first, then asks the model which page comes next. While loadPage runs, loading_ is
 * set so that the change signals it causes are not taken for the user's edits. The window
 * rectangle is read from the registry store at construction and written back in done().
 */
#include "Tevrana/training/training_wizard.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <QStackedWidget>
#include <QTableWidget>
#include <QTimeEdit>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "Tevrana/app/caption_button.h"
#include "Tevrana/app/tevrana_app.h"
#include "Tevrana/training/thread_priority.h"
#include "shared/registry_store.h"
#include "ui/icons.h"
#include "ui/tooltip_look.h"
#include "ui/white_background.h"

namespace {

// Read by the constructor and written by done(); the four coordinate names under it must stay the
// same in both places, or a stored position is no longer found.
constexpr char kWizardKey[] = "Interface\\Wizard";

// An impossible day, such as 31 February, gives an invalid QDate, and a QDateEdit ignores that and
// keeps the date it showed.
QDate toQDate(const WizardDate& date) {
  return QDate(date.year, date.month, date.day);
}

WizardDate fromQDate(const QDate& date) {
  return {date.year(), date.month(), date.day()};
}

// Seconds since midnight to a clock time, with the odd seconds dropped: 27000 gives 27000 / 3600 =
// 7 hours and 1800 / 60 = 30 minutes, so 07:30. Values from 86400 up would ask for hour 24 or
// later, which makes an invalid QTime.
QTime clockOf(int seconds) {
  return QTime(seconds / 3600, seconds % 3600 / 60);
}

// Inverse of clockOf for whole minutes: 07:30 gives 25200 + 1800 = 27000. The latest time a box
// can show, 23:59, gives 86340.
int secondsOf(const QTime& time) {
  return time.hour() * 3600 + time.minute() * 60;
}

// The ampersand in the text makes an Alt shortcut that moves the focus to the buddy, so "&logs" is
// reached with Alt+L. The label is returned without a parent; the layout it is added to hands it
// to the page, which then deletes it.
QLabel* buddyLabel(const QString& text, QWidget* buddy) {
  auto* label = new QLabel(text);
  label->setBuddy(buddy);
  return label;
}

}  // namespace

// The range also guards loadPage and stepBy, because setValue clamps to it: a stored text that is
// not a number is read as 0 and shown as 1.
IntervalSpinBox::IntervalSpinBox(QWidget* parent) : QSpinBox(parent) {
  setRange(1, 9999);
}

// The arrows, the wheel and the Up and Down keys all arrive here, so overriding this one method
// changes the step for each of them. The step starts from the text in the box, and setValue keeps
// the outcome within 1 to 9999.
void IntervalSpinBox::stepBy(int steps) {
  // Up is the spin's negative delta: the value grows by a third, and shrinks by a quarter going down.
  setValue(TrainingWizardModel::spinInterval(text().toStdString(), -steps));
}

// A title's position is its page number: showPage uses the page as the index, so the order here
// must follow the order of the pages.
std::vector<std::string> TrainingWizard::logsMenuTitles() {
  return {"Step 1: select analyzer plugin", "Step 2: select logs", "Step 3: set training parameters"};
}

std::vector<std::string> TrainingWizard::analyzersMenuTitles() {
  return {"Step 1: select analyzer plugin", "Step 2: select log groups", "Step 3: set parameters"};
}

// The model is created before any widget, since the page loads at the end read from it. The pages
// have to be built before loadPage touches their controls, and the plug-ins loaded before the
// first page is filled.
TrainingWizard::TrainingWizard(std::filesystem::path root, std::vector<std::string> presetLogs,
                               std::vector<std::string> pageTitles, TrainingWizardHooks hooks, QWidget* parent)
    : QDialog(parent),
      model_(std::make_unique<TrainingWizardModel>(std::move(root), std::move(presetLogs), std::move(hooks))),
      titles_(std::move(pageTitles)) {
  setWindowTitle("Attaching analyzers to logs");
  setWindowIcon(ui::icon(ui::IconKind::Application));
  setObjectName("CWizardDlg");
  // showPage indexes the titles without a check, so a shorter list is padded with empty titles and
  // a longer one cut.
  titles_.resize(3);

  auto* picture = new QLabel;
  picture->setPixmap(ui::iconPixmap(ui::IconKind::Analyzer, 96));
  picture->setAlignment(Qt::AlignTop | Qt::AlignHCenter);
  picture->setFixedWidth(120);
  picture->setStyleSheet("background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #f0f7ff, stop:1 #c0d0d0);");
  picture->setAccessibleName("Wizard picture");

  // The caption button only shows the step's title (its accessible name too): it takes no focus and no Enter.
  caption_ = new CNetButton;
  caption_->setObjectName("wizardCaption");
  caption_->setFocusPolicy(Qt::NoFocus);
  caption_->setAutoDefault(false);

  pages_ = new QStackedWidget;
  // The order of these three calls fixes the stack indexes. They must equal the model's page
  // numbers, because showPage passes a page straight to setCurrentIndex and currentPage returns
  // the index as the page.
  pages_->addWidget(makePluginsPage());
  pages_->addWidget(makeLogsPage());
  pages_->addWidget(makeParametersPage());

  backButton_ = new QPushButton("<< &Back");
  nextButton_ = new QPushButton("&Next >>");
  cancelButton_ = new QPushButton("&Cancel");
  nextButton_->setDefault(true);
  connect(backButton_, &QPushButton::clicked, this, &TrainingWizard::back);
  connect(nextButton_, &QPushButton::clicked, this, &TrainingWizard::next);
  connect(cancelButton_, &QPushButton::clicked, this, &QDialog::reject);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(backButton_);
  buttons->addWidget(nextButton_);
  buttons->addWidget(cancelButton_);

  auto* right = new QVBoxLayout;
  right->addWidget(caption_);
  right->addWidget(pages_, 1);
  auto* body = new QHBoxLayout;
  body->addWidget(picture);
  body->addLayout(right, 1);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(body, 1);
  layout->addLayout(buttons);

  // This size holds when no usable rectangle is stored; setGeometry below replaces it.
  resize(900, 560);
  std::uint32_t l = 0, r = 0, t = 0, b = 0;
  // All four values must be readable; with one missing, the rectangle is not used at all.
  if (getDwordOption(kWizardKey, "wizardLeftCoord", &l) >= 0 &&
      getDwordOption(kWizardKey, "wizardRightCoord", &r) >= 0 &&
      getDwordOption(kWizardKey, "wizardTopCoord", &t) >= 0 &&
      getDwordOption(kWizardKey, "wizardBottomCoord", &b) >= 0) {
    // The store keeps unsigned values, but a screen left of or above the main one has negative
    // coordinates. The cast restores the sign: -8 is stored as 4294967288 and comes back as -8.
    // Right and bottom are stored as left + width and top + height, so a plain subtraction gives
    // the size.
    const int left = static_cast<std::int32_t>(l), top = static_cast<std::int32_t>(t);
    const int width = static_cast<std::int32_t>(r) - left, height = static_cast<std::int32_t>(b) - top;
    // A rectangle stored on a screen that has gone is not used.
    const QRect stored(left, top, width, height);
    const QScreen* screen = QGuiApplication::screenAt(stored.center());
    if (width > 0 && height > 0 && screen != nullptr) setGeometry(stored);
  }

  ui::applyWhiteBackground(this, panelSettings().whiteBackgroundStyle);
  ui::useTooltipLook(this);

  model_->loadPlugins();
  // Filling and showing are separate steps: showPage sets the caption and the buttons but puts
  // nothing into the controls.
  loadPage(TrainingWizardModel::kPluginsPage);
  showPage(TrainingWizardModel::kPluginsPage);
}

TrainingWizard::~TrainingWizard() = default;

QWidget* TrainingWizard::makePluginsPage() {
  auto* page = new QWidget;
  plugins_ = new QTreeWidget;
  plugins_->setColumnCount(3);
  plugins_->setHeaderLabels({"title", "filename", "description"});
  plugins_->setRootIsDecorated(false);
  plugins_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  plugins_->setAllColumnsShowFocus(true);
  // The path stays in the row as column 1 but out of sight; the description remains column 2.
  plugins_->hideColumn(1);
  plugins_->setWordWrap(true);  // a plug-in's description runs over several lines
  plugins_->setToolTip("Installed plugins");
  plugins_->setAccessibleName("Analyzer plugins");
  // The first press of the double click has already selected the row, so next() stores it as
  // chosen.
  connect(plugins_, &QTreeWidget::itemDoubleClicked, this, [this] { next(); });
  auto* layout = new QVBoxLayout(page);
  layout->addWidget(buddyLabel("analyzer &plugins", plugins_));
  layout->addWidget(plugins_);
  return page;
}

QWidget* TrainingWizard::makeLogsPage() {
  auto* page = new QWidget;
  fromDate_ = new QDateEdit;
  fromDate_->setCalendarPopup(true);
  fromDate_->setDisplayFormat("dd.MM.yyyy");
  fromDate_->setToolTip("First day of the learning period");
  tillEnabled_ = new QCheckBox("&up to");
  tillEnabled_->setToolTip("Select this to set last day of the learning priod (default - current day).");
  tillDate_ = new QDateEdit;
  tillDate_->setCalendarPopup(true);
  tillDate_->setDisplayFormat("dd.MM.yyyy");
  tillDate_->setToolTip("Last day of the learning period");
  tillDate_->setAccessibleName("up to");
  // toggled is sent only when the state changes, so this connection does not set the initial
  // state; loadPage does that itself.
  connect(tillEnabled_, &QCheckBox::toggled, tillDate_, &QWidget::setEnabled);
  windowFrom_ = new QTimeEdit;
  windowFrom_->setDisplayFormat("HH:mm");
  windowFrom_->setToolTip("Begining of the learning day time (used for each day)");
  windowTill_ = new QTimeEdit;
  windowTill_->setDisplayFormat("HH:mm");
  windowTill_->setToolTip("End of the learning day time (used for each day)");
  windowTill_->setAccessibleName("in interval till");
  interval_ = new IntervalSpinBox;
  interval_->setToolTip("Interval between mesurings");
  logs_ = new QListWidget;
  logs_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  logs_->setToolTip("Available logs");
  logs_->setAccessibleName("logs");
  // A name proposed for the new log follows the selection; proposeLogName returns at once while
  // the box is off or the page is being loaded.
  connect(logs_, &QListWidget::itemSelectionChanged, this, &TrainingWizard::proposeLogName);
  connect(logs_, &QListWidget::itemDoubleClicked, this, [this] { next(); });
  includeTime_ = new QCheckBox("use \"&Time\" counter (recommended for multiday statistics)");
  includeTime_->setToolTip("Set this option to include time counter in learning data (day time in minutes).");
  createLog_ = new QCheckBox("use selected logs to create special ne&w log");
  createLog_->setToolTip("Create log that includes counters from selected logs and atach analyzer to it");
  newLogName_ = new QLineEdit;
  newLogName_->setToolTip("Name of the new log (needed if creatting new log)");
  newLogName_->setAccessibleName("Name of the new log");
  newLogName_->setEnabled(false);
  // Switching the box off empties the name. loadPage relies on this order: it sets the check box
  // first and the name afterwards, otherwise this handler could wipe the name just loaded.
  connect(createLog_, &QCheckBox::toggled, this, [this](bool on) {
    newLogName_->setEnabled(on);
    if (on) {
      proposeLogName();
    } else {
      newLogName_->clear();
    }
  });

  auto* grid = new QGridLayout;
  grid->addWidget(buddyLabel("use statistics &since", fromDate_), 0, 0);
  grid->addWidget(fromDate_, 0, 1);
  grid->addWidget(tillEnabled_, 0, 2);
  grid->addWidget(tillDate_, 0, 3);
  grid->addWidget(buddyLabel("in &interval", windowFrom_), 1, 0);
  grid->addWidget(windowFrom_, 1, 1);
  grid->addWidget(new QLabel("-"), 1, 2, Qt::AlignRight);
  grid->addWidget(windowTill_, 1, 3);
  auto* every = new QHBoxLayout;
  every->addWidget(buddyLabel("&every", interval_));
  every->addWidget(interval_);
  every->addWidget(new QLabel("min"));
  every->addStretch();
  grid->addLayout(every, 2, 0, 1, 4);
  // Column 4 holds no widget; it takes the spare width so that the fields stay together on the
  // left.
  grid->setColumnStretch(4, 1);

  auto* newLog = new QHBoxLayout;
  newLog->addWidget(createLog_);
  newLog->addWidget(newLogName_, 1);

  auto* layout = new QVBoxLayout(page);
  layout->addLayout(grid);
  layout->addWidget(buddyLabel("&logs", logs_));
  layout->addWidget(logs_, 1);
  layout->addWidget(includeTime_);
  layout->addLayout(newLog);
  return page;
}

QWidget* TrainingWizard::makeParametersPage() {
  auto* page = new QWidget;
  profile_ = new QComboBox;
  profile_->setToolTip("Available analyzer parameters profiles");
  // activated is sent for a choice by the user and not for setCurrentIndex, so filling the box in
  // loadPage does not start a profile change.
  connect(profile_, &QComboBox::activated, this, &TrainingWizard::changeProfile);
  parameters_ = new QTableWidget(0, 4);
  parameters_->setHorizontalHeaderLabels({"value", "title", "type", "description"});
  parameters_->setSelectionMode(QAbstractItemView::SingleSelection);
  parameters_->setSelectionBehavior(QAbstractItemView::SelectRows);
  parameters_->verticalHeader()->hide();
  parameters_->horizontalHeader()->setStretchLastSection(true);
  // The descriptions wrap, so a new column width changes how many lines they need, and the row
  // heights must be worked out again.
  connect(parameters_->horizontalHeader(), &QHeaderView::sectionResized, parameters_,
          [this] { parameters_->resizeRowsToContents(); });
  parameters_->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed);
  parameters_->setToolTip("Analyzer learning parameters (click twice on value to change it)");
  parameters_->setAccessibleName("parameters");
  // Edited values go into the model here, one cell at a time, which is why storePage does not read
  // the table. The table row is the index into the model's rows.
  connect(parameters_, &QTableWidget::itemChanged, this, [this](QTableWidgetItem* item) {
    // Filling the table sends itemChanged too, and so does the setText below that puts a refused
    // value back. Without the loading_ test that setText would enter this handler again.
    if (loading_ || item->column() != 0) return;
    auto& rows = model_->parameters().rows;
    const auto row = static_cast<std::size_t>(item->row());
    if (row >= rows.size()) return;
    const std::string text = item->text().toStdString();
    // An edit the parameter refuses goes back to the value it had.
    if (model_->parameterAccepts(row, text)) {
      rows[row].value = text;
    } else {
      loading_ = true;
      item->setText(QString::fromStdString(rows[row].value));
      loading_ = false;
    }
  });
  tuning_ = new QLineEdit;
  tuning_->setToolTip(
      "This option affets the amount of analyzer generated messages, its sensitivity (lager value -> lager "
      "sensitivity)");
  threshold_ = new QLineEdit;
  threshold_->setToolTip(
      "This option makes analyzer omit messages with lower warning lavel (than option value; you may change it "
      "after learning)");
  priority_ = new QComboBox;
  // The model knows a priority by its position in this list, so the entries must keep the order of
  // threadPriorityNames.
  for (const char* name : threadPriorityNames) priority_->addItem(name);
  priority_->setToolTip(
      "Priority of the learning thread (higher priority -> more resources it takes from othe applications)");

  auto* profileRow = new QHBoxLayout;
  auto* profileLabel = buddyLabel("parameters &profile ", profile_);
  profileLabel->setToolTip("Available analyzer parameters profiles");
  profileRow->addWidget(profileLabel);
  profileRow->addWidget(profile_, 1);
  auto* grid = new QGridLayout;
  grid->addWidget(buddyLabel("analyzer &tuning level", tuning_), 0, 0);
  grid->addWidget(tuning_, 0, 1);
  grid->addWidget(buddyLabel("&warning level threshold", threshold_), 1, 0);
  grid->addWidget(threshold_, 1, 1);
  grid->addWidget(buddyLabel("set training thread p&riority", priority_), 2, 0);
  grid->addWidget(priority_, 2, 1);
  grid->setColumnStretch(2, 1);

  auto* layout = new QVBoxLayout(page);
  layout->addLayout(profileRow);
  layout->addWidget(buddyLabel("p&arameters", parameters_));
  layout->addWidget(parameters_, 1);
  layout->addLayout(grid);
  return page;
}

int TrainingWizard::currentPage() const {
  return pages_->currentIndex();
}

// Copies the model into one page's controls. The list rows are created in the model's order and
// are never sorted here, because storePage matches them with the model by index.
void TrainingWizard::loadPage(int page) {
  // Must be set before the first control changes and cleared after the last one; in between, the
  // handlers for parameter edits and name proposals do nothing.
  loading_ = true;
  if (page == TrainingWizardModel::kPluginsPage) {
    plugins_->clear();
    for (const auto& row : model_->plugins()) {
      auto* item = new QTreeWidgetItem(plugins_, {QString::fromStdString(row.title), QString::fromStdString(row.path),
                                                  QString::fromStdString(row.info)});
      item->setSelected(row.selected);
    }
    plugins_->resizeColumnToContents(0);
    // The 15 extra pixels leave a gap between the fitted title and the next column.
    plugins_->setColumnWidth(0, plugins_->columnWidth(0) + 15);
  } else if (page == TrainingWizardModel::kLogsPage) {
    const auto& period = model_->period();
    fromDate_->setDate(toQDate(period.from));
    tillEnabled_->setChecked(period.tillEnabled);
    tillDate_->setDate(toQDate(period.till));
    // Set directly, since setChecked sends no signal when the box already has that state.
    tillDate_->setEnabled(period.tillEnabled);
    windowFrom_->setTime(clockOf(period.windowFrom));
    windowTill_->setTime(clockOf(period.windowTill));
    interval_->setValue(std::atoi(period.intervalText.c_str()));
    includeTime_->setChecked(period.includeTime);
    createLog_->setChecked(period.createLog);
    newLogName_->setEnabled(period.createLog);
    newLogName_->setText(QString::fromStdString(period.newLogName));
    logs_->clear();
    for (const auto& log : model_->logs()) {
      auto* item = new QListWidgetItem(ui::icon(ui::IconKind::Log), QString::fromStdString(log.title), logs_);
      // A log the plug-in cannot learn from is shown but cannot be chosen.
      if (!log.enabled) item->setFlags(item->flags() & ~(Qt::ItemIsEnabled | Qt::ItemIsSelectable));
      // A log marked as selected but not enabled appears unselected, and the next storePage then
      // clears its mark in the model as well.
      item->setSelected(log.selected && log.enabled);
    }
  } else {
    const auto& p = model_->parameters();
    profile_->clear();
    for (const auto& name : p.profiles) profile_->addItem(QString::fromStdString(name));
    profile_->setCurrentIndex(p.profileIndex);
    parameters_->setRowCount(static_cast<int>(p.rows.size()));
    for (int r = 0; r < static_cast<int>(p.rows.size()); ++r) {
      const auto& row = p.rows[static_cast<std::size_t>(r)];
      const std::string texts[] = {row.value, row.title, row.type, row.description};
      // Column 0, the value, stays editable; the edit handler likewise ignores the other columns.
      // The description also becomes a tooltip, so it can be read in full in a narrow column.
      for (int c = 0; c < 4; ++c) {
        auto* item = new QTableWidgetItem(QString::fromStdString(texts[c]));
        if (c != 0) item->setFlags(item->flags() & ~Qt::ItemIsEditable);
        if (c == 3) item->setToolTip(QString::fromStdString(texts[c]));
        parameters_->setItem(r, c, item);
      }
    }
    parameters_->resizeColumnsToContents();
    // Stops before column 3, which is the stretched last section and gets its width from the
    // header.
    for (int c = 0; c < 3; ++c) parameters_->setColumnWidth(c, parameters_->columnWidth(c) + 15);
    // The description takes the room left and wraps, each row as high as its text.
    parameters_->setWordWrap(true);
    parameters_->resizeRowsToContents();
    tuning_->setText(QString::fromStdString(p.tuningText));
    threshold_->setText(QString::fromStdString(p.thresholdText));
    priority_->setCurrentIndex(p.priorityIndex);
  }
  loading_ = false;
}

// Copies one page's controls into the model without checking them; texts such as the interval and
// the tuning level go over as typed. It has to run before each model call that depends on the
// page, or the model would work with old input.
void TrainingWizard::storePage(int page) {
  if (page == TrainingWizardModel::kPluginsPage) {
    auto& rows = model_->plugins();
    // Both counts bound the loop, so a list and a model of different lengths cannot be indexed
    // past their ends.
    for (int i = 0; i < plugins_->topLevelItemCount() && i < static_cast<int>(rows.size()); ++i) {
      rows[static_cast<std::size_t>(i)].selected = plugins_->topLevelItem(i)->isSelected();
    }
  } else if (page == TrainingWizardModel::kLogsPage) {
    auto& period = model_->period();
    period.from = fromQDate(fromDate_->date());
    period.tillEnabled = tillEnabled_->isChecked();
    period.till = fromQDate(tillDate_->date());
    period.windowFrom = secondsOf(windowFrom_->time());
    period.windowTill = secondsOf(windowTill_->time());
    period.intervalText = interval_->text().toStdString();
    period.includeTime = includeTime_->isChecked();
    period.createLog = createLog_->isChecked();
    period.newLogName = newLogName_->text().toStdString();
    auto& logs = model_->logs();
    for (int i = 0; i < logs_->count() && i < static_cast<int>(logs.size()); ++i) {
      logs[static_cast<std::size_t>(i)].selected = logs_->item(i)->isSelected();
    }
  } else {
    // The parameter values are already in the model through the table's edit handler, and the
    // chosen profile is passed to changeProfile as an index.
    auto& p = model_->parameters();
    p.tuningText = tuning_->text().toStdString();
    p.thresholdText = threshold_->text().toStdString();
    p.priorityIndex = priority_->currentIndex();
  }
}

// Expects a page from 0 to 2, as it indexes titles_ directly. On the first page there is nothing
// to go back to, and on the last one the Next button becomes the one that ends the wizard.
void TrainingWizard::showPage(int page) {
  pages_->setCurrentIndex(page);
  caption_->setText(QString::fromStdString(titles_[static_cast<std::size_t>(page)]));
  backButton_->setEnabled(page > 0);
  nextButton_->setText(page == TrainingWizardModel::kParametersPage ? "&End" : "&Next >>");
}

void TrainingWizard::next() {
  const int from = currentPage();
  storePage(from);
  // The model decides on what storePage has just written. A negative result ends the wizard as
  // accepted; the same page number means that it stays where it is.
  const int page = model_->next();
  if (page < 0) {
    accept();
    return;
  }
  // A page reached anew shows what the model holds now (a plug-in load refills the logs, a pass the parameters).
  if (page != from || page == TrainingWizardModel::kLogsPage) loadPage(page);
  showPage(page);
}

// Nothing is reloaded: the page returned to still has its widgets as they were left.
void TrainingWizard::back() {
  storePage(currentPage());
  showPage(model_->back());
}

void TrainingWizard::proposeLogName() {
  if (loading_ || !createLog_->isChecked()) return;
  // The proposal is made from the model's data, so the current selection must be stored first. The
  // text the model returns then replaces whatever the name box holds.
  storePage(TrainingWizardModel::kLogsPage);
  newLogName_->setText(QString::fromStdString(model_->proposeNewLogName()));
}

// The tuning level, threshold and priority are stored before the switch, so the model has the
// current entries when the page is loaded again. If the model refuses the profile, the wizard goes
// back to the plug-ins page.
void TrainingWizard::changeProfile(int index) {
  storePage(TrainingWizardModel::kParametersPage);
  if (model_->changeProfile(index)) {
    loadPage(TrainingWizardModel::kParametersPage);
  } else {
    showPage(TrainingWizardModel::kPluginsPage);
  }
}

void TrainingWizard::keyPressEvent(QKeyEvent* event) {
  // Enter and Escape that a page's control leaves unanswered do nothing: Enter in a box of the last page would
  // otherwise end the wizard and start a training, and Escape would close it. The wizard's own buttons keep them.
  const int key = event->key();
  const bool dialogKey = key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Escape;
  const QWidget* focus = focusWidget();
  // The three navigation buttons lie outside pages_, so their keys go on to QDialog, where Enter
  // clicks the default button and Escape rejects. Accepting the event here keeps it from getting
  // that far.
  if (dialogKey && focus != nullptr && pages_->isAncestorOf(focus)) {
    event->accept();
    return;
  }
  QDialog::keyPressEvent(event);
}

// accept() and reject() both end here, so the rectangle is saved whether the wizard was completed
// or cancelled.
void TrainingWizard::done(int result) {
  const QRect rect = geometry();
  setDwordOption(kWizardKey, "wizardLeftCoord", static_cast<std::uint32_t>(rect.left()));
  setDwordOption(kWizardKey, "wizardTopCoord", static_cast<std::uint32_t>(rect.top()));
  // QRect::right() is one less than left + width, so the edge is computed instead: left 100 and
  // width 900 store 1000, and the constructor gets 1000 - 100 = 900 back. With right() the window
  // would shrink by a pixel each time it is opened.
  setDwordOption(kWizardKey, "wizardRightCoord", static_cast<std::uint32_t>(rect.left() + rect.width()));
  setDwordOption(kWizardKey, "wizardBottomCoord", static_cast<std::uint32_t>(rect.top() + rect.height()));
  QDialog::done(result);
}
