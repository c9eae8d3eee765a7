#include "Tevrana/alerts/alert_counter_values.h"

#include "Tevrana/dialogs/log_properties_dialog.h"

AlertCounterValues& AlertCounterValues::instance() {
  static AlertCounterValues window;
  return window;
}

LogPropertiesDialog& AlertCounterValues::dialog() {
  if (!dialog_) dialog_ = createLogPropertiesDialog("", {}, CounterListMode::Viewer).release();
  return *dialog_;
}

bool AlertCounterValues::counterValuesVisible() const {
  return dialog_ && dialog_->isVisible();
}

void AlertCounterValues::showCounterValues(const std::string& caption, const std::vector<DescribedCounter>& counters) {
  std::vector<std::string> titles;
  std::vector<double> values;
  for (const auto& counter : counters) {
    titles.push_back(counter.title);
    values.push_back(counter.value);
  }
  LogPropertiesDialog& window = dialog();
  window.show();
  window.setShownFlag(true);
  window.showCounters(caption, titles, values);
  window.setWindowTitle(QString::fromStdString(caption));
}

void AlertCounterValues::hideCounterValues() {
  if (!dialog_) return;
  dialog_->hide();
  dialog_->setShownFlag(false);
}

QWidget* AlertCounterValues::window() {
  return &dialog();
}

bool AlertCounterValues::shownFlag() const {
  return dialog_ && dialog_->shownFlag();
}
