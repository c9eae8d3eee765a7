#include "Tevrana/dialogs/preferences_dialog.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QHideEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMoveEvent>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QSignalBlocker>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "Tevrana/alerts/alert_view.h"
#include "Tevrana/alerts/message_description_dialog.h"
#include "Tevrana/app/tevrana_app.h"
#include "Tevrana/dialogs/analyzer_parameters_dialog.h"
#include "Tevrana/dialogs/log_properties_dialog.h"
#include "Tevrana/services/service_control_parts.h"
#include "platform/autostart.h"
#include "platform/process.h"
#include "ui/icons.h"
#include "ui/message_box.h"
#include "ui/tooltip_look.h"
#include "ui/white_background.h"
#include "ui/window_geometry.h"

namespace {

const ui::GeometryValueNames& geometryNames() {
  static const ui::GeometryValueNames names{"controlPanelLeftCoord", "controlPanelTopCoord", "controlPanelRightCoord",
                                            "controlPanelBottomCoord"};
  return names;
}

QPointer<QWidget>& mainFrame() {
  static QPointer<QWidget> frame;
  return frame;
}

constexpr char kListTip[] = "Current analyzers";
constexpr char kTuningTip[] =
    "This option affets the amount of analyzer generated messages, its sensitivity (lager value -> lager "
    "sensitivity)";
constexpr char kThresholdTip[] =
    "This option makes analyzer omit messages with lower warning lavel (than option value)";

void repaintWhite(QWidget* window, bool on) {
  ui::applyWhiteBackground(window, on);
  window->update();
}

void setFrameOnTop(bool on) {
  QWidget* frame = mainFrame();
  if (frame == nullptr) return;
  // Changing the flag re-creates the native window, which hides it; a frame hidden in the tray stays hidden.
  const bool visible = frame->isVisible();
  const Qt::WindowStates states = frame->windowState();
  frame->setWindowFlag(Qt::WindowStaysOnTopHint, on);
  frame->setWindowState(states);
  if (visible) frame->show();
  if (on) {
    frame->raise();
  } else {
    frame->lower();  // off top, and behind the other windows
  }
}

// The windows that follow the white style, after the dialog itself: the single instances are made (hidden) when
// they do not exist yet, so that they open in the style in force.
void setWhiteStyleOfWindows(bool on) {
  repaintWhite(MessageDescriptionDialog::instance(), on);
  repaintWhite(&getAnalyzerParametersDialog(), on);
  if (AnalyzersMessagesForm* view = getMessagesForm()) repaintWhite(view, on);
  repaintWhite(&getLogPropertiesDialog(), on);
}

PreferenceHooks panelHooks() {
  PreferenceHooks hooks;
  hooks.switches = &panelServiceControl().switches();
  hooks.trainingJobActive = trainingJobActiveNow;
  hooks.controlService = [](const std::string& service, ServiceOperation operation) {
    panelServiceControl().controlService(service, operation, true);
  };
  hooks.tune = tuneThroughPlugin;
  hooks.autostartConfigured = [] { return platform::autostartConfigured(); };
  hooks.setAutostart = [](bool on) {
    // Failures are silent, as the setting always was; the check box follows the user regardless.
    if (on) {
      platform::enableAutostart(platform::selfExecutablePath());
    } else {
      platform::disableAutostart();
    }
  };
  hooks.setAlwaysOnTop = setFrameOnTop;
  hooks.setWhiteBackground = setWhiteStyleOfWindows;
  hooks.notifyChecker = [] { panelServiceControl().notifyChecker(); };
  hooks.error = [](const std::string& text) {
    ui::showMessageBox("Error", text, ui::MessageButtons::Ok, ui::MessageIcon::Error);
  };
  return hooks;
}

QCheckBox* checkBox(const char* text, QWidget* parent) {
  return new QCheckBox(QString::fromUtf8(text), parent);
}

// An edit field with its text to the right, the text its label.
QHBoxLayout* editRow(QLineEdit* edit, const char* text, QWidget* parent, int characters) {
  auto* label = new QLabel(QString::fromUtf8(text), parent);
  label->setBuddy(edit);
  edit->setAccessibleName(QString::fromUtf8(text).remove('&'));
  edit->setFixedWidth(edit->fontMetrics().horizontalAdvance(QString(characters, '0')) + 16);
  auto* row = new QHBoxLayout;
  row->addWidget(edit);
  row->addWidget(label, 1);
  return row;
}

}  // namespace

CControlPanelDialog::CControlPanelDialog(QWidget* parent) : CControlPanelDialog(parent, panelHooks()) {}

CControlPanelDialog::CControlPanelDialog(QWidget* parent, PreferenceHooks hooks)
    : QDialog(parent), preferences_([this, hooks]() mutable {
        auto others = std::move(hooks.setWhiteBackground);
        hooks.setWhiteBackground = [this, others](bool on) {
          // The process-wide flag first: every window, this one included, paints by it.
          panelSettings().whiteBackgroundStyle = on;
          repaintWhite(this, on);
          if (others) others(on);
        };
        return std::move(hooks);
      }()) {
  setObjectName("controlPanelDialog");
  setWindowTitle("Tevrana Preferences");
  setWindowIcon(ui::icon(ui::IconKind::Application));
  build();
  reload();
  placeAtStart();
}

void CControlPanelDialog::reload() {
  const PreferenceForm form = preferences_.load();
  interval_->setText(QString::fromStdString(form.interval));
  // Set by the program, the boxes must not count as the user's changes.
  for (auto [box, on] : {std::pair{force_, form.forceTrainingTimeIntervals},
                         {notCollect_, form.notCollectDuringTraining},
                         {notCheck_, form.notCheckDuringTraining},
                         {showTip_, form.showTipDay},
                         {startWithSession_, form.startWithSession},
                         {alwaysOnTop_, form.alwaysOnTop},
                         {whiteBackground_, form.whiteBackgroundStyle}}) {
    const QSignalBlocker block(box);
    box->setChecked(on);
  }
  tuningLevel_->clear();
  threshold_->clear();
  // A fresh list, nothing selected, in the order last chosen by a header click.
  list_->clear();
  rows_.clear();
  std::vector<AnalyzerRow> rows = loadAnalyzerRows();
  preferences_.sortRows(rows);
  fillList(rows);
  // Painted by the process-wide flag, as every other window; the check box shows the stored value.
  ui::applyWhiteBackground(this, panelSettings().whiteBackgroundStyle);
  apply_->setEnabled(false);
}

void CControlPanelDialog::build() {
  auto* options = new QGroupBox("Options", this);
  interval_ = new QLineEdit(options);
  interval_->setMaxLength(static_cast<int>(kIntervalBoxLength));
  force_ = checkBox(
      "Force all analyzers to perform checks only in time\nintervals during day which were set in their training",
      options);
  notCollect_ = checkBox("Do not collect statistics when training is in progress", options);
  notCheck_ = checkBox("Do not perform checks when training is in progress", options);
  auto* optionsLayout = new QVBoxLayout(options);
  optionsLayout->addLayout(editRow(interval_, "&Interval between checkings (in seconds)", options, 6));
  for (QCheckBox* box : {force_, notCollect_, notCheck_}) optionsLayout->addWidget(box);

  auto* analyzers = new QGroupBox("Analyzers", this);
  list_ = new QTreeWidget(analyzers);
  list_->setColumnCount(2);
  list_->setHeaderLabels({"analyzer", "log"});
  list_->setRootIsDecorated(false);
  list_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  list_->setSelectionBehavior(QAbstractItemView::SelectRows);
  list_->setSortingEnabled(false);  // sorted by the dialog's own rule on header clicks
  list_->header()->setSectionsClickable(true);
  list_->header()->setStretchLastSection(false);
  list_->header()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  list_->setAccessibleName("Analyzers");
  list_->setToolTip(kListTip);
  list_->setMinimumHeight(list_->fontMetrics().height() * 7);
  tuningLevel_ = new QLineEdit(analyzers);
  tuningLevel_->setToolTip(kTuningTip);
  threshold_ = new QLineEdit(analyzers);
  threshold_->setToolTip(kThresholdTip);
  auto* analyzersLayout = new QVBoxLayout(analyzers);
  analyzersLayout->addWidget(list_, 1);
  analyzersLayout->addLayout(editRow(tuningLevel_, "Set &tuning level (from 0 to 1)", analyzers, 6));
  analyzersLayout->addLayout(editRow(threshold_, "Set &warning level threshold (from 0 to 100)", analyzers, 6));

  auto* gui = new QGroupBox("GUI", this);
  showTip_ = checkBox("Show \"Tip of the Day\" window on start", gui);
  showTip_->setEnabled(false);
  startWithSession_ = checkBox("Start GUI (in tray) with Windows", gui);
  alwaysOnTop_ = checkBox("Always on top", gui);
  whiteBackground_ = checkBox("Use white background style for windows", gui);
  auto* guiLayout = new QVBoxLayout(gui);
  for (QCheckBox* box : {showTip_, startWithSession_, alwaysOnTop_, whiteBackground_}) guiLayout->addWidget(box);

  apply_ = new QPushButton("&Apply", this);
  ok_ = new QPushButton("OK", this);
  ok_->setDefault(true);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(apply_);
  buttons->addWidget(ok_);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(options);
  layout->addWidget(analyzers, 1);
  layout->addWidget(gui);
  layout->addLayout(buttons);
  // Not resizable: the layout fixes the size it needs.
  layout->setSizeConstraint(QLayout::SetFixedSize);

  for (QCheckBox* box : {force_, notCollect_, notCheck_, showTip_, startWithSession_, alwaysOnTop_, whiteBackground_}) {
    connect(box, &QCheckBox::toggled, this, [this] { onOptionChanged(); });
  }
  // textEdited comes from the user only, so a text the rules put back never runs the rules again.
  connect(interval_, &QLineEdit::textEdited, this, [this](const QString& text) { onChangeInterval(text); });
  connect(tuningLevel_, &QLineEdit::textEdited, this, [this](const QString& text) { onChangeTuningLevel(text); });
  connect(threshold_, &QLineEdit::textChanged, this, [this] { onOptionChanged(); });
  connect(list_, &QTreeWidget::itemSelectionChanged, this, [this] { onOptionChanged(); });
  connect(list_->header(), &QHeaderView::sectionClicked, this, [this](int column) { onColumnClick(column); });
  connect(apply_, &QPushButton::clicked, this, [this] { onApply(); });
  ui::useTooltipLook(this);
  connect(ok_, &QPushButton::clicked, this, [this] { onOk(); });
}

void CControlPanelDialog::fillList(const std::vector<AnalyzerRow>& rows) {
  std::vector<AnalyzerRow> selected;
  for (int i = 0; i < list_->topLevelItemCount(); ++i) {
    if (list_->topLevelItem(i)->isSelected()) selected.push_back(rows_[static_cast<std::size_t>(i)]);
  }
  const QSignalBlocker block(list_);
  list_->clear();
  QList<QTreeWidgetItem*> items;
  for (const auto& row : rows) {
    items.append(new QTreeWidgetItem({QString::fromStdString(row.analyzer), QString::fromStdString(row.log)}));
  }
  list_->addTopLevelItems(items);
  for (int i = 0; i < items.size(); ++i) {
    const auto& row = rows[static_cast<std::size_t>(i)];
    if (std::find(selected.begin(), selected.end(), row) != selected.end()) items[i]->setSelected(true);
  }
  // Each column as wide as the widest text in it, its header included, and 16 pixels.
  const QFontMetrics metrics = list_->fontMetrics();
  for (int column = 0; column < 2; ++column) {
    int widest = list_->header()->fontMetrics().horizontalAdvance(list_->headerItem()->text(column));
    for (auto* item : items) widest = std::max(widest, metrics.horizontalAdvance(item->text(column)));
    list_->header()->resizeSection(column, widest + 16);
  }
  rows_ = rows;
}

PreferenceForm CControlPanelDialog::form() const {
  PreferenceForm form;
  form.interval = interval_->text().toStdString();
  form.forceTrainingTimeIntervals = force_->isChecked();
  form.notCollectDuringTraining = notCollect_->isChecked();
  form.notCheckDuringTraining = notCheck_->isChecked();
  form.showTipDay = showTip_->isChecked();
  form.startWithSession = startWithSession_->isChecked();
  form.alwaysOnTop = alwaysOnTop_->isChecked();
  form.whiteBackgroundStyle = whiteBackground_->isChecked();
  form.tuningLevel = tuningLevel_->text().toStdString();
  form.threshold = threshold_->text().toStdString();
  for (int i = 0; i < list_->topLevelItemCount(); ++i) {
    if (list_->topLevelItem(i)->isSelected()) form.selected.push_back(rows_[static_cast<std::size_t>(i)]);
  }
  return form;
}

void CControlPanelDialog::onOptionChanged() {
  apply_->setEnabled(preferences_.changed(form()));
}

void CControlPanelDialog::onChangeInterval(const QString& text) {
  if (const auto replacement = preferences_.intervalEdited(text.toStdString())) {
    interval_->setText(QString::fromStdString(*replacement));
  }
  onOptionChanged();
}

void CControlPanelDialog::onChangeTuningLevel(const QString& text) {
  if (const auto replacement = preferences_.tuningLevelEdited(text.toStdString())) {
    tuningLevel_->setText(QString::fromStdString(*replacement));
  }
  onOptionChanged();
}

void CControlPanelDialog::onColumnClick(int column) {
  preferences_.clickColumn(column);
  std::vector<AnalyzerRow> rows = rows_;
  preferences_.sortRows(rows);
  fillList(rows);
}

void CControlPanelDialog::onApply() {
  PreferenceForm current = form();
  preferences_.apply(current);
  tuningLevel_->setText(QString::fromStdString(current.tuningLevel));
  apply_->setEnabled(false);
}

void CControlPanelDialog::onOk() {
  onApply();
  storePlacement();
  done(0);
}

void CControlPanelDialog::closeEvent(QCloseEvent* event) {
  storePlacement();
  done(0);
  event->accept();
}

void CControlPanelDialog::storePlacement() {
  ui::storeWindowGeometry(this, geometryNames());
}

void CControlPanelDialog::placeAtStart() {
  // The size it will be shown with: polished in its style, its layout done.
  ensurePolished();
  layout()->activate();
  adjustSize();
  placeInCorner_ = !ui::applyStoredGeometry(this, geometryNames());
  if (placeInCorner_) moveToCorner();
}

void CControlPanelDialog::moveToCorner() {
  // Keeps its size; its frame's bottom right corner at the bottom right of the screen's area clear of the
  // desktop's panels, also of a task bar that reserves no room.
  const QScreen* screen = QGuiApplication::primaryScreen();
  if (screen == nullptr) return;
  const ui::StoredRect area = ui::availableScreenArea(screen);
  cornerFrameSize_ = frameGeometry().size();
  move(std::max(area.left, area.right - cornerFrameSize_.width()),
       std::max(area.top, area.bottom - cornerFrameSize_.height()));
}

void CControlPanelDialog::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // The frame's size is known once the window is; the first placement could only guess it.
  if (placeInCorner_) {
    placeInCorner_ = false;
    moveToCorner();
    followFrameIntoCorner_ = true;
  }
}

void CControlPanelDialog::moveEvent(QMoveEvent* event) {
  QDialog::moveEvent(event);
  // The desktop may frame the window only after it was shown, moving it down by its title bar: the corner is then
  // found again with the frame it has. A window moved by the user keeps its frame and stays where it was put.
  if (followFrameIntoCorner_ && isVisible() && frameGeometry().size() != cornerFrameSize_) {
    followFrameIntoCorner_ = false;
    moveToCorner();
  }
}

void CControlPanelDialog::hideEvent(QHideEvent* event) {
  QDialog::hideEvent(event);
  followFrameIntoCorner_ = false;
}

void setPreferencesMainFrame(QWidget* frame) {
  mainFrame() = frame;
}

CControlPanelDialog& getControlPanelDialog() {
  static auto* dialog = new CControlPanelDialog();
  return *dialog;
}

void showControlPanelDialog() {
  CControlPanelDialog& dialog = getControlPanelDialog();
  // What other windows changed since it was last shown (options, trained or deleted analyzers) is shown too.
  if (!dialog.isVisible()) dialog.reload();
  dialog.showNormal();
  dialog.raise();
  dialog.activateWindow();
}

void runModalControlPanelDialog() {
  CControlPanelDialog dialog(mainFrame());
  dialog.exec();
}
