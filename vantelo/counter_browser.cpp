/*
 * Shows the model's lists in widgets and turns the selected rows back into counter paths. Choosing
 * an object makes showObject switch the model and refill both lists in the model's order, so a row
 * number is also the model's index; anything that sorts or filters the widgets alone would break
 * this. Selection changes lead to updateButtons, which asks chosenPaths whether there is anything
 * to add, and a click on "Add" passes those same paths to the callback while the dialog stays
 * open.
 */
#include "vantelo/counter_browser.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace {

// Walks the rows from the top, so the indices come out ascending, whatever order the user clicked
// in.
std::vector<std::size_t> selectedRows(const QListWidget* list) {
  std::vector<std::size_t> rows;
  for (int row = 0; row < list->count(); ++row) {
    if (list->item(row)->isSelected()) rows.push_back(static_cast<std::size_t>(row));
  }
  return rows;
}

void selectTexts(QListWidget* list, const QStringList& texts) {
  list->clearSelection();
  for (int row = 0; row < list->count(); ++row) {
    QListWidgetItem* item = list->item(row);
    if (texts.contains(item->text())) {
      item->setSelected(true);
      // The bare Current flag moves the current row without touching the selection, so rows
      // matched earlier stay selected. The last match ends up current, and for the counter list
      // the explanation follows it. Texts that match no row are passed over.
      list->setCurrentItem(item, QItemSelectionModel::Current);
    }
  }
}

}  // namespace

CCounterBrowser::CCounterBrowser(CounterBrowserModel model, std::function<void(const std::vector<std::string>&)> onAdd,
                                 QWidget* parent)
    : QDialog(parent), model_(std::move(model)), onAdd_(std::move(onAdd)) {
  setWindowTitle("Select counters to monitor.");

  objects_ = new QComboBox(this);
  for (const auto& name : model_.objects()) objects_->addItem(QString::fromStdString(name));
  auto* objectLabel = new QLabel("Performance &object:", this);
  objectLabel->setBuddy(objects_);
  objects_->setAccessibleName("Performance object");

  counters_ = new QListWidget(this);
  counters_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  // Room below each row, so that an underscore ("_Total") is not painted over by the row under it.
  counters_->setSpacing(1);
  auto* countersLabel = new QLabel("&Counters:", this);
  countersLabel->setBuddy(counters_);
  counters_->setAccessibleName("Counters");

  allInstances_ = new QRadioButton("&All instances", this);
  listedInstances_ = new QRadioButton("&Select instances from list:", this);
  auto* group = new QButtonGroup(this);
  group->addButton(allInstances_);
  group->addButton(listedInstances_);
  listedInstances_->setChecked(true);
  instances_ = new QListWidget(this);
  instances_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  // Room below each row, so that an underscore ("_Total") is not painted over by the row under it.
  instances_->setSpacing(1);
  instances_->setAccessibleName("Instances");

  explanation_ = new QPlainTextEdit(this);
  explanation_->setReadOnly(true);
  explanation_->setMaximumHeight(explanation_->fontMetrics().lineSpacing() * 5);
  auto* explanationLabel = new QLabel("&Explanation:", this);
  explanationLabel->setBuddy(explanation_);
  explanation_->setAccessibleName("Explanation");

  auto* buttons = new QDialogButtonBox(this);
  add_ = buttons->addButton("A&dd", QDialogButtonBox::ActionRole);
  QPushButton* close = buttons->addButton("Close", QDialogButtonBox::RejectRole);
  // Enter presses "Add". "Close" gives up auto-default, or it would take over Enter whenever it
  // had the focus.
  add_->setDefault(true);
  close->setAutoDefault(false);

  auto* grid = new QGridLayout;
  grid->addWidget(objectLabel, 0, 0);
  grid->addWidget(objects_, 0, 1, 1, 2);
  grid->addWidget(countersLabel, 1, 0, 1, 2);
  grid->addWidget(new QLabel("Instances:", this), 1, 2);
  grid->addWidget(counters_, 2, 0, 3, 2);
  grid->addWidget(allInstances_, 2, 2);
  grid->addWidget(listedInstances_, 3, 2);
  grid->addWidget(instances_, 4, 2);
  grid->setColumnStretch(1, 3);
  grid->setColumnStretch(2, 2);
  grid->setRowStretch(4, 1);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(grid, 1);
  layout->addWidget(explanationLabel);
  layout->addWidget(explanation_);
  layout->addWidget(buttons);

  connect(objects_, &QComboBox::currentIndexChanged, this, &CCounterBrowser::showObject);
  connect(counters_, &QListWidget::currentRowChanged, this, &CCounterBrowser::showExplanation);
  connect(counters_, &QListWidget::itemSelectionChanged, this, &CCounterBrowser::updateButtons);
  connect(instances_, &QListWidget::itemSelectionChanged, this, &CCounterBrowser::updateButtons);
  // One button's signal is enough: the two form an exclusive group, so checking either one flips
  // this one.
  connect(allInstances_, &QRadioButton::toggled, this, &CCounterBrowser::updateButtons);
  connect(add_, &QPushButton::clicked, this, &CCounterBrowser::add);
  connect(close, &QPushButton::clicked, this, &QDialog::reject);

  // The combo box made its first item current while it was being filled, before the signals were
  // connected, so the first object has to be shown by hand. With no objects the index is -1 and
  // showObject returns at once.
  showObject(objects_->currentIndex());
  resize(sizeHint().expandedTo(QSize(560, 420)));
}

void CCounterBrowser::showObject(int index) {
  if (index < 0 || !model_.selectObject(static_cast<std::size_t>(index))) return;
  // The model is already on the new object here, while the signals of this refill can still run
  // updateButtons with the old object's instance rows selected. That does no harm, because
  // selectedPaths skips indices past the end of its lists.
  counters_->clear();
  for (const auto& name : model_.counters()) counters_->addItem(QString::fromStdString(name));
  instances_->clear();
  for (const auto& name : model_.instances()) instances_->addItem(QString::fromStdString(name));
  if (model_.multiInstance() && model_.instances().empty() && !model_.instancesProblem().empty()) {
    instances_->setToolTip(QString::fromStdString("The instances cannot be read: " + model_.instancesProblem()));
  } else {
    instances_->setToolTip(QString());
  }
  // Making row 0 current also selects it, so a newly shown object starts with a counter, and an
  // instance where there is one, ready to add.
  if (counters_->count() > 0) counters_->setCurrentRow(0);
  if (instances_->count() > 0) instances_->setCurrentRow(0);
  allInstances_->setEnabled(model_.multiInstance());
  listedInstances_->setEnabled(model_.multiInstance());
  showExplanation();
  updateButtons();
}

void CCounterBrowser::showExplanation() {
  const int row = counters_->currentRow();
  // With no current row (-1) the index passed is one past the last counter, for which the model
  // gives the object's own explanation.
  explanation_->setPlainText(
      QString::fromStdString(model_.explanation(row < 0 ? model_.counters().size() : static_cast<std::size_t>(row))));
}

void CCounterBrowser::updateButtons() {
  instances_->setEnabled(model_.multiInstance() && listedInstances_->isChecked());
  add_->setEnabled(!chosenPaths().empty());
}

std::vector<std::string> CCounterBrowser::chosenPaths() const {
  return model_.selectedPaths(selectedRows(counters_), selectedRows(instances_), allInstances_->isChecked());
}

void CCounterBrowser::add() {
  const std::vector<std::string> paths = chosenPaths();
  // The paths are worked out again at the click and tested here too, so the callback never gets an
  // empty list. An empty onAdd_ is allowed and makes the button do nothing.
  if (!paths.empty() && onAdd_) onAdd_(paths);
}

void CCounterBrowser::chooseObject(const QString& name) {
  // findText gives -1 for an unknown name; showObject ignores that index, so the lists keep the
  // former object.
  objects_->setCurrentIndex(objects_->findText(name));
}

void CCounterBrowser::chooseCounters(const QStringList& names) {
  selectTexts(counters_, names);
}

void CCounterBrowser::chooseInstances(const QStringList& names) {
  // Has to be switched over as well: while "All instances" is checked, selectedPaths ignores the
  // instance rows.
  listedInstances_->setChecked(true);
  selectTexts(instances_, names);
}

void CCounterBrowser::chooseAllInstances(bool all) {
  (all ? allInstances_ : listedInstances_)->setChecked(true);
}
