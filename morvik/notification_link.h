// The analysis service's link to the notification library (Pellora.so in the root folder): the library, loaded
// once and kept, the exports the service uses (GetNewDispather, DestroyDispather, ProcessAlertMessage, and
// EndNotificationPrograms when it stops) and the one dispatcher the library made for the service, renewed at every
// reload so that the notification settings and profiles are read again. A missing library or export only means
// fewer notifications, never a failure.
// Used by the check cycle on the service thread only.
#pragma once

#include <filesystem>

#include "platform/library.h"
#include "shared/alert_message.h"

// The exports, by the names the notification library gives them.
using GetNewDispatherFunction = void* (*)();
using DestroyDispatherFunction = void (*)(void* dispatcher);
using ProcessAlertMessageFunction = int (*)(void* dispatcher, const AlertMessage* alert);

// The notification library's file name in the root folder.
inline constexpr char kNotificationLibraryName[] = "Pellora.so";

class NotificationLink {
 public:
  NotificationLink() = default;
  // Frees the dispatcher through the library that made it, then has the library end the programs its deliveries
  // started (EndNotificationPrograms), since the link goes only when the service stops.
  ~NotificationLink();
  NotificationLink(const NotificationLink&) = delete;
  NotificationLink& operator=(const NotificationLink&) = delete;

  // Loads the library at `path` and binds its exports, unless a library is loaded already (it stays for the life
  // of the link). Returns whether a library is loaded now.
  bool load(const std::filesystem::path& path);
  bool loaded() const { return library_.loaded(); }

  // Makes the dispatcher anew: the current one is freed first when the library can free it (otherwise it stays in
  // use), then a new one is asked for. Nothing without a library.
  void renewDispatcher();
  bool hasDispatcher() const { return dispatcher_ != nullptr; }

  // Hands `alert` to ProcessAlertMessage when there are a dispatcher and the export; the library copies what it
  // keeps, and its result carries nothing the service acts on.
  void processAlert(const AlertMessage& alert) const;

 private:
  platform::Library library_;
  GetNewDispatherFunction getNewDispatcher_ = nullptr;
  DestroyDispatherFunction destroyDispatcher_ = nullptr;
  ProcessAlertMessageFunction processAlertMessage_ = nullptr;
  void* dispatcher_ = nullptr;  // owned by the library, freed only through destroyDispatcher_
};
