// The progress of one training job, from 0 to 1: the control panel owns one per job, the plug-in's `install` and
// the training thread write it, the window thread reads it.
//
// It also carries the job's pause gate. Suspending another thread does not exist here, so a job is paused
// cooperatively: the host closes the gate, and the training thread's next setProgress parks there, after it has
// released the progress mutex, until the host opens the gate again or cancels the job. A parked thread holds no lock
// of this object, so the host can read the progress, and reopen the gate, at any time. The gate is open unless the
// host closes it, so a plug-in run outside the control panel never waits.
//
// Every function may be called from any thread. The object crosses the plug-in boundary by reference; host and
// plug-in are built by the same compiler from this header.
#pragma once

#include <condition_variable>
#include <mutex>

class ProgressIndicator {
 public:
  // A new indicator reports 0, with its gate open.
  ProgressIndicator();
  ProgressIndicator(const ProgressIndicator&) = delete;
  ProgressIndicator& operator=(const ProgressIndicator&) = delete;
  virtual ~ProgressIndicator();

  // Stores x when 0 <= x <= 1 and returns true; returns false for any other value (NaN included) and keeps the old
  // one. Either way it then waits, holding no lock, while the gate is closed.
  virtual bool setProgress(double x);
  // Copies the progress into *progress. Returns true (false only for a null pointer).
  virtual bool getProgress(double* progress) const;

  // Closes the gate: the next setProgress waits until openGate or cancel. No effect once cancelled.
  void closeGate();
  // Opens the gate and wakes every thread parked at it.
  void openGate();
  // Marks the job cancelled and opens the gate for good, so a parked thread runs on to its end.
  void cancel();
  // True while the gate is closed.
  bool gateClosed() const;
  // True once cancel was called.
  bool cancelled() const;
  // The number of threads parked at the gate right now (the host shows a paused job as stopped once it is 1).
  int parkedThreads() const;

 private:
  void passGate();

  mutable std::mutex mutex_;  // guards progress_ only, and is held only while the double is copied
  double progress_ = 0.0;

  mutable std::mutex gateMutex_;
  std::condition_variable gateChanged_;
  bool gateClosed_ = false;
  bool cancelled_ = false;
  int parked_ = 0;
};
