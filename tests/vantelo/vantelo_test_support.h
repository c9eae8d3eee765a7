// Helpers for the configuration tool's tests: the fixture counter tree of the platform tests (read only), and a
// registry value that cannot be written, as a locked registry would refuse it. Header-only; main thread.
#pragma once

#include <sqlite3.h>

#include <filesystem>
#include <ostream>
#include <string>

#include "platform/machine.h"
#include "platform/perf_source.h"
#include "vantelo/notice.h"

// How a failed expectation shows a message.
inline void PrintTo(const Notice& notice, std::ostream* out) {
  *out << "{\"" << notice.text << "\", \"" << notice.caption << "\", icon " << static_cast<int>(notice.icon) << "}";
}

namespace vantelo_testing {

// The /proc and /sys fixture trees: processors _Total, 0 and 1, disks, swap areas, a few processes.
inline platform::PerfRoots fixtureRoots() {
  const std::filesystem::path perf =
      std::filesystem::path(__FILE__).parent_path().parent_path() / "platform" / "fixtures" / "perf";
  return {perf / "proc", perf / "sys"};
}

// Makes every later write of the value `name` (any key) fail in this machine's registry, through a trigger put in
// the database by a connection of its own. Returns false when the trigger cannot be made.
inline bool refuseWritesOf(const std::string& name) {
  const std::string file = (platform::machineDirectory() / "registry.db").string();
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
    sqlite3_close(db);
    return false;
  }
  std::string quoted;
  for (const char c : name) quoted += c == '\'' ? std::string("''") : std::string(1, c);
  const std::string sql = "CREATE TRIGGER refuse_insert BEFORE INSERT ON vals WHEN NEW.name = '" + quoted +
                          "' BEGIN SELECT RAISE(ABORT, 'locked'); END;"
                          "CREATE TRIGGER refuse_update BEFORE UPDATE ON vals WHEN NEW.name = '" +
                          quoted + "' BEGIN SELECT RAISE(ABORT, 'locked'); END;";
  const bool made = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
  sqlite3_close(db);
  return made;
}

// Takes the refusal back.
inline void allowWrites() {
  const std::string file = (platform::machineDirectory() / "registry.db").string();
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK) {
    sqlite3_exec(db, "DROP TRIGGER IF EXISTS refuse_insert; DROP TRIGGER IF EXISTS refuse_update;", nullptr, nullptr,
                 nullptr);
  }
  sqlite3_close(db);
}

}  // namespace vantelo_testing
