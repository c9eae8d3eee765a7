// A delivery sender: the working half of a delivery system. The dispatcher holds one sender per delivery system of
// its profile, parallel to the profile's list, and hands each its delivery system at every call, so a sender keeps
// nothing of it but the time of its last delivery, which spaces its deliveries by the system's minWaitSec.
// The three kinds (mail, net send, program) are in their own modules; this one holds what they share.
// A sender is used by the dispatcher's thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "Pellora/notification_text.h"
#include "Pellora/seconds_clock.h"
#include "shared/alert_message.h"

class DeliverySystem;

using AlertList = std::vector<const AlertMessage*>;

class DeliverySender {
 public:
  virtual ~DeliverySender() = default;
  DeliverySender(const DeliverySender&) = delete;
  DeliverySender& operator=(const DeliverySender&) = delete;

  // Delivers one notification of `alerts` (oldest first) through `system`, which is of this sender's kind.
  // Returns 0 or -1 as each kind says; the dispatcher ignores the result.
  virtual int send(const AlertList& alerts, const DeliverySystem& system) = 0;
  // A fixed text describing the sender.
  virtual std::string_view descriptionText() const = 0;

  // The clock reading of the last delivery, or none before the first.
  std::optional<std::int64_t> lastSentTime() const { return lastSentTime_; }

 protected:
  DeliverySender(SecondsClock clock, CounterTitleLookup titles);

  // The minimal wait: true, with lastSentTime set to now, when `system`'s minWaitSec has passed since the last
  // delivery (or there was none); false, changing nothing, when this delivery system skips the notification.
  bool takeTurn(const DeliverySystem& system);
  // The sender's clock now.
  std::int64_t now() const { return clock_(); }
  // The notification text of `alerts` for `system`.
  std::string composeText(const AlertList& alerts, const DeliverySystem& system) const;

 private:
  SecondsClock clock_;
  CounterTitleLookup titles_;
  std::optional<std::int64_t> lastSentTime_;
};

// A new sender of the kind that serves `system`. `clock` and `titles` default to the steady clock and the
// counters store.
std::unique_ptr<DeliverySender> makeDeliverySender(const DeliverySystem& system, SecondsClock clock = steadySeconds,
                                                   CounterTitleLookup titles = {});
