// The monitor of the control panel: every 500 ms it keeps the tray tip and the taskbar button of a minimised main
// frame in step with the alert messages that arrive, and, while training jobs exist, has the job rows of the tree
// brought up to date (refreshTrainingJobs, training_refresh.h). A QTimer on the window thread drives a MonitorCycle:
// a thread of its own would show nothing sooner, and the refresh must run on the window thread anyway.
//
// No widget and no lock here: the caller reads whether jobs exist with a try-lock of trainingJobsMutex, so that a
// cycle is skipped rather than the window thread blocked. Window thread only.
#pragma once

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

// The form of the tray icon the main frame is to show (MainFrame::updateTrayIcon): quiet, with the "no alert
// messages" tip when asked, or the count form.
struct TrayForm {
  bool quiet = true;
  bool noAlertsTip = false;
  bool operator==(const TrayForm&) const = default;
};

// What one cycle asks of the window.
struct MonitorActions {
  std::optional<TrayForm> tray;  // a new form for the tray icon
  bool flash = false;            // flash the main frame's taskbar button until it comes to the foreground
  bool refreshJobs = false;      // run the refresh of the job rows
};

// The alert view's count of new messages, which the view increments from its refresh and the cycle resets.
struct MessageCount {
  std::function<int()> read;
  std::function<void()> reset;
};

class MonitorCycle {
 public:
  explicit MonitorCycle(MessageCount count) : count_(std::move(count)) {}

  // One cycle. The count is reset when the frame is first found minimised and when it is restored; the button
  // flashes when the count goes from 0 to any positive number while the frame is minimised; the count form of the
  // tip is shown when the count changes while the frame is hidden or minimised. The jobs are refreshed while
  // they exist and once more after the last one has gone (a first cycle always refreshes).
  MonitorActions cycle(const MonitorInputs& inputs);

 private:
  MessageCount count_;
  bool wasMinimised_ = false;
  int remembered_ = 0;
  bool jobsBefore_ = true;
};

// One monitor for the main window: reads the frame and the jobs, runs the cycle and carries out what it asks. The
// main frame calls tick() from a 500 ms QTimer and stops calling it when it closes (monitorStopRequested).
class MonitorDriver {
 public:
  struct Hooks {
    std::function<bool()> minimised;
    std::function<bool()> hiddenInTray;
    std::function<void(const TrayForm& form)> updateTray;
    std::function<void()> flash;
    std::function<void()> refreshJobs;  // refreshTrainingJobs on the tree
    // Whether training jobs exist, nullopt when that cannot be known without waiting; by default a try-lock of
    // trainingJobsMutex.
    std::function<std::optional<bool>()> jobsExist;
  };

  MonitorDriver(MessageCount count, Hooks hooks);
  void tick();

 private:
  MonitorCycle cycle_;
  Hooks hooks_;
};

// Whether trainingJobs holds a job, read with a try-lock of trainingJobsMutex; nullopt while another thread holds it.
std::optional<bool> trainingJobsExist();
