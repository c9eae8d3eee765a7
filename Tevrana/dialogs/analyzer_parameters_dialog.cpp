#include "Tevrana/dialogs/analyzer_parameters_dialog.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QTableWidget>
#include <QVBoxLayout>

#include "Tevrana/app/tevrana_app.h"
#include "shared/logs_store.h"
#include "shared/registry_store.h"
#include "ui/message_box.h"
#include "ui/tooltip_look.h"
#include "ui/white_background.h"
#include "ui/window_geometry.h"

namespace {

const ui::PlacementValueNames& placementNames() {
  static const ui::PlacementValueNames names{"AnalyzerParametersDialogXPos", "AnalyzerParametersDialogYPos",
                                             "AnalyzerParametersDialogXSize", "AnalyzerParametersDialogYSize"};
  return names;
}

constexpr char kSensitivityTip[] =
    "This option affets the amount of analyzer generated messages, its sensitivity (lager value -> lager "
    "sensitivity)";

void error(const std::string& text) {
  ui::showMessageBox("Error", text, ui::MessageButtons::Ok, ui::MessageIcon::Error);
}

}  // namespace

AnalyzerParametersDialog::AnalyzerParametersDialog(QWidget* parent) : QDialog(parent) {
  setWindowTitle("Analyzer properties");
  setWindowFlag(Qt::WindowStaysOnTopHint);
  setSizeGripEnabled(true);

  info_ = new QLabel("Module description:\n", this);
  info_->setWordWrap(true);
  info_->setTextInteractionFlags(Qt::TextSelectableByMouse);

  list_ = new QTableWidget(0, 4, this);
  list_->setHorizontalHeaderLabels({"value", "title", "type", "description"});
  list_->setAccessibleName("Parameters");
  list_->setToolTip("Parameters of the amalyzer");
  list_->setSelectionBehavior(QAbstractItemView::SelectRows);
  list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  list_->verticalHeader()->hide();
  list_->verticalHeader()->setDefaultSectionSize(list_->fontMetrics().height() + 6);
  list_->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  list_->horizontalHeader()->setStretchLastSection(true);

  auto* tuneLabel = new QLabel("&Tune:", this);
  tune_ = new QLineEdit(this);
  tune_->setMaximumWidth(tune_->fontMetrics().horizontalAdvance("0.000000") + 16);
  tuneLabel->setBuddy(tune_);
  slider_ = new QSlider(Qt::Horizontal, this);
  slider_->setRange(0, 100);
  slider_->setAccessibleName("Tuning level");
  for (QWidget* w : {static_cast<QWidget*>(tuneLabel), static_cast<QWidget*>(tune_), static_cast<QWidget*>(slider_)}) {
    w->setToolTip(kSensitivityTip);
  }
  auto* thresholdLabel = new QLabel("&WL threshold:", this);
  threshold_ = new QLineEdit(this);
  threshold_->setMaximumWidth(threshold_->fontMetrics().horizontalAdvance("00000") + 16);
  thresholdLabel->setBuddy(threshold_);
  const QString thresholdTip = "This option makes analyzer omit messages with lower warning level (than option value)";
  thresholdLabel->setToolTip(thresholdTip);
  threshold_->setToolTip(thresholdTip);
  apply_ = new QPushButton("&Apply", this);
  apply_->setEnabled(false);

  auto* row = new QHBoxLayout;
  row->addWidget(tuneLabel);
  row->addWidget(tune_);
  row->addWidget(slider_, 1);
  row->addSpacing(16);
  row->addWidget(thresholdLabel);
  row->addWidget(threshold_);
  row->addSpacing(8);
  row->addWidget(apply_);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(info_);
  layout->addWidget(list_, 1);
  layout->addLayout(row);
  resize(720, 400);

  connect(slider_, &QSlider::valueChanged, this, [this](int position) { sliderMoved(position); });
  connect(tune_, &QLineEdit::textEdited, this, [this](const QString& text) { tuneEdited(text); });
  connect(tune_, &QLineEdit::editingFinished, this, [this] { tuneFinished(); });
  connect(threshold_, &QLineEdit::textEdited, this, [this] { apply_->setEnabled(true); });
  connect(apply_, &QPushButton::clicked, this, [this] { apply(); });

  ui::applyStoredPlacement(this, placementNames());
  ui::applyWhiteBackground(this, panelSettings().whiteBackgroundStyle);
  ui::useTooltipLook(this);
}

bool AnalyzerParametersDialog::setTuneValue(double level) {
  if (!(level >= 0 && level <= 1)) return false;
  level_ = level;
  showLevel(level);
  return true;
}

void AnalyzerParametersDialog::clearTuneValue() {
  level_ = -1;
  const QSignalBlocker sliderBlock(slider_);
  slider_->setValue(0);
  tune_->clear();
}

void AnalyzerParametersDialog::showLevel(double level) {
  // Set programmatically, neither control may answer the other.
  const QSignalBlocker sliderBlock(slider_);
  slider_->setValue(trackbarPosition(level));
  tune_->setText(QString::fromStdString(tuneLevelText(level)));
}

bool AnalyzerParametersDialog::showParameters(const std::vector<Parameter>& parameters, const std::string& pluginTitle,
                                              const std::string& pluginInfo) {
  int result = 0;
  for (const auto& record : getAnalyzerRecords(target_.logTitle, &result)) {
    if (record.title == target_.analyzerTitle) threshold_->setText(QString::number(record.warningLevelThreshold));
  }
  std::vector<std::string> badTitles;
  const auto rows = parameterRows(parameters, &badTitles);
  for (const auto& title : badTitles) error(badParameterTypeText(title));
  list_->setRowCount(static_cast<int>(rows.size()));
  for (int r = 0; r < list_->rowCount(); ++r) {
    const auto& row = rows[static_cast<std::size_t>(r)];
    int column = 0;
    for (const auto* text : {&row.value, &row.title, &row.type, &row.description}) {
      list_->setItem(r, column++, new QTableWidgetItem(QString::fromStdString(*text)));
    }
  }
  list_->resizeColumnsToContents();
  info_->setText(QString::fromStdString("Module description:\n" + pluginInfo));
  apply_->setEnabled(false);
  setWindowTitle(QString::fromStdString("\"" + pluginTitle + "\" analyzer properties"));
  return badTitles.empty();
}

void AnalyzerParametersDialog::sliderMoved(int position) {
  tune_->setText(QString::fromStdString(tuneTextOfPosition(position)));
  if (isVisible()) apply_->setEnabled(true);
}

void AnalyzerParametersDialog::tuneEdited(const QString& text) {
  double level = 0;
  if (parseTuneLevel(text.toStdString(), &level) && isVisible()) {
    apply_->setEnabled(true);
    const QSignalBlocker block(slider_);
    slider_->setValue(trackbarPosition(level));
  } else {
    apply_->setEnabled(false);
  }
}

void AnalyzerParametersDialog::tuneFinished() {
  double level = 0;
  if (parseTuneLevel(tune_->text().toStdString(), &level)) {
    setTuneValue(level);
  } else if (!setTuneValue(level_)) {
    clearTuneValue();
  }
}

void AnalyzerParametersDialog::apply() {
  const auto outcome = applyAnalyzerParameters(target_, tune_->text().toStdString(), threshold_->text().toStdString());
  for (const auto& text : outcome.errors) error(text);
  if (outcome.tuned) {
    apply_->setEnabled(false);
    double level = 0;
    if (parseTuneLevel(tune_->text().toStdString(), &level)) level_ = level;
  }
  // One reload, after both the level and the threshold are stored.
  if (outcome.reload() && notifyChecker_) notifyChecker_();
}

void AnalyzerParametersDialog::storePlacement() {
  ui::storeWindowPlacement(this, placementNames());
}

void AnalyzerParametersDialog::closeEvent(QCloseEvent* event) {
  shown_ = false;
  storePlacement();
  event->ignore();
  hide();
}

void AnalyzerParametersDialog::reject() {
  shown_ = false;
  storePlacement();
  hide();
}

namespace {
AnalyzerParametersDialog* theAnalyzerParametersDialog = nullptr;
}  // namespace

AnalyzerParametersDialog& getAnalyzerParametersDialog() {
  if (theAnalyzerParametersDialog == nullptr) theAnalyzerParametersDialog = new AnalyzerParametersDialog();
  return *theAnalyzerParametersDialog;
}

AnalyzerParametersDialog* existingAnalyzerParametersDialog() {
  return theAnalyzerParametersDialog;
}
