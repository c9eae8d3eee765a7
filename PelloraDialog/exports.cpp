// The one export of the notification dialog library, which the notification core loads from the root folder and
// calls from LaunchUpdaterDialog: it runs the configuration dialog modally on its own ProfileManager and returns
// when the dialog has closed. The library is meant for a host that already runs a QApplication on its window
// thread (the control panel): it never makes one of its own, since a Qt application object set up behind the
// back of a host (which may itself be a Qt program without widgets, or call from another thread) would take over
// that host's event handling; there it reports failure instead. No exception leaves the export.
#include <QApplication>
#include <QThread>
#include <iostream>

#include "Pellora/library_pin.h"
#include "Pellora/profile_manager.h"
#include "PelloraDialog/notification_dialog.h"

extern "C" {

// Runs the dialog. 0 once it has closed; -1 when the caller has no QApplication or is not on its window thread.
__attribute__((visibility("default"))) int RunNotificationDialog() {
  // Kept loaded from its first call, as the notification core keeps itself: the dialog reaches the machine's
  // registry, whose connection lives on in this library's own storage (unloaded, it would leave that connection
  // and its descriptor open and out of reach), and a Qt library is not made to be unloaded while the application
  // that showed its windows runs.
  pinThisLibrary();
  try {
    auto* application = qobject_cast<QApplication*>(QCoreApplication::instance());
    if (application == nullptr) {
      std::cerr << "PelloraDialog: the notification dialog needs the window application of its host\n";
      return -1;
    }
    if (QThread::currentThread() != application->thread()) {
      std::cerr << "PelloraDialog: the notification dialog runs only on the window thread\n";
      return -1;
    }
    ProfileManager manager;
    CNotificationDlg dialog(manager);
    dialog.exec();
    return 0;
  } catch (const std::exception& e) {
    std::cerr << "PelloraDialog: " << e.what() << "\n";
    return -1;
  } catch (...) {
    return -1;
  }
}

}  // extern "C"
