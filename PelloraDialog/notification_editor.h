// What the notification dialog does to the profile set, without its windows: which settings panel is open and for
// which object, which profile's filter tree is shown, and every command of the menus (new profile, activate,
// delete, add a delivery system, gates and filters, switch on and off, save all). Commands take the objects
// themselves (from the rows of dialog_trees.h), so a rename never leaves a panel or a command looking for an old
// name. Nothing is written to disk until saveAll. The window asks the questions and shows the messages; this class
// decides. Used by the dialog's window thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "Pellora/delivery_system.h"
#include "Pellora/filter_tree.h"
#include "PelloraDialog/delivery_settings.h"
#include "PelloraDialog/filter_settings.h"
#include "PelloraDialog/panel_input.h"
#include "PelloraDialog/profile_settings.h"

class NotificationProfile;
class ProfileManager;

inline constexpr char kSaveFailedMessage[] = "Saving operation not completed!";

class NotificationEditor {
 public:
  enum class Panel { None, Profile, Delivery, Filter };
  // What saveAll reports.
  enum SaveResult : int { kSaved = 0, kPanelRefused = -1, kSaveFailed = -2 };

  // Works on `manager`, which must outlive the editor.
  explicit NotificationEditor(ProfileManager& manager);

  // Reads every profile (what can be read of them) and opens the default profile's panel when there is one.
  // Returns the manager's loadAllProfiles result.
  int loadProfiles();

  ProfileManager& manager() const { return manager_; }

  Panel panel() const { return panel_; }
  // The open panel's settings, or nullptr when another kind (or none) is open.
  ProfileSettings* profilePanel() const { return profilePanel_.get(); }
  DeliverySettings* deliveryPanel() const { return deliveryPanel_.get(); }
  FilterSettings* filterPanel() const { return filterPanel_.get(); }
  // A number that changes whenever a panel closes (and so whenever one opens): a window tells by it that the panel
  // it shows is no longer the open one, even when the new panel's settings have taken the old one's place in memory.
  std::uint64_t panelSerial() const { return panelSerial_; }
  // The filter the filter panel edits, or nullptr.
  MessageFilter* filterPanelTarget() const { return filterTarget_; }
  // The profile whose filter tree is shown, or nullptr.
  NotificationProfile* shownProfile() const { return shownProfile_; }
  // The filter tree can be used except while a delivery system's panel is open.
  bool filterTreeEnabled() const { return shownProfile_ != nullptr && panel_ != Panel::Delivery; }
  // The "Profile" menu is enabled only while a profile's panel is open.
  bool profileMenuEnabled() const { return panel_ == Panel::Profile; }
  // The profile of the open profile panel, or nullptr.
  NotificationProfile* selectedProfile() const;

  // Applies the open panel. Returns kApplyInvalid with *error set (the panel stays open, and the command that left
  // it must stop), kApplyUnchanged (also when no panel is open), kApplyChanged or kApplyRenamed.
  int leavePanel(InputError* error);
  // Closes the open panel without applying it.
  void closePanel();

  // Leave the open panel, then open one for the object. False (nothing else changes) when the panel refused to be
  // left (*error set) or the object is not in the profile set (a filter: not in the shown profile's tree).
  bool selectProfile(NotificationProfile* profile, InputError* error);
  bool selectDelivery(NotificationProfile* profile, DeliverySystem* system, InputError* error);
  bool selectFilter(MessageFilter* filter, InputError* error);

  // Makes `profile` the default. False when it is not in the set.
  bool activate(NotificationProfile* profile);
  // Deletes `profile`; the first one left becomes the default. A panel of the profile or of anything in it is
  // closed and its filter tree no longer shown. False when it is not in the set.
  bool deleteProfile(NotificationProfile* profile);
  // Adds the profile named by the first free name of "profile1" to "profile9999", or returns nullptr when all are
  // taken.
  NotificationProfile* newProfile();
  // Appends a delivery system of `kind` with its defaults, named by the first free name of "transporter1" to
  // "transporter9999" among the profile's. nullptr when all are taken or the profile is not in the set.
  DeliverySystem* addDelivery(NotificationProfile* profile, DeliverySystem::Kind kind);
  // Removes `system` from `profile`; when its panel is open the panel closes and no filter tree is shown. False
  // when it is not there.
  bool deleteDelivery(NotificationProfile* profile, DeliverySystem* system);

  // Filter-tree commands on a node of the shown profile's tree (false, or nullptr, when the node is not in it).
  bool switchOn(FilterNode* node);
  bool switchOff(FilterNode* node);
  // "Switch on all filters" and "Switch off all filters" on the profile of the open profile panel.
  bool switchAllOn();
  bool switchAllOff();
  // A new gate of `gateKind` (off) added to `gate`; nullptr when `gate` is a NOT gate that has its child.
  FilterGate* addGate(FilterGate* gate, int gateKind);
  // A new filter from `settings` added to `gate`; nullptr when the settings are refused (*error set) or the gate
  // takes no more children.
  MessageFilter* addFilter(FilterGate* gate, const FilterSettings& settings, InputError* error);
  // Switches the node off and removes it from its gate; a filter panel open on it or below it is closed first.
  // False for the root gate and for a node not in the tree.
  bool deleteNode(FilterNode* node);

  // Leaves the open panel (which stays open), then writes every profile and the list and asks the analysis service
  // to reload. kSaved; kPanelRefused (*error set, nothing written); kSaveFailed (*error holds "Saving operation not
  // completed!"; every edit stays in memory).
  int saveAll(InputError* error);

 private:
  bool inSet(const NotificationProfile* profile) const;
  bool inShownTree(const FilterNode* node) const;
  // Closes the open panel when it edits `profile` or something in it, and stops showing its filter tree.
  void forgetProfile(const NotificationProfile* profile);

  ProfileManager& manager_;
  Panel panel_ = Panel::None;
  std::unique_ptr<ProfileSettings> profilePanel_;
  std::unique_ptr<DeliverySettings> deliveryPanel_;
  std::unique_ptr<FilterSettings> filterPanel_;
  MessageFilter* filterTarget_ = nullptr;
  NotificationProfile* shownProfile_ = nullptr;
  std::uint64_t panelSerial_ = 0;
};
