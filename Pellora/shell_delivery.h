// The program delivery: starts the configured program with the notification text as its one argument, argv
// {executablePath, text} and never through a shell, so no text of an alert can change what runs. The program runs
// in the root folder in a session of its own, with every descriptor above 2 closed; the dispatcher's thread does not
// wait for it: a watcher thread reaps it when it ends, and ends it first when programTimeLimitMs sets a limit and
// that has passed. Ending a program kills it and every process still in its session (what it started).
// At most 8 programs of deliveries run at once. When a ninth is due, the oldest of them is ended to make room if it
// has run for longer than a minute; otherwise the new one is not started. Programs that never end thus hold back
// the deliveries of one minute at most, never all later ones. When a program cannot be started, or finds no room,
// the debug file in the root folder tells what was tried. The host ends every program still running when it stops
// (endDeliveryPrograms), so none outlives the analysis service.
// The sender is used by the dispatcher's thread only; endDeliveryPrograms may be called from any thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <string_view>

#include "Pellora/delivery_sender.h"

// The file in the root folder that a failed start writes (replacing an older one).
inline constexpr char kDebugFileName[] = "debug output file.txt";
// Programs of deliveries that may run at once.
inline constexpr int kMaxRunningPrograms = 8;
// A program that has run for longer than this (on the senders' clock) is ended when a delivery finds no room.
inline constexpr std::int64_t kProgramRoomAfterSec = 60;

class ShellDeliverySender : public DeliverySender {
 public:
  explicit ShellDeliverySender(SecondsClock clock = steadySeconds, CounterTitleLookup titles = {})
      : DeliverySender(std::move(clock), std::move(titles)) {}

  // Returns 0 when the program was started (or this delivery system skips the turn); -1 for an empty list, or when
  // the program cannot be started or finds no room, after writing the debug file
  // "Done! \n<path> \n<text> \n<folder> \n".
  int send(const AlertList& alerts, const DeliverySystem& system) override;
  std::string_view descriptionText() const override {
    return "Send notification by executing the command in the specified file";
  }
};

// The number of programs of deliveries running now.
int runningDeliveryPrograms();

// Ends every program of a delivery that still runs (with what it started) and waits, at most `wait`, until each
// has been reaped. Returns how many there were.
int endDeliveryPrograms(std::chrono::milliseconds wait = std::chrono::seconds(5));
