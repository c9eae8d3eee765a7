// The mail delivery: its sender composes the notification text on the dispatcher's thread and hands it, with a
// private copy of the mail settings, to a short-lived thread of its own that conducts the SMTP dialogue, so a slow
// or unreachable server never holds up the analysis service's check cycle. The number of mail threads at once is
// capped, so a server that hangs cannot make them pile up without end.
// The sender is used by the dispatcher's thread; each mail thread touches nothing but its own job.
#pragma once

#include <memory>
#include <string>

#include "Pellora/delivery_sender.h"
#include "Pellora/delivery_system.h"
#include "Pellora/notification_settings.h"

// Mail threads allowed at once; a notification beyond them is not mailed.
inline constexpr int kMaxMailThreads = 8;

// What one mail thread owns: the text and a clone of the delivery system as it was when the notification left.
struct MailJob {
  std::string text;
  std::unique_ptr<MailDeliverySystem> settings;
  DeliveryLimits limits;
};

class MailDeliverySender : public DeliverySender {
 public:
  explicit MailDeliverySender(SecondsClock clock = steadySeconds, CounterTitleLookup titles = {})
      : DeliverySender(std::move(clock), std::move(titles)) {}

  // After the common steps (an empty list gives -1, a skipped turn 0), starts a mail thread on a MailJob. Returns
  // 0 when the thread started; -1 when it cannot be started or kMaxMailThreads already run (written to standard
  // error). The dialogue's own outcome is never reported back.
  int send(const AlertList& alerts, const DeliverySystem& system) override;
  std::string_view descriptionText() const override { return "Send e-mail notification by SMTP"; }
};

// The mail thread's body: copies what it needs out of the job, lets the job go, and conducts the dialogue; every
// failure goes to standard error.
void smtpSendThread(std::unique_ptr<MailJob> job);

// The number of mail threads running now.
int runningMailThreads();
