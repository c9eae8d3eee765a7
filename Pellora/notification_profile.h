// A notification profile: the throttling settings, the filter tree and the delivery systems that together decide
// when and how alerts are announced, stored in the text file <name>.cfg of the profiles folder. The dispatcher
// loads the default profile with one sender per delivery system; the configuration dialog edits every profile
// through a ProfileManager. A profile is used by one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "Pellora/delivery_sender.h"
#include "Pellora/delivery_system.h"
#include "Pellora/filter_tree.h"

class ProfileReader;
class ProfileWriter;

// The first line of every profile file.
inline constexpr char kProfileFileHeader[] = "Warning system config";

// The longest name a profile may have: its file's name is the name with ".cfg" after it, and a save first writes a
// temporary file whose name is a dozen bytes longer still, all within the 255 bytes a file name can have.
inline constexpr std::size_t kMaxProfileNameLength = 200;

// The one rule of profile names, which every place that makes, reads or writes a profile follows: Latin letters,
// digits and blanks only, at least one that is no blank, at most kMaxProfileNameLength of them. Only such a name
// can be a file name of the profiles folder and one line of the list file that reads back as the same profile:
// no "/", no line end, neither the list's own "default:" line nor its file name "_default_".
bool isValidProfileName(std::string_view name);

class NotificationProfile {
 public:
  // A profile of that name with the defaults: no threshold, span or wait, an empty root gate (off), no delivery.
  explicit NotificationProfile(std::string name);
  NotificationProfile(const NotificationProfile&) = delete;
  NotificationProfile& operator=(const NotificationProfile&) = delete;

  // Writes <profilesFolder>/<name>.cfg, replacing the old file in one step. Returns 0, or -1 for an invalid name
  // or when the file cannot be written (the old file then stays).
  int saveProfile() const;
  // Clears the profile, takes `name` and reads <profilesFolder>/<name>.cfg. With `senders`, appends one new sender
  // per delivery system read, so the list stays parallel to deliverySystems. Returns 0; -1 for an invalid name, a
  // missing file, a wrong first line, missing numbers, a broken tree or a broken record (what was read before the
  // failure stays).
  int loadProfile(const std::string& name, std::vector<std::unique_ptr<DeliverySender>>* senders = nullptr);

  // The file's lines, without touching the disk. The same results as saveProfile and loadProfile.
  int write(ProfileWriter& out) const;
  int read(ProfileReader& in, std::vector<std::unique_ptr<DeliverySender>>* senders = nullptr);

  // No delivery systems, the three numbers 0, the root gate without children (and so off).
  void clear();

  std::string name;
  std::int32_t alertThreshold = 0;  // queued alerts needed before a notification, compared as an unsigned count
  std::int32_t timeSpanSec = 0;     // queued alerts this much older than the newest are dropped
  std::int32_t minWaitSec = 0;      // between two notifications of the dispatcher
  FilterGate rootGate{FilterGate::kAnd};
  std::vector<std::unique_ptr<DeliverySystem>> deliverySystems;
};

// The file of a profile: <profilesFolder>/<name>.cfg.
std::filesystem::path profileFilePath(const std::string& name);
