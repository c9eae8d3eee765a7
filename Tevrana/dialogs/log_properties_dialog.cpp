#include "Tevrana/dialogs/log_properties_dialog.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include "Tevrana/app/tevrana_app.h"
#include "ui/white_background.h"
#include "ui/window_geometry.h"

namespace {

const ui::PlacementValueNames& placementNames() {
  static const ui::PlacementValueNames names{"LogPropertiesDialogXPos", "LogPropertiesDialogYPos",
                                             "LogPropertiesDialogXSize", "LogPropertiesDialogYSize"};
  return names;
}

}  // namespace

LogPropertiesDialog::LogPropertiesDialog(QWidget* parent, CounterListMode mode, std::string title,
                                         std::vector<std::string> titles)
    : QDialog(parent), mode_(mode) {
  setWindowTitle("Dialog");
  setSizeGripEnabled(true);

  list_ = new QTableWidget(0, 2, this);
  list_->setHorizontalHeaderLabels({"counter title", "counter value"});
  list_->setAccessibleName("Counters");
  list_->setSelectionBehavior(QAbstractItemView::SelectRows);
  list_->setSelectionMode(mode == CounterListMode::MultiPicker ? QAbstractItemView::ExtendedSelection
                                                               : QAbstractItemView::SingleSelection);
  list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  list_->setShowGrid(true);
  list_->verticalHeader()->hide();
  list_->verticalHeader()->setDefaultSectionSize(list_->fontMetrics().height() + 6);
  list_->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  list_->horizontalHeader()->setStretchLastSection(false);
  list_->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
  list_->horizontalHeader()->setSectionResizeMode(1, QHeaderView::ResizeToContents);

  descriptionLabel_ = new QLabel("Counter &description:", this);
  explanation_ = new QPlainTextEdit(this);
  explanation_->setReadOnly(true);
  explanation_->setAccessibleName("Counter description");
  explanation_->setFixedHeight(explanation_->fontMetrics().lineSpacing() * 5 + 12);
  descriptionLabel_->setBuddy(explanation_);

  ok_ = new QPushButton("OK", this);
  ok_->setDefault(mode != CounterListMode::LogProperties);
  ok_->setVisible(mode != CounterListMode::LogProperties);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(ok_);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(list_, 1);
  layout->addWidget(descriptionLabel_);
  layout->addWidget(explanation_);
  layout->addLayout(buttons);
  resize(560, 460);

  // The explanation follows the caret, whether the mouse or the keyboard moved it.
  connect(list_, &QTableWidget::currentCellChanged, this, [this] { showExplanationOfCurrentRow(); });
  connect(list_, &QTableWidget::cellClicked, this, [this] { showExplanationOfCurrentRow(); });
  connect(ok_, &QPushButton::clicked, this, [this] { selectCounters(); });

  ui::applyStoredPlacement(this, placementNames());
  ui::applyWhiteBackground(this, panelSettings().whiteBackgroundStyle);
  showCounters(title, titles, {});
  if (list_->rowCount() > 0) {
    list_->setCurrentCell(0, 0);
    list_->selectRow(0);
    showExplanationOfCurrentRow();
  }
}

bool LogPropertiesDialog::showCounters(const std::string& title, const std::vector<std::string>& titles,
                                       const std::vector<double>& values) {
  list_->setRowCount(0);
  const auto content = counterListContent(title, titles, values);
  if (!content) return false;
  if (!content->caption.empty()) setWindowTitle(QString::fromStdString(content->caption));
  list_->setRowCount(static_cast<int>(content->rows.size()));
  for (int row = 0; row < list_->rowCount(); ++row) {
    const auto& r = content->rows[static_cast<std::size_t>(row)];
    list_->setItem(row, 0, new QTableWidgetItem(QString::fromStdString(r.title)));
    list_->setItem(row, 1, new QTableWidgetItem(QString::fromStdString(r.value)));
  }
  list_->setColumnHidden(1, !content->hasValues);
  explanation_->setPlainText(" ");
  return true;
}

QString LogPropertiesDialog::explanation() const {
  return explanation_->toPlainText();
}

void LogPropertiesDialog::showExplanationOfCurrentRow() {
  const int row = list_->currentRow();
  if (row < 0 || list_->item(row, 0) == nullptr) return;
  explanation_->setPlainText(QString::fromStdString(counterExplanationText(list_->item(row, 0)->text().toStdString())));
}

void LogPropertiesDialog::selectCounters() {
  chosen_.clear();
  const auto rows = list_->selectionModel()->selectedRows();
  if (rows.isEmpty()) {
    QDialog::reject();
    return;
  }
  std::vector<int> ordered;
  for (const auto& index : rows) ordered.push_back(index.row());
  std::sort(ordered.begin(), ordered.end());
  for (int row : ordered) chosen_.push_back(list_->item(row, 0)->text().toStdString());
  storePlacement();
  accept();
}

void LogPropertiesDialog::storePlacement() {
  ui::storeWindowPlacement(this, placementNames());
}

void LogPropertiesDialog::closeEvent(QCloseEvent* event) {
  shown_ = false;
  storePlacement();
  chosen_.clear();
  if (mode_ == CounterListMode::LogProperties) {
    event->ignore();
    hide();
    return;
  }
  QDialog::closeEvent(event);
}

void LogPropertiesDialog::reject() {
  // Escape hides the window like its close box: only this window's own close clears its flag.
  shown_ = false;
  storePlacement();
  chosen_.clear();
  QDialog::reject();
}

namespace {
LogPropertiesDialog* theLogPropertiesDialog = nullptr;
}  // namespace

LogPropertiesDialog& getLogPropertiesDialog() {
  if (theLogPropertiesDialog == nullptr) {
    theLogPropertiesDialog = new LogPropertiesDialog(nullptr, CounterListMode::LogProperties, "", {});
  }
  return *theLogPropertiesDialog;
}

LogPropertiesDialog* existingLogPropertiesDialog() {
  return theLogPropertiesDialog;
}

std::unique_ptr<LogPropertiesDialog> createLogPropertiesDialog(const std::string& title,
                                                               const std::vector<std::string>& titles,
                                                               CounterListMode mode) {
  return std::make_unique<LogPropertiesDialog>(nullptr, mode, title, titles);
}
