// CTevranaApp: the control panel's start-up and its process-wide values. Start-up runs in this order: the
// administrator check, the single-instance lock "Tevrana NotMoreThanOneInstance", `rootDirectory` and
// `whiteBackgroundStyle` (each default written back only when the value is missing), the main frame with its
// tree and view, the `Temporary` folder emptied, the frame shown or kept in the tray, and the notification library
// loaded by absolute path and kept for the life of the process. A refused start ends the program with its own
// exit code and message.
//
// The decisions (prepareStartup, emptyTemporaryFolder) are plain and take their environment as an interface, so
// tests run them with fakes. Window thread only.
#pragma once

#include <filesystem>
#include <string>

#include "platform/library.h"

// Exit codes of a refused start.
enum StartupExit : int { kStartupOk = 0, kNotAdministrator = 1, kAnotherInstance = 2, kSetupFailed = 3 };

// The process-wide values every window of the panel reads.
struct PanelSettings {
  std::filesystem::path rootDirectory;
  bool whiteBackgroundStyle = true;
};
// The values in force (set by start-up; tests and screenshots set their own).
PanelSettings& panelSettings();
// The notification library, loaded at start-up from <root>/Pellora.so and never unloaded; not loaded() when it
// is missing, which every user of it then skips.
platform::Library& notificationLibrary();

// What start-up needs of the machine.
class StartupEnvironment {
 public:
  virtual ~StartupEnvironment() = default;
  virtual bool isAdministrator() = 0;
  // Takes the single-instance lock for the life of the process; false when another instance holds it.
  virtual bool acquireInstanceLock() = 0;
};

// The real machine: platform::isAdministrator and the machine-wide instance lock (kept in the machine
// directory, outside every folder the panel empties).
class PlatformStartupEnvironment : public StartupEnvironment {
 public:
  bool isAdministrator() override;
  bool acquireInstanceLock() override;
};

struct StartupOutcome {
  int exitCode = kStartupOk;
  std::string message;  // shown to the user when the start is refused
  PanelSettings settings;
};

// The longest `rootDirectory` the panel accepts, in bytes with its terminating NUL.
inline constexpr std::size_t kMaxRootDirectoryBytes = 260;

// Steps up to the settings: the administrator check (exit 1), the instance lock (exit 2), `rootDirectory`
// (missing or empty: `defaultRoot`, written back; too long, of another type or unreadable: exit 3) and
// `whiteBackgroundStyle` (missing or not a DWORD: on, 1 written back; on when the stored low byte is non-zero).
StartupOutcome prepareStartup(StartupEnvironment& environment, const std::filesystem::path& defaultRoot);

// Deletes every file and link directly in <root>/Temporary; sub-folders stay and no link is followed. Does
// nothing for a root that is not absolute or a Temporary that is not a real folder. Returns the number deleted.
int emptyTemporaryFolder(const std::filesystem::path& root);

// Loads <root>/Pellora.so into notificationLibrary(); a failure leaves it unloaded and is not reported.
void loadNotificationLibrary(const std::filesystem::path& root);

// The whole program: makes the application, starts up, runs the frame until it closes. Returns the exit code.
// With TEVRANA_QUIT_AFTER_SHOWN set in the environment it ends (0) as soon as the frame has been shown, which the
// start-up benchmark and tests use.
int runTevrana(int argc, char** argv);
