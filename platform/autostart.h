// Starting the control panel with the desktop session, in place of the Run key value `Tevrana`: an XDG autostart
// desktop entry, `tevrana.desktop` in the user's autostart folder (${XDG_CONFIG_HOME:-~/.config}/autostart), whose
// Exec line runs the given program. The entry's presence is the setting; the folder can be set, so tests and other
// users of it never touch the real one. The entry is written to a temporary file and renamed, so a reader never
// sees half an entry. Any thread; the folder setting is process-wide and meant to be set before use.
#pragma once

#include <filesystem>
#include <string>

#include "platform/status.h"

namespace platform {

// The file name of the entry inside the autostart folder.
inline constexpr char autostartEntryName[] = "tevrana.desktop";

// Sets the autostart folder; an empty path goes back to the default.
void setAutostartFolder(const std::filesystem::path& folder);
// The folder in force: the one set, else $XDG_CONFIG_HOME/autostart when that is an absolute path, else
// ~/.config/autostart (the home folder from $HOME, else the password database). Empty when no home is known.
std::filesystem::path autostartFolder();
// The entry's path in the folder in force; empty when the folder is unknown.
std::filesystem::path autostartEntryPath();

// True when the entry is there as a file that can be read.
bool autostartConfigured();
// Writes the entry running `program` (an absolute path), creating the folder when missing. kInvalidParameter for
// an empty or relative program; kFileNotFound when no folder is known; kWriteFault when it cannot be written.
Status enableAutostart(const std::filesystem::path& program);
// Removes the entry; kSuccess also when it was not there. kAccessDenied when it cannot be removed.
Status disableAutostart();

// The entry's text for `program`.
std::string autostartEntryText(const std::filesystem::path& program);
// One argument of an Exec line as the desktop entry rules want it written in the file: "%" doubled; an argument
// holding a blank or any of " ' \ > < ~ | & ; $ * ? # ( ) ` is put in double quotes with " ` $ \ escaped by a
// backslash; then the string escapes of the file (\\ for a backslash, \n \t \r for line ends and tabs).
std::string quoteExecArgument(const std::string& argument);

}  // namespace platform
