#include "Pellora/shell_delivery.h"

#include <filesystem>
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

// Waits for the program within its time limit, kills it when the limit passes, and reaps it either way.
void watch(platform::ChildProcess child, std::chrono::milliseconds limit) {
  if (child.wait(limit).code() == platform::kWaitTimeout) {
    child.kill();
    child.wait();
  }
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

  platform::ProcessOptions options;
  options.workingDirectory = root;
  platform::ChildProcess child;
  if (!platform::startProcess({shell.executablePath, text}, options, &child).isOk()) {
    writeDebugFile(root, shell.executablePath, text);
    return -1;
  }
  const auto limit = readDeliveryLimits().programTimeLimit;
  pinThisLibrary();
  try {
    std::thread(watch, std::move(child), limit).detach();
  } catch (const std::system_error&) {
    // Without a watchdog the program still runs and the child's owner hands it to the reaper; only the time
    // limit is lost.
  }
  return 0;
}
