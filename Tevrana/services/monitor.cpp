/*
 * Turns each timer tick into updates of the window. MonitorDriver::tick samples the frame and the
 * jobs through its hooks, MonitorCycle::cycle compares the sample with what it kept from the
 * previous cycle, and tick then calls the hooks that the returned actions ask for. The cycle
 * itself touches nothing but the message count.
 */
#include "Tevrana/services/monitor.h"

#include <mutex>

#include "Tevrana/training/training_jobs.h"

MonitorActions MonitorCycle::cycle(const MonitorInputs& inputs) {
  MonitorActions actions;
  if (inputs.minimised) {
    if (!wasMinimised_) {
      count_.reset();
      remembered_ = 0;
      wasMinimised_ = true;
      actions.tray = TrayForm{true, true};
    }
    // However many messages came since the last cycle, the first ones start the flashing, which lasts until the
    // frame comes to the foreground.
    if (remembered_ == 0 && count_.read() > 0) actions.flash = true;
  } else if (wasMinimised_) {
    count_.reset();
    actions.tray = TrayForm{true, false};
    wasMinimised_ = false;
  }
  const int count = count_.read();
  // While minimised, a count going 0, 3, 5 gives a flash and the count form at 3, then only the
  // count form at 5.
  if (count != remembered_) {
    remembered_ = count;
    if (inputs.hiddenInTray || inputs.minimised) actions.tray = TrayForm{false, false};
  }
  // A busy mutex (nullopt) leaves jobsBefore_ alone, so the one extra refresh after the last job
  // is delayed, not lost.
  if (inputs.jobsExist) {
    actions.refreshJobs = *inputs.jobsExist || jobsBefore_;
    jobsBefore_ = *inputs.jobsExist;
  }
  return actions;
}

std::optional<bool> trainingJobsExist() {
  std::unique_lock<std::mutex> lock(trainingJobsMutex, std::try_to_lock);
  if (!lock.owns_lock()) return std::nullopt;
  return !trainingJobs.empty();
}

MonitorDriver::MonitorDriver(MessageCount count, Hooks hooks) : cycle_(std::move(count)), hooks_(std::move(hooks)) {
  if (!hooks_.jobsExist) hooks_.jobsExist = trainingJobsExist;
}

void MonitorDriver::tick() {
  MonitorInputs inputs;
  // A hook that isn't set reads as false.
  inputs.minimised = hooks_.minimised && hooks_.minimised();
  inputs.hiddenInTray = hooks_.hiddenInTray && hooks_.hiddenInTray();
  inputs.jobsExist = hooks_.jobsExist();
  const MonitorActions actions = cycle_.cycle(inputs);
  if (actions.tray && hooks_.updateTray) hooks_.updateTray(*actions.tray);
  if (actions.flash && hooks_.flash) hooks_.flash();
  if (actions.refreshJobs && hooks_.refreshJobs) hooks_.refreshJobs();
}
