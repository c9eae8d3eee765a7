#include "Tevrana/app/command_actions.h"

#include <QAction>
#include <QActionGroup>
#include <QMenu>
#include <QMenuBar>

#include "Tevrana/app/command_ids.h"
#include "Tevrana/app/command_routing.h"

CommandActions::CommandActions(CommandRouting& routing, QObject* parent) : QObject(parent), routing_(routing) {
  jobPriorities_ = new QActionGroup(this);
  jobPriorities_->setExclusionPolicy(QActionGroup::ExclusionPolicy::ExclusiveOptional);
  allJobsPriorities_ = new QActionGroup(this);
  allJobsPriorities_->setExclusionPolicy(QActionGroup::ExclusionPolicy::ExclusiveOptional);
  for (const auto& entry : menuBar128()) {
    popups_.push_back(buildMenu(QString::fromStdString(entry.caption), entry.children));
  }
  menu176_ = buildMenu(QString(), controlPanelItemMenu176());
}

CommandActions::~CommandActions() {
  for (const QPointer<QMenu>& menu : owned_) delete menu.data();
}

QAction* CommandActions::makeAction(const MenuEntry& entry) {
  auto it = actions_.find(entry.id);
  if (it != actions_.end()) return it->second;
  auto* action = new QAction(QString::fromStdString(entry.caption), this);
  action->setObjectName(QString("command%1").arg(entry.id));
  action->setData(entry.id);
  const int id = entry.id;
  if (id == kToggleCollecting || id == kToggleAnalysis || id == kToggleNotification) action->setCheckable(true);
  if (isJobPriorityCommand(id)) {
    action->setCheckable(true);
    jobPriorities_->addAction(action);
  }
  if (isAllJobsPriorityCommand(id)) {
    action->setCheckable(true);
    allJobsPriorities_->addAction(action);
  }
  connect(action, &QAction::triggered, this, [this, id] { routing_.execute(id); });
  actions_[id] = action;
  return action;
}

QMenu* CommandActions::buildMenu(const QString& title, const std::vector<MenuEntry>& entries) {
  auto* menu = new QMenu(title);
  owned_.push_back(menu);
  for (const auto& entry : entries) {
    switch (entry.kind) {
      case MenuEntry::Kind::Command:
        menu->addAction(makeAction(entry));
        break;
      case MenuEntry::Kind::Separator:
        menu->addSeparator();
        break;
      case MenuEntry::Kind::Popup: {
        QMenu* sub = buildMenu(QString::fromStdString(entry.caption), entry.children);
        menu->addMenu(sub);
        if (entry.caption == "All jobs") allJobsMenu_ = sub;
        if (entry.caption == "Set Priority") setPriorityMenu_ = sub;
        break;
      }
    }
  }
  connect(menu, &QMenu::aboutToShow, this, [this, menu] { applyStates(menu); });
  return menu;
}

QAction* CommandActions::action(int id) const {
  auto it = actions_.find(id);
  return it == actions_.end() ? nullptr : it->second;
}

void CommandActions::fillMenuBar(QMenuBar* bar) {
  for (QMenu* popup : popups_) bar->addMenu(popup);
}

QMenu* CommandActions::menuBarPopup(int position) const {
  return position >= 0 && position < static_cast<int>(popups_.size()) ? popups_[position] : nullptr;
}

void CommandActions::applyStates(QMenu* menu) {
  const CommandSnapshot snapshot = routing_.snapshot();
  QAction* defaultAction = nullptr;
  for (QAction* item : menu->actions()) {
    if (QMenu* sub = item->menu()) {
      if (sub == allJobsMenu_) item->setEnabled(trainingSubmenuEnabled(TrainingSubmenu::AllJobs, snapshot));
      if (sub == setPriorityMenu_) item->setEnabled(trainingSubmenuEnabled(TrainingSubmenu::SetPriority, snapshot));
      continue;
    }
    if (item->isSeparator()) continue;
    const int id = item->data().toInt();
    const CommandState state = commandState(id, snapshot);
    item->setEnabled(state.enabled);
    if (item->isCheckable()) item->setChecked(state.checked);
    if (state.isDefault && defaultAction == nullptr) defaultAction = item;
  }
  menu->setDefaultAction(defaultAction);
}
