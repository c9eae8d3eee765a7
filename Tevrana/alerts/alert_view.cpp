/*
 * Builds the alert view's widgets and wires their signals to the model, the store and the detail
 * windows. initialize() restores the stored layout, loads the messages through selectMessageFiles
 * and only then starts the timer; closeStep() writes the layout values back under the same names.
 * Changes the program makes to the rows run with listChanging_ set, which keeps the caret's moves
 * from counting as clicks. After a load, a refresh or Apply, showNotices hands the model's notices
 * to the handler, outside the locks taken here.
 */
#include "Tevrana/alerts/alert_view.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QResizeEvent>
#include <QScopedValueRollback>
#include <QTableView>
#include <QVBoxLayout>
#include <mutex>

#include "Tevrana/alerts/alert_filter_panel.h"
#include "Tevrana/alerts/message_description_dialog.h"
#include "Tevrana/app/tevrana_app.h"
#include "Tevrana/dialogs/analyzer_parameters_dialog.h"
#include "Tevrana/dialogs/log_properties_dialog.h"
#include "shared/registry_store.h"
#include "ui/message_box.h"
#include "ui/tooltip_look.h"
#include "ui/white_background.h"
#include "ui/window_geometry.h"

namespace {

constexpr int kNarrowestStoredWidth = 570;
// The caption until setOptionsShown first runs, by a click or a stored panel flag; from then on
// the other two take turns.
const QString kShowOptionsFirst = QStringLiteral("Show filter options ->");
const QString kShowOptions = QStringLiteral("Show filter options->");
const QString kHideOptions = QStringLiteral("<-Hide filter options");

// Not owned, and shared by every view of the process; each use tests it for null first.
AlertCounterValuesWindow* counterValuesWindow = nullptr;
AnalyzersMessagesForm* registeredView = nullptr;

bool readDword(const char* name, std::uint32_t* value) {
  return getDwordOption(ui::interfaceSubkey, name, value) >= 0;
}

// The icon hangs on the caption's exact text: a notice captioned in any other wording gets the
// warning icon.
void showNoticeBox(const AlertNotice& notice) {
  const ui::MessageIcon icon = notice.caption == "Error" || notice.caption == "Internal error"
                                   ? ui::MessageIcon::Error
                                   : ui::MessageIcon::Warning;
  ui::showMessageBox(notice.caption, notice.text, ui::MessageButtons::Ok, icon);
}

}  // namespace

AnalyzersMessagesForm* getMessagesForm() {
  return registeredView;
}

bool attachMessagesForm(AnalyzersMessagesForm* view) {
  if (registeredView != nullptr || view == nullptr) return false;
  // Set before initialize(), so that code running during the first load, such as a notice box's
  // event loop, already finds the view through getMessagesForm().
  registeredView = view;
  view->initialize();
  return true;
}

void AnalyzersMessagesForm::setCounterValuesWindow(AlertCounterValuesWindow* window) {
  counterValuesWindow = window;
}

// Members initialise in the order the class declares them: listModel_ must stay declared ahead of
// model_, whose constructor is given the dereferenced pointer.
AnalyzersMessagesForm::AnalyzersMessagesForm(AlertStore& store, QWidget* parent)
    : QWidget(parent),
      store_(store),
      listModel_(new AlertListModel(this)),
      model_(store, *listModel_),
      noticeHandler_(showNoticeBox) {
  setObjectName(QStringLiteral("AnalyzersMessagesForm"));
  list_ = new QTableView(this);
  list_->setObjectName(QStringLiteral("messagesList"));
  list_->setAccessibleName(QStringLiteral("Alert messages"));
  list_->setModel(listModel_);
  list_->setSelectionBehavior(QAbstractItemView::SelectRows);
  list_->setSelectionMode(QAbstractItemView::SingleSelection);
  list_->setShowGrid(true);
  list_->setWordWrap(false);
  list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  list_->verticalHeader()->hide();
  list_->verticalHeader()->setDefaultSectionSize(list_->fontMetrics().height() + 6);
  list_->horizontalHeader()->setSectionsClickable(true);
  list_->horizontalHeader()->setHighlightSections(false);
  list_->horizontalHeader()->setStretchLastSection(true);
  list_->setToolTip(
      QStringLiteral("Double click on message for more detailed information\n(at list one of "
                     "\"Descritpion\" or \"Counters values\"\ncheckboxes should be checked)."));

  refresh_ = new QPushButton(QStringLiteral("&Refresh"), this);
  refresh_->setObjectName(QStringLiteral("refresh"));
  stopAutorefresh_ = new QCheckBox(QStringLiteral("&Stop autorefresh"), this);
  stopAutorefresh_->setObjectName(QStringLiteral("stopAutorefresh"));
  stopAutorefresh_->setToolTip(QStringLiteral("Disable/Enable message list autorefresh"));
  description_ = new QCheckBox(QStringLiteral("&Description"), this);
  description_->setObjectName(QStringLiteral("descriptionOn"));
  description_->setToolTip(
      QStringLiteral("If checked: message description dialog appears when you make double click on message"));
  countersValues_ = new QCheckBox(QStringLiteral("Counters &values"), this);
  countersValues_->setObjectName(QStringLiteral("countersValuesOn"));
  countersValues_->setToolTip(
      QStringLiteral("If checked: counters values dialog appears when you make double click on message"));
  showOptions_ = new QPushButton(kShowOptionsFirst, this);
  showOptions_->setObjectName(QStringLiteral("showFilterOptions"));
  panel_ = new AlertFilterPanel(this);
  panel_->hide();
  // The tips of the view and its filter panel, in the look every window's tips have.
  ui::useTooltipLook(this);

  auto* buttons = new QHBoxLayout;
  buttons->addWidget(refresh_);
  buttons->addWidget(stopAutorefresh_);
  buttons->addWidget(description_);
  buttons->addWidget(countersValues_);
  buttons->addStretch();
  buttons->addWidget(showOptions_);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(list_, 1);
  layout->addLayout(buttons);
  layout->addWidget(panel_);

  connect(refresh_, &QPushButton::clicked, this, [this] { refreshMessages(); });
  connect(stopAutorefresh_, &QCheckBox::toggled, this, [this](bool stop) {
    std::lock_guard lock(store_.messagesLock());
    model_.setAutorefresh(!stop);
  });
  // Unticking also closes an open description window and clears its shown flag; ticking opens
  // nothing by itself.
  connect(description_, &QCheckBox::toggled, this, [this](bool on) {
    auto* dialog = MessageDescriptionDialog::existing();
    if (!on && dialog != nullptr && dialog->shown()) {
      dialog->hide();
      dialog->setShown(false);
    }
    model_.setDescriptionOn(on);
  });
  connect(countersValues_, &QCheckBox::toggled, this, [this](bool on) {
    if (!on && counterValuesWindow != nullptr) counterValuesWindow->hideCounterValues();
    model_.setCountersValuesOn(on);
  });
  connect(showOptions_, &QPushButton::clicked, this, [this] { setOptionsShown(!showOptionsFlag_); });
  connect(list_->horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int column) {
    // Restores the previous value on leaving the scope rather than false, so a change nested in
    // another one does not end the outer one's protection.
    const QScopedValueRollback changing(listChanging_, true);
    std::lock_guard lock(store_.messagesLock());
    listModel_->clickColumn(column);
    const auto& rows = listModel_->rows();
    list_->horizontalHeader()->setSortIndicatorShown(true);
    // Read after clickColumn has set the new direction. This call only moves the header's arrow;
    // the rows are sorted already.
    list_->horizontalHeader()->setSortIndicator(column,
                                                rows.sortDirection() > 0 ? Qt::AscendingOrder : Qt::DescendingOrder);
  });
  connect(list_, &QTableView::activated, this, [this] { openCurrentMessage(); });
  // Only the user's move to another row is a click: a row that goes with a refresh, a rebuild or a sort moves the
  // caret too, and leaves the windows as they are.
  connect(list_->selectionModel(), &QItemSelectionModel::currentRowChanged, this, [this] {
    if (!listChanging_) clickCurrentMessage();
  });
  connect(&timer_, &QTimer::timeout, this, [this] {
    // The timer keeps ticking while autorefresh is stopped, so clearing the box needs no restart:
    // the next tick refreshes again. The Refresh button does not pass through this test.
    if (!model_.autorefresh()) return;
    refreshMessages();
    std::lock_guard lock(store_.messagesLock());
    // A period changed by Apply takes effect at the next tick.
    if (timer_.interval() != model_.updatePeriod()) timer_.setInterval(model_.updatePeriod());
  });

  // The filter panel's edits take effect at once; Apply rebuilds the list with all of them.
  connect(panel_, &AlertFilterPanel::kindChosen, this, [this](FilterKind kind) {
    // The model's kind goes first, because fillFilterList asks the model which kind to list.
    model_.setFilterKind(kind);
    panel_->showKind(kind, model_.filter().hideSelected(kind));
    fillFilterList();
  });
  connect(panel_, &AlertFilterPanel::selectionEdited, this,
          [this](const std::vector<std::string>& names) { model_.setSelection(names); });
  connect(panel_, &AlertFilterPanel::hideToggled, this,
          [this](bool hide) { model_.filter().hideSelected(model_.filterKind()) = hide; });
  connect(panel_, &AlertFilterPanel::timeFilterToggled, this, [this](bool on) { model_.filter().timeFilterOn = on; });
  connect(panel_, &AlertFilterPanel::searchEdited, this, [this](const std::string& phrase) {
    // Text that reaches the box while the view is not visible leaves the filter's phrase alone.
    if (isVisible()) model_.filter().searchPhrase = phrase.substr(0, AlertFilter::kMaxSearchPhrase);
  });
  connect(panel_, &AlertFilterPanel::applyClicked, this, [this] {
    const QScopedValueRollback changing(listChanging_, true);
    model_.apply(panel_->values());
    showNotices();
  });
}

AnalyzersMessagesForm::~AnalyzersMessagesForm() {
  // A view that was never registered must not clear another one's registration; after the
  // registered one goes, attachMessagesForm accepts a new view.
  if (registeredView == this) registeredView = nullptr;
}

void AnalyzersMessagesForm::initialize() {
  // Comes first: the check boxes, the filter kind and the timer period below are all taken from
  // the model.
  model_.initialize();
  std::uint32_t xSize = 0, ySize = 0, xPos = 0, yPos = 0, flag = 0;
  const bool x = readDword("AnalyzersMessagesDialogXSize", &xSize);
  const bool rest = readDword("AnalyzersMessagesDialogYSize", &ySize) &&
                    readDword("AnalyzersMessagesDialogXPos", &xPos) && readDword("AnalyzersMessagesDialogYPos", &yPos);
  const bool flagRead = readDword("AnalyzersMessagesDialogShowOptionsFlag", &flag);
  // With every value stored and an X size of 800 this gives 800; with only the X size missing, 0;
  // with the flag or any of the other three missing, 570, even if an X size was stored.
  storedWidth_ = flagRead && rest ? static_cast<int>(x ? xSize : 0) : kNarrowestStoredWidth;
  // Without a stored flag the panel stays hidden, as the constructor left it.
  if (flagRead) setOptionsShown(flag == 1);

  for (int column = 0; column < kAlertColumnCount; ++column) {
    const auto& info = alertColumns()[static_cast<std::size_t>(column)];
    std::uint32_t width = 0;
    // Stored widths of 1 to 9999 are accepted; 0, or 10000 and more, counts as not stored.
    const bool read = readDword(columnWidthValueName(info.caption).c_str(), &width) && width > 0 && width < 10000;
    // Without a stored width a column is at least as wide as its longest fixed text (a time, an address).
    int fitted = info.defaultWidth;
    const char* sample = column == static_cast<int>(AlertColumn::time) ? "2000/00/00 00:00:00"
                         : column == static_cast<int>(AlertColumn::ip) ? "255.255.255.255"
                                                                       : nullptr;
    if (sample != nullptr) {
      // The larger of the two wins: with a default of 100 and a sample measuring 120 pixels, the
      // column gets 132.
      fitted = std::max(fitted, list_->fontMetrics().horizontalAdvance(QString::fromLatin1(sample)) + 12);
    }
    list_->setColumnWidth(column, read ? static_cast<int>(width) : fitted);
  }
  {
    // Without the blockers, setChecked would run the toggled handlers and send the options just
    // read back to the model as if the user had clicked.
    const QSignalBlocker descriptionBlocker(description_), countersBlocker(countersValues_);
    description_->setChecked(model_.descriptionOn());
    countersValues_->setChecked(model_.countersValuesOn());
  }
  panel_->showKind(model_.filterKind(), model_.filter().hideSelected(model_.filterKind()));
  ui::applyWhiteBackground(this, panelSettings().whiteBackgroundStyle);
  selectMessageFiles({}, {});
  // Started last, so that this timer cannot tick into the first load while a notice box runs the
  // event loop.
  timer_.start(model_.updatePeriod());
}

void AnalyzersMessagesForm::selectMessageFiles(const std::vector<std::string>& logs,
                                               const std::vector<std::string>& analyzers) {
  const QScopedValueRollback changing(listChanging_, true);
  panel_->setApplyEnabled(false);
  model_.selectMessageFiles(logs, analyzers, true, panel_->pickers());
  {
    // The lock covers only the reading of the settings. It is released before showNotices, so a
    // message box does not hold it for as long as it stays open.
    std::lock_guard lock(store_.messagesLock());
    panel_->showSettings(model_.filter(), store_.messagesToShow(), model_.updatePeriod());
  }
  // The hide box shows the flag in force, which the new settings (or "show these analyzers") may have changed.
  panel_->showKind(model_.filterKind(), model_.filter().hideSelected(model_.filterKind()));
  fillFilterList();
  showNotices();
}

void AnalyzersMessagesForm::refreshMessages() {
  // Lives to the end of the method, showNotices included: a timer tick that arrives while a notice
  // box is open finds the mark set and returns at once.
  AlertRefreshScope scope(store_);
  if (!scope.running()) return;
  const QScopedValueRollback changing(listChanging_, true);
  model_.refresh(scope);
  showNotices();
}

void AnalyzersMessagesForm::clearMessages() {
  const QScopedValueRollback changing(listChanging_, true);
  // Store and rows are emptied under one lock, so no other holder of it sees rows for messages the
  // store has dropped. In between, the rows still keep their messages alive.
  std::lock_guard lock(store_.messagesLock());
  store_.clearMessages();
  listModel_->rebuildRows({}, nullptr);
}

int AnalyzersMessagesForm::minimumWidth() const {
  // The narrowest the view was laid out for, grown with the font, and never below what its controls need.
  const int designed = kNarrowestStoredWidth * std::max(fontMetrics().height(), 16) / 16;
  return std::max(designed, minimumSizeHint().width());
}

void AnalyzersMessagesForm::fillFilterList() {
  const FilterKind kind = model_.filterKind();
  panel_->fillFilterList(model_.candidates(kind), model_.filter().selected(kind));
}

void AnalyzersMessagesForm::closeStep() {
  const QRect frame = geometry();
  // With the panel open, the remembered width is stored if it is the smaller one: 500 remembered
  // in a frame of 570 stores 500. With the panel hidden, the frame's own width is stored.
  const int width = storedWidth_ < frame.width() && showOptionsFlag_ ? storedWidth_ : frame.width();
  const QPoint topLeft = mapToGlobal(QPoint(0, 0));
  setDwordOption(ui::interfaceSubkey, "AnalyzersMessagesDialogXSize", static_cast<std::uint32_t>(width));
  setDwordOption(ui::interfaceSubkey, "AnalyzersMessagesDialogYSize", static_cast<std::uint32_t>(frame.height()));
  // A coordinate can be negative on a screen left of or above the main one; the cast wraps it, so
  // -8 is stored as 4294967288 and turns back into -8 only when read as a signed 32-bit number.
  setDwordOption(ui::interfaceSubkey, "AnalyzersMessagesDialogXPos", static_cast<std::uint32_t>(topLeft.x()));
  setDwordOption(ui::interfaceSubkey, "AnalyzersMessagesDialogYPos", static_cast<std::uint32_t>(topLeft.y()));
  setDwordOption(ui::interfaceSubkey, "AnalyzersMessagesDialogShowOptionsFlag", showOptionsFlag_ ? 1 : 0);
  for (int column = 0; column < kAlertColumnCount; ++column) {
    const auto& info = alertColumns()[static_cast<std::size_t>(column)];
    // The value's name is built from the column's caption, here as in initialize(), so renaming a
    // caption loses the width stored for it.
    setDwordOption(ui::interfaceSubkey, columnWidthValueName(info.caption),
                   static_cast<std::uint32_t>(list_->columnWidth(column)));
  }
  // The enum's number itself is stored: renumbering FilterKind changes the meaning of values saved
  // earlier.
  setDwordOption(ui::interfaceSubkey, "AnalyzersMessagesDialogAlfRButton",
                 static_cast<std::uint32_t>(model_.filterKind()));
  model_.close();
}

void AnalyzersMessagesForm::openCurrentMessage() {
  const int row = list_->currentIndex().row();
  AlertPtr message;
  {
    std::lock_guard lock(store_.messagesLock());
    // The shared pointer keeps the message alive after the lock is released, even if a refresh
    // evicts it while the windows are being filled.
    message = listModel_->messageAt(row);
  }
  if (message == nullptr) return;
  // The two options are independent: one double click can open both windows, or neither.
  if (model_.countersValuesOn() && counterValuesWindow != nullptr) {
    counterValuesWindow->showCounterValues(message->analyzerTitle + " message counters values",
                                           describeCounterValues(*message, storedCounterTitles()));
  }
  if (model_.descriptionOn()) {
    auto* dialog = MessageDescriptionDialog::instance();
    dialog->showMessage(message->analyzerTitle, message->description, describeRules(*message, storedCounterTitles()));
    dialog->show();
    dialog->setShown(true);
  }
}

void AnalyzersMessagesForm::clickCurrentMessage() {
  // A message clicked leaves the log and analyzer windows behind (their flags stay for the frame's restore).
  if (QWidget* properties = &getLogPropertiesDialog(); properties->isVisible()) properties->hide();
  if (QWidget* parameters = existingAnalyzerParametersDialog(); parameters != nullptr && parameters->isVisible()) {
    parameters->hide();
  }
  if (model_.countersValuesOn()) {
    // With the counter values in use, only their open window asks for a refresh.
    if (counterValuesWindow != nullptr && counterValuesWindow->counterValuesVisible()) openCurrentMessage();
    // With counter values on, the description option is not looked at: an open description window
    // alone keeps its old text when the row changes.
    return;
  }
  const auto* dialog = MessageDescriptionDialog::existing();
  // Counter values are off on this path, so openCurrentMessage touches only the description
  // window.
  if (model_.descriptionOn() && dialog != nullptr && dialog->isVisible()) openCurrentMessage();
}

void AnalyzersMessagesForm::setOptionsShown(bool shown) {
  // Set before the panel changes, because resizeEvent judges any resize this causes by the new
  // flag.
  showOptionsFlag_ = shown;
  showOptions_->setText(shown ? kHideOptions : kShowOptions);
  panel_->setVisible(shown);
}

void AnalyzersMessagesForm::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // Sizes given before the view is on screen must not overwrite the width that initialize() read.
  if (!isVisible()) return;
  const int width = event->size().width();
  // With the panel open, widths up to 570 are not remembered. Example: 500 with the panel hidden
  // is kept; opening it and growing to 570 leaves 500; widening to 700 records 700.
  if (!showOptionsFlag_ || width > kNarrowestStoredWidth) storedWidth_ = width;
}

void AnalyzersMessagesForm::showNotices() {
  for (const auto& notice : model_.takeNotices()) {
    // With an empty handler set, notices are taken from the model and dropped.
    if (noticeHandler_) noticeHandler_(notice);
  }
}
