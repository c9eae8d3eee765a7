/*
 * Shows a UserLogBuilder in two lists and passes the user's choices back to it. A row of the
 * source list stands for the builder's source at the same position, so both must be filled in the
 * same order and change together. A new source selection goes to the builder first, and the title,
 * the result list and the buttons are then redrawn from its answer. Storing a log reports
 * failures, brings the source list up to date and then calls the hooks, so the panel is told after
 * the store has changed.
 */
#include "Tevrana/dialogs/user_log_dialog.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

#include "Tevrana/app/tevrana_app.h"
#include "Tevrana/dialogs/log_properties_dialog.h"
#include "shared/registry_store.h"
#include "ui/message_box.h"
#include "ui/white_background.h"

namespace {

// The question of the tree's own delete command, asked before the join deletes the sources.
constexpr char kDeleteSourcesQuestion[] = "Are you sure to delete selected log(s) ? Attached analyzers will be lost .";

// Walks the rows rather than selectedItems(), whose order is not promised, so the titles come out
// in the order shown.
std::vector<std::string> selectedTexts(const QListWidget* list) {
  std::vector<std::string> texts;
  for (int row = 0; row < list->count(); ++row) {
    if (list->item(row)->isSelected()) texts.push_back(list->item(row)->text().toStdString());
  }
  return texts;
}

void error(const std::string& text) {
  ui::showMessageBox("Error", text, ui::MessageButtons::Ok, ui::MessageIcon::Error);
}

}  // namespace

// If the logs cannot be read, both lists stay empty, the title still gets a proposal and "Add new
// log" is disabled.
CCreateLogDlg::CCreateLogDlg(QWidget* parent, std::set<std::string> preselected, bool removeSources, Hooks hooks)
    : QDialog(parent), hooks_(std::move(hooks)) {
  setWindowTitle("Adding user defined log");

  auto* sourceGroup = new QGroupBox("Add counters of &existing logs", this);
  sources_ = new QListWidget(sourceGroup);
  sources_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  sources_->setAccessibleName("Existing logs");
  remove_ = new QCheckBox("&remove selected logs", sourceGroup);
  auto* sourceLayout = new QVBoxLayout(sourceGroup);
  sourceLayout->addWidget(sources_);
  sourceLayout->addWidget(remove_);

  auto* titleGroup = new QGroupBox("New log &title", this);
  title_ = new QLineEdit(titleGroup);
  title_->setAccessibleName("New log title");
  auto* titleLayout = new QVBoxLayout(titleGroup);
  titleLayout->addWidget(title_);

  auto* resultGroup = new QGroupBox("Resulting &counters set", this);
  result_ = new QListWidget(resultGroup);
  result_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  result_->setAccessibleName("Resulting counters set");
  auto* resultLayout = new QVBoxLayout(resultGroup);
  resultLayout->addWidget(result_);

  addCounters_ = new QPushButton("A&dd counters", this);
  info_ = new QPushButton("Counters &Info", this);
  removeCounters_ = new QPushButton("Re&move counters", this);
  addLog_ = new QPushButton("&Add new log", this);
  addLog_->setDefault(true);
  auto* cancel = new QPushButton("Cancel", this);

  auto* buttons = new QVBoxLayout;
  buttons->addWidget(titleGroup);
  buttons->addWidget(addCounters_);
  buttons->addWidget(info_);
  buttons->addWidget(removeCounters_);
  buttons->addStretch();
  buttons->addWidget(addLog_);
  buttons->addWidget(cancel);

  auto* layout = new QHBoxLayout(this);
  layout->addWidget(sourceGroup, 3);
  layout->addLayout(buttons, 2);
  layout->addWidget(resultGroup, 4);
  resize(820, 360);

  connect(sources_, &QListWidget::itemSelectionChanged, this, [this] { sourcesChanged(); });
  connect(result_, &QListWidget::itemSelectionChanged, this, [this] { resultSelectionChanged(); });
  connect(result_, &QListWidget::itemDoubleClicked, this, [this] { countersInfo(); });
  connect(addCounters_, &QPushButton::clicked, this, [this] { addCounters(); });
  connect(info_, &QPushButton::clicked, this, [this] { countersInfo(); });
  connect(removeCounters_, &QPushButton::clicked, this, [this] { removeCounters(); });
  connect(addLog_, &QPushButton::clicked, this, [this] { addNewLog(); });
  // Cancel just closes: logs added while the dialog was open stay in the store.
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);

  ui::applyWhiteBackground(this, panelSettings().whiteBackgroundStyle);

  // setSelected() emits itemSelectionChanged. With sources 1 and 3 preselected, handling it after
  // row 1 would cut the builder's selection down to 1 and replace the vector the loop below is
  // walking.
  filling_ = true;
  if (builder_.load(preselected)) {
    for (const auto& source : builder_.sources()) sources_->addItem(QString::fromStdString(source.title));
    for (std::size_t p : builder_.selectedSources()) sources_->item(static_cast<int>(p))->setSelected(true);
  }
  filling_ = false;
  showProposedTitle();
  fillResult();
  remove_->setChecked(removeSources);
  updateButtons();
}

// Replaces whatever the title field holds, also text typed by the user. The last candidate is put
// in before an error is reported, so the field has a title even then.
void CCreateLogDlg::showProposedTitle() {
  int storeError = 0;
  title_->setText(QString::fromStdString(builder_.proposeTitle(&storeError)));
  if (storeError < 0)
    error("system internal error:  getLogCountersTitles() failed with error " + std::to_string(storeError));
}

void CCreateLogDlg::fillResult() {
  result_->clear();
  for (const auto& line : builder_.resultLines()) result_->addItem(QString::fromStdString(line));
}

// Needed after a refill or append as well as after a selection change, because "Add new log"
// depends on the number of lines, which the selection signal does not report.
void CCreateLogDlg::updateButtons() {
  const bool selection = !result_->selectedItems().isEmpty();
  info_->setEnabled(selection);
  removeCounters_->setEnabled(selection);
  addLog_->setEnabled(result_->count() > 0);
}

void CCreateLogDlg::sourcesChanged() {
  if (filling_) return;
  std::vector<std::size_t> selected;
  for (int row = 0; row < sources_->count(); ++row) {
    if (sources_->item(row)->isSelected()) selected.push_back(static_cast<std::size_t>(row));
  }
  builder_.selectSources(std::move(selected));
  showProposedTitle();
  fillResult();
  updateButtons();
}

void CCreateLogDlg::resultSelectionChanged() {
  updateButtons();
}

void CCreateLogDlg::addCounters() {
  auto picker = createLogPropertiesDialog("Add counters", builder_.allCounters(), CounterListMode::MultiPicker);
  if (picker->exec() == QDialog::Accepted) {
    // Only titles new to the result come back, in the order the builder appended them, so adding
    // them at the end keeps list and builder in step: with a and b listed, picking b and c adds c
    // alone.
    for (const auto& added : builder_.addCounters(picker->getSelectedCounters())) {
      result_->addItem(QString::fromStdString(added));
    }
  }
  updateButtons();
}

void CCreateLogDlg::countersInfo() {
  auto viewer = createLogPropertiesDialog("Counters Info", selectedTexts(result_), CounterListMode::Viewer);
  viewer->exec();
}

void CCreateLogDlg::removeCounters() {
  // The builder goes first, since fillResult() reads its lines; the refill also drops the
  // selection, so both buttons that need one end up disabled.
  builder_.removeCounters(selectedTexts(result_));
  fillResult();
  updateButtons();
}

void CCreateLogDlg::addNewLog() {
  const std::string title = title_->text().toStdString();
  // A ticked box with no source selected counts as a plain add and needs no question.
  const bool removeSources = remove_->isChecked() && !builder_.selectedSources().empty();
  // Deleting logs loses their analyzers: anything but Yes leaves the store as it is.
  if (removeSources && ui::showMessageBox(ui::applicationCaption(), kDeleteSourcesQuestion, ui::MessageButtons::YesNo,
                                          ui::MessageIcon::Question, ui::MessageAnswer::No) != ui::MessageAnswer::Yes) {
    return;
  }
  const auto outcome = builder_.addNewLog(title, removeSources);
  if (outcome.addResult < 0) {
    error("system internal error:  addLog() failed with error " + std::to_string(outcome.addResult));
    return;
  }
  for (const auto& log : outcome.notDeleted) error("can't delete log " + log);
  filling_ = true;
  if (removeSources) {
    sources_->clear();
    for (const auto& source : builder_.sources()) sources_->addItem(QString::fromStdString(source.title));
  } else {
    // Nothing was erased, so existing rows keep their positions and selection, and the new log is
    // last in both the builder and the list.
    sources_->addItem(QString::fromStdString(builder_.sources().back().title));
  }
  filling_ = false;
  if (outcome.removedSources && hooks_.notifyChecker) hooks_.notifyChecker();
  if (hooks_.rebuildTree) hooks_.rebuildTree();
  updateButtons();
}
