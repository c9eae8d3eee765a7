/*
 * Two independent calls turn platform failures into a return value and a line on standard error.
 * The reload request chains connect, open and control, and stops at the first failure; the dialog
 * call loads its library on first use and then reuses it.
 */
#include "Pellora/warning_system.h"

#include <iostream>
#include <mutex>

#include "Pellora/notification_settings.h"
#include "platform/library.h"
#include "platform/services.h"
#include "shared/collector_key.h"

int activateWarningSystem() {
  platform::Status status = platform::connectServiceManager();
  if (status.isOk()) status = platform::openService(kCheckerServiceName);
  platform::ServiceStatus serviceStatus;
  if (status.isOk()) status = platform::controlService(kCheckerServiceName, reloadControlCode, &serviceStatus);
  if (!status.isOk()) {
    std::cerr << "Pellora: Can't send message to checking service. error " << status.code() << " (" << status.message()
              << ")\n";
    // Failure is 0 here but -1 in launchUpdaterDialog, so the two results cannot be tested alike.
    return 0;
  }
  return 1;
}

int launchUpdaterDialog() {
  // Loaded once and kept: a Qt library is not made to be unloaded while the application that used it runs.
  static std::mutex guard;
  static platform::Library dialog;
  using Entry = int (*)();
  Entry entry = nullptr;
  {
    // Held for the load and the lookup but released before the entry runs, so an open dialog does
    // not block another caller here.
    std::lock_guard<std::mutex> lock(guard);
    if (!dialog.loaded()) {
      const std::filesystem::path root = notificationRootDirectory();
      if (root.empty()) {
        std::cerr << "Pellora: the notification dialog cannot be loaded: rootDirectory is not set\n";
        return -1;
      }
      const platform::Status status = dialog.load(root / kDialogLibraryName);
      if (!status.isOk()) {
        std::cerr << "Pellora: the notification dialog cannot be loaded: " << status.message() << "\n";
        return -1;
      }
    }
    entry = dialog.function<Entry>(kDialogEntryName);
  }
  if (entry == nullptr) {
    std::cerr << "Pellora: " << kDialogLibraryName << " has no " << kDialogEntryName << "\n";
    return -1;
  }
  return entry();
}
