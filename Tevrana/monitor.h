// The monitor of the control panel: every 500 ms it keeps the tray tip and the taskbar button of a minimised main
// frame in step with the alert messages that arrive, and, while training jobs exist, has the job rows of the tree
// brought up to date (refreshTrainingJobs, training_refresh.h). A QTimer on the window thread drives a MonitorCycle:
// a thread of its own would show nothing sooner, and the refresh must run on the window thread anyway.
//
// No widget and no lock here: the caller reads whether jobs exist with a try-lock of trainingJobsMutex, so that a
// cycle is skipped rather than the window thread blocked. Window thread only, but the count it resets is shared
// with the alert view through an atomic.
#pragma once

#include <atomic>
#include <functional>
#include <optional>
#include <string>

// What the cycle reads of the process each time.
struct MonitorInputs {
  bool minimised = false;
  bool hiddenInTray = false;
  // Whether training jobs exist; nullopt when the jobs mutex was busy and the cycle did not wait for it.
  std::optional<bool> jobsExist;
};

// What one cycle asks of the window.
struct MonitorActions {
  std::optional<std::string> trayTip;  // a new tip for the tray icon
  bool flash = false;                  // flash the main frame's taskbar button until it comes to the foreground
  bool refreshJobs = false;            // run the refresh of the job rows
};

// Tips of the tray icon.
std::string quietTrayTip(bool hiddenInTray, bool noMessagesAsked);
std::string countTrayTip(int count);

class MonitorCycle {
 public:
  // `newMessageCount` is the process-wide count the alert view increments; the cycle resets it.
  explicit MonitorCycle(std::atomic<int>* newMessageCount) : count_(newMessageCount) {}

  // One cycle. The count is reset when the frame is first found minimised and when it is restored; the button
  // flashes when the count goes from 0 to any positive number while the frame is minimised; the count form of the
  // tip is shown when the count changes while the frame is hidden or minimised. The jobs are refreshed while
  // they exist and once more after the last one has gone (a first cycle always refreshes).
  MonitorActions cycle(const MonitorInputs& inputs);

 private:
  std::atomic<int>* count_;
  bool wasMinimised_ = false;
  int remembered_ = 0;
  bool jobsBefore_ = true;
};

// One monitor for the main window: reads the frame and the jobs, runs the cycle and carries out what it asks. The
// main frame calls tick() from a 500 ms QTimer and stops calling it when it closes (monitorStopRequested).
class PanelMonitor {
 public:
  struct Hooks {
    std::function<bool()> minimised;
    std::function<bool()> hiddenInTray;
    std::function<void(const std::string& tip)> setTrayTip;
    std::function<void()> flash;
    std::function<void()> refreshJobs;  // refreshTrainingJobs on the tree
    // Whether training jobs exist, nullopt when that cannot be known without waiting; by default a try-lock of
    // trainingJobsMutex.
    std::function<std::optional<bool>()> jobsExist;
  };

  PanelMonitor(std::atomic<int>* newMessageCount, Hooks hooks);
  void tick();

 private:
  MonitorCycle cycle_;
  Hooks hooks_;
};

// Whether trainingJobs holds a job, read with a try-lock of trainingJobsMutex; nullopt while another thread holds it.
std::optional<bool> trainingJobsExist();
