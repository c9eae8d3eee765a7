// A stand-in for the analysis service "Tevrana stat checker" in the notification library's tests: run by the
// service manager ("checker_service -service [--refuse]"), it appends every user control code it is sent to
// <machine dir>/controls-received, and answers 129 with success, or with 120 (not handled) under --refuse. It
// stops on STOP or SHUTDOWN, and ends by itself once the test's machine directory is gone, so a test that fails
// half-way leaves no service behind.
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/machine.h"
#include "platform/service_dispatcher.h"
#include "platform/services.h"

namespace {

constexpr char kName[] = "Tevrana stat checker";

std::mutex mutex;
std::condition_variable stopped;
bool stopping = false;
bool refuse = false;
platform::ServiceStatusHandle handle;

platform::ServiceStatus statusOf(std::uint32_t state) {
  platform::ServiceStatus status;
  status.currentState = state;
  status.controlsAccepted = platform::kServiceAcceptStop | platform::kServiceAcceptShutdown;
  return status;
}

std::uint32_t handler(std::uint32_t control, std::uint32_t, void*) {
  std::lock_guard lock(mutex);
  if (control == platform::kServiceControlStop || control == platform::kServiceControlShutdown) {
    stopping = true;
    stopped.notify_all();
    platform::setServiceStatus(handle, statusOf(platform::kServiceStopPending));
    return 0;
  }
  if (control >= platform::kFirstUserControl) {
    std::ofstream(platform::machineDirectory() / "controls-received", std::ios::app) << control << "\n";
    return refuse ? 120 : 0;
  }
  return control == platform::kServiceControlInterrogate ? 0 : 120;
}

void serviceMain(const std::vector<std::string>&) {
  handle = platform::registerServiceCtrlHandler(kName, handler);
  platform::setServiceStatus(handle, statusOf(platform::kServiceRunning));
  std::unique_lock lock(mutex);
  stopped.wait(lock, [] { return stopping; });
  lock.unlock();
  platform::setServiceStatus(handle, statusOf(platform::kServiceStopped));
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  for (const auto& a : args) refuse = refuse || a == "--refuse";
  if (args.empty() || args[0] != "-service") return 2;
  std::thread([machine = platform::machineDirectory()] {
    while (std::filesystem::exists(machine)) std::this_thread::sleep_for(std::chrono::milliseconds(200));
    std::_Exit(0);
  }).detach();
  return platform::startServiceCtrlDispatcher(kName, serviceMain).isOk() ? 0 : 3;
}
