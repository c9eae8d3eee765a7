// Where the notification library finds what it reads from the machine: the profiles folder next to the root
// folder, the notification switch, the titles of counter ids, and the limits of its deliveries. The limits are
// optional values under SOFTWARE\Tevrana\Notification (REG_DWORD), so that a site can point mail at another port
// and the tests can run against servers on loopback ports with short time limits:
//   mailPort            the SMTP server's TCP port (default 25)
//   mailTimeLimitMs     for connecting, for each reply and for each send of the mail dialogue (default 30000)
//   netSendTimeLimitMs  for the net send command, which blocks the caller (default 20000)
//   programTimeLimitMs  after which a started notification program is killed (default 0: never, the program runs
//                       as long as it likes, as it always has)
// A missing value, or one outside its range, gives the default. Every function reads the registry at each call and
// may be called from any thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>

// The registry subkey of SOFTWARE\Tevrana that holds the limits.
inline constexpr char kNotificationOptionsKey[] = "Notification";

struct DeliveryLimits {
  std::uint16_t mailPort = 25;
  std::chrono::milliseconds mailTimeLimit{30000};
  std::chrono::milliseconds netSendTimeLimit{20000};
  std::chrono::milliseconds programTimeLimit{0};  // 0: none
};

// The limits as the registry sets them now, with defaults for whatever is missing or out of range.
DeliveryLimits readDeliveryLimits();

// <rootDirectory>/../Pellora/Profiles, the folder of every profile file; empty while rootDirectory is missing or
// relative.
std::filesystem::path profilesFolder();

// The root folder (rootDirectory). Used as a program delivery's working folder and for its debug file. Empty while
// rootDirectory is missing or relative: then every read and write of profiles and every program delivery fails.
std::filesystem::path notificationRootDirectory();

// False only when `userNotificationStatus` reads as a DWORD holding 0; missing or unreadable leaves notifications on.
bool notificationsEnabled();

// The title stored for a counter id, or the empty text when none is stored.
std::string storedCounterTitle(std::uint64_t id);
