#include "Tevrana/training/thread_priority.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

constexpr int kNiceOfIndex[threadPriorityCount] = {-20, -10, -5, 0, 5, 10};

// setpriority with PRIO_PROCESS and a thread id sets that one thread's nice value.
bool applyNice(pid_t tid, int nice) {
  return ::setpriority(PRIO_PROCESS, static_cast<id_t>(tid), nice) == 0;
}

}  // namespace

int niceOfPriorityIndex(int index) {
  return index >= 0 && index < threadPriorityCount ? kNiceOfIndex[index] : 0;
}

int niceOfThreadPriority(int priority) {
  switch (priority) {
    case 15:
      return kNiceOfIndex[0];
    case 2:
      return kNiceOfIndex[1];
    case 1:
      return kNiceOfIndex[2];
    case -1:
      return kNiceOfIndex[4];
    case -2:
      return kNiceOfIndex[5];
    default:
      return 0;
  }
}

void ThreadNice::attachCurrentThread() {
  std::lock_guard<std::mutex> lock(mutex_);
  tid_ = static_cast<pid_t>(::syscall(SYS_gettid));
  applyNice(tid_, requested_);
}

void ThreadNice::detach() {
  std::lock_guard<std::mutex> lock(mutex_);
  tid_ = 0;
}

bool ThreadNice::set(int nice) {
  std::lock_guard<std::mutex> lock(mutex_);
  requested_ = nice;
  // While the lock is held the thread cannot pass detach(), so tid_ still names it.
  return tid_ != 0 && applyNice(tid_, nice);
}

int ThreadNice::requested() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return requested_;
}

bool ThreadNice::running() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return tid_ != 0;
}
