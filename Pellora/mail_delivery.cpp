#include "Pellora/mail_delivery.h"

#include <atomic>
#include <iostream>
#include <sstream>
#include <system_error>
#include <thread>

#include "Pellora/library_pin.h"
#include "Pellora/smtp_session.h"

namespace {

std::atomic<int> mailThreads{0};

}  // namespace

int runningMailThreads() {
  return mailThreads.load();
}

void smtpSendThread(std::unique_ptr<MailJob> job) {
  SmtpMessage message{job->settings->mailTo, job->settings->mailFrom, job->settings->mailServer, std::move(job->text)};
  const DeliveryLimits limits = job->limits;
  job.reset();
  // Gathered first and written in one piece, so the lines of mail threads running at once do not interleave.
  std::ostringstream log;
  sendSmtpMessage(message, limits.mailPort, limits.mailTimeLimit, log);
  if (const std::string text = log.str(); !text.empty()) std::cerr << text << std::flush;
}

int MailDeliverySender::send(const AlertList& alerts, const DeliverySystem& system) {
  if (alerts.empty()) return -1;
  if (!takeTurn(system)) return 0;
  const auto& mail = static_cast<const MailDeliverySystem&>(system);

  auto job = std::make_unique<MailJob>();
  job->text = composeText(alerts, system);
  job->settings.reset(static_cast<MailDeliverySystem*>(mail.clone().release()));
  job->limits = readDeliveryLimits();

  if (mailThreads.fetch_add(1) >= kMaxMailThreads) {
    mailThreads.fetch_sub(1);
    std::cerr << "Pellora: mail to \"" << mail.mailTo << "\" not sent: " << kMaxMailThreads
              << " mail deliveries are still under way\n";
    return -1;
  }
  // A detached thread must never outlive the code it runs, so the library stays loaded from now on.
  pinThisLibrary();
  try {
    std::thread([job = std::move(job)]() mutable {
      smtpSendThread(std::move(job));
      mailThreads.fetch_sub(1);
    }).detach();
  } catch (const std::system_error& error) {
    mailThreads.fetch_sub(1);
    std::cerr << "Pellora: mail to \"" << mail.mailTo << "\" not sent: no thread: " << error.what() << "\n";
    return -1;
  }
  return 0;
}
