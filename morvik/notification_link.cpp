#include "morvik/notification_link.h"

NotificationLink::~NotificationLink() {
  if (dispatcher_ != nullptr && destroyDispatcher_ != nullptr) destroyDispatcher_(dispatcher_);
  // The link goes when the service stops: the programs of program deliveries end with it.
  if (const auto end = library_.function<void (*)()>("EndNotificationPrograms")) end();
}

bool NotificationLink::load(const std::filesystem::path& path) {
  if (library_.loaded()) return true;
  if (!library_.load(path)) return false;
  getNewDispatcher_ = library_.function<GetNewDispatherFunction>("GetNewDispather");
  destroyDispatcher_ = library_.function<DestroyDispatherFunction>("DestroyDispather");
  processAlertMessage_ = library_.function<ProcessAlertMessageFunction>("ProcessAlertMessage");
  return true;
}

void NotificationLink::renewDispatcher() {
  if (!library_.loaded()) return;
  if (dispatcher_ != nullptr) {
    // Without a way to free it, the old dispatcher is the only one there can be.
    if (destroyDispatcher_ == nullptr) return;
    destroyDispatcher_(dispatcher_);
    // Cleared at once, so that no freed dispatcher stays behind when the library cannot make a new
    // one.
    dispatcher_ = nullptr;
  }
  if (getNewDispatcher_ != nullptr) dispatcher_ = getNewDispatcher_();
}

void NotificationLink::processAlert(const AlertMessage& alert) const {
  if (dispatcher_ != nullptr && processAlertMessage_ != nullptr) processAlertMessage_(dispatcher_, &alert);
}
