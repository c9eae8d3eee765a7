// All notification profiles at once, as the configuration dialog edits them: the list file _default_.cfg of the
// profiles folder names every profile in order and, after "default:", the default one, which is the only profile
// the analysis service uses. Loading reads the list and every profile file; saving writes every profile file and
// then the list, each replaced in one step, and asks the analysis service to reload once all of them are written.
// No operation deletes a file: only the list decides which files are read. Every name follows isValidProfileName.
// A manager is used by one thread at a time (the dialog's).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "Pellora/notification_profile.h"

// The list file in the profiles folder.
inline constexpr char kProfileListFileName[] = "_default_.cfg";

class ProfileManager {
 public:
  // Deletes every profile, then reads the list and each profile it names (a missing or broken profile file gives
  // the defaults or what could be read; an invalid name is skipped). The default is the last profile of the name
  // after "default:", or the first profile when that line is missing or names none. Returns 0; -1 when the list
  // is missing, its first line is not "all:", or it ends before "default:" (the profiles read so far stay).
  int loadAllProfiles();
  // Writes every profile file, then the list, then asks the analysis service to reload. Returns 0; -1 when the
  // profiles folder cannot be written (nothing is written), when a profile file cannot be written (the files
  // before it are written, nothing after it: neither the list nor the reload request), or the list cannot be
  // written (no reload request).
  int saveAllProfiles();

  // The first profile of exactly that name, or nullptr.
  NotificationProfile* findProfile(const std::string& name) const;
  // Makes the first profile of that name the default. Returns 0, or -1 when there is none.
  int setDefaultProfile(const std::string& name);
  // Deletes the first profile of that name; the first one left becomes the default, whichever was deleted.
  // Returns 0, or -1 when there is none.
  int deleteProfile(const std::string& name);
  // Appends a new profile with the defaults. Returns 0; -1 when the name is taken or not a valid profile name.
  int addProfile(const std::string& name);

  std::vector<std::string> profileNames() const;
  NotificationProfile* getDefaultProfile() const { return defaultProfile_; }
  std::size_t profileCount() const { return profiles_.size(); }
  // The profile at `index`, or nullptr past the last.
  NotificationProfile* profileAt(std::size_t index) const;

 private:
  std::vector<std::unique_ptr<NotificationProfile>> profiles_;
  NotificationProfile* defaultProfile_ = nullptr;
};
