// The settings panels of the notification dialog: thin windows over the plain settings of profile_settings.h,
// delivery_settings.h and filter_settings.h. Every edit goes straight into the settings object, so the dialog
// applies a panel through its NotificationEditor without asking the widgets anything; a panel only shows the
// settings and puts the focus on a box the checks refused. Every control has its label as buddy or its own text,
// so the panels read to the keyboard and to screen readers as they look. Window thread only.
#pragma once

#include <QWidget>
#include <memory>

class DeliverySettings;
class FilterSettings;
class ProfileSettings;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class NumberBox;

class SettingsPanel : public QWidget {
  Q_OBJECT
 public:
  // The object name every panel carries, after the control id it had.
  static constexpr char kObjectName[] = "settingsPanel666005";

  explicit SettingsPanel(QWidget* parent);
  // Puts the keyboard focus on the control of that id (an InputError's field), else on the first control.
  virtual void focusField(int field) = 0;
  // Shows the settings' values again.
  virtual void reload() = 0;
  // Cuts the panel off from its settings before they go: its controls send nothing from now on.
  void detach();

 signals:
  // The user changed a value.
  void edited();
};

// The profile panel: name, alert threshold, time span and minimal wait.
class CProfileSettingsWnd : public SettingsPanel {
  Q_OBJECT
 public:
  CProfileSettingsWnd(ProfileSettings& settings, QWidget* parent);
  void focusField(int field) override;
  void reload() override;

 private:
  ProfileSettings& settings_;
  QLineEdit* name_;
  NumberBox* threshold_;
  NumberBox* timeSpan_;
  NumberBox* minWait_;
};

// A delivery system's panel: name, the two limits, the kind's text fields and the four include flags.
class CDeliverySettingsWnd : public SettingsPanel {
  Q_OBJECT
 public:
  CDeliverySettingsWnd(DeliverySettings& settings, QWidget* parent);
  void focusField(int field) override;
  void reload() override;

 private:
  DeliverySettings& settings_;
  QLineEdit* name_;
  NumberBox* minWait_;
  NumberBox* maxLength_;
  std::vector<QLineEdit*> texts_;
  QCheckBox* comments_;
  QCheckBox* analyzerTitles_;
  QCheckBox* description_;
  QCheckBox* counterNames_;
};

// The panels of the three kinds, which differ only in their text fields.
class CMailSettingsWnd : public CDeliverySettingsWnd {
  Q_OBJECT
 public:
  using CDeliverySettingsWnd::CDeliverySettingsWnd;
};
class CNetSendSettingsWnd : public CDeliverySettingsWnd {
  Q_OBJECT
 public:
  using CDeliverySettingsWnd::CDeliverySettingsWnd;
};
class CShellSettingsWnd : public CDeliverySettingsWnd {
  Q_OBJECT
 public:
  using CDeliverySettingsWnd::CDeliverySettingsWnd;
};

// The panel of the delivery system's kind.
std::unique_ptr<CDeliverySettingsWnd> makeDeliveryPanel(DeliverySettings& settings, QWidget* parent);

// The filter panel: type, method, and the value or the log and counter lists, with the help text. Laid out in two
// columns when `wide`, in one otherwise.
class CFilterSettingsWnd : public SettingsPanel {
  Q_OBJECT
 public:
  CFilterSettingsWnd(FilterSettings& settings, bool wide, QWidget* parent);
  void focusField(int field) override;
  void reload() override;

 private:
  void showLists();
  void fillCombo(QComboBox* combo, const std::vector<std::string>& items, const std::string& current);

  FilterSettings& settings_;
  QComboBox* type_;
  QComboBox* method_;
  QLabel* valueLabel_;
  QLineEdit* value_;
  QLabel* logLabel_;
  QComboBox* log_;
  QLabel* counterLabel_;
  QComboBox* counter_;
  QLabel* help_;
};
