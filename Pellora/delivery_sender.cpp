/*
 * Holds what the delivery kinds share: spacing deliveries in time, composing their text and
 * creating the sender that fits a settings object. A sender asks takeTurn before it delivers, and
 * lastSentTime_ is the state that links one call to the next.
 */
#include "Pellora/delivery_sender.h"

#include "Pellora/delivery_system.h"
#include "Pellora/mail_delivery.h"
#include "Pellora/net_send_delivery.h"
#include "Pellora/notification_settings.h"
#include "Pellora/shell_delivery.h"

// An empty function object would throw when called, so either one is replaced by its default here.
DeliverySender::DeliverySender(SecondsClock clock, CounterTitleLookup titles)
    : clock_(clock ? std::move(clock) : SecondsClock(steadySeconds)),
      titles_(titles ? std::move(titles) : CounterTitleLookup(storedCounterTitle)) {}

bool DeliverySender::takeTurn(const DeliverySystem& system) {
  const std::int64_t now = clock_();
  // In 64 bits, so that no minimal wait near the 32-bit limit can wrap round and let every notification through.
  if (lastSentTime_ && now < *lastSentTime_ + static_cast<std::int64_t>(system.minWaitSec)) return false;
  // The turn is used up before the delivery is tried, so a failed one also starts the wait. With a
  // wait of 60 and a last time of 100, 159 is refused and 160 accepted.
  lastSentTime_ = now;
  return true;
}

std::string DeliverySender::composeText(const AlertList& alerts, const DeliverySystem& system) const {
  return composeNotificationText(alerts, system, titles_);
}

std::unique_ptr<DeliverySender> makeDeliverySender(const DeliverySystem& system, SecondsClock clock,
                                                   CounterTitleLookup titles) {
  switch (system.kind()) {
    case DeliverySystem::Kind::Mail:
      return std::make_unique<MailDeliverySender>(std::move(clock), std::move(titles));
    case DeliverySystem::Kind::NetSend:
      return std::make_unique<NetSendDeliverySender>(std::move(clock), std::move(titles));
    case DeliverySystem::Kind::Shell:
      return std::make_unique<ShellDeliverySender>(std::move(clock), std::move(titles));
  }
  return nullptr;
}
