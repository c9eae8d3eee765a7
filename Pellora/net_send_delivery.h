// The net send delivery: shows the notification on the destination's screen through the messenger service, by
// running "smbclient -M <destination>" with the text on its standard input (the Linux client of the protocol
// "net send" spoke). It runs on the dispatcher's thread and waits for the command, within a time limit. As with
// the command line it replaces, every character of destination and text other than an ASCII letter, digit or one
// of \ / : _ - * becomes a blank, so the message arrives as one line. A missing program, an unreachable
// destination or any other failure of the command changes nothing: the delivery counts as done.
// Used by the dispatcher's thread only.
#pragma once

#include <string>
#include <string_view>

#include "Pellora/delivery_sender.h"

// The messenger client, looked up on PATH.
inline constexpr char kNetSendProgram[] = "smbclient";

class NetSendDeliverySender : public DeliverySender {
 public:
  explicit NetSendDeliverySender(SecondsClock clock = steadySeconds, CounterTitleLookup titles = {})
      : DeliverySender(std::move(clock), std::move(titles)) {}

  // Always returns 0. Nothing happens (not even the minimal wait's clock) for an empty list or destination.
  int send(const AlertList& alerts, const DeliverySystem& system) override;
  std::string_view descriptionText() const override { return "Send notification by net send command"; }
};

// `text` with every character other than an ASCII letter, digit or \ / : _ - * replaced by a blank.
std::string netSendSafeText(std::string_view text);
