/*
 * Turns a profile into its text form and back. Writing and reading follow one order: header, three
 * numbers, filter tree, record count, delivery records; a change to one side needs the same change
 * in the other. Loading clears the profile before reading, while reading alone appends to the
 * delivery systems already there.
 */
#include "Pellora/notification_profile.h"

#include "Pellora/notification_settings.h"
#include "Pellora/profile_stream.h"

bool isValidProfileName(std::string_view name) {
  // Stays true for an empty name too, so that is refused like one of blanks only.
  bool blank = true;
  for (const char c : name) {
    const bool letterOrDigit = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    if (!letterOrDigit && c != ' ') return false;
    if (letterOrDigit) blank = false;
  }
  return !blank && name.size() <= kMaxProfileNameLength;
}

std::filesystem::path profileFilePath(const std::string& name) {
  return profilesFolder() / (name + ".cfg");
}

NotificationProfile::NotificationProfile(std::string name) : name(std::move(name)) {}

void NotificationProfile::clear() {
  deliverySystems.clear();
  alertThreshold = 0;
  timeSpanSec = 0;
  minWaitSec = 0;
  rootGate.clearChildren();
}

int NotificationProfile::write(ProfileWriter& out) const {
  out.line(kProfileFileHeader);
  out.numbers({alertThreshold, timeSpanSec, minWaitSec});
  if (rootGate.save(out) != 0) return -1;
  out.numbers({static_cast<std::int64_t>(deliverySystems.size())});
  for (const auto& system : deliverySystems) {
    if (system->save(out) != 0) return -1;
  }
  return out.ok() ? 0 : -1;
}

int NotificationProfile::saveProfile() const {
  if (!isValidProfileName(name)) return -1;
  ProfileWriter out;
  // The whole text is built before the commit, so a tree or record that fails to save leaves the
  // old file untouched.
  if (write(out) != 0) return -1;
  return out.commit(profileFilePath(name));
}

int NotificationProfile::read(ProfileReader& in, std::vector<std::unique_ptr<DeliverySender>>* senders) {
  std::string line;
  if (!in.readLine(&line) || line != kProfileFileHeader) return -1;
  std::int32_t numbers[3] = {};
  // Read into a local array first: a failure here leaves all three settings as they were.
  if (!in.readInt32s(numbers, 3)) return -1;
  alertThreshold = numbers[0];
  timeSpanSec = numbers[1];
  minWaitSec = numbers[2];
  if (rootGate.load(in) != 0) return -1;
  std::uint32_t count = 0;
  if (!in.readUint32(&count)) return -1;
  for (std::uint32_t i = 0; i < count; ++i) {
    if (!in.readLine(&line)) return -1;
    // A line that is no tag still takes the place of one record.
    std::unique_ptr<DeliverySystem> system = makeDeliverySystem(line);
    // With a count of 3 and an unknown second tag, two systems result.
    if (system == nullptr) continue;
    // A record that breaks off is dropped before either list grows, so indexes still match.
    if (system->load(in) != 0) return -1;
    if (senders != nullptr) senders->push_back(makeDeliverySender(*system));
    deliverySystems.push_back(std::move(system));
  }
  return 0;
}

int NotificationProfile::loadProfile(const std::string& profileName,
                                     std::vector<std::unique_ptr<DeliverySender>>* senders) {
  // Leaves `senders` alone; the caller must pass it empty for the indexes to match.
  clear();
  name = profileName;
  if (!isValidProfileName(name)) return -1;
  ProfileReader in;
  if (in.open(profileFilePath(name)) != 0) return -1;
  return read(in, senders);
}
