// The program delivery: starts the configured program with the notification text as its one argument, argv
// {executablePath, text} and never through a shell, so no text of an alert can change what runs. The program runs
// in the root folder with every descriptor above 2 closed; the dispatcher's thread does not wait for it: a watcher
// thread reaps it when it ends, and kills it first when programTimeLimitMs sets a limit and that has passed. At most
// 8 programs of deliveries run at once. When it cannot be started, or 8 still run, the debug file in the root folder
// tells what was tried.
// Used by the dispatcher's thread only.
#pragma once

#include <string_view>

#include "Pellora/delivery_sender.h"

// The file in the root folder that a failed start writes (replacing an older one).
inline constexpr char kDebugFileName[] = "debug output file.txt";

class ShellDeliverySender : public DeliverySender {
 public:
  explicit ShellDeliverySender(SecondsClock clock = steadySeconds, CounterTitleLookup titles = {})
      : DeliverySender(std::move(clock), std::move(titles)) {}

  // Returns 0 when the program was started (or this delivery system skips the turn); -1 for an empty list, or when
  // the program cannot be started or 8 programs still run, after writing the debug file
  // "Done! \n<path> \n<text> \n<folder> \n".
  int send(const AlertList& alerts, const DeliverySystem& system) override;
  std::string_view descriptionText() const override {
    return "Send notification by executing the command in the specified file";
  }
};
