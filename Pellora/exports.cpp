// The notification library's whole interface: plain C functions bound by name. The analysis service creates a
// dispatcher, hands it every alert, replaces it on each reload and ends the programs of deliveries when it stops;
// the control panel asks the analysis service to reload and runs the configuration dialog. The AlertMessage crosses
// the boundary in the layout both sides are built with. Each export runs on its caller's thread, and no exception
// leaves one: the hosts know only a C interface.
// Every export that reaches the registry pins the library first: the machine's registry connection lives for the
// rest of the process in this library's own storage, and both hosts keep the library loaded to their end anyway.
#include <memory>

#include "Pellora/library_pin.h"
#include "Pellora/notification_dispatcher.h"
#include "Pellora/shell_delivery.h"
#include "Pellora/warning_system.h"

extern "C" {

// Asks the analysis service to reload. Nonzero when it took the request, 0 otherwise.
__attribute__((visibility("default"))) int ActivateWarningSystem() {
  pinThisLibrary();
  try {
    return activateWarningSystem();
  } catch (...) {
    return 0;
  }
}

// Frees a dispatcher made by GetNewDispather; null is ignored.
__attribute__((visibility("default"))) void DestroyDispather(void* dispatcher) {
  std::unique_ptr<NotificationDispatcher> owned(static_cast<NotificationDispatcher*>(dispatcher));
}

// Kills every program started by a program delivery that still runs and reaps it, for a host that is about to
// end: the programs must not outlive it, unwatched and beyond every time limit.
__attribute__((visibility("default"))) void EndNotificationPrograms() {
  try {
    endDeliveryPrograms();
  } catch (...) {
  }
}

// A new dispatcher with the default profile, or null when none can be made.
__attribute__((visibility("default"))) void* GetNewDispather() {
  pinThisLibrary();
  try {
    return NotificationDispatcher::create().release();
  } catch (...) {
    return nullptr;
  }
}

// Runs the configuration dialog; the result carries no information (-1 while the dialog library is missing).
__attribute__((visibility("default"))) int LaunchUpdaterDialog() {
  pinThisLibrary();
  try {
    return launchUpdaterDialog();
  } catch (...) {
    return -1;
  }
}

// Filters, queues and maybe notifies one alert (read only; the library keeps its own copy). -1 for a null
// dispatcher or alert, or a dispatcher without a profile; 0 otherwise.
__attribute__((visibility("default"))) int ProcessAlertMessage(void* dispatcher, const AlertMessage* alert) {
  if (dispatcher == nullptr || alert == nullptr) return -1;
  try {
    return static_cast<NotificationDispatcher*>(dispatcher)->processAlert(*alert);
  } catch (...) {
    // A notification that could not be made is lost like one whose delivery failed; the service goes on.
    return 0;
  }
}

}  // extern "C"
