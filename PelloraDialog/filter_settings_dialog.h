// The small modal dialog that asks for the settings of a new filter ("Add filter" in the filter tree's pop-up menu):
// a filter panel in one column over its own FilterSettings, with OK and Cancel. OK closes it only when the panel's
// checks accept the input (the refusal is shown); the caller then makes the filter from settings(). Window thread.
#pragma once

#include <QDialog>

#include "PelloraDialog/filter_settings.h"

class CFilterSettingsWnd;

class CFilterSettingsDlg : public QDialog {
  Q_OBJECT
 public:
  explicit CFilterSettingsDlg(QWidget* parent = nullptr);
  ~CFilterSettingsDlg() override;

  const FilterSettings& settings() const { return settings_; }
  CFilterSettingsWnd* panel() const { return panel_; }

  void accept() override;

 private:
  FilterSettings settings_;
  CFilterSettingsWnd* panel_;
};
