// The alert view's filter panel: the filter list with its kind (analyzers, logs, plug-ins) and hide switch, the
// time filter, the phrase searched in descriptions, the number of messages to load, the list update period, the
// warning level bounds and Apply. A thin widget: it shows what the view model holds and reports what the user
// changed; a change enables Apply only while the panel is visible, and loading values into it never does.
// Window thread only.
#pragma once

#include <QWidget>
#include <string>
#include <vector>

#include "Tevrana/alerts/alert_view_model.h"

class QButtonGroup;
class QCheckBox;
class QDateEdit;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QSpinBox;
class QTimeEdit;

class AlertFilterPanel : public QWidget {
  Q_OBJECT

 public:
  explicit AlertFilterPanel(QWidget* parent = nullptr);

  // Shows the settings in force: times, switches, phrase, N, period and bounds. Apply ends disabled.
  void showSettings(const AlertFilter& filter, int messagesToShow, int updatePeriod);
  // Checks the kind's radio button, names the group after it and shows its hide flag.
  void showKind(FilterKind kind, bool hide);
  // Lists the candidates in their order and marks those selected.
  void fillFilterList(const std::vector<std::string>& candidates, const std::vector<std::string>& selected);
  // The values Apply takes.
  FilterPanelValues values() const;
  // The pickers' values now, for the settings a key lacks.
  FilterPanelValues pickers() const { return values(); }
  void setApplyEnabled(bool enabled);

  QListWidget* filterList() const { return list_; }
  QPushButton* applyButton() const { return apply_; }
  QCheckBox* hideSelectedBox() const { return hide_; }
  QCheckBox* timeFilterBox() const { return timeOn_; }
  QLineEdit* searchEdit() const { return search_; }
  QSpinBox* messagesToShowBox() const { return count_; }

 signals:
  void kindChosen(FilterKind kind);
  void selectionEdited(const std::vector<std::string>& names);
  void hideToggled(bool hide);
  void timeFilterToggled(bool on);
  void searchEdited(const std::string& phrase);
  void applyClicked();

 private:
  void changed();
  void enableTimeControls(bool on);

  QGroupBox* filterGroup_ = nullptr;
  QListWidget* list_ = nullptr;
  QButtonGroup* kinds_ = nullptr;
  QCheckBox* hide_ = nullptr;
  QCheckBox* timeOn_ = nullptr;
  QCheckBox* timeOfDay_ = nullptr;
  QLabel* timeLabel_ = nullptr;
  QLabel* dateLabel_ = nullptr;
  QTimeEdit* startTime_ = nullptr;
  QTimeEdit* endTime_ = nullptr;
  QDateEdit* startDate_ = nullptr;
  QDateEdit* endDate_ = nullptr;
  QLineEdit* search_ = nullptr;
  QSpinBox* count_ = nullptr;
  QLineEdit* period_ = nullptr;
  QLineEdit* lower_ = nullptr;
  QLineEdit* upper_ = nullptr;
  QPushButton* apply_ = nullptr;
  bool loading_ = false;
};
