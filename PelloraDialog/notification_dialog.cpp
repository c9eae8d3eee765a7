#include "PelloraDialog/notification_dialog.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QSignalBlocker>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <utility>

#include "Pellora/profile_manager.h"
#include "PelloraDialog/dialog_icons.h"
#include "PelloraDialog/dialog_messages.h"
#include "PelloraDialog/dialog_trees.h"
#include "PelloraDialog/filter_settings_dialog.h"
#include "PelloraDialog/settings_panels.h"
#include "ui/colors.h"
#include "ui/icons.h"

namespace {

// A tree whose right button opens the pop-up menu without moving the selection: only a left click or the keyboard
// selects, and so opens a panel.
class CFixedTreeCtrl : public QTreeWidget {
 public:
  using QTreeWidget::QTreeWidget;

  // Whether the last mouse press made another item current (and so already ran the selection's command), since
  // the last key press.
  bool currentChangedByPress() const { return changedByPress_; }
  // Whether the pop-up menu being asked for was asked for from the keyboard; answers once.
  bool takeKeyboardMenu() { return std::exchange(keyboardMenu_, false); }

 protected:
  void mousePressEvent(QMouseEvent* event) override {
    if (event->button() == Qt::RightButton) {
      event->accept();
      return;
    }
    // The base call changes the current item and emits currentItemChanged before it returns, so
    // comparing before and after tells whether the selection's command has already run. A press on
    // the item that was current leaves the flag false, which lets the itemClicked that follows
    // open its panel again.
    const QTreeWidgetItem* before = currentItem();
    QTreeWidget::mousePressEvent(event);
    changedByPress_ = currentItem() != before;
  }
  void keyPressEvent(QKeyEvent* event) override {
    // Forgets an earlier click that moved the current item; otherwise Enter, which arrives as
    // itemActivated, would be held back by that old press.
    changedByPress_ = false;
    QTreeWidget::keyPressEvent(event);
  }
  // A menu asked for from the keyboard reaches the tree itself, one asked for by the mouse its viewport: both
  // note which it was before the request goes out.
  bool event(QEvent* event) override {
    // Noted before the base call, because that call emits customContextMenuRequested and
    // showTreeMenu reads the flag while the signal runs.
    if (event->type() == QEvent::ContextMenu) keyboardMenu_ = isKeyboardMenu(event);
    return QTreeWidget::event(event);
  }
  bool viewportEvent(QEvent* event) override {
    if (event->type() == QEvent::ContextMenu) keyboardMenu_ = isKeyboardMenu(event);
    return QTreeWidget::viewportEvent(event);
  }

 private:
  static bool isKeyboardMenu(QEvent* event) {
    return static_cast<QContextMenuEvent*>(event)->reason() == QContextMenuEvent::Keyboard;
  }

  // Kept after the press has been handled, because itemClicked comes only with the release and has
  // to read it then.
  bool changedByPress_ = false;
  bool keyboardMenu_ = false;
};

// Both trees have to come from here: showTreeMenu and the reopen handler cast the QTreeWidget back
// to CFixedTreeCtrl without a check. The custom context menu policy makes a tree emit
// customContextMenuRequested instead of handling the request itself.
QTreeWidget* makeTree(QWidget* parent, const QString& name, const QSize& iconSize) {
  auto* tree = new CFixedTreeCtrl(parent);
  tree->setObjectName(name);
  tree->setAccessibleName(name);
  tree->setHeaderHidden(true);
  tree->setIconSize(iconSize);
  tree->setRootIsDecorated(true);
  tree->setContextMenuPolicy(Qt::CustomContextMenu);
  tree->setSelectionMode(QAbstractItemView::SingleSelection);
  return tree;
}

// The background of the filter tree while a delivery system's panel is open (RGB 212, 208, 200); white otherwise.
constexpr std::uint32_t kDisabledTreeColour = 0x00C8D0D4;

// Gives a tree its background colour.
void setTreeBackground(QTreeWidget* tree, const QColor& colour) {
  // Works on a copy of the tree's palette, so the other roles keep their colours. setColor without
  // a colour group sets a role for the active, inactive and disabled states alike, so the colour
  // also shows while the filter tree is disabled.
  QPalette palette = tree->palette();
  palette.setColor(QPalette::Base, colour);
  palette.setColor(QPalette::Window, colour);
  tree->setPalette(palette);
}

}  // namespace

CNotificationDlg::CNotificationDlg(ProfileManager& manager, QWidget* parent) : QDialog(parent), editor_(manager) {
  setWindowTitle(tr("User notification"));
  setWindowIcon(ui::icon(ui::IconKind::Notification));
  setObjectName(QStringLiteral("CNotificationDlg"));

  profileTree_ = makeTree(this, tr("Profiles"), QSize(16, 16));
  filterTree_ = makeTree(this, tr("Filters"), QSize(24, 16));
  // One width whichever panel is open, so the trees do not jump as panels change.
  profileTree_->setFixedWidth(210);
  panelArea_ = new QWidget(this);
  panelLayout_ = new QVBoxLayout(panelArea_);
  panelLayout_->setContentsMargins(0, 0, 0, 0);
  placeholder_ = new QLabel(tr("Select a profile or one of its notifications to edit its settings, or make a profile "
                               "with \"New profile\" of the File menu."),
                            panelArea_);
  placeholder_->setWordWrap(true);
  placeholder_->setAlignment(Qt::AlignCenter);
  placeholder_->setEnabled(false);
  panelLayout_->addWidget(placeholder_);

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  connect(buttons, &QDialogButtonBox::accepted, this, &CNotificationDlg::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &CNotificationDlg::reject);

  auto* right = new QVBoxLayout;
  // The stretch factors share the height 2 to 3: of 500 pixels free to divide, the filter tree
  // gets about 200 and the panel area 300, as far as their size limits allow.
  right->addWidget(filterTree_, 2);
  right->addWidget(panelArea_, 3);
  auto* trees = new QHBoxLayout;
  trees->addWidget(profileTree_);
  trees->addLayout(right, 1);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(trees, 1);
  layout->addWidget(buttons);
  // Has to follow the creation of the main layout: buildMenus attaches the menu bar to layout(),
  // which is null until then.
  buildMenus();

  connect(profileTree_, &QTreeWidget::currentItemChanged, this,
          [this](QTreeWidgetItem* item) { onProfileTreeCurrent(item); });
  connect(filterTree_, &QTreeWidget::currentItemChanged, this,
          [this](QTreeWidgetItem* item) { onFilterTreeCurrent(item); });
  // A click or Enter on the item that is already current (the profile whose filter panel is open, say) opens its
  // panel all the same.
  const auto reopen = [this](QTreeWidgetItem* item) {
    // If the press moved the current item, onProfileTreeCurrent has already run, and a second run
    // could show the same refusal twice. With a filter panel open its profile's row is already
    // current, so a click there raises no currentItemChanged; both tests are then false and the
    // profile's own panel opens from here.
    if (static_cast<CFixedTreeCtrl*>(profileTree_)->currentChangedByPress() || isOpenPanelOf(item)) return;
    onProfileTreeCurrent(item);
  };
  connect(profileTree_, &QTreeWidget::itemClicked, this, reopen);
  connect(profileTree_, &QTreeWidget::itemActivated, this, reopen);
  connect(profileTree_, &QTreeWidget::customContextMenuRequested, this,
          [this](const QPoint& pos) { showTreeMenu(profileTree_, pos); });
  connect(filterTree_, &QTreeWidget::customContextMenuRequested, this,
          [this](const QPoint& pos) { showTreeMenu(filterTree_, pos); });
  const auto remember = [this](QTreeWidgetItem* item, bool open) {
    // A refill sets the expansion itself, and that must not be recorded as the user's choice.
    if (refreshing_) return;
    if (item == profilesRoot_) {
      rootExpanded_ = open;
      return;
    }
    const ItemObject object = objectOf(item);
    // A delivery row carries its profile too, so the test for a null delivery keeps such a row
    // from changing the entry of the profile above it.
    if (object.profile != nullptr && object.delivery == nullptr) {
      if (open) {
        expanded_.insert(object.profile);
      } else {
        expanded_.erase(object.profile);
      }
    }
  };
  connect(profileTree_, &QTreeWidget::itemExpanded, this, [remember](QTreeWidgetItem* item) { remember(item, true); });
  connect(profileTree_, &QTreeWidget::itemCollapsed, this,
          [remember](QTreeWidgetItem* item) { remember(item, false); });

  // Loading opens the panel of the default profile, if there is one. That profile goes into
  // expanded_ before the first refresh, so its delivery systems are visible from the start.
  editor_.loadProfiles();
  if (editor_.selectedProfile() != nullptr) expanded_.insert(editor_.selectedProfile());
  refresh();
  // Room for the widest panel (a mail delivery's), so the dialog does not grow as panels change.
  resize(QSize(840, 500).expandedTo(sizeHint()));
}

CNotificationDlg::~CNotificationDlg() {
  // The panel writes into the editor's settings, which go before the dialog's children would.
  if (panel_ != nullptr) {
    // Deleted on the spot, not with deleteLater as in showOpenPanel: a deferred delete would come
    // after editor_ is gone. Deleting a child widget also takes it out of its parent, so
    // panelArea_ does not delete it again.
    panel_->detach();
    delete panel_;
  }
}

void CNotificationDlg::buildMenus() {
  auto* bar = new QMenuBar(this);
  layout()->setMenuBar(bar);
  // Stores the action under its id for action() and applyMenuStates(). An id may appear only once
  // in the menu bar, since a second use would replace the first entry. The choice goes to
  // runCommand, which supplies the target, whereas a pop-up menu's actions carry their own.
  const auto add = [this](QMenu* menu, int id, const QString& text) {
    QAction* action = menu->addAction(text);
    action->setData(id);
    connect(action, &QAction::triggered, this, [this, id] { runCommand(id); });
    actions_[id] = action;
  };
  QMenu* file = bar->addMenu(tr("&File"));
  add(file, kCmdNewProfile, tr("&New profile"));
  add(file, kCmdSaveAll, tr("&Save all"));
  file->addSeparator();
  add(file, kCmdClose, tr("&Close"));
  profileMenu_ = bar->addMenu(tr("&Profile"));
  add(profileMenu_, kCmdActivate, tr("&Activate"));
  add(profileMenu_, kCmdSwitchOnAll, tr("Switch o&n all filters"));
  add(profileMenu_, kCmdSwitchOffAll, tr("Switch o&ff all filters"));
  QMenu* addMenu = profileMenu_->addMenu(tr("Add no&tification"));
  add(addMenu, kCmdAddMail, tr("Add new &mail notification"));
  add(addMenu, kCmdAddProgram, tr("Add new &program execution"));
  add(addMenu, kCmdAddNetSend, tr("Add new net &send notification"));
  profileMenu_->addSeparator();
  add(profileMenu_, kCmdDeleteProfile, tr("&Delete"));
  QMenu* help = bar->addMenu(tr("&Help"));
  add(help, kCmdHowToUse, tr("&How to use"));
  add(help, kCmdAbout, tr("&About notification system..."));
  // Works the states out again just before the menu opens, so they match the filters as they are
  // at that moment.
  connect(profileMenu_, &QMenu::aboutToShow, this, [this] { applyMenuStates(); });
}

QAction* CNotificationDlg::action(int id) const {
  const auto it = actions_.find(id);
  return it == actions_.end() ? nullptr : it->second;
}

// selectedProfile() is null while a delivery or filter panel is open, so the whole Profile menu is
// disabled then, even though a profile is shown. The two actions are looked up with operator[],
// which would insert a null pointer for an unknown id: buildMenus has to have run first.
void CNotificationDlg::applyMenuStates() {
  NotificationProfile* selected = editor_.selectedProfile();
  profileMenu_->setEnabled(selected != nullptr);
  const SwitchAllState state = selected != nullptr ? switchAllStateFor(*selected) : SwitchAllState{};
  actions_[kCmdSwitchOnAll]->setEnabled(state.switchOnAll);
  actions_[kCmdSwitchOffAll]->setEnabled(state.switchOffAll);
}

// ---- showing the editor's state

void CNotificationDlg::scheduleRefresh() {
  // The panel follows at once (the old one must not outlive its settings); the trees once their signal is over.
  showOpenPanel();
  applyMenuStates();
  // The zero timer fires once control is back in the event loop. Passing this as its context drops
  // the call if the dialog is destroyed before that.
  QTimer::singleShot(0, this, [this] { refresh(); });
}

// Rebuilds from the editor's state instead of patching items, so a command may add, rename or
// delete objects without telling the trees. While refreshing_ is set, the trees' handlers ignore
// changes of the current or expanded item. Item pointers taken before this call are invalid after
// it.
void CNotificationDlg::refresh() {
  refreshing_ = true;
  fillProfileTree();
  fillFilterTree();
  refreshing_ = false;
  showOpenPanel();
  applyMenuStates();
}

void CNotificationDlg::fillProfileTree() {
  // Clearing the tree and setting its current item would otherwise emit currentItemChanged, as if
  // the user had chosen a row.
  const QSignalBlocker block(profileTree_);
  // Entries go before clear(), while their items still exist and can be asked for their tree;
  // afterwards the keys would dangle. The filter tree's entries stay.
  for (auto it = objects_.begin(); it != objects_.end();) {
    it = it->first->treeWidget() == profileTree_ || it->first->treeWidget() == nullptr ? objects_.erase(it) : ++it;
  }
  profileTree_->clear();
  profilesRoot_ = new QTreeWidgetItem(profileTree_, {QString::fromLatin1(kProfilesRootText)});
  profilesRoot_->setIcon(0, profileTreeIcon(kProfilesRootImage));
  QTreeWidgetItem* current = nullptr;
  // The object whose row becomes current: the system of an open delivery panel, otherwise the
  // shown profile. With a filter panel open on a profile, that profile's row is therefore the
  // current one. If both are null, no row is made current.
  const void* locked = editor_.deliveryPanel() != nullptr ? static_cast<const void*>(editor_.deliveryPanel()->system())
                                                          : static_cast<const void*>(editor_.shownProfile());
  for (const ProfileRow& row : profileTreeRows(editor_.manager())) {
    auto* item = new QTreeWidgetItem(profilesRoot_, {QString::fromStdString(row.text)});
    item->setIcon(0, profileTreeIcon(row.image));
    objects_[item] = {row.profile, nullptr, nullptr};
    if (row.profile == locked) current = item;
    for (const DeliveryRow& delivery : row.deliveries) {
      auto* child = new QTreeWidgetItem(item, {QString::fromStdString(delivery.text)});
      child->setIcon(0, profileTreeIcon(delivery.image));
      objects_[child] = {row.profile, delivery.system, nullptr};
      if (delivery.system == locked) current = child;
    }
    // A profile is also opened when the current row is one of its deliveries, so the row of the
    // open panel is visible even under a profile the user had collapsed. This is not recorded in
    // expanded_, so the profile collapses again in a refill after that panel has closed.
    item->setExpanded(expanded_.count(row.profile) > 0 || (current != nullptr && current->parent() == item));
  }
  profilesRoot_->setExpanded(rootExpanded_ || current != nullptr);
  if (current != nullptr) {
    profileTree_->setCurrentItem(current);
  } else {
    // Current item and selection are separate things in Qt; both are cleared so that no row looks
    // open.
    profileTree_->setCurrentItem(nullptr);
    profileTree_->clearSelection();
  }
}

void CNotificationDlg::fillFilterTree() {
  const QSignalBlocker block(filterTree_);
  for (auto it = objects_.begin(); it != objects_.end();) {
    it = it->first->treeWidget() == filterTree_ ? objects_.erase(it) : ++it;
  }
  filterTree_->clear();
  NotificationProfile* shown = editor_.shownProfile();
  const bool usable = editor_.filterTreeEnabled();
  filterTree_->setEnabled(usable);
  // The constant has red in its lowest byte: in 0x00C8D0D4, D4 is red 212, D0 green 208 and C8
  // blue 200. White reads the same in either byte order.
  setTreeBackground(filterTree_, ui::colorFromColorRef(usable ? 0xFFFFFF : kDisabledTreeColour));
  if (shown == nullptr) return;
  QTreeWidgetItem* current = nullptr;
  // A std::function, because the lambda calls itself for the children. The rows are temporary, but
  // the items keep only row.node, which points into the profile's own filter tree.
  const std::function<void(const FilterRow&, QTreeWidgetItem*)> add = [&](const FilterRow& row,
                                                                          QTreeWidgetItem* parent) {
    auto* item = parent == nullptr ? new QTreeWidgetItem(filterTree_) : new QTreeWidgetItem(parent);
    item->setText(0, QString::fromStdString(row.text));
    item->setIcon(0, filterTreeIcon(row.image));
    objects_[item] = {shown, nullptr, row.node};
    if (row.node == editor_.filterPanelTarget()) current = item;
    for (const FilterRow& child : row.children) add(child, item);
    // Gates are opened after each refill, whatever the user did to them; unlike the profile tree,
    // this one keeps no record of collapsed items.
    if (row.node->kind() == FilterNode::kGateNode) item->setExpanded(true);
  };
  add(filterTreeRows(shown->rootGate), nullptr);
  if (current != nullptr) filterTree_->setCurrentItem(current);
}

void CNotificationDlg::showOpenPanel() {
  // Not the settings' address: a new panel's settings may well take the place in memory the old one's had.
  if (editor_.panelSerial() == panelSerial_) return;
  if (panel_ != nullptr) {
    // Its settings may be gone already: nothing the controls send on their way out may reach them.
    panel_->detach();
    panel_->hide();
    panel_->deleteLater();
    panel_ = nullptr;
  }
  panelSerial_ = editor_.panelSerial();
  if (editor_.profilePanel() != nullptr) {
    panel_ = new CProfileSettingsWnd(*editor_.profilePanel(), panelArea_);
  } else if (editor_.deliveryPanel() != nullptr) {
    panel_ = makeDeliveryPanel(*editor_.deliveryPanel(), panelArea_).release();
  } else if (editor_.filterPanel() != nullptr) {
    panel_ = new CFilterSettingsWnd(*editor_.filterPanel(), true, panelArea_);
  }
  if (panel_ != nullptr) {
    panelLayout_->addWidget(panel_);
    panel_->show();
  }
  placeholder_->setVisible(panel_ == nullptr);
}

// Gives an empty ItemObject for null, for the "Profiles:" item, which is never entered in
// objects_, and for an item that is not known. Callers test the fields, not the item.
CNotificationDlg::ItemObject CNotificationDlg::objectOf(QTreeWidgetItem* item) const {
  const auto it = objects_.find(item);
  return it == objects_.end() ? ItemObject{} : it->second;
}

// ---- the trees' signals

bool CNotificationDlg::isOpenPanelOf(QTreeWidgetItem* item) const {
  const ItemObject object = objectOf(item);
  // The delivery is tested first because its row carries the profile as well; otherwise a delivery
  // row would count as open whenever its profile's panel is.
  if (object.delivery != nullptr) {
    return editor_.deliveryPanel() != nullptr && editor_.deliveryPanel()->system() == object.delivery;
  }
  return object.profile != nullptr && editor_.profilePanel() != nullptr &&
         editor_.profilePanel()->profile() == object.profile;
}

void CNotificationDlg::onProfileTreeCurrent(QTreeWidgetItem* item) {
  if (refreshing_ || item == nullptr) return;
  const ItemObject object = objectOf(item);
  // The "Profiles:" item opens no panel; the keyboard may rest on it to reach its pop-up menu.
  if (object.profile == nullptr) return;
  InputError error;
  const bool done = object.delivery != nullptr ? editor_.selectDelivery(object.profile, object.delivery, &error)
                                               : editor_.selectProfile(object.profile, &error);
  // Reported before the refresh is scheduled: an event loop run by the message could otherwise
  // fire the timer and refill the tree while its signal is still running. A refusal without text,
  // as for an object the editor no longer knows, passes silently.
  if (!done && !error.message.empty()) reportRefusal(error);
  // A refused change is turned back to the item of the open panel; an accepted one may have renamed items.
  scheduleRefresh();
}

void CNotificationDlg::onFilterTreeCurrent(QTreeWidgetItem* item) {
  if (refreshing_ || item == nullptr) return;
  const ItemObject object = objectOf(item);
  // A gate opens no panel: the keyboard may rest on it to reach its pop-up menu.
  if (object.node == nullptr || object.node->kind() != FilterNode::kFilterNode) return;
  InputError error;
  if (!editor_.selectFilter(static_cast<MessageFilter*>(object.node), &error) && !error.message.empty()) {
    reportRefusal(error);
  }
  scheduleRefresh();
}

void CNotificationDlg::reportRefusal(const InputError& error) {
  showPanelMessage(error.message);
  // The focus is set after the message, so it ends up on the refused field. panel_ is still the
  // panel that refused, because callers report before they refresh.
  if (panel_ != nullptr) panel_->focusField(error.field);
}

// ---- pop-up menus

std::unique_ptr<QMenu> CNotificationDlg::popupMenuFor(QTreeWidgetItem* item) {
  if (item == nullptr) return nullptr;
  const ItemObject target = objectOf(item);
  auto menu = std::make_unique<QMenu>(this);
  const auto add = [this, &target](QMenu* into, int id, const QString& text) {
    QAction* action = into->addAction(text);
    action->setData(id);
    // target is captured by value: the action keeps the objects the item stood for, not the item,
    // which the next refill destroys.
    connect(action, &QAction::triggered, this, [this, id, target] { run(id, target); });
    return action;
  };
  if (item->treeWidget() == profileTree_) {
    if (item == profilesRoot_) {
      add(menu.get(), kCmdNewProfile, tr("&New profile"));
      add(menu.get(), kCmdSaveAll, tr("&Save All"));
    } else if (target.delivery != nullptr) {
      // Deliveries are tested before profiles, since a delivery's target has both pointers set.
      add(menu.get(), kCmdSelectDelivery, tr("&Select"));
      add(menu.get(), kCmdDeleteDelivery, tr("&Delete"));
    } else if (target.profile != nullptr) {
      add(menu.get(), kCmdSelectProfile, tr("&Select"));
      add(menu.get(), kCmdActivate, tr("&Activate"));
      add(menu.get(), kCmdDeleteProfile, tr("&Delete"));
      QMenu* more = menu->addMenu(tr("Add no&tification"));
      add(more, kCmdAddMail, tr("Add new &mail notification"));
      add(more, kCmdAddProgram, tr("Add new &program execution"));
      add(more, kCmdAddNetSend, tr("Add new net &send notification"));
    } else {
      return nullptr;
    }
    return menu;
  }
  if (target.node == nullptr) return nullptr;
  // The second argument is true for the root gate, the one node without a parent, which the editor
  // refuses to delete.
  const FilterMenu state = filterMenuFor(*target.node, target.node->parent() == nullptr);
  add(menu.get(), kCmdSwitchOn, tr("Switch o&n"))->setEnabled(state.switchOnEnabled);
  add(menu.get(), kCmdSwitchOff, tr("Switch o&ff"))->setEnabled(state.switchOffEnabled);
  if (state.hasSettings) add(menu.get(), kCmdFilterSettings, tr("Filter &settings"));
  if (state.hasAdd) {
    QMenu* gates = menu->addMenu(tr("Add logic &gate"));
    gates->setEnabled(state.addEnabled);
    add(gates, kCmdAddAnd, tr("&AND"));
    add(gates, kCmdAddOr, tr("&OR"));
    add(gates, kCmdAddNot, tr("&NOT"));
    add(menu.get(), kCmdAddFilter, tr("Add fi&lter"))->setEnabled(state.addEnabled);
  }
  if (state.hasDelete) add(menu.get(), kCmdDeleteNode, tr("&Delete"));
  return menu;
}

void CNotificationDlg::showTreeMenu(QTreeWidget* tree, const QPoint& pos) {
  // The menu key opens the menu of the current item, beside it; the mouse, that of the item under it.
  const bool byKeyboard = static_cast<CFixedTreeCtrl*>(tree)->takeKeyboardMenu();
  // Both the mouse position and visualItemRect are in viewport coordinates, hence the viewport's
  // mapToGlobal below. A right click on empty space finds no item and opens no menu.
  QTreeWidgetItem* item = byKeyboard ? tree->currentItem() : tree->itemAt(pos);
  if (item == nullptr) return;
  const QPoint at = byKeyboard ? tree->visualItemRect(item).center() : pos;
  const std::unique_ptr<QMenu> menu = popupMenuFor(item);
  // exec returns after the chosen command has run, and that command may have refilled the tree, so
  // item must not be used past this point.
  if (menu != nullptr) menu->exec(tree->viewport()->mapToGlobal(at));
}

// ---- commands

void CNotificationDlg::runOnItem(int id, QTreeWidgetItem* item) {
  run(id, objectOf(item));
}

void CNotificationDlg::runCommand(int id) {
  ItemObject target;
  // Menu bar commands act on the profile whose own panel is open. Otherwise the target is empty,
  // and the editor turns down a null profile.
  target.profile = editor_.selectedProfile();
  run(id, target);
}

void CNotificationDlg::run(int id, const ItemObject& target) {
  InputError error;
  const auto select = [&](bool done) {
    if (!done && !error.message.empty()) reportRefusal(error);
  };
  auto* gate = target.node != nullptr && target.node->kind() == FilterNode::kGateNode
                   ? static_cast<FilterGate*>(target.node)
                   : nullptr;
  switch (id) {
    case kCmdSelectProfile:
      select(editor_.selectProfile(target.profile, &error));
      break;
    case kCmdSelectDelivery:
      select(editor_.selectDelivery(target.profile, target.delivery, &error));
      break;
    case kCmdFilterSettings:
      if (target.node != nullptr && target.node->kind() == FilterNode::kFilterNode) {
        select(editor_.selectFilter(static_cast<MessageFilter*>(target.node), &error));
      }
      break;
    case kCmdActivate:
      editor_.activate(target.profile);
      break;
    case kCmdDeleteProfile:
      // Without a question: nothing is lost until the next save, and Cancel throws the deletion away.
      if (editor_.deleteProfile(target.profile)) expanded_.erase(target.profile);
      break;
    case kCmdNewProfile:
      editor_.newProfile();
      break;
    case kCmdAddMail:
    case kCmdAddProgram:
    case kCmdAddNetSend: {
      const DeliverySystem::Kind kind = id == kCmdAddMail      ? DeliverySystem::Kind::Mail
                                        : id == kCmdAddProgram ? DeliverySystem::Kind::Shell
                                                               : DeliverySystem::Kind::NetSend;
      if (editor_.addDelivery(target.profile, kind) != nullptr) expanded_.insert(target.profile);
      break;
    }
    case kCmdDeleteDelivery:
      editor_.deleteDelivery(target.profile, target.delivery);
      break;
    case kCmdSwitchOn:
      editor_.switchOn(target.node);
      break;
    case kCmdSwitchOff:
      editor_.switchOff(target.node);
      break;
    case kCmdSwitchOnAll:
      editor_.switchAllOn();
      break;
    case kCmdSwitchOffAll:
      editor_.switchAllOff();
      break;
    case kCmdAddAnd:
    case kCmdAddOr:
    case kCmdAddNot:
      if (gate != nullptr) {
        editor_.addGate(gate, id == kCmdAddAnd  ? FilterGate::kAnd
                              : id == kCmdAddOr ? FilterGate::kOr
                                                : FilterGate::kNot);
      }
      break;
    case kCmdAddFilter:
      if (gate != nullptr) {
        CFilterSettingsDlg ask(this);
        if (ask.exec() == QDialog::Accepted) editor_.addFilter(gate, ask.settings(), &error);
      }
      break;
    case kCmdDeleteNode:
      editor_.deleteNode(target.node);
      break;
    case kCmdSaveAll:
      if (askReallySave()) save();
      break;
    case kCmdClose:
      if (closeAskingToSave()) QDialog::reject();
      return;
    case kCmdAbout:
      showAbout();
      break;
    case kCmdHowToUse:
      showHowToUse();
      break;
    default:
      break;
  }
  refresh();
}

bool CNotificationDlg::save() {
  InputError error;
  const int result = editor_.saveAll(&error);
  if (result == NotificationEditor::kPanelRefused) {
    reportRefusal(error);
  } else if (result == NotificationEditor::kSaveFailed) {
    // The edits stay in memory and the dialog open, so the user can free the folder and save again.
    showPanelMessage(error.message);
  }
  // Needed after success and failure alike, since applying the open panel may have changed names
  // that the trees show.
  refresh();
  return result == NotificationEditor::kSaved;
}

bool CNotificationDlg::closeAskingToSave() {
  switch (askSaveChanges()) {
    case ExitAnswer::kNo:
      // "No" lets the dialog close without writing anything and without undoing the changes made
      // in memory.
      return true;
    case ExitAnswer::kCancel:
      return false;
    case ExitAnswer::kOk:
      break;
  }
  // Declining the second question, a refused panel and a failed save each give false, so the
  // dialog stays open with its edits.
  return askReallySave() && save();
}

void CNotificationDlg::accept() {
  // Saves even when nothing was edited; a failed save keeps the dialog open.
  if (save()) QDialog::accept();
}

void CNotificationDlg::reject() {
  // Cancel means leaving without saving: a question here would offer to save what the user chose to throw away.
  QDialog::reject();
}
