/*
 * Reads the machine's notification settings afresh at each call and keeps no state between calls.
 * Numeric limits share one range check that falls back to the built-in default, and the profiles
 * folder is derived from the root folder, with an empty root passed on as an empty path.
 */
#include "Pellora/notification_settings.h"

#include "shared/logs_store.h"
#include "shared/registry_store.h"

namespace {

std::uint32_t dwordInRange(const char* name, std::uint32_t low, std::uint32_t high, std::uint32_t fallback) {
  std::uint32_t value = 0;
  if (getDwordOption(kNotificationOptionsKey, name, &value) != 0) return fallback;
  // Out of range values are not clamped: a mailPort of 70000 gives the default 25, not 65535.
  return value >= low && value <= high ? value : fallback;
}

}  // namespace

DeliveryLimits readDeliveryLimits() {
  DeliveryLimits limits;
  constexpr std::uint32_t kHour = 3600 * 1000;
  // The upper bound keeps the 16-bit cast lossless; 65537 would otherwise become port 1.
  limits.mailPort = static_cast<std::uint16_t>(dwordInRange("mailPort", 1, 65535, limits.mailPort));
  limits.mailTimeLimit = std::chrono::milliseconds(
      dwordInRange("mailTimeLimitMs", 1, kHour, static_cast<std::uint32_t>(limits.mailTimeLimit.count())));
  limits.netSendTimeLimit = std::chrono::milliseconds(
      dwordInRange("netSendTimeLimitMs", 1, kHour, static_cast<std::uint32_t>(limits.netSendTimeLimit.count())));
  limits.programTimeLimit = std::chrono::milliseconds(
      dwordInRange("programTimeLimitMs", 0, 24 * kHour, static_cast<std::uint32_t>(limits.programTimeLimit.count())));
  return limits;
}

std::filesystem::path notificationRootDirectory() {
  // Never the program's or the working folder: the library's callers are told of a missing root by -1.
  return configuredRootDirectory();
}

std::filesystem::path profilesFolder() {
  const std::filesystem::path root = notificationRootDirectory();
  // Without this check an empty root would yield the relative path ../Pellora/Profiles.
  if (root.empty()) return {};
  return (root / ".." / "Pellora" / "Profiles").lexically_normal();
}

bool notificationsEnabled() {
  std::uint32_t status = 1;
  return getDwordOption("", "userNotificationStatus", &status) != 0 || status != 0;
}

std::string storedCounterTitle(std::uint64_t id) {
  int result = 0;
  std::string title = getCounterTitleById(id, &result);
  return result == 0 ? title : std::string();
}
