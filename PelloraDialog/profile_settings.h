// What the profile panel of the notification dialog edits: a profile's name and its three throttling numbers, as
// the texts of the panel's boxes. It loads the texts from the profile, checks them and writes them back. It follows
// the profile object itself, not the name the profile had when the panel opened, so a rename that was applied
// (by "Save all", say) leaves the panel working on the same profile. Used by the dialog's window thread.
#pragma once

#include <optional>
#include <string>

#include "PelloraDialog/panel_input.h"

class NotificationProfile;
class ProfileManager;

class ProfileSettings {
 public:
  // The ids of the panel's boxes, which InputError::field names.
  static constexpr int kNameBox = 6101;
  static constexpr int kThresholdBox = 6111;
  static constexpr int kTimeSpanBox = 6121;
  static constexpr int kMinWaitBox = 6131;
  // The range of the boxes' spin controls.
  static constexpr int kSpinHigh = 9999;

  // The boxes filled from `profile`, which must outlive this object or be checked for with validate.
  explicit ProfileSettings(NotificationProfile* profile);

  // Fills the boxes from the profile again.
  void load();

  // The message of the first refused box, or nullopt when the input can be applied: the name (see nameError; the
  // profile must still be one of `manager`'s; no other profile may have the new name), then each number box (not
  // empty, at most five characters, digits only).
  std::optional<InputError> validate(const ProfileManager& manager) const;
  // Validates, then writes every box into the profile. Returns kApplyInvalid (nothing written, *error set when
  // given), kApplyUnchanged, kApplyChanged, or kApplyRenamed when the name changed.
  int apply(const ProfileManager& manager, InputError* error = nullptr);

  // The profile panel keeps the threshold at 0 while the time span is 0 or no number: called after either box
  // changed, it sets the threshold box to "0" in that case and tells whether it did.
  bool followTimeSpan();

  NotificationProfile* profile() const { return profile_; }

  std::string name;
  std::string alertThreshold;
  std::string timeSpan;
  std::string minWait;

 private:
  NotificationProfile* profile_;
};
