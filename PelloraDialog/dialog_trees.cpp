/*
 * Turns the profile set and a profile's filter tree into plain rows, and works out which menu
 * commands apply to a node. The rows copy texts but hold bare pointers to the objects, which they
 * do not own, so they have to be rebuilt once an object is removed.
 */
#include "PelloraDialog/dialog_trees.h"

#include "Pellora/profile_manager.h"

int deliveryImage(const DeliverySystem& system) {
  switch (system.kind()) {
    case DeliverySystem::Kind::Mail:
      return kMailImage;
    case DeliverySystem::Kind::Shell:
      return kProgramImage;
    case DeliverySystem::Kind::NetSend:
      return kNetSendImage;
  }
  // Reached only for a value outside the cases above; with no default in the switch, a compiler
  // can warn about a new Kind left out.
  return kMailImage;
}

std::vector<ProfileRow> profileTreeRows(const ProfileManager& manager) {
  std::vector<ProfileRow> rows;
  for (std::size_t i = 0; i < manager.profileCount(); ++i) {
    NotificationProfile* profile = manager.profileAt(i);
    ProfileRow row{
        profile, profile->name, profile == manager.getDefaultProfile() ? kDefaultProfileImage : kProfileImage, {}};
    for (const auto& system : profile->deliverySystems) {
      row.deliveries.push_back({system.get(), system->name, deliveryImage(*system)});
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

int filterImage(const FilterNode& node) {
  // Each off image lies kAndOffImage (4) places after its on image: an OR gate that is off gives 1
  // + 4 = 5, kOrOffImage.
  const int off = node.active() ? 0 : kAndOffImage;
  if (node.kind() == FilterNode::kFilterNode) return kFilterOnImage + off;
  switch (static_cast<const FilterGate&>(node).gateKind()) {
    case FilterGate::kOr:
      return kOrOnImage + off;
    case FilterGate::kNot:
      return kNotOnImage + off;
    default:
      return kAndOnImage + off;
  }
}

// Calls itself for each child gate, so the rows nest just as the gates do.
FilterRow filterTreeRows(FilterGate& gate) {
  FilterRow row{&gate, "Gate", filterImage(gate), {}};
  for (std::size_t i = 0; i < gate.childCount(); ++i) {
    FilterNode* child = gate.childAt(i);
    if (child->kind() == FilterNode::kGateNode) {
      row.children.push_back(filterTreeRows(static_cast<FilterGate&>(*child)));
    } else {
      row.children.push_back({child, "Filter", filterImage(*child), {}});
    }
  }
  return row;
}

// Starts with everything offered and takes away what does not fit. An active root NOT gate with a
// child keeps its add commands but greyed, and has only switching off enabled.
FilterMenu filterMenuFor(const FilterNode& node, bool isTop) {
  FilterMenu menu;
  if (node.kind() == FilterNode::kGateNode) {
    const auto& gate = static_cast<const FilterGate&>(node);
    menu.hasSettings = false;
    menu.hasDelete = !isTop;
    menu.addEnabled = !(gate.gateKind() == FilterGate::kNot && gate.childCount() > 0);
  } else {
    menu.hasAdd = false;
  }
  if (node.active()) {
    menu.switchOnEnabled = false;
  } else {
    menu.switchOffEnabled = false;
    menu.switchOnEnabled = node.canSwitchOn();
  }
  return menu;
}

SwitchAllState switchAllStateFor(const NotificationProfile& profile) {
  // An active root may still have nodes below it that are off, so both commands are offered
  // without walking the tree.
  if (profile.rootGate.active()) return {true, true};
  return {profile.rootGate.canSwitchOn(), false};
}
