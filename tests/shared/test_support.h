// Helpers for the tests of shared/: a temporary folder that is removed afterwards, a private machine directory (so
// the registry a test writes is its own), a polling wait, local noon of a day, a snapshot of a registry subtree, a
// comma-decimal locale for the tests that prove C-locale numbers, and a loopback socket on a free port for a test's
// own server.
// Header-only; each test process uses them from its main thread.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <clocale>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "platform/registry.h"
#include "platform/unique_fd.h"

namespace testing_support {

// A fresh folder under $TMPDIR (or /tmp), removed with everything in it when the object goes.
class TempDir {
 public:
  TempDir() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/tevrana-shared-XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (::mkdtemp(buffer.data()) != nullptr) path_ = buffer.data();
  }
  ~TempDir() {
    std::error_code ec;
    if (!path_.empty()) std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// Points TEVRANA_MACHINE_DIR at a folder of its own for as long as it lives.
class MachineScope {
 public:
  MachineScope() {
    std::filesystem::create_directories(dir_.path() / "machine");
    ::setenv("TEVRANA_MACHINE_DIR", (dir_.path() / "machine").c_str(), 1);
  }
  ~MachineScope() { ::unsetenv("TEVRANA_MACHINE_DIR"); }
  const std::filesystem::path& scratch() const { return dir_.path(); }

 private:
  TempDir dir_;
};

// Local noon `daysBack` days before today (0: today): a moment well inside that day whatever the clock changes.
inline std::tm localNoon(int daysBack) {
  const std::time_t now = std::time(nullptr);
  std::tm day{};
  localtime_r(&now, &day);
  day.tm_mday -= daysBack;
  day.tm_hour = 12;
  day.tm_min = day.tm_sec = 0;
  day.tm_isdst = -1;
  const std::time_t noon = std::mktime(&day);
  localtime_r(&noon, &day);
  return day;
}

// Polls `condition` until it holds or a generous deadline passes, so that a slow machine only waits longer; true
// when it held.
inline bool eventually(const std::function<bool()>& condition) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (std::chrono::steady_clock::now() < deadline) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return condition();
}

// The whole of `file`; "" when it cannot be opened. /proc files of a process that ends while they are read fail
// with ESRCH: streaming the buffer turns that into a short text where reading it through iterators would throw.
inline std::string readFile(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

inline void writeFile(const std::filesystem::path& file, const std::string& bytes) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << bytes;
}

// Every key, value type and value byte under `key`, as one text: two snapshots are equal exactly when nothing
// under the key changed. A missing key gives "".
inline std::string registrySnapshot(const std::string& key) {
  auto& registry = platform::Registry::local();
  if (!registry.keyExists(key)) return "";
  std::string text = "[" + key + "]\n";
  std::vector<std::string> names;
  registry.enumValues(key, &names);
  for (const auto& name : names) {
    platform::Value value;
    registry.queryValue(key, name, &value);
    text += name + "=" + std::to_string(static_cast<int>(value.type)) + ":" +
            std::string(value.data.begin(), value.data.end()) + "\n";
  }
  std::vector<std::string> subkeys;
  registry.enumSubkeys(key, &subkeys);
  for (const auto& subkey : subkeys) text += registrySnapshot(platform::joinKey(key, subkey));
  return text;
}

// Switches the whole process to a locale whose decimal separator is a comma. Uses an installed one when there is
// one, else compiles de_DE into `scratch` with localedef. Returns false when neither is possible (the caller skips).
inline bool useCommaDecimalLocale(const std::filesystem::path& scratch) {
  for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "fr_FR.utf8", "ru_RU.UTF-8"}) {
    if (std::setlocale(LC_ALL, name) != nullptr && std::localeconv()->decimal_point[0] == ',') return true;
  }
  std::setlocale(LC_ALL, "C");
  if (!std::filesystem::exists("/usr/share/i18n/locales/de_DE")) return false;
  const auto dir = scratch / "locales";
  std::filesystem::create_directories(dir);
  const std::string target = (dir / "de_DE.UTF-8").string();
  std::vector<std::string> words = {"localedef", "-i", "de_DE", "-f", "UTF-8", target};
  std::vector<char*> argv;
  for (auto& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  if (::posix_spawnp(&pid, "localedef", nullptr, nullptr, argv.data(), environ) != 0) return false;
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (!std::filesystem::exists(target)) return false;
  ::setenv("LOCPATH", dir.c_str(), 1);
  return std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr && std::localeconv()->decimal_point[0] == ',';
}

// A TCP socket on the loopback address and the free port it was bound to.
struct LoopbackSocket {
  platform::UniqueFd fd;
  std::uint16_t port = 0;
};

// A loopback socket bound to a free port, listening with room for `backlog` waiting connections unless `backlog`
// is 0. Its descriptor is invalid when it cannot be made, bound or set to listen.
inline LoopbackSocket loopbackSocket(int backlog) {
  platform::UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (!fd.valid() || ::bind(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
      (backlog > 0 && ::listen(fd.get(), backlog) != 0)) {
    return {};
  }
  return {std::move(fd), ntohs(address.sin_port)};
}

}  // namespace testing_support
