/*
 * Builds the panel's controls and carries values between them and the view model's types. Settings
 * come in through showSettings, showKind and fillFilterList, which hold loading_ true while they
 * write, so the handlers connected in the constructor do not take those writes for edits. User
 * edits leave in two ways: kind, selection, hide flag, time switch and phrase are signalled at
 * once, while times, dates, the time-of-day switch, number of messages, period and bounds wait in
 * the controls until values() is asked. Edits other than a change of kind also go through
 * changed(), which enables Apply.
 */
#include "Tevrana/alerts/alert_filter_panel.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QDateEdit>
#include <QDateTime>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QTimeEdit>
#include <QVBoxLayout>

namespace {

// Indexed by FilterKind's value, which is also the button's id in kinds_: 0, 1 and 2 must mean the
// same kind in all three places, or the title and the checked button disagree.
const char* const kKindCaptions[3] = {"Analyzers filter", "Logs filter", "Plugins filter"};

SystemTime fromClock(const QTime& t) {
  SystemTime s;
  s.hour = static_cast<std::uint16_t>(t.hour());
  s.minute = static_cast<std::uint16_t>(t.minute());
  s.second = static_cast<std::uint16_t>(t.second());
  return s;
}

SystemTime fromDate(const QDate& d) {
  SystemTime s;
  s.year = static_cast<std::uint16_t>(d.year());
  s.month = static_cast<std::uint16_t>(d.month());
  s.day = static_cast<std::uint16_t>(d.day());
  // QDate counts Monday 1 to Sunday 7, so the remainder by 7 moves only Sunday: 7 becomes 0, while
  // Wednesday stays 3.
  s.dayOfWeek = static_cast<std::uint16_t>(d.dayOfWeek() % 7);  // Sunday 0
  return s;
}

// An hour, minute or second out of range, such as 24:00:00, gives an invalid QTime, which
// showSettings tests for. A default SystemTime is the valid time 00:00:00.
QTime toClock(const SystemTime& s) {
  return QTime(s.hour, s.minute, s.second);
}
// A default SystemTime has month 0 and day 0 and so gives an invalid QDate, as does 30 February;
// showSettings then leaves the picker alone.
QDate toDate(const SystemTime& s) {
  return QDate(s.year, s.month, s.day);
}

// Typing is held to at most ten digits, so the text may be empty or as large as 9999999999, beyond
// a 32-bit int. values() hands it on as text, leaving both cases to its reader. The edit owns its
// validator.
QLineEdit* digitsEdit(QWidget* parent, const char* name, int width) {
  auto* edit = new QLineEdit(parent);
  edit->setObjectName(QString::fromUtf8(name));
  edit->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,10}")), edit));
  edit->setMaximumWidth(width);
  return edit;
}

QLabel* buddyLabel(const QString& text, QWidget* buddy, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setBuddy(buddy);
  return label;
}

}  // namespace

AlertFilterPanel::AlertFilterPanel(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("alertFilterPanel"));
  // The panel shares its window with the main frame's menu bar (L, A, T, M, C, H) and the view's buttons: each
  // mnemonic below is a letter none of them takes, and a label left without a free letter has none.

  // The filter list with its kind.
  filterGroup_ = new QGroupBox(QString::fromUtf8(kKindCaptions[0]), this);
  list_ = new QListWidget(filterGroup_);
  list_->setObjectName(QStringLiteral("filterList"));
  list_->setSelectionMode(QAbstractItemView::MultiSelection);
  list_->setAccessibleName(QStringLiteral("Filter names"));
  list_->setToolTip(
      QStringLiteral("Message which fields have values of selected items would be shown or not "
                     "(depends on \"show/hide\" checkbox value)."));
  list_->setMinimumWidth(120);
  kinds_ = new QButtonGroup(this);
  auto* analyzers = new QRadioButton(QStringLiteral("Analy&zers"), filterGroup_);
  auto* logs = new QRadioButton(QStringLiteral("Lo&gs"), filterGroup_);
  auto* plugins = new QRadioButton(QStringLiteral("&Plugins"), filterGroup_);
  analyzers->setToolTip(QStringLiteral("Show current analyzers (all if no log has been selected)"));
  logs->setToolTip(QStringLiteral("Show logs (only one of log has been selected)"));
  plugins->setToolTip(QStringLiteral("Show plugins"));
  kinds_->addButton(analyzers, 0);
  kinds_->addButton(logs, 1);
  kinds_->addButton(plugins, 2);
  analyzers->setChecked(true);
  hide_ = new QCheckBox(QStringLiteral("Hid&e sel."), filterGroup_);
  hide_->setObjectName(QStringLiteral("hideSelected"));
  hide_->setToolTip(
      QStringLiteral("Set this option to hide messages for selected items (only they are shown by "
                     "default)."));
  auto* kindColumn = new QVBoxLayout;
  kindColumn->addWidget(analyzers);
  kindColumn->addWidget(logs);
  kindColumn->addWidget(plugins);
  kindColumn->addWidget(hide_);
  kindColumn->addStretch();
  auto* filterLayout = new QHBoxLayout(filterGroup_);
  filterLayout->addWidget(list_, 1);
  filterLayout->addLayout(kindColumn);

  // The time filter.
  auto* timeGroup = new QGroupBox(QStringLiteral("Time filter"), this);
  timeOn_ = new QCheckBox(QStringLiteral("&On"), timeGroup);
  timeOn_->setObjectName(QStringLiteral("timeFilterOn"));
  timeOn_->setToolTip(QStringLiteral("Turn on/off time filter"));
  timeOfDay_ = new QCheckBox(QStringLiteral("Use \"Time\" as time o&f day filter"), timeGroup);
  timeOfDay_->setObjectName(QStringLiteral("timeOfDayFilter"));
  timeOfDay_->setToolTip(QStringLiteral("Select this option to apply time filter to each day."));
  // The clock is read once for all four pickers; separate readings around midnight could pair a
  // time of one day with the date of the next.
  const QDateTime now = QDateTime::currentDateTime();
  startTime_ = new QTimeEdit(now.time(), timeGroup);
  endTime_ = new QTimeEdit(now.time(), timeGroup);
  startDate_ = new QDateEdit(now.date(), timeGroup);
  endDate_ = new QDateEdit(now.date(), timeGroup);
  startTime_->setDisplayFormat(QStringLiteral("HH:mm:ss"));
  endTime_->setDisplayFormat(QStringLiteral("HH:mm:ss"));
  startDate_->setCalendarPopup(true);
  endDate_->setCalendarPopup(true);
  startTime_->setAccessibleName(QStringLiteral("Start time"));
  endTime_->setAccessibleName(QStringLiteral("End time"));
  startDate_->setAccessibleName(QStringLiteral("Start date"));
  endDate_->setAccessibleName(QStringLiteral("End date"));
  startTime_->setToolTip(QStringLiteral("Start time"));
  endTime_->setToolTip(QStringLiteral("End time"));
  startDate_->setToolTip(QStringLiteral("Start date"));
  endDate_->setToolTip(QStringLiteral("End date"));
  endTime_->setAlignment(Qt::AlignRight);
  startDate_->setAlignment(Qt::AlignRight);
  endDate_->setAlignment(Qt::AlignRight);
  timeLabel_ = buddyLabel(QStringLiteral("T&ime:"), startTime_, timeGroup);
  dateLabel_ = buddyLabel(QStringLiteral("Date:"), startDate_, timeGroup);
  auto* timeLayout = new QGridLayout(timeGroup);
  timeLayout->addWidget(timeOn_, 0, 0);
  timeLayout->addWidget(timeOfDay_, 0, 1, 1, 2);
  timeLayout->addWidget(timeLabel_, 1, 0);
  timeLayout->addWidget(startTime_, 1, 1);
  timeLayout->addWidget(endTime_, 1, 2);
  timeLayout->addWidget(dateLabel_, 2, 0);
  timeLayout->addWidget(startDate_, 2, 1);
  timeLayout->addWidget(endDate_, 2, 2);

  // Phrase and number of messages, below the time filter.
  search_ = new QLineEdit(this);
  search_->setObjectName(QStringLiteral("searchPhrase"));
  search_->setMaxLength(static_cast<int>(AlertFilter::kMaxSearchPhrase));
  search_->setToolTip(QStringLiteral("Phrase to search in description"));
  count_ = new QSpinBox(this);
  count_->setObjectName(QStringLiteral("messagesToShow"));
  // The range comes first: a QSpinBox starts with 0 to 99, and a greater default set before this
  // would be cut to 99.
  count_->setRange(1, AlertStore::kMaxMessagesToShow);
  count_->setValue(AlertStore::kDefaultMessagesToShow);
  count_->setToolTip(QStringLiteral("Number of last messages (total for all filters) to read from storage file."));
  auto* searchRow = new QHBoxLayout;
  searchRow->addWidget(buddyLabel(QStringLiteral("Search i&n description:"), search_, this));
  searchRow->addWidget(search_, 1);
  auto* countLabel = buddyLabel(QStringLiteral("Num&ber of messages to load:"), count_, this);
  countLabel->setToolTip(count_->toolTip());
  auto* countRow = new QHBoxLayout;
  countRow->addWidget(countLabel);
  countRow->addWidget(count_);
  countRow->addStretch(1);

  // Period, bounds and Apply on the right.
  period_ = digitsEdit(this, "updatePeriod", 80);
  period_->setToolTip(QStringLiteral("Message list update time period (in milliseconds)"));
  lower_ = digitsEdit(this, "lowerBound", 50);
  upper_ = digitsEdit(this, "upperBound", 50);
  lower_->setToolTip(QStringLiteral("Alarm level filter"));
  upper_->setToolTip(QStringLiteral("Alarm level filter"));
  apply_ = new QPushButton(QStringLiteral("Appl&y"), this);
  apply_->setObjectName(QStringLiteral("apply"));
  apply_->setEnabled(false);
  auto* right = new QGridLayout;
  auto* periodLabel = buddyLabel(QStringLiteral("List &update period:"), period_, this);
  periodLabel->setToolTip(period_->toolTip());
  right->addWidget(periodLabel, 0, 0, 1, 4);
  right->addWidget(period_, 1, 0, 1, 3);
  right->addWidget(new QLabel(QStringLiteral("millisec."), this), 1, 3);
  auto* levelLabel = new QLabel(QStringLiteral("Warning level filter"), this);
  levelLabel->setToolTip(lower_->toolTip());
  right->addWidget(levelLabel, 2, 0, 1, 4);
  right->addWidget(buddyLabel(QStringLiteral("from"), lower_, this), 3, 0);
  right->addWidget(lower_, 3, 1);
  right->addWidget(buddyLabel(QStringLiteral("to"), upper_, this), 3, 2);
  right->addWidget(upper_, 3, 3);
  right->setRowStretch(4, 1);

  // The filter list, the time filter and the period and bounds side by side; below the last two the search phrase
  // over their whole width (it stretches with the view), then the number of messages and Apply.
  auto* layout = new QGridLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(filterGroup_, 0, 0, 3, 1);
  layout->addWidget(timeGroup, 0, 1);
  layout->addLayout(right, 0, 3);
  layout->addLayout(searchRow, 1, 1, 1, 3);
  layout->addLayout(countRow, 2, 1);
  layout->addWidget(apply_, 2, 3);
  // Spare width is shared by the filter list and column 2, which only the search row crosses, so a
  // gap opens between the time filter and the controls on the right.
  layout->setColumnStretch(0, 1);
  layout->setColumnStretch(2, 1);

  // The handlers are connected after the starting values are set, so building the panel runs none
  // of them. A change of kind leaves Apply as it is; title, hide flag and names follow when
  // showKind and fillFilterList are called.
  connect(kinds_, &QButtonGroup::idClicked, this, [this](int id) {
    if (loading_) return;
    emit kindChosen(static_cast<FilterKind>(id));
  });
  // Sends the whole selection in list order, not click order; with nothing marked the vector is
  // empty. The signal also fires while fillFilterList clears and marks items, and without the
  // loading_ test a half-filled list would be reported as the user's edit.
  connect(list_, &QListWidget::itemSelectionChanged, this, [this] {
    if (loading_) return;
    std::vector<std::string> names;
    for (int i = 0; i < list_->count(); ++i) {
      if (list_->item(i)->isSelected()) names.push_back(list_->item(i)->text().toStdString());
    }
    emit selectionEdited(names);
    changed();
  });
  // setChecked does not emit clicked, so showKind and showSettings can set the check boxes without
  // coming here, and no loading_ test is needed before the signal.
  connect(hide_, &QCheckBox::clicked, this, [this](bool on) {
    emit hideToggled(on);
    changed();
  });
  connect(timeOn_, &QCheckBox::clicked, this, [this](bool on) {
    enableTimeControls(on);
    emit timeFilterToggled(on);
    changed();
  });
  connect(timeOfDay_, &QCheckBox::clicked, this, [this] { changed(); });
  // timeChanged and dateChanged, like valueChanged and textChanged below, also fire when code sets
  // a new value; changed() makes the loading_ test for them.
  for (auto* edit : {startTime_, endTime_}) connect(edit, &QTimeEdit::timeChanged, this, [this] { changed(); });
  for (auto* edit : {startDate_, endDate_}) connect(edit, &QDateEdit::dateChanged, this, [this] { changed(); });
  // textEdited, unlike textChanged, stays silent for setText, so showSettings does not send the
  // phrase back to where it came from.
  connect(search_, &QLineEdit::textEdited, this, [this](const QString& text) {
    emit searchEdited(text.toStdString());
    changed();
  });
  connect(count_, &QSpinBox::valueChanged, this, [this] { changed(); });
  for (auto* edit : {period_, lower_, upper_}) connect(edit, &QLineEdit::textChanged, this, [this] { changed(); });
  // Disabled before the signal, so that a receiver which enables Apply again, say through
  // setApplyEnabled, has the last word.
  connect(apply_, &QPushButton::clicked, this, [this] {
    apply_->setEnabled(false);
    emit applyClicked();
  });
  enableTimeControls(false);
}

void AlertFilterPanel::changed() {
  if (!loading_ && isVisible()) apply_->setEnabled(true);
}

void AlertFilterPanel::setApplyEnabled(bool enabled) {
  apply_->setEnabled(enabled);
}

// timeOn_ is not in the list: once disabled, it could not be clicked to bring the others back.
void AlertFilterPanel::enableTimeControls(bool on) {
  for (QWidget* w : std::initializer_list<QWidget*>{timeOfDay_, startTime_, endTime_, startDate_, endDate_, timeLabel_,
                                                    dateLabel_}) {
    w->setEnabled(on);
  }
}

// loading_ is a plain flag and not a count: a call to showKind or fillFilterList between its two
// assignments here would clear it early, and the remaining setters would pass for user edits.
void AlertFilterPanel::showSettings(const AlertFilter& filter, int messagesToShow, int updatePeriod) {
  loading_ = true;
  timeOn_->setChecked(filter.timeFilterOn);
  // setChecked does not run the clicked handler that enables the time controls, so they are
  // matched to the switch here.
  enableTimeControls(filter.timeFilterOn);
  timeOfDay_->setChecked(filter.timeOfDayFilter);
  if (const QTime t = toClock(filter.startTime); t.isValid()) startTime_->setTime(t);
  if (const QTime t = toClock(filter.endTime); t.isValid()) endTime_->setTime(t);
  if (const QDate d = toDate(filter.startDate); d.isValid()) startDate_->setDate(d);
  if (const QDate d = toDate(filter.endDate); d.isValid()) endDate_->setDate(d);
  search_->setText(QString::fromStdString(filter.searchPhrase));
  count_->setValue(messagesToShow);
  period_->setText(QString::number(updatePeriod));
  lower_->setText(QString::number(filter.lowerBound));
  upper_->setText(QString::number(filter.upperBound));
  apply_->setEnabled(false);
  loading_ = false;
}

void AlertFilterPanel::showKind(FilterKind kind, bool hide) {
  loading_ = true;
  const int id = static_cast<int>(kind);
  if (QAbstractButton* button = kinds_->button(id)) button->setChecked(true);
  filterGroup_->setTitle(QString::fromUtf8(kKindCaptions[id]));
  hide_->setChecked(hide);
  loading_ = false;
}

void AlertFilterPanel::fillFilterList(const std::vector<std::string>& candidates,
                                      const std::vector<std::string>& selected) {
  loading_ = true;
  list_->clear();
  for (const auto& name : candidates) {
    // Given list_ as parent, the item is in the list at once, so findItems counts it too and a
    // size of 1 means the first of its name. For candidates A, B, A with A selected, the first A
    // finds one and is marked; the last finds two and is not.
    auto* item = new QListWidgetItem(QString::fromStdString(name), list_);
    // A name that stands twice (an analyzer title in two logs) is marked once: the filter tests names.
    if (std::find(selected.begin(), selected.end(), name) != selected.end() &&
        list_->findItems(item->text(), Qt::MatchExactly).size() == 1) {
      item->setSelected(true);
    }
  }
  loading_ = false;
}

// Reads what the controls show now, whether or not Apply was pressed. The times carry zero date
// fields and the dates zero clock fields, so a full moment needs one of each.
FilterPanelValues AlertFilterPanel::values() const {
  FilterPanelValues v;
  v.startTime = fromClock(startTime_->time());
  v.endTime = fromClock(endTime_->time());
  v.startDate = fromDate(startDate_->date());
  v.endDate = fromDate(endDate_->date());
  v.timeOfDayFilter = timeOfDay_->isChecked();
  v.messagesToShow = count_->text().toStdString();
  v.updatePeriod = period_->text().toStdString();
  v.lowerBound = lower_->text().toStdString();
  v.upperBound = upper_->text().toStdString();
  return v;
}
