// Thread priorities of the control panel's training threads. The wizard and the job commands speak of the six
// priorities of the priority list ("Realtime" to "Low"); here each is a nice value of the one thread (Linux keeps a
// nice value per thread): Realtime -20, High -10, AboveNormal -5, Normal 0, BelowNormal 5, Low 10. Raising a thread
// above normal needs a right the desktop user usually lacks; a refusal leaves the thread as it was and is not an
// error.
//
// ThreadNice is the handle by which other threads reach one running thread's priority. The thread registers itself
// when it starts and withdraws before it ends, both under the handle's lock, so a priority is never set on a
// thread that has ended (whose id the system may already have given to another thread). Every function may be
// called from any thread.
#pragma once

#include <sys/types.h>

#include <mutex>

// The captions of the priority list, from the top: index 0 "Realtime" to 5 "Low".
inline constexpr const char* threadPriorityNames[] = {"Realtime", "High",        "AboveNormal",
                                                      "Normal",   "BelowNormal", "Low"};
inline constexpr int threadPriorityCount = 6;
// The list index a stored or missing choice falls back to: "Normal".
inline constexpr int normalPriorityIndex = 3;

// The nice value of list index `index` (0 to 5); an index outside the list gives 0 (normal).
int niceOfPriorityIndex(int index);
// The nice value of a priority as the job commands pass it (15, 2, 1, 0, -1, -2); any other value gives 0.
int niceOfThreadPriority(int priority);

class ThreadNice {
 public:
  // `nice` is the priority the thread takes when it attaches.
  explicit ThreadNice(int nice = 0) : requested_(nice) {}
  ThreadNice(const ThreadNice&) = delete;
  ThreadNice& operator=(const ThreadNice&) = delete;

  // Called by the thread itself when it starts: records its id and applies the requested nice value.
  void attachCurrentThread();
  // Called by the thread itself before it ends; later set() calls only record the value.
  void detach();
  // Records `nice` and applies it when the thread runs. Returns true when it was applied; false when the thread
  // has not started or has ended, or the system refused (the recorded value stays for a later start).
  bool set(int nice);
  // The last value asked for.
  int requested() const;
  // True between attachCurrentThread and detach.
  bool running() const;

 private:
  mutable std::mutex mutex_;
  pid_t tid_ = 0;  // 0 while the thread is not running
  int requested_;
};
