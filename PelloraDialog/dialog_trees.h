// What the two trees of the notification dialog show, as plain rows built from the profile set: the profile tree
// (the item "Profiles:", a profile per item with the default marked, its delivery systems below it) and the filter
// tree of one profile (its root gate on top, "Gate" and "Filter" items in the order of the children), each row with
// its image number and the object it stands for; and which items of the filter tree's pop-up menu a node offers.
// The window fills its tree widgets from these rows and finds objects through them, never through item texts.
// Plain functions; the window thread calls them.
#pragma once

#include <string>
#include <vector>

#include "Pellora/delivery_system.h"
#include "Pellora/filter_tree.h"

class NotificationProfile;
class ProfileManager;

// Images of the profile tree (16 by 16).
enum ProfileTreeImage : int {
  kProfileImage = 0,
  kDefaultProfileImage = 1,
  kMailImage = 2,
  kProgramImage = 3,
  kProfilesRootImage = 4,
  kNetSendImage = 5,
  kProfileTreeImageCount = 6,
};

// Images of the filter tree (24 by 16): a gate by its kind, a filter, each on and off.
enum FilterTreeImage : int {
  kAndOnImage = 0,
  kOrOnImage = 1,
  kNotOnImage = 2,
  kFilterOnImage = 3,
  kAndOffImage = 4,
  kOrOffImage = 5,
  kNotOffImage = 6,
  kFilterOffImage = 7,
  kFilterTreeImageCount = 8,
};

inline constexpr char kProfilesRootText[] = "Profiles:";

struct DeliveryRow {
  DeliverySystem* system;
  std::string text;
  int image;
};

struct ProfileRow {
  NotificationProfile* profile;
  std::string text;
  int image;  // kDefaultProfileImage for the manager's default profile
  std::vector<DeliveryRow> deliveries;
};

// One row per profile of `manager`, in order.
std::vector<ProfileRow> profileTreeRows(const ProfileManager& manager);

// The image of a delivery system's item.
int deliveryImage(const DeliverySystem& system);

struct FilterRow {
  FilterNode* node;
  std::string text;  // "Gate" or "Filter"
  int image;
  std::vector<FilterRow> children;
};

// The row of `gate` (a profile's root gate) with every node below it.
FilterRow filterTreeRows(FilterGate& gate);

// The image of a filter-tree node as it is switched now.
int filterImage(const FilterNode& node);

// The items of the pop-up menu of a filter-tree item.
struct FilterMenu {
  bool switchOnEnabled = true;
  bool switchOffEnabled = true;
  bool hasSettings = true;  // "Filter settings": filters only
  bool hasAdd = true;       // "Add logic gate" and "Add filter": gates only
  bool addEnabled = true;   // greyed on a NOT gate that has its child
  bool hasDelete = true;    // not on the root gate
};

// The menu for `node`; `isTop` for the profile's root gate.
FilterMenu filterMenuFor(const FilterNode& node, bool isTop);

// "Switch on all filters" and "Switch off all filters" of the "Profile" menu for the profile whose panel is open.
struct SwitchAllState {
  bool switchOnAll = false;
  bool switchOffAll = false;
};
SwitchAllState switchAllStateFor(const NotificationProfile& profile);
