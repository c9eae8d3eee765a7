// The counter browser of the configuration tool, in place of the system's counter-browsing dialog: the
// catalogue's objects, the chosen object's counters and live instances (several of each at once, or "All
// instances"), the explanation of the current counter, and "Add", which hands the chosen paths to the tool while
// the browser stays open. What it decides is CounterBrowserModel; this window only shows it. Window thread only.
#pragma once

#include <QDialog>
#include <functional>
#include <string>
#include <vector>

#include "vantelo/counter_browser_model.h"

class QComboBox;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;

class CCounterBrowser : public QDialog {
  Q_OBJECT

 public:
  // `onAdd` receives the paths of each "Add", in order.
  CCounterBrowser(CounterBrowserModel model, std::function<void(const std::vector<std::string>&)> onAdd,
                  QWidget* parent = nullptr);

  // For tests and screenshots: choose an object by name, counters and instances by their texts.
  void chooseObject(const QString& name);
  void chooseCounters(const QStringList& names);
  void chooseInstances(const QStringList& names);
  void chooseAllInstances(bool all);
  // The paths "Add" would hand over now.
  std::vector<std::string> chosenPaths() const;
  QPushButton* addButton() const { return add_; }

 private:
  void showObject(int index);
  void showExplanation();
  void updateButtons();
  void add();

  CounterBrowserModel model_;
  std::function<void(const std::vector<std::string>&)> onAdd_;
  QComboBox* objects_ = nullptr;
  QListWidget* counters_ = nullptr;
  QRadioButton* allInstances_ = nullptr;
  QRadioButton* listedInstances_ = nullptr;
  QListWidget* instances_ = nullptr;
  QPlainTextEdit* explanation_ = nullptr;
  QPushButton* add_ = nullptr;
};
