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

#include "shared/alert_message.h"
#include "shared/registry_store.h"

namespace pellora_test {

namespace fs = std::filesystem;

// A fresh machine directory and root folder for one test; the registry's rootDirectory points at the root.
class TempMachine {
 public:
  TempMachine() {
    std::string pattern = (fs::temp_directory_path() / "pellora-test-XXXXXX").string();
    const char* made = ::mkdtemp(pattern.data());
    EXPECT_NE(made, nullptr);
    base_ = pattern;
    fs::create_directories(base_ / "machine");
    ::setenv("TEVRANA_MACHINE_DIR", (base_ / "machine").c_str(), 1);
    fs::create_directories(root());
    fs::create_directories(profiles());
    EXPECT_EQ(setStringOption("", "rootDirectory", root().string()), 0);
  }
  ~TempMachine() {
    std::error_code ignored;
    fs::remove_all(base_, ignored);
  }
  TempMachine(const TempMachine&) = delete;
  TempMachine& operator=(const TempMachine&) = delete;

  const fs::path& base() const { return base_; }
  fs::path root() const { return base_ / "Tevrana"; }
  fs::path profiles() const { return base_ / "Pellora" / "Profiles"; }

  // A DWORD under SOFTWARE\Tevrana\Notification (mailPort, the time limits).
  void setLimit(const char* name, std::uint32_t value) const {
    EXPECT_EQ(setDwordOption("Notification", name, value), 0) << name;
  }

 private:
  fs::path base_;
};

inline void writeFile(const fs::path& file, const std::string& content) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << content;
  ASSERT_TRUE(out.good()) << file;
}

inline std::string readFile(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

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
