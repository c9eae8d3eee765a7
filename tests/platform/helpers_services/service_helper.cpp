// A small service for the service manager's tests, and a client that makes one manager call as whatever user runs
// it (the tests run it as another user to prove the access checks).
//   service_helper -service [--stay-start-pending] [--hang-on-stop] [--hold-shutdown]   run as a service (started
//                                                    by the manager); with --hang-on-stop a stop leaves it in
//                                                    STOP_PENDING for good; with --hold-shutdown its handler holds
//                                                    SHUTDOWN as it holds code 202, then stops
//   service_helper --exit-at-once                    end at once without a dispatcher
//   service_helper --hang                            write its pid to <machine dir>/helper-pid, add it as a line
//                                                    to <machine dir>/helper-launches and never call the
//                                                    dispatcher (a start that must time out)
//   service_helper --hang-with-child                 the same, but the pid written is that of a child it started,
//                                                    which hangs as well (a program that runs others)
//   service_helper --come-up-late                    hang, after starting a child that leaves the session and
//                                                    runs as the service once this process has ended; the
//                                                    child writes "late <code>" to <machine dir>/late-dispatcher
//                                                    when the dispatcher returns
//   service_helper query|start|stop|create|delete NAME   one manager call; prints "result <code> <state>"
//   service_helper query-exit NAME                   a query; prints "result <code> <state> <win32 exit code>"
//   service_helper raw-control NAME CODE             a control straight to the service's socket, past the
//                                                    manager's own check; prints "result <code> <state>"
// As a service it writes its start arguments, one per line, to <machine dir>/helper-args, answers user code 200,
// holds the dispatcher with user code 202 (it writes <machine dir>/in-handler, then answers once
// <machine dir>/release exists) and refuses every other user code. Whatever a test does, a process of it never outlives
// kMaxLifetime, so a test that dies before its cleanup leaves no service behind for long.
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <charconv>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/machine.h"
#include "platform/service_channel.h"
#include "platform/service_dispatcher.h"
#include "platform/services.h"

namespace {

constexpr char kName[] = "Helper service";
constexpr auto kMaxLifetime = std::chrono::minutes(10);

std::mutex mutex;
std::condition_variable stopped;
bool stopping = false;
std::uint32_t state = platform::kServiceRunning;
platform::ServiceStatusHandle handle;
bool stayStartPending = false;
bool hangOnStop = false;
bool holdShutdown = false;

// Code 202: a handler that takes as long as the test wants.
void holdTheDispatcher() {
  const auto machine = platform::machineDirectory();
  std::ofstream(machine / "in-handler") << "1\n";
  const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  while (!std::filesystem::exists(machine / "release") && std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

platform::ServiceStatus statusOf(std::uint32_t current) {
  platform::ServiceStatus status;
  status.currentState = current;
  status.controlsAccepted =
      platform::kServiceAcceptStop | platform::kServiceAcceptPauseContinue | platform::kServiceAcceptShutdown;
  return status;
}

std::uint32_t handler(std::uint32_t control, std::uint32_t, void*) {
  if (control == platform::kServiceControlShutdown && holdShutdown) holdTheDispatcher();
  std::lock_guard lock(mutex);
  switch (control) {
    case platform::kServiceControlStop:
    case platform::kServiceControlShutdown:
      state = platform::kServiceStopPending;
      stopping = !hangOnStop;
      stopped.notify_all();
      break;
    case platform::kServiceControlPause:
      state = platform::kServicePaused;
      break;
    case platform::kServiceControlContinue:
      state = platform::kServiceRunning;
      break;
    case platform::kServiceControlInterrogate:
      break;
    case 200:
      return 0;
    case 202:
      holdTheDispatcher();
      return 0;
    default:
      return 120;
  }
  platform::setServiceStatus(handle, statusOf(state));
  return 0;
}

void serviceMain(const std::vector<std::string>& arguments) {
  handle = platform::registerServiceCtrlHandler(kName, handler);
  {
    std::ofstream out(platform::machineDirectory() / "helper-args");
    for (const auto& a : arguments) out << a << "\n";
  }
  if (stayStartPending) {
    // Never leaves START_PENDING; the test that started it kills it.
    for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
  }
  platform::setServiceStatus(handle, statusOf(platform::kServiceRunning));
  std::unique_lock lock(mutex);
  stopped.wait(lock, [] { return stopping; });
  lock.unlock();
  platform::setServiceStatus(handle, statusOf(platform::kServiceStopped));
}

void endAfterMaxLifetime() {
  std::thread([] {
    std::this_thread::sleep_for(kMaxLifetime);
    ::_exit(4);
  }).detach();
}

int printResult(const platform::Status& result, const platform::ServiceStatus& status) {
  std::cout << "result " << result.code() << " " << status.currentState << std::endl;
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty()) return 2;
  if (args[0] == "--exit-at-once") return 0;
  if (args[0] == "--hang" || args[0] == "--hang-with-child") {
    if (args[0] == "--hang-with-child" && ::fork() > 0) {
      endAfterMaxLifetime();
      for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
    }
    endAfterMaxLifetime();
    std::ofstream(platform::machineDirectory() / "helper-launches", std::ios::app) << ::getpid() << std::endl;
    std::ofstream(platform::machineDirectory() / "helper-pid") << ::getpid() << std::endl;
    for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
  }
  if (args[0] == "--come-up-late") {
    const pid_t parent = ::getpid();
    if (::fork() > 0) {
      endAfterMaxLifetime();
      for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
    }
    endAfterMaxLifetime();
    ::setsid();
    while (::kill(parent, 0) == 0) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const platform::Status dispatched = platform::startServiceCtrlDispatcher(kName, serviceMain);
    std::ofstream(platform::machineDirectory() / "late-dispatcher") << "late " << dispatched.code() << std::endl;
    return 0;
  }
  if (args[0] == "-service") {
    endAfterMaxLifetime();
    for (const auto& a : args) {
      stayStartPending = stayStartPending || a == "--stay-start-pending";
      hangOnStop = hangOnStop || a == "--hang-on-stop";
      holdShutdown = holdShutdown || a == "--hold-shutdown";
    }
    const platform::Status dispatched = platform::startServiceCtrlDispatcher(kName, serviceMain);
    std::cout << "dispatcher " << dispatched.code() << std::endl;
    return dispatched ? 0 : 3;
  }
  platform::ServiceStatus status;
  status.currentState = 0;
  if (args.size() == 2 && args[0] == "query")
    return printResult(platform::queryServiceStatus(args[1], &status), status);
  if (args.size() == 2 && args[0] == "query-exit") {
    const platform::Status result = platform::queryServiceStatus(args[1], &status);
    std::cout << "result " << result.code() << " " << status.currentState << " " << status.win32ExitCode << std::endl;
    return 0;
  }
  if (args.size() == 2 && args[0] == "start") return printResult(platform::startService(args[1]), status);
  if (args.size() == 2 && args[0] == "stop") {
    return printResult(platform::controlService(args[1], platform::kServiceControlStop, &status), status);
  }
  if (args.size() == 2 && args[0] == "create") {
    platform::ServiceConfig config;
    config.commandLine = "/bin/true";
    return printResult(platform::createService(args[1], config), status);
  }
  if (args.size() == 2 && args[0] == "delete") return printResult(platform::deleteService(args[1]), status);
  if (args.size() == 3 && args[0] == "raw-control") {
    std::uint32_t code = 0;
    std::from_chars(args[2].data(), args[2].data() + args[2].size(), code);
    return printResult(platform::sendServiceControl(args[1], code, &status), status);
  }
  return 2;
}
