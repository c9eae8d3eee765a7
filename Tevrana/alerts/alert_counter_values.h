// The alert view's counter-values window: a log properties dialog in its viewer mode listing the counters of the
// message last opened with their values, captioned "<analyzer> message counters values". Made hidden on first
// use and kept until the process ends; the main frame hides and shows it with itself. Window thread only.
#pragma once

#include <QPointer>

#include "Tevrana/alerts/alert_view.h"
#include "Tevrana/dialogs/log_properties_dialog.h"

class AlertCounterValues : public AlertCounterValuesWindow, public ModelessWindowPort {
 public:
  // The one window of the process.
  static AlertCounterValues& instance();

  bool counterValuesVisible() const override;
  void showCounterValues(const std::string& caption, const std::vector<DescribedCounter>& counters) override;
  void hideCounterValues() override;

  QWidget* window() override;
  bool shownFlag() const override;

 private:
  LogPropertiesDialog& dialog();

  // Lives until the process ends (a top-level window must not be deleted after the application object); a
  // window deleted by someone else is made anew.
  QPointer<LogPropertiesDialog> dialog_;
};
