/*
 * Carries out the dialog's commands on the manager's profile set and keeps at most one settings
 * panel open. Commands given an object first check that it belongs to the set, or to the shown
 * profile's filter tree, and return false or nullptr when it does not. Opening a panel goes
 * through leavePanel, which applies the old panel and may refuse, then closePanel, then the new
 * settings. Panels and shownProfile_ refer to objects they do not own, so the deleting commands
 * drop those references before the object goes.
 */
#include "PelloraDialog/notification_editor.h"

#include <algorithm>

#include "Pellora/profile_manager.h"

namespace {

// Counts a node as below itself, which deleteNode relon when the filter being edited is the node
// to delete. A null node gives false.
bool isBelow(const FilterNode* node, const FilterNode* ancestor) {
  for (const FilterNode* at = node; at != nullptr; at = at->parent()) {
    if (at == ancestor) return true;
  }
  return false;
}

}  // namespace

NotificationEditor::NotificationEditor(ProfileManager& manager) : manager_(manager) {}

int NotificationEditor::loadProfiles() {
  // Closed without applying, so edits still in the panel are dropped. With no panel open, the
  // selectProfile call below cannot be refused, which is why it passes no error.
  closePanel();
  shownProfile_ = nullptr;
  const int result = manager_.loadAllProfiles();
  if (NotificationProfile* profile = manager_.getDefaultProfile()) selectProfile(profile, nullptr);
  return result;
}

NotificationProfile* NotificationEditor::selectedProfile() const {
  return profilePanel_ != nullptr ? profilePanel_->profile() : nullptr;
}

bool NotificationEditor::inSet(const NotificationProfile* profile) const {
  return profile != nullptr && isManagedProfile(manager_, profile);
}

// Walks up from the node to the shown profile's root gate, so the node must still exist when this
// is called. The profile is checked first, before its root gate is touched.
bool NotificationEditor::inShownTree(const FilterNode* node) const {
  return node != nullptr && inSet(shownProfile_) && isBelow(node, &shownProfile_->rootGate);
}

int NotificationEditor::leavePanel(InputError* error) {
  InputError refused;
  int result = kApplyUnchanged;
  switch (panel_) {
    case Panel::None:
      return kApplyUnchanged;
    case Panel::Profile:
      result = profilePanel_->apply(manager_, &refused);
      break;
    case Panel::Delivery:
      result = deliveryPanel_->apply(manager_, &refused);
      break;
    case Panel::Filter:
      // The other two panels are handed the manager, but this one gets only the filter itself, so
      // membership is checked before the target is dereferenced.
      if (!inShownTree(filterTarget_)) {
        refused = {kProfileDeletedMessage, 0};
        result = kApplyInvalid;
      } else {
        result = filterPanel_->apply(*filterTarget_, &refused);
      }
      break;
  }
  if (result == kApplyInvalid && error != nullptr) *error = refused;
  return result;
}

void NotificationEditor::closePanel() {
  // Counts up even when no panel was open, and forgetProfile can close twice, taking 4 to 6. Only
  // a difference between two readings means anything, not its size.
  ++panelSerial_;
  panel_ = Panel::None;
  profilePanel_.reset();
  deliveryPanel_.reset();
  filterPanel_.reset();
  filterTarget_ = nullptr;
}

bool NotificationEditor::selectProfile(NotificationProfile* profile, InputError* error) {
  // Membership is tested first, so a profile outside the set does not cause the open panel to be
  // applied.
  if (!inSet(profile) || leavePanel(error) == kApplyInvalid) return false;
  closePanel();
  profilePanel_ = std::make_unique<ProfileSettings>(profile);
  panel_ = Panel::Profile;
  shownProfile_ = profile;
  return true;
}

bool NotificationEditor::selectDelivery(NotificationProfile* profile, DeliverySystem* system, InputError* error) {
  if (!inSet(profile)) return false;
  const auto& systems = profile->deliverySystems;
  // Compares addresses only, so `system` is not dereferenced before it is found in this profile.
  if (std::none_of(systems.begin(), systems.end(), [&](const auto& s) { return s.get() == system; })) return false;
  if (leavePanel(error) == kApplyInvalid) return false;
  closePanel();
  deliveryPanel_ = std::make_unique<DeliverySettings>(profile, system);
  panel_ = Panel::Delivery;
  shownProfile_ = profile;
  return true;
}

// Leaves shownProfile_ alone, since the filter has to be in that profile's tree already.
bool NotificationEditor::selectFilter(MessageFilter* filter, InputError* error) {
  if (!inShownTree(filter) || leavePanel(error) == kApplyInvalid) return false;
  closePanel();
  filterPanel_ = std::make_unique<FilterSettings>(*filter);
  filterTarget_ = filter;
  panel_ = Panel::Filter;
  return true;
}

bool NotificationEditor::activate(NotificationProfile* profile) {
  // The manager finds profiles by name; of two profiles listed under one name only the first can be reached so.
  if (!inSet(profile) || manager_.findProfile(profile->name) != profile) return false;
  if (manager_.getDefaultProfile() == profile) return true;
  manager_.setDefaultProfile(profile->name);
  return true;
}

void NotificationEditor::forgetProfile(const NotificationProfile* profile) {
  const bool panelOfIt = (profilePanel_ != nullptr && profilePanel_->profile() == profile) ||
                         (deliveryPanel_ != nullptr && deliveryPanel_->profile() == profile) ||
                         (filterPanel_ != nullptr && shownProfile_ == profile);
  if (panelOfIt) closePanel();
  if (shownProfile_ == profile) {
    closePanel();
    shownProfile_ = nullptr;
  }
}

bool NotificationEditor::deleteProfile(NotificationProfile* profile) {
  if (!inSet(profile) || manager_.findProfile(profile->name) != profile) return false;
  // Must come before the manager deletes the profile, or the panel and shownProfile_ would be left
  // pointing at it.
  forgetProfile(profile);
  manager_.deleteProfile(profile->name);
  return true;
}

NotificationProfile* NotificationEditor::newProfile() {
  for (int i = 1; i <= 9999; ++i) {
    const std::string name = "profile" + std::to_string(i);
    // Gaps are filled: with "profile1" and "profile3" taken, the new one is "profile2".
    if (manager_.findProfile(name) != nullptr) continue;
    if (manager_.addProfile(name) != 0) return nullptr;
    // Takes the last entry as the new profile, so this depends on addProfile appending.
    return manager_.profileAt(manager_.profileCount() - 1);
  }
  return nullptr;
}

DeliverySystem* NotificationEditor::addDelivery(NotificationProfile* profile, DeliverySystem::Kind kind) {
  if (!inSet(profile)) return nullptr;
  auto& systems = profile->deliverySystems;
  for (int i = 1; i <= 9999; ++i) {
    const std::string name = "transporter" + std::to_string(i);
    // Names are compared within this profile only, so two profiles can each have a "transporter1".
    if (std::any_of(systems.begin(), systems.end(), [&](const auto& s) { return s->name == name; })) continue;
    std::unique_ptr<DeliverySystem> system;
    switch (kind) {
      case DeliverySystem::Kind::Mail:
        system = std::make_unique<MailDeliverySystem>();
        break;
      case DeliverySystem::Kind::NetSend:
        system = std::make_unique<NetSendDeliverySystem>();
        break;
      case DeliverySystem::Kind::Shell:
        system = std::make_unique<ShellDeliverySystem>();
        break;
    }
    system->name = name;
    systems.push_back(std::move(system));
    return systems.back().get();
  }
  return nullptr;
}

bool NotificationEditor::deleteDelivery(NotificationProfile* profile, DeliverySystem* system) {
  if (!inSet(profile)) return false;
  auto& systems = profile->deliverySystems;
  const auto it = std::find_if(systems.begin(), systems.end(), [&](const auto& s) { return s.get() == system; });
  if (it == systems.end()) return false;
  // The panel of another system stays open and the shown tree is kept.
  if (deliveryPanel_ != nullptr && deliveryPanel_->system() == system) {
    closePanel();
    shownProfile_ = nullptr;
  }
  systems.erase(it);
  return true;
}

bool NotificationEditor::switchOn(FilterNode* node) {
  if (!inShownTree(node)) return false;
  return node->switchOn();
}

bool NotificationEditor::switchOff(FilterNode* node) {
  if (!inShownTree(node)) return false;
  node->switchOff();
  return true;
}

bool NotificationEditor::switchAllOn() {
  // Null unless a profile panel is open, so this returns false while a filter is being edited,
  // even though its tree is shown.
  NotificationProfile* profile = selectedProfile();
  if (profile == nullptr) return false;
  // Off first, so that every node that can be on is switched on, not only those below a gate that was off.
  profile->rootGate.switchOff();
  return profile->rootGate.switchOn();
}

bool NotificationEditor::switchAllOff() {
  NotificationProfile* profile = selectedProfile();
  if (profile == nullptr) return false;
  profile->rootGate.switchOff();
  return true;
}

FilterGate* NotificationEditor::addGate(FilterGate* gate, int gateKind) {
  if (!inShownTree(gate)) return nullptr;
  auto added = std::make_unique<FilterGate>(gateKind);
  // Kept before ownership passes to addChild, and returned only when the gate took the child.
  FilterGate* raw = added.get();
  if (gate->addChild(std::move(added)) != 0) return nullptr;
  return raw;
}

MessageFilter* NotificationEditor::addFilter(FilterGate* gate, const FilterSettings& settings, InputError* error) {
  if (!inShownTree(gate)) return nullptr;
  // Only this step is given `error`; a gate that takes no more children yields nullptr without a
  // message from here.
  std::unique_ptr<MessageFilter> filter = settings.makeFilter(error);
  if (filter == nullptr) return nullptr;
  MessageFilter* raw = filter.get();
  if (gate->addChild(std::move(filter)) != 0) return nullptr;
  return raw;
}

bool NotificationEditor::deleteNode(FilterNode* node) {
  if (!inShownTree(node) || node->parent() == nullptr) return false;
  // Deleting a gate also closes the panel of a filter nested several levels under it, before
  // filterTarget_ can dangle.
  if (filterTarget_ != nullptr && isBelow(filterTarget_, node)) closePanel();
  node->switchOff();
  node->parent()->removeChild(node);
  return true;
}

int NotificationEditor::saveAll(InputError* error) {
  // Applied first so that the panel's edits are part of what is written. An unchanged panel still
  // leads to a save, because other commands may have altered the set.
  if (leavePanel(error) == kApplyInvalid) return kPanelRefused;
  if (manager_.saveAllProfiles() != 0) {
    if (error != nullptr) *error = {kSaveFailedMessage, 0};
    return kSaveFailed;
  }
  return kSaved;
}
