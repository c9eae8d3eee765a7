#include "Pellora/shell_delivery.h"

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <system_error>
#include <thread>

#include "Pellora/delivery_system.h"
#include "Pellora/library_pin.h"
#include "Pellora/notification_settings.h"
#include "platform/process.h"

namespace {

void writeDebugFile(const std::filesystem::path& root, const std::string& path, const std::string& text) {
  // Opened without following a link, so nothing planted in the root folder can point this write elsewhere.
  const std::filesystem::path file = root / kDebugFileName;
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) return;
  const std::string content = "Done! \n" + path + " \n" + text + " \n" + root.string() + " \n";
  std::size_t written = 0;
  while (written < content.size()) {
    const ssize_t n = ::write(fd, content.data() + written, content.size() - written);
    if (n <= 0) break;
    written += static_cast<std::size_t>(n);
  }
  ::close(fd);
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
