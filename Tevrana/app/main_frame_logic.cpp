/*
 * Turns plain values handed in by the frame into decisions, reading no clock, window or registry,
 * so each result depends on the arguments alone.
 */
#include "Tevrana/app/main_frame_logic.h"

TrayLook trayLook(bool quiet, bool noAlertsTip, bool hiddenInTray, int newMessageCount) {
  TrayLook look;
  if (quiet) {
    look.tip = hiddenInTray || noAlertsTip ? "Tevrana : no alert messages" : "Tevrana";
  } else {
    look.image = TrayImage::Alert;
    look.tip = "Tevrana : " + std::to_string(newMessageCount) + " alert message(s)";
  }
  if (look.tip.size() > 63) look.tip.resize(63);
  return look;
}

bool firstStartSinceBoot(bool autostart, bool launchNumberReadable, std::optional<std::uint32_t> lastBootTime,
                         std::uint64_t now, std::uint64_t uptimeSeconds) {
  if (!autostart || !launchNumberReadable) return false;
  if (!lastBootTime) return true;
  // An uptime larger than the clock would wrap the unsigned subtraction round to a huge time, so
  // the boot time is held at 0.
  const std::uint64_t bootTime = now >= uptimeSeconds ? now - uptimeSeconds : 0;
  return bootTime > *lastBootTime;
}

TrayClick trayClickAction(bool hiddenInTray, bool minimized, bool trayAvailable) {
  if (hiddenInTray || minimized) return TrayClick::Restore;
  return trayAvailable ? TrayClick::HideIntoTray : TrayClick::Nothing;
}
