// The Qt face of the command routing: one QAction per command id, the menu bar and menu 176 built from the menu
// tables, and, each time one of those menus opens, the states of its items taken from one fresh snapshot. The
// tree's context menus are these same popups, so a command behaves the same wherever it is chosen. Window thread
// only.
#pragma once

#include <QObject>
#include <QPointer>
#include <map>
#include <vector>

#include "Tevrana/app/command_menus.h"

class CommandRouting;
class QAction;
class QActionGroup;
class QMenu;
class QMenuBar;

class CommandActions : public QObject {
  Q_OBJECT
 public:
  // Makes the actions and menus; `routing` must outlive this object.
  CommandActions(CommandRouting& routing, QObject* parent = nullptr);
  ~CommandActions() override;

  // The action of `id`; nullptr for an id no menu carries.
  QAction* action(int id) const;
  // Adds the six popups of menu 128 to `bar`.
  void fillMenuBar(QMenuBar* bar);
  // A popup of menu 128 by position (kLogsPopup ...), and menu 176.
  QMenu* menuBarPopup(int position) const;
  QMenu* controlPanelItemMenu() const { return menu176_; }
  // The Training popup's "All jobs" and "Set Priority" sub-popups.
  QMenu* allJobsMenu() const { return allJobsMenu_; }
  QMenu* setPriorityMenu() const { return setPriorityMenu_; }

  // Applies the states of one snapshot to every item of `menu` (and its sub-popups); what opening it does.
  void applyStates(QMenu* menu);

 private:
  QMenu* buildMenu(const QString& title, const std::vector<MenuEntry>& entries);
  QAction* makeAction(const MenuEntry& entry);

  CommandRouting& routing_;
  std::map<int, QAction*> actions_;
  std::vector<QMenu*> popups_;  // menu 128's, in order; owned by this object until given to a menu bar
  QMenu* menu176_ = nullptr;
  QMenu* allJobsMenu_ = nullptr;
  QMenu* setPriorityMenu_ = nullptr;
  QActionGroup* jobPriorities_ = nullptr;
  QActionGroup* allJobsPriorities_ = nullptr;
  std::vector<QPointer<QMenu>> owned_;  // a menu someone else deleted is skipped
};
