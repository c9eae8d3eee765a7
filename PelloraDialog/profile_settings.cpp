#include "PelloraDialog/profile_settings.h"

#include <cstdlib>

#include "Pellora/profile_manager.h"

namespace {

// The rule of one number box of the profile panel; `invalid` is the box's own message.
std::optional<InputError> numberBoxError(const std::string& text, const char* invalid, int field) {
  // An empty box is refused here, before anything is written, so that applying never stops half-way.
  if (text.empty() || text.size() > 5) return InputError{invalid, field};
  if (!isAllDigits(text)) return InputError{kUnacceptableCharacterMessage, field};
  return std::nullopt;
}

}  // namespace

ProfileSettings::ProfileSettings(NotificationProfile* profile) : profile_(profile) {
  load();
}

void ProfileSettings::load() {
  name = profile_->name;
  alertThreshold = std::to_string(profile_->alertThreshold);
  timeSpan = std::to_string(profile_->timeSpanSec);
  minWait = std::to_string(profile_->minWaitSec);
}

std::optional<InputError> ProfileSettings::validate(const ProfileManager& manager) const {
  if (auto message = nameError(name)) return InputError{*message, kNameBox};
  if (!isManagedProfile(manager, profile_)) return InputError{kProfileDeletedMessage, kNameBox};
  if (name != profile_->name) {
    for (std::size_t i = 0; i < manager.profileCount(); ++i) {
      const NotificationProfile* other = manager.profileAt(i);
      if (other != profile_ && other->name == name) return InputError{kSameNameMessage, kNameBox};
    }
  }
  if (auto e = numberBoxError(alertThreshold, "Invalid value in \"Alert threshold\" box.", kThresholdBox)) return e;
  if (auto e = numberBoxError(timeSpan, "Invalid value in \"Time span\" box.", kTimeSpanBox)) return e;
  // The minimal wait box has no message of its own for a value too long; the time span's is the one shown.
  if (auto e = numberBoxError(minWait, "Invalid value in \"Time span\" box.", kMinWaitBox)) return e;
  return std::nullopt;
}

int ProfileSettings::apply(const ProfileManager& manager, InputError* error) {
  if (auto refused = validate(manager)) {
    if (error != nullptr) *error = *refused;
    return kApplyInvalid;
  }
  int result = kApplyUnchanged;
  if (profile_->name != name) {
    profile_->name = name;
    result = kApplyRenamed;
  }
  const auto set = [&](std::int32_t& field, const std::string& text) {
    const std::int32_t value = *digitsValue(text);
    if (field == value) return;
    field = value;
    if (result != kApplyRenamed) result = kApplyChanged;
  };
  set(profile_->alertThreshold, alertThreshold);
  set(profile_->timeSpanSec, timeSpan);
  set(profile_->minWaitSec, minWait);
  return result;
}

bool ProfileSettings::followTimeSpan() {
  const bool spanIsZero = !startsWithNumber(timeSpan) || std::atoi(timeSpan.c_str()) == 0;
  if (!spanIsZero || alertThreshold == "0") return false;
  alertThreshold.assign(1, '0');  // not = "0": GCC 12 warns falsely (-Wrestrict) on that assignment
  return true;
}
