// CCreateLogDlg, the user-defined log dialog: pick source logs, whose counters flow into the resulting set, add
// or remove counters, name the new log and store it with "Add new log"; optionally the selected sources are
// deleted at the same time ("Join logs"). It stays open after adding, so several logs can be made one after the
// other, and closes only by Cancel, Escape or its close box. Modal; window thread only.
#pragma once

#include <QDialog>
#include <functional>
#include <set>
#include <string>

#include "Tevrana/dialogs/user_log.h"

class QCheckBox;
class QLineEdit;
class QListWidget;
class QPushButton;

class CCreateLogDlg : public QDialog {
  Q_OBJECT
 public:
  // What the dialog asks of the rest of the panel after the store changed: rebuild the tree, and (after sources
  // were deleted) ask the analysis service to reload.
  struct Hooks {
    std::function<void()> rebuildTree;
    std::function<void()> notifyChecker;
  };

  CCreateLogDlg(QWidget* parent, std::set<std::string> preselected, bool removeSources, Hooks hooks);

  // The controls, for tests and screenshots.
  QListWidget* sourceList() const { return sources_; }
  QListWidget* resultList() const { return result_; }
  QLineEdit* titleEdit() const { return title_; }
  QCheckBox* removeCheck() const { return remove_; }

  // The buttons' actions (also reached by their clicks).
  void addCounters();
  void countersInfo();
  void removeCounters();
  void addNewLog();

 private:
  void sourcesChanged();
  void resultSelectionChanged();
  void showProposedTitle();
  void fillResult();
  void updateButtons();

  UserLogBuilder builder_;
  Hooks hooks_;
  bool filling_ = false;
  QListWidget* sources_ = nullptr;
  QCheckBox* remove_ = nullptr;
  QLineEdit* title_ = nullptr;
  QListWidget* result_ = nullptr;
  QPushButton* addCounters_ = nullptr;
  QPushButton* info_ = nullptr;
  QPushButton* removeCounters_ = nullptr;
  QPushButton* addLog_ = nullptr;
};
