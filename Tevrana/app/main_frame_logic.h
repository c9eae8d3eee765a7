// What the main frame decides, without a window: the tray icon's look and tip, whether a start is the first since
// the machine booted (the panel then starts hidden in the tray), and what a tray click does. Pure functions, safe
// from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

enum class TrayImage { Normal, Alert };

struct TrayLook {
  TrayImage image = TrayImage::Normal;
  std::string tip;  // at most 63 characters, the tray's limit
  friend bool operator==(const TrayLook&, const TrayLook&) = default;
};

// The tray icon's look. Quiet: the normal icon, with "Tevrana : no alert messages" while hidden in the tray or
// when the caller asks for that tip, else "Tevrana". Not quiet: the alert icon and "Tevrana : N alert message(s)".
TrayLook trayLook(bool quiet, bool noAlertsTip, bool hiddenInTray, int newMessageCount);

// Whether this start is the first since the machine booted, which hides the panel in the tray: only when the
// panel starts with the desktop session (`autostart`) and has been launched before (`launchNumberReadable`); then
// when no `lastBootTime` is stored or the boot time (now - uptime) is later than it.
bool firstStartSinceBoot(bool autostart, bool launchNumberReadable, std::optional<std::uint32_t> lastBootTime,
                         std::uint64_t now, std::uint64_t uptimeSeconds);

enum class TrayClick { Restore, HideIntoTray, Nothing };
// What a click on the tray icon does: restore a frame that is hidden in the tray or minimised, else hide it into
// the tray; never hide into a tray that is not there.
TrayClick trayClickAction(bool hiddenInTray, bool minimized, bool trayAvailable);
