#include "Pellora/profile_manager.h"

#include <unistd.h>

#include <algorithm>

#include "Pellora/notification_settings.h"
#include "Pellora/profile_stream.h"
#include "Pellora/warning_system.h"

int ProfileManager::loadAllProfiles() {
  profiles_.clear();
  // Reset together with the list, since the early returns below would otherwise leave it pointing
  // at a deleted profile.
  defaultProfile_ = nullptr;
  ProfileReader in;
  if (in.open(profilesFolder() / kProfileListFileName) != 0) return -1;
  std::string line;
  if (!in.readLine(&line) || line != "all:") return -1;
  for (;;) {
    if (!in.readLine(&line)) return -1;
    if (line == "default:") break;
    if (!isValidProfileName(line)) continue;
    auto profile = std::make_unique<NotificationProfile>(line);
    // A listed profile without a readable file is still shown and used, with what could be read.
    profile->loadProfile(line);
    profiles_.push_back(std::move(profile));
  }
  NotificationProfile* chosen = nullptr;
  if (in.readLine(&line)) {
    for (const auto& profile : profiles_) {
      if (profile->name == line) chosen = profile.get();
    }
  }
  // With no profiles at all, profileAt(0) gives nullptr and the load still succeeds.
  defaultProfile_ = chosen != nullptr ? chosen : profileAt(0);
  return 0;
}

int ProfileManager::saveAllProfiles() {
  const std::filesystem::path folder = profilesFolder();
  std::error_code error;
  if (!std::filesystem::is_directory(folder, error) || ::access(folder.c_str(), W_OK | X_OK) != 0) return -1;

  ProfileWriter list;
  list.line("all:");
  for (const auto& profile : profiles_) {
    // A list naming a profile whose file was not written would make the analysis service, at its next reload, use
    // what the file held before (or nothing) as if it had been saved: the list and the reload wait for every file.
    if (profile->saveProfile() != 0) return -1;
    list.textLine(profile->name);
  }
  list.line("default:");
  if (defaultProfile_ != nullptr) list.textLine(defaultProfile_->name);
  if (list.commit(folder / kProfileListFileName) != 0) return -1;
  activateWarningSystem();
  return 0;
}

NotificationProfile* ProfileManager::findProfile(const std::string& name) const {
  for (const auto& profile : profiles_) {
    if (profile->name == name) return profile.get();
  }
  return nullptr;
}

int ProfileManager::setDefaultProfile(const std::string& name) {
  NotificationProfile* profile = findProfile(name);
  if (profile == nullptr) return -1;
  defaultProfile_ = profile;
  return 0;
}

int ProfileManager::deleteProfile(const std::string& name) {
  const auto it = std::find_if(profiles_.begin(), profiles_.end(), [&](const auto& p) { return p->name == name; });
  if (it == profiles_.end()) return -1;
  profiles_.erase(it);
  // The erased profile may have been the default, so the pointer must be set again; it becomes
  // nullptr when the list is now empty.
  defaultProfile_ = profileAt(0);
  return 0;
}

int ProfileManager::addProfile(const std::string& name) {
  if (!isValidProfileName(name) || findProfile(name) != nullptr) return -1;
  // The default is left alone, so after adding to an empty list it stays nullptr until it is set
  // or the profiles are loaded.
  profiles_.push_back(std::make_unique<NotificationProfile>(name));
  return 0;
}

std::vector<std::string> ProfileManager::profileNames() const {
  std::vector<std::string> names;
  names.reserve(profiles_.size());
  for (const auto& profile : profiles_) names.push_back(profile->name);
  return names;
}

NotificationProfile* ProfileManager::profileAt(std::size_t index) const {
  return index < profiles_.size() ? profiles_[index].get() : nullptr;
}
