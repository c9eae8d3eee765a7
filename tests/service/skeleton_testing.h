// Helpers for the tests of the two programs built on the service skeleton, the collector kestrun and the analysis
// service morvik: a wait clock that moves only when a wait sleeps, and a run of a built program with its output
// captured. Header-only; used from a test's main thread (the clock also from the thread whose wait it drives).
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "service/service_skeleton.h"
#include "shared/test_support.h"

extern char** environ;

namespace skeleton_testing {

// A clock that only moves when the wait sleeps, and runs the controls scheduled for the moments it passes. By
// default it never wakes a sleep early, so a test that passes with it also holds for a sleep that ignores state
// changes, and it holds every sleep to at most a second, the step of waitFor. A clock made with `wakesOnChange`
// is the steady clock's condition variable instead: a sleep of any length ends at the moment a scheduled action
// changes the run state, the way waitUntilDue relies on.
class FakeWaitClock : public WaitClock {
 public:
  explicit FakeWaitClock(bool wakesOnChange = false) : wakesOnChange_(wakesOnChange) {}

  std::chrono::milliseconds now() override { return now_; }
  void sleep(RunControl& runState, std::uint64_t generation, std::chrono::milliseconds duration) override {
    ++sleeps;
    // Never for nothing, which would spin.
    EXPECT_GT(duration, std::chrono::milliseconds(0));
    // A stepping wait asks for at most a second, so that a stop is seen in time.
    if (!wakesOnChange_) {
      EXPECT_LE(duration, std::chrono::seconds(1));
    }
    const std::chrono::milliseconds end = now_ + duration;
    while (!events_.empty() && events_.begin()->first <= end) {
      auto event = events_.begin();
      now_ = std::max(now_, event->first);
      auto action = std::move(event->second);
      events_.erase(event);
      action();
      if (wakesOnChange_ && runState.observe(false).generation != generation) return;
    }
    now_ = end;
  }
  // Runs `action` when the clock passes `when`.
  void at(std::chrono::milliseconds when, std::function<void()> action) { events_.emplace(when, std::move(action)); }

  int sleeps = 0;

 private:
  bool wakesOnChange_;
  std::chrono::milliseconds now_{0};
  std::multimap<std::chrono::milliseconds, std::function<void()>> events_;
};

struct ProgramRun {
  int exitCode = -1;  // 128 + the signal when a signal ended it; -1 when it could not be started
  std::string out;
  std::string err;
};

// Runs `words` (the program's path first) with standard input on /dev/null and standard output and error each
// into a file in `scratch`, and waits for it to end.
inline ProgramRun runProgram(std::vector<std::string> words, const std::filesystem::path& scratch) {
  const auto outFile = scratch / "stdout";
  const auto errFile = scratch / "stderr";
  std::vector<char*> argv;
  for (auto& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ProgramRun run;
  pid_t pid = -1;
  const bool spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0;
  posix_spawn_file_actions_destroy(&actions);
  if (!spawned) return run;
  int status = 0;
  ::waitpid(pid, &status, 0);
  run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  run.out = testing_support::readFile(outFile);
  run.err = testing_support::readFile(errFile);
  return run;
}

}  // namespace skeleton_testing
