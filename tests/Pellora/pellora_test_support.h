// What the notification library's tests share: a private machine (registry) and root folder in a temporary folder,
// with the profiles folder beside the root as the installed tree has it, and small helpers to build alerts and
// wait for files. Nothing here touches the user's real state.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/machine.h"
#include "platform/process.h"
#include "platform/services.h"
#include "shared/alert_message.h"
#include "shared/collector_key.h"
#include "shared/registry_store.h"
#include "shared/test_support.h"

namespace pellora_test {

namespace fs = std::filesystem;

// A fresh machine directory and root folder for one test; the registry's rootDirectory points at the root.
class TempMachine {
 public:
  TempMachine() {
    EXPECT_FALSE(base().empty());
    fs::create_directories(root());
    fs::create_directories(profiles());
    EXPECT_EQ(setStringOption("", "rootDirectory", root().string()), 0);
  }

  const fs::path& base() const { return machine_.scratch(); }
  fs::path root() const { return base() / "Tevrana"; }
  fs::path profiles() const { return base() / "Pellora" / "Profiles"; }

  // A DWORD under SOFTWARE\Tevrana\Notification (mailPort, the time limits).
  void setLimit(const char* name, std::uint32_t value) const {
    EXPECT_EQ(setDwordOption("Notification", name, value), 0) << name;
  }

 private:
  testing_support::MachineScope machine_;
};

inline void writeFile(const fs::path& file, const std::string& content) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << content;
  ASSERT_TRUE(out.good()) << file;
}

using testing_support::readFile;

// Waits, with a deadline generous enough for any loaded machine, until `ready` holds. Returns whether it did.
template <typename Condition>
bool waitFor(Condition ready, std::chrono::seconds deadline = std::chrono::seconds(60)) {
  const auto end = std::chrono::steady_clock::now() + deadline;
  while (!ready()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

// The processes whose parent is this test process, zombies included: none left means every child started was
// also reaped.
inline std::vector<pid_t> childProcesses() {
  std::vector<pid_t> children;
  std::error_code ignored;
  for (const auto& entry : fs::directory_iterator("/proc", ignored)) {
    const std::string stat = readFile(entry.path() / "stat");
    // "pid (name) state ppid ...": the name may hold blanks and parentheses, so the fields after it are found
    // from the last ')'.
    const std::size_t close = stat.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(stat.substr(close + 1));
    std::string state;
    pid_t parent = 0;
    if (rest >> state >> parent && parent == ::getpid()) children.push_back(std::stoi(entry.path().filename()));
  }
  return children;
}

// Whether the stand-in analysis service (checker_service.cpp) reaches `state` (within waitFor's deadline).
inline bool checkerReaches(std::uint32_t state) {
  return waitFor([state] {
    platform::ServiceStatus status;
    return platform::queryServiceStatus(kCheckerServiceName, &status).isOk() && status.currentState == state;
  });
}

// Installs the stand-in analysis service built at `program` as "Tevrana stat checker", with `options` after
// "-service", and starts it. Needs an administrator. It writes the user control codes it gets to checkerControls().
inline void startChecker(const std::string& program, const std::string& options) {
  platform::ServiceConfig config;
  config.commandLine = platform::quoteArgument(program) + " -service" + options;
  config.startType = platform::kServiceDemandStart;
  ASSERT_TRUE(platform::createService(kCheckerServiceName, config).isOk());
  ASSERT_TRUE(platform::startService(kCheckerServiceName).isOk());
  ASSERT_TRUE(checkerReaches(platform::kServiceRunning));
}

// Stops the stand-in analysis service and deletes it.
inline void removeChecker() {
  platform::ServiceStatus status;
  platform::controlService(kCheckerServiceName, platform::kServiceControlStop, &status);
  EXPECT_TRUE(checkerReaches(platform::kServiceStopped));
  platform::deleteService(kCheckerServiceName);
  EXPECT_TRUE(waitFor([] { return !platform::openService(kCheckerServiceName).isOk(); }));
}

// The user control codes the stand-in analysis service got so far, one line each.
inline std::string checkerControls() {
  return readFile(platform::machineDirectory() / "controls-received");
}

// What the stand-in program (recorder_program.cpp) was started with.
struct Record {
  std::vector<std::string> argv;
  std::string workingFolder;
  std::string descriptors;  // blank-separated
  std::string input;
  pid_t pid = -1;
};

// Parses one record file; false when it is not whole.
inline bool parseRecord(const std::string& text, Record* record) {
  std::vector<std::string> fields;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t colon = text.find(':', at);
    if (colon == std::string::npos) return false;
    const std::size_t length = std::stoul(text.substr(at, colon - at));
    if (colon + 1 + length + 1 > text.size()) return false;
    fields.push_back(text.substr(colon + 1, length));
    at = colon + 1 + length + 1;
  }
  if (fields.empty()) return false;
  const std::size_t argc = std::stoul(fields[0]);
  if (fields.size() != argc + 5) return false;
  record->argv.assign(fields.begin() + 1, fields.begin() + 1 + static_cast<std::ptrdiff_t>(argc));
  record->workingFolder = fields[argc + 1];
  record->descriptors = fields[argc + 2];
  record->input = fields[argc + 3];
  record->pid = static_cast<pid_t>(std::stol(fields[argc + 4]));
  return true;
}

// The records the stand-in program has written to `folder` so far.
inline std::vector<Record> records(const fs::path& folder) {
  std::vector<Record> found;
  std::error_code ignored;
  for (const auto& entry : fs::directory_iterator(folder, ignored)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind("record-", 0) != 0 || name.find(".tmp") != std::string::npos) continue;
    Record record;
    if (parseRecord(readFile(entry.path()), &record)) found.push_back(record);
  }
  return found;
}

// An alert with the given fields and no counter values.
inline AlertMessage makeAlert(std::uint8_t level, std::string log, std::string analyzer, std::string description,
                              std::vector<AlertCounterSet> sets = {}, std::int32_t time = 1000) {
  AlertMessage alert;
  alert.time = time;
  alert.level = level;
  alert.logTitle = std::move(log);
  alert.analyzerTitle = std::move(analyzer);
  alert.description = std::move(description);
  alert.counterSets = std::move(sets);
  return alert;
}

}  // namespace pellora_test
