// The notification library's two calls that reach outside it: asking the analysis service to reload its
// configuration (user control code 129), which makes it create its dispatcher anew from the profile files and the
// notification switch; and running the configuration dialog, which lives in PelloraDialog.so in the root folder
// and is loaded only when asked for, so that the analysis service, which loads this library, never loads Qt.
// activateWarningSystem may be called from any thread; launchUpdaterDialog only from the caller's window thread.
#pragma once

#include <cstdint>

// The user control code that makes the analysis service reload.
inline constexpr std::uint32_t reloadControlCode = 129;
// The dialog library in the root folder and the export it runs the dialog through: int RunNotificationDialog(),
// returning once the dialog has closed.
inline constexpr char kDialogLibraryName[] = "PelloraDialog.so";
inline constexpr char kDialogEntryName[] = "RunNotificationDialog";

// Sends reloadControlCode to "Tevrana stat checker". Returns nonzero when the service took it; 0 when the service
// manager cannot be used, the service cannot be opened (not installed included), or it refuses the control (not
// running, access denied ...). The reason is written to standard error.
int activateWarningSystem();

// Runs the configuration dialog and returns when it has closed: the dialog's result, or -1 while the dialog
// library is missing or lacks its entry (written to standard error).
int launchUpdaterDialog();
