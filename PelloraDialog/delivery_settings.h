// What the delivery panels of the notification dialog edit: a delivery system's name, its two limits, its text
// fields (mail: recipient, sender and server; net send: the destination; program: the program's path) and its four
// include flags, as the panel's boxes hold them. Loads them from the delivery system, checks them and writes them
// back. Like the profile panel it follows its objects, the profile and the delivery system, not their names.
// Used by the dialog's window thread.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "Pellora/delivery_system.h"
#include "PelloraDialog/panel_input.h"

class NotificationProfile;
class ProfileManager;

class DeliverySettings {
 public:
  // The ids of the panel's boxes, which InputError::field names; the text boxes are kTextBox + their index.
  static constexpr int kNameBox = 6201;
  static constexpr int kTextBox = 6203;
  static constexpr int kMinWaitBox = 6211;
  static constexpr int kMaxLengthBox = 6221;
  // The limits of the two number boxes (and the range of their spin controls).
  static constexpr int kMinWaitHigh = 9999;
  static constexpr int kMailLengthHigh = 9999;
  static constexpr int kShortLengthHigh = 1024;  // net send and program: one command-line argument

  // The boxes filled from `system`, a delivery system of `profile`; both must outlive this object or be checked for
  // with validate.
  DeliverySettings(NotificationProfile* profile, DeliverySystem* system);

  // Fills the boxes from the delivery system again.
  void load();

  // The labels of the text boxes of this kind, in the order of `texts`: "Mail to:", "From:", "Use mail server:";
  // "Destination:"; or "Execution file path:".
  std::vector<std::string> textLabels() const;
  // The upper limit of the maximum length box: 9999 for mail, 1024 otherwise.
  int maxLengthHigh() const;

  // The message of the first refused box, or nullopt: the name (see nameError; the profile must still be one of
  // `manager`'s and hold the delivery system; no other delivery system of it may have the new name), the minimal
  // wait (at most five characters, a number, digits only, at most 9999), the maximum length (the same, at most
  // maxLengthHigh), then each text box (no line break or other control character).
  std::optional<InputError> validate(const ProfileManager& manager) const;
  // Validates, then writes every box into the delivery system, texts whole. Returns kApplyInvalid (nothing
  // written, *error set when given), kApplyUnchanged, kApplyChanged, or kApplyRenamed when the name changed.
  int apply(const ProfileManager& manager, InputError* error = nullptr);
  // Whether any box differs from the delivery system.
  bool differsFromSystem() const;

  NotificationProfile* profile() const { return profile_; }
  DeliverySystem* system() const { return system_; }

  std::string name;
  std::string minWait;
  std::string maxLength;
  std::vector<std::string> texts;  // one per label
  bool includeComments = true;
  bool includeAnalyzerTitles = true;
  bool includeAlertDescription = true;
  bool includeCounterNames = true;

 private:
  // The delivery system's own text fields, in the order of the labels.
  std::vector<std::string*> systemTexts() const;

  NotificationProfile* profile_;
  DeliverySystem* system_;
};
