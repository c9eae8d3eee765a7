/*
 * Manages the desktop entry file that starts the program with the user's session. Every operation
 * derives the entry's path anew from the folder set by the caller, else from the environment or
 * the user database; an empty path means that no folder is known. Enabling writes the whole text
 * to a temporary file and renames it over the entry.
 */
#include "platform/autostart.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <mutex>
#include <system_error>

namespace platform {

namespace {

// Guards setFolder, which is why autostartFolder returns a copy of it.
std::mutex folderMutex;
std::filesystem::path setFolder;

std::filesystem::path homeFolder() {
  const char* home = std::getenv("HOME");
  if (home != nullptr && *home == '/') return home;
  // getpwuid_r, since any thread may ask.
  struct passwd entry {};
  struct passwd* found = nullptr;
  char buffer[4096];
  // A user without an entry also gives result 0, but leaves found null, so both are tested.
  if (::getpwuid_r(::geteuid(), &entry, buffer, sizeof buffer, &found) == 0 && found != nullptr &&
      found->pw_dir != nullptr && found->pw_dir[0] == '/') {
    return found->pw_dir;
  }
  return {};
}

}  // namespace

void setAutostartFolder(const std::filesystem::path& folder) {
  std::lock_guard lock(folderMutex);
  // An empty folder brings back the lookup through the environment.
  setFolder = folder;
}

std::filesystem::path autostartFolder() {
  {
    std::lock_guard lock(folderMutex);
    if (!setFolder.empty()) return setFolder;
  }
  // The base directory rules: a relative XDG_CONFIG_HOME is invalid and ignored.
  const char* config = std::getenv("XDG_CONFIG_HOME");
  if (config != nullptr && *config == '/') return std::filesystem::path(config) / "autostart";
  const std::filesystem::path home = homeFolder();
  if (home.empty()) return {};
  return home / ".config" / "autostart";
}

std::filesystem::path autostartEntryPath() {
  const std::filesystem::path folder = autostartFolder();
  return folder.empty() ? folder : folder / autostartEntryName;
}

bool autostartConfigured() {
  const std::filesystem::path entry = autostartEntryPath();
  if (entry.empty()) return false;
  std::error_code ec;
  if (!std::filesystem::is_regular_file(entry, ec)) return false;
  // Opening the file also checks that this process may read it, not just that it exists.
  return std::ifstream(entry).is_open();
}

std::string quoteExecArgument(const std::string& argument) {
  static constexpr std::string_view kReserved = " \t\n\"'\\><~|&;$*?#()`";
  std::string text;
  for (char c : argument) {
    text += c;
    // A percent sign starts a field code in an Exec line, so a literal one is doubled: 50% becomes
    // 50%%.
    if (c == '%') text += '%';
  }
  // An empty argument needs the quotes too, or it would vanish from the command line.
  if (text.find_first_of(kReserved) != std::string::npos || text.empty()) {
    std::string quoted = "\"";
    for (char c : text) {
      if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
      quoted += c;
    }
    quoted += '"';
    text = std::move(quoted);
  }
  // The string escapes of the file come last: a reader undoes them before it splits the arguments.
  std::string escaped;
  // Works on the quoted text, so escapes add up: a backslash in the argument is doubled by the
  // quoting and doubled again here, giving four in the file.
  for (char c : text) {
    switch (c) {
      case '\\':
        escaped += "\\\\";
        break;
      case '\n':
        escaped += "\\n";
        break;
      case '\t':
        escaped += "\\t";
        break;
      case '\r':
        escaped += "\\r";
        break;
      default:
        escaped += c;
        break;
    }
  }
  return escaped;
}

std::string autostartEntryText(const std::filesystem::path& program) {
  return "[Desktop Entry]\n"
         "Type=Application\n"
         "Name=Tevrana\n"
         "Comment=Tevrana control panel, started in the tray with the desktop session\n"
         "Exec=" +
         quoteExecArgument(program.string()) +
         "\n"
         "Terminal=false\n";
}

Status enableAutostart(const std::filesystem::path& program) {
  if (program.empty() || !program.is_absolute()) return {kInvalidParameter, "the program path is not absolute"};
  const std::filesystem::path entry = autostartEntryPath();
  if (entry.empty()) return {kFileNotFound, "no autostart folder is known (no home folder)"};
  std::error_code ec;
  // The error is not tested here: if the folder is missing, opening the temporary file fails and
  // is reported below.
  std::filesystem::create_directories(entry.parent_path(), ec);
  // Placed beside the entry so that the rename stays within one folder and a reader sees either
  // the old entry or the complete new one.
  const std::filesystem::path temporary = entry.parent_path() / (std::string(".") + autostartEntryName + ".tmp");
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out << autostartEntryText(program);
    // Forces buffered text out, so that a full disk shows up in the test that follows.
    out.flush();
    if (!out) {
      std::filesystem::remove(temporary, ec);
      return {kWriteFault, "cannot write " + temporary.string()};
    }
  }
  std::filesystem::rename(temporary, entry, ec);
  if (ec) {
    std::filesystem::remove(temporary, ec);
    return {kWriteFault, "cannot write " + entry.string()};
  }
  return Status::ok();
}

Status disableAutostart() {
  const std::filesystem::path entry = autostartEntryPath();
  if (entry.empty()) return Status::ok();
  std::error_code ec;
  // Removing a file that does not exist is no error, so disabling twice succeeds.
  std::filesystem::remove(entry, ec);
  if (ec) return {kAccessDenied, "cannot remove " + entry.string() + ": " + ec.message()};
  return Status::ok();
}

}  // namespace platform
