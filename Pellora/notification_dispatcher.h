// The notification dispatcher: for each alert the analysis service hands it, decides whether the alert passes the
// default profile's filter tree, keeps a copy of every passing alert for the profile's time span, and once enough
// alerts have gathered and the profile's minimal wait since the last notification has passed, sends one
// notification of all of them through every delivery system of the profile.
//
// The time of the last notification is one value for the whole process, shared by every dispatcher in it; it is
// reset when a dispatcher is created or loads its profile. It runs on a steady clock (SecondsClock), so changing
// the wall clock neither holds notifications back nor lets a burst through; the alerts' own times, which the time
// span compares, stay as the analyzers stamped them.
// A dispatcher is used by one thread at a time (the analysis service's checking thread); filtering and queuing do
// no file or registry work.
#pragma once

#include <cstddef>
#include <deque>
#include <memory>
#include <vector>

#include "Pellora/delivery_sender.h"
#include "Pellora/notification_profile.h"
#include "Pellora/seconds_clock.h"
#include "shared/alert_message.h"

class NotificationDispatcher {
 public:
  // An enabled dispatcher without a profile; resets the process's time of the last notification.
  explicit NotificationDispatcher(SecondsClock clock = steadySeconds);
  ~NotificationDispatcher();
  NotificationDispatcher(const NotificationDispatcher&) = delete;
  NotificationDispatcher& operator=(const NotificationDispatcher&) = delete;

  // What GetNewDispather makes: enabled unless `userNotificationStatus` reads as 0, with the default profile
  // loaded when there is one (a dispatcher without a profile is returned all the same).
  static std::unique_ptr<NotificationDispatcher> create();

  // Clears the dispatcher, then loads the profile named after "default:" in _default_.cfg with one sender per
  // delivery system. Returns 0 when a profile was made (its file may be missing or broken: it then has its
  // defaults or what was read); -1 when the list cannot be read, has no "default:" line or no valid name after it.
  int loadDefaultProfile();
  // Clears the dispatcher and makes `profile` the active one, `senders[i]` serving its delivery system i. Returns
  // 0, or -1 (nothing taken) when the two lists differ in length.
  int useProfile(std::unique_ptr<NotificationProfile> profile, std::vector<std::unique_ptr<DeliverySender>> senders);

  // Handles one alert (copied when it is queued). Returns -1 when the dispatcher is enabled but has no profile; 0
  // otherwise, whether the alert was filtered out, queued or notified.
  int processAlert(const AlertMessage& alert);

  void setEnabled(bool enabled) { enabled_ = enabled; }
  bool enabled() const { return enabled_; }
  const NotificationProfile* profile() const { return profile_.get(); }
  std::size_t queuedCount() const { return queue_.size(); }

 private:
  // Deletes the profile, the senders (last first) and the queue; resets the time of the last notification.
  void clear();

  SecondsClock clock_;
  bool enabled_ = true;
  std::unique_ptr<NotificationProfile> profile_;
  std::vector<std::unique_ptr<DeliverySender>> senders_;
  std::deque<AlertMessage> queue_;  // oldest first
};
