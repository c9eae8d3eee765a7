/*
 * Moves one delivery system's fields into editable boxes and back. Construction fills the boxes
 * through load; after edits, apply runs validate and writes only when nothing was refused, so the
 * delivery system never takes part of a refused input. The text boxes are matched to the fields of
 * each kind purely by position, through systemTexts. The object owns neither the profile nor the
 * delivery system, and validate is where their continued existence is checked.
 */
#include "PelloraDialog/delivery_settings.h"

#include "Pellora/profile_manager.h"

namespace {

const char kWaitInvalid[] = "Invalid value in \"Notification time span\" box.";
const char kLengthInvalid[] = "Invalid value in \"Maximaze message lenght\" box.";

// The rule of one number box of a delivery panel: at most five characters and a number, digits only, at most `high`.
std::optional<InputError> numberBoxError(const std::string& text, const char* invalid, int high,
                                         const std::string& tooHigh, int field) {
  // The length test comes first and keeps the value at 99999 or less. With a limit of 9999,
  // "123456" gets the `invalid` message, while "10000" passes this line and is refused below as
  // too high.
  if (text.size() > 5 || !startsWithNumber(text)) return InputError{invalid, field};
  if (!isAllDigits(text)) return InputError{kUnacceptableCharacterMessage, field};
  // The value is dereferenced unchecked, which relies on the digits test above having passed.
  if (*digitsValue(text) > high) return InputError{tooHigh, field};
  return std::nullopt;
}

}  // namespace

DeliverySettings::DeliverySettings(NotificationProfile* profile, DeliverySystem* system)
    : profile_(profile), system_(system) {
  load();
}

// Returns pointers into the live delivery system, so load, apply and differsFromSystem can share
// one loop for all kinds. They are valid only as long as that object. The order must match
// textLabels, or a box would be saved into the wrong field.
std::vector<std::string*> DeliverySettings::systemTexts() const {
  switch (system_->kind()) {
    case DeliverySystem::Kind::Mail: {
      auto* mail = static_cast<MailDeliverySystem*>(system_);
      return {&mail->mailTo, &mail->mailFrom, &mail->mailServer};
    }
    case DeliverySystem::Kind::NetSend:
      return {&static_cast<NetSendDeliverySystem*>(system_)->destination};
    case DeliverySystem::Kind::Shell:
      return {&static_cast<ShellDeliverySystem*>(system_)->executablePath};
  }
  return {};
}

std::vector<std::string> DeliverySettings::textLabels() const {
  switch (system_->kind()) {
    case DeliverySystem::Kind::Mail:
      return {"Mail to:", "From:", "Use mail server:"};
    case DeliverySystem::Kind::NetSend:
      return {"Destination:"};
    case DeliverySystem::Kind::Shell:
      return {"Execution file path:"};
  }
  return {};
}

int DeliverySettings::maxLengthHigh() const {
  return system_->kind() == DeliverySystem::Kind::Mail ? kMailLengthHigh : kShortLengthHigh;
}

// Overwrites every box, so edits not yet applied are lost.
void DeliverySettings::load() {
  name = system_->name;
  minWait = std::to_string(system_->minWaitSec);
  maxLength = std::to_string(system_->maxMessageLength);
  texts.clear();
  for (const std::string* text : systemTexts()) texts.push_back(*text);
  includeComments = system_->includeComments;
  includeAnalyzerTitles = system_->includeAnalyzerTitles;
  includeAlertDescription = system_->includeAlertDescription;
  includeCounterNames = system_->includeCounterNames;
}

std::optional<InputError> DeliverySettings::validate(const ProfileManager& manager) const {
  if (auto message = nameError(name)) return InputError{*message, kNameBox};
  bool held = false;
  // The profile is looked up in the manager before it is dereferenced, and the delivery system is
  // compared by address only. Either may already have been deleted while the panel was open, so
  // this must stay ahead of every use of system_.
  if (isManagedProfile(manager, profile_)) {
    for (const auto& system : profile_->deliverySystems) held = held || system.get() == system_;
  }
  if (!held) return InputError{kProfileDeletedMessage, kNameBox};
  // An unchanged name skips the search, so a duplicate already in the profile does not block edits
  // to the other boxes.
  if (name != system_->name) {
    for (const auto& other : profile_->deliverySystems) {
      if (other.get() != system_ && other->name == name) return InputError{kSameNameMessage, kNameBox};
    }
  }
  if (auto e = numberBoxError(minWait, kWaitInvalid, kMinWaitHigh,
                              "\"Notification time span\" mustn't exceed 9999 sec.", kMinWaitBox)) {
    return e;
  }
  const std::string lengthTooHigh = system_->kind() == DeliverySystem::Kind::Mail
                                        ? "\"Maximaze message lenght\" mustn't exceed 9999 symbols."
                                        : "\"Maximaze message lenght\" mustn't exceed 1024\n for Program notification.";
  if (auto e = numberBoxError(maxLength, kLengthInvalid, maxLengthHigh(), lengthTooHigh, kMaxLengthBox)) return e;
  // An address, a destination or a path with a line break in it could not stay one line of the profile file, and
  // one with another control character would reach the mail dialogue or the command as typed.
  for (std::size_t i = 0; i < texts.size(); ++i) {
    // The index selects the box to report: a bad mail server is text 2, so the field is 6203 + 2 =
    // 6205.
    if (!isPlainFieldText(texts[i])) return InputError{kUnacceptableCharacterMessage, kTextBox + static_cast<int>(i)};
  }
  return std::nullopt;
}

int DeliverySettings::apply(const ProfileManager& manager, InputError* error) {
  if (auto refused = validate(manager)) {
    if (error != nullptr) *error = *refused;
    return kApplyInvalid;
  }
  // Both flags must be taken before the writes below, which make the delivery system equal to the
  // boxes.
  const bool changed = differsFromSystem();
  const bool renamed = system_->name != name;
  system_->name = name;
  system_->minWaitSec = *digitsValue(minWait);
  system_->maxMessageLength = *digitsValue(maxLength);
  const std::vector<std::string*> fields = systemTexts();
  // Both sizes bound the loop because `texts` is public and may have been resized by the caller.
  for (std::size_t i = 0; i < fields.size() && i < texts.size(); ++i) *fields[i] = texts[i];
  system_->includeComments = includeComments;
  system_->includeAnalyzerTitles = includeAnalyzerTitles;
  system_->includeAlertDescription = includeAlertDescription;
  system_->includeCounterNames = includeCounterNames;
  // A rename also counts as a change, so it is tested first.
  return renamed ? kApplyRenamed : changed ? kApplyChanged : kApplyUnchanged;
}

// Uses the delivery system without the check validate makes, so call it only while that object is
// known to exist.
bool DeliverySettings::differsFromSystem() const {
  const std::vector<std::string*> fields = systemTexts();
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (i >= texts.size() || *fields[i] != texts[i]) return true;
  }
  // Numbers are compared as text: "060" differs from a stored 60 although the value is the same.
  return name != system_->name || minWait != std::to_string(system_->minWaitSec) ||
         maxLength != std::to_string(system_->maxMessageLength) || includeComments != system_->includeComments ||
         includeAnalyzerTitles != system_->includeAnalyzerTitles ||
         includeAlertDescription != system_->includeAlertDescription ||
         includeCounterNames != system_->includeCounterNames;
}
