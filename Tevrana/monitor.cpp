/*
 * Splits deciding from doing: tick() takes a snapshot through the hooks, MonitorCycle::cycle()
 * compares it with what it remembers from earlier cycles, and tick() carries out the resulting
 * actions.
 */
#include "Tevrana/monitor.h"

#include <mutex>

#include "Tevrana/training_jobs.h"


std::string quietTrayTip(bool hiddenInTray, bool noMessagesAsked) {
  return hiddenInTray || noMessagesAsked ? "Tevrana : no alert messages" : "Tevrana";
}

std::string countTrayTip(int count) {
  return "Tevrana : " + std::to_string(count) + " alert message(s)";
}

MonitorActions MonitorCycle::cycle(const MonitorInputs& inputs) {
  MonitorActions actions;
  if (inputs.minimised) {
    if (!wasMinimised_) {
      count_->store(0);
      remembered_ = 0;
      wasMinimised_ = true;
      actions.trayTip = quietTrayTip(inputs.hiddenInTray, true);
    }
    // However many messages came since the last cycle, the first ones start the flashing, which lasts until the
    // frame comes to the foreground.
    if (remembered_ == 0 && count_->load() > 0) actions.flash = true;
  } else if (wasMinimised_) {
    count_->store(0);
    actions.trayTip = quietTrayTip(inputs.hiddenInTray, false);
    wasMinimised_ = false;
  }
  const int count = count_->load();
  // Must follow the flash test, which needs the old remembered_. If the count goes 0, 3, 5 while
  // minimised, the 3 flashes and changes the tip, and the 5 only changes the tip.
  if (count != remembered_) {
    remembered_ = count;
    if (inputs.hiddenInTray || inputs.minimised) actions.trayTip = countTrayTip(count);
  }
  // A busy mutex leaves jobsBefore_ alone, so the final refresh is not lost: true, nullopt, false
  // refreshes on the first and third cycle, and a further false does nothing.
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

PanelMonitor::PanelMonitor(std::atomic<int>* newMessageCount, Hooks hooks)
    : cycle_(newMessageCount), hooks_(std::move(hooks)) {
  // tick() calls this hook without testing it, unlike the others.
  if (!hooks_.jobsExist) hooks_.jobsExist = trainingJobsExist;
}

void PanelMonitor::tick() {
  MonitorInputs inputs;
  inputs.minimised = hooks_.minimised && hooks_.minimised();
  inputs.hiddenInTray = hooks_.hiddenInTray && hooks_.hiddenInTray();
  inputs.jobsExist = hooks_.jobsExist();
  const MonitorActions actions = cycle_.cycle(inputs);
  if (actions.trayTip && hooks_.setTrayTip) hooks_.setTrayTip(*actions.trayTip);
  if (actions.flash && hooks_.flash) hooks_.flash();
  if (actions.refreshJobs && hooks_.refreshJobs) hooks_.refreshJobs();
}
