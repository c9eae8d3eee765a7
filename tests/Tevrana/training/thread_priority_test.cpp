// Training threads' priorities as per-thread nice values: the list's and the menu's priorities, and a handle that
// reaches its thread only while it runs.
#include "Tevrana/training/thread_priority.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

TEST(ThreadPriority, NiceValuesOfTheListAndTheMenu) {
  const struct {
    int index, menuPriority, nice;
  } cases[] = {{0, 15, -20}, {1, 2, -10}, {2, 1, -5}, {3, 0, 0}, {4, -1, 5}, {5, -2, 10}};
  for (const auto& c : cases) {
    EXPECT_EQ(niceOfPriorityIndex(c.index), c.nice) << threadPriorityNames[c.index];
    EXPECT_EQ(niceOfThreadPriority(c.menuPriority), c.nice) << c.menuPriority;
  }
  EXPECT_EQ(niceOfPriorityIndex(-1), 0);
  EXPECT_EQ(niceOfPriorityIndex(6), 0);
  EXPECT_EQ(niceOfThreadPriority(7), 0);
}

TEST(ThreadPriority, SetReachesTheThreadOnlyWhileItRuns) {
  ThreadNice nice(5);
  EXPECT_FALSE(nice.set(6)) << "not started";
  std::mutex mutex;
  std::condition_variable changed;
  bool detached = false, finish = false;
  pid_t tid = 0;
  std::thread worker([&] {
    nice.attachCurrentThread();
    {
      std::lock_guard<std::mutex> lock(mutex);
      tid = static_cast<pid_t>(::syscall(SYS_gettid));
    }
    changed.notify_all();
    std::unique_lock<std::mutex> lock(mutex);
    changed.wait(lock, [&] { return detached; });
    // Withdrawn, but still alive: a priority set now must not reach it.
    nice.detach();
    finish = true;
    changed.notify_all();
    changed.wait(lock, [&] { return !finish; });
  });
  {
    std::unique_lock<std::mutex> lock(mutex);
    changed.wait(lock, [&] { return tid != 0; });
  }
  EXPECT_TRUE(nice.running());
  EXPECT_EQ(::getpriority(PRIO_PROCESS, static_cast<id_t>(tid)), 6) << "the value asked for before the start";
  EXPECT_TRUE(nice.set(8));
  EXPECT_EQ(::getpriority(PRIO_PROCESS, static_cast<id_t>(tid)), 8);
  {
    std::unique_lock<std::mutex> lock(mutex);
    detached = true;
    changed.notify_all();
    changed.wait(lock, [&] { return finish; });
  }
  EXPECT_FALSE(nice.running());
  EXPECT_FALSE(nice.set(9));
  EXPECT_EQ(nice.requested(), 9);
  EXPECT_EQ(::getpriority(PRIO_PROCESS, static_cast<id_t>(tid)), 8);
  {
    std::lock_guard<std::mutex> lock(mutex);
    finish = false;
  }
  changed.notify_all();
  worker.join();
}

}  // namespace
