#include "Pellora/shell_delivery.h"

#include <filesystem>
#include <mutex>
#include <system_error>
#include <thread>

#include "Pellora/delivery_system.h"
#include "Pellora/library_pin.h"
#include "Pellora/notification_settings.h"
#include "platform/process.h"
#include "shared/atomic_file.h"

namespace {

void writeDebugFile(const std::filesystem::path& root, const std::string& path, const std::string& text) {
  // Replaced whole, never opened through a link, so nothing planted in the root folder can point this write
  // elsewhere.
  replaceFileContent(root / kDebugFileName, "Done! \n" + path + " \n" + text + " \n" + root.string() + " \n");
}

// Programs started by deliveries that have not ended yet. Each has a watcher thread, so an unbounded number would
// let a burst of alerts run the analysis service out of threads and the machine out of processes.
constexpr int kMaxRunningPrograms = 8;
std::mutex runningMutex;
int runningPrograms = 0;

bool takeProgramSlot() {
  std::lock_guard lock(runningMutex);
  if (runningPrograms >= kMaxRunningPrograms) return false;
  ++runningPrograms;
  return true;
}

void releaseProgramSlot() {
  std::lock_guard lock(runningMutex);
  --runningPrograms;
}

// Waits for the program (within its time limit when one is set, killing it when the limit passes), reaps it and
// frees its slot.
void watch(platform::ChildProcess child, std::chrono::milliseconds limit) {
  if (limit.count() > 0 && child.wait(limit).code() == platform::kWaitTimeout) child.kill();
  child.wait();
  releaseProgramSlot();
}

}  // namespace

int ShellDeliverySender::send(const AlertList& alerts, const DeliverySystem& system) {
  if (alerts.empty()) return -1;
  if (!takeTurn(system)) return 0;
  const auto& shell = static_cast<const ShellDeliverySystem&>(system);
  const std::string text = composeText(alerts, system);
  const std::filesystem::path root = notificationRootDirectory();
  // Without a root folder there is no working folder to give the program and no place for the debug file.
  if (root.empty()) return -1;

  // As many programs running as allowed: this delivery fails the way a program that cannot start does.
  if (!takeProgramSlot()) {
    writeDebugFile(root, shell.executablePath, text);
    return -1;
  }
  platform::ProcessOptions options;
  options.workingDirectory = root;
  platform::ChildProcess child;
  if (!platform::startProcess({shell.executablePath, text}, options, &child).isOk()) {
    releaseProgramSlot();
    writeDebugFile(root, shell.executablePath, text);
    return -1;
  }
  const auto limit = readDeliveryLimits().programTimeLimit;
  pinThisLibrary();
  try {
    std::thread(watch, std::move(child), limit).detach();
  } catch (const std::system_error&) {
    // Without a watcher the program still runs and the child's owner hands it to the reaper; its slot is freed
    // now, since nothing will see it end.
    releaseProgramSlot();
  }
  return 0;
}
