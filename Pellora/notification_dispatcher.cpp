#include "Pellora/notification_dispatcher.h"

#include <atomic>
#include <cstdint>
#include <limits>

#include "Pellora/notification_settings.h"
#include "Pellora/profile_manager.h"
#include "Pellora/profile_stream.h"

namespace {

constexpr std::int64_t kNever = std::numeric_limits<std::int64_t>::min();

// The process's time of the last notification, on the dispatchers' clock. Atomic only so that dispatchers of two
// threads cannot tear it; the rules that use it are those of one value.
std::atomic<std::int64_t> lastNotificationTime{kNever};

}  // namespace

NotificationDispatcher::NotificationDispatcher(SecondsClock clock)
    : clock_(clock ? std::move(clock) : SecondsClock(steadySeconds)) {
  lastNotificationTime.store(kNever);
}

NotificationDispatcher::~NotificationDispatcher() {
  clear();
}

std::unique_ptr<NotificationDispatcher> NotificationDispatcher::create() {
  auto dispatcher = std::make_unique<NotificationDispatcher>();
  dispatcher->enabled_ = notificationsEnabled();
  dispatcher->loadDefaultProfile();
  return dispatcher;
}

void NotificationDispatcher::clear() {
  profile_.reset();
  while (!senders_.empty()) senders_.pop_back();
  queue_.clear();
  lastNotificationTime.store(kNever);
}

int NotificationDispatcher::loadDefaultProfile() {
  clear();
  ProfileReader list;
  if (list.open(profilesFolder() / kProfileListFileName) != 0) return -1;
  std::string line;
  do {
    if (!list.readLine(&line)) return -1;
  } while (line != "default:");
  // Unlike the dialog, the dispatcher takes no other profile when none is named.
  if (!list.readLine(&line) || !isValidProfileName(line)) return -1;
  profile_ = std::make_unique<NotificationProfile>(line);
  profile_->loadProfile(line, &senders_);
  return 0;
}

int NotificationDispatcher::useProfile(std::unique_ptr<NotificationProfile> profile,
                                       std::vector<std::unique_ptr<DeliverySender>> senders) {
  if (profile == nullptr || profile->deliverySystems.size() != senders.size()) return -1;
  clear();
  profile_ = std::move(profile);
  senders_ = std::move(senders);
  return 0;
}

int NotificationDispatcher::processAlert(const AlertMessage& alert) {
  if (!enabled_) return 0;
  if (profile_ == nullptr) return -1;
  if (!profile_->rootGate.matches(alert)) return 0;

  queue_.push_back(alert);
  // In 64 bits: alert times far apart must not wrap round and keep (or drop) the wrong records.
  while (!queue_.empty() && static_cast<std::int64_t>(alert.time) - queue_.front().time > profile_->timeSpanSec) {
    queue_.pop_front();
  }

  const std::int64_t now = clock_();
  const std::int64_t last = lastNotificationTime.load();
  const bool waited = last == kNever || last + static_cast<std::int64_t>(profile_->minWaitSec) <= now;
  if (!waited || queue_.size() < static_cast<std::uint32_t>(profile_->alertThreshold)) return 0;

  AlertList alerts;
  alerts.reserve(queue_.size());
  for (const AlertMessage& queued : queue_) alerts.push_back(&queued);
  for (std::size_t i = 0; i < senders_.size(); ++i) senders_[i]->send(alerts, *profile_->deliverySystems[i]);
  queue_.clear();
  lastNotificationTime.store(now);
  return 0;
}
