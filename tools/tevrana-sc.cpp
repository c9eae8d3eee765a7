// tevrana-sc: the command-line face of the service manager (platform/services.h), shaped like the sc command.
// A failed call prints "FAILED <code>: <text>" and exits 1; bad arguments print the usage and exit 2. "boot" starts
// every auto-start service and "shutdown" sends SHUTDOWN to every running one and waits for them (exiting 1, naming
// each, when some did not stop); the systemd unit in dist/ runs them when the machine starts and stops. "serve" runs
// the service broker (as root) that starts, creates and deletes services for administrators who are not root;
// dist/'s socket unit starts it on demand.
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <clocale>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/service_broker.h"
#include "platform/services.h"
#include "platform/status.h"

namespace {

// How long "shutdown" waits for the services to stop before it gives up on them.
constexpr auto kShutdownWait = std::chrono::seconds(20);

const char kUsage[] =
    "usage: tevrana-sc COMMAND ...\n"
    "  create NAME COMMANDLINE [DISPLAYNAME]\n"
    "  delete NAME\n"
    "  start NAME [ARGS...]\n"
    "  stop NAME | pause NAME | continue NAME | interrogate NAME | control NAME CODE (128-255)\n"
    "  query NAME\n"
    "  list\n"
    "  boot       start every auto-start service\n"
    "  shutdown   send SHUTDOWN to every running service\n"
    "  serve      run the service broker (root) for administrators who are not root\n";

int usage() {
  std::cerr << kUsage;
  return 2;
}

int failed(const platform::Status& status) {
  std::cout << "FAILED " << status.code() << ": "
            << (status.message().empty() ? platform::serviceErrorText(status.code()) : status.message()) << "\n";
  return 1;
}

void printStatus(const std::string& name, const platform::ServiceStatus& status) {
  std::cout << "SERVICE_NAME : " << name << "\n"
            << "TYPE : " << std::hex << status.serviceType << std::dec << " WIN32_OWN_PROCESS\n"
            << "STATE : " << status.currentState << " " << platform::serviceStateName(status.currentState) << "\n"
            << "WIN32_EXIT_CODE : " << status.win32ExitCode << "\n"
            << "SERVICE_EXIT_CODE : " << status.serviceSpecificExitCode << "\n"
            << "CHECKPOINT : " << status.checkPoint << "\n"
            << "WAIT_HINT : " << status.waitHint << "\n"
            << "PID : " << status.processId << "\n";
}

int control(const std::string& name, std::uint32_t code) {
  platform::ServiceStatus status;
  const platform::Status result = platform::controlService(name, code, &status);
  if (!result) return failed(result);
  printStatus(name, status);
  return 0;
}

int query(const std::string& name) {
  platform::ServiceStatus status;
  const platform::Status result = platform::queryServiceStatus(name, &status);
  if (!result) return failed(result);
  printStatus(name, status);
  return 0;
}

int list() {
  std::vector<std::string> names;
  if (platform::Status listed = platform::enumServices(&names); !listed) return failed(listed);
  for (const auto& name : names) {
    platform::ServiceStatus status;
    if (!platform::queryServiceStatus(name, &status)) continue;
    std::cout << name << " : " << status.currentState << " " << platform::serviceStateName(status.currentState) << "\n";
  }
  return 0;
}

int boot() {
  std::vector<std::string> names;
  if (platform::Status listed = platform::enumServices(&names); !listed) return failed(listed);
  int result = 0;
  for (const auto& name : names) {
    platform::ServiceConfig config;
    if (!platform::queryServiceConfig(name, &config) || config.startType != platform::kServiceAutoStart) continue;
    platform::ServiceStatus status;
    if (platform::queryServiceStatus(name, &status) && status.currentState != platform::kServiceStopped) continue;
    if (platform::Status started = platform::startService(name); !started) {
      std::cout << name << ": ";
      result = failed(started);
    }
  }
  return result;
}

// What became of one service's shutdown.
struct ShutdownOutcome {
  bool stopped = false;
  platform::Status refused;  // the last refusal of the SHUTDOWN control, for the report
};

// Sends SHUTDOWN to the service `name` once it can take it and waits until it has stopped or `deadline` has passed.
// A service that was already stopping is waited for; a starting one gets its SHUTDOWN once it can take it.
ShutdownOutcome shutDownService(const std::string& name, std::chrono::steady_clock::time_point deadline) {
  ShutdownOutcome outcome;
  bool sent = false;
  for (;;) {
    platform::ServiceStatus status;
    const platform::Status queried = platform::queryServiceStatus(name, &status);
    if (queried.code() == platform::kServiceDoesNotExist ||
        (queried.isOk() && status.currentState == platform::kServiceStopped)) {
      outcome.stopped = true;
      return outcome;
    }
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return outcome;
    if (queried.isOk() && !sent && status.currentState != platform::kServiceStopPending &&
        status.currentState != platform::kServiceStartPending) {
      // Within what is left of the one deadline: a handler that does not answer holds only its own service.
      const platform::Status answer = platform::controlService(name, platform::kServiceControlShutdown, &status, left);
      // It stopped between the query and the control.
      if (answer.code() == platform::kServiceNotActive) {
        outcome.stopped = true;
        return outcome;
      }
      // Only a service that was just then starting or stopping is asked again; one that refused is waited for.
      sent = answer.code() != platform::kServiceCannotAcceptControl;
      if (!answer.isOk()) outcome.refused = answer;
      continue;
    }
    std::this_thread::sleep_for(std::min<std::chrono::milliseconds>(left, std::chrono::milliseconds(100)));
  }
}

// Shuts every service down at once, each on a thread of its own, so that a service whose handler does not answer
// uses up no other's time, and waits for all within one deadline. Exits 1, naming each one, when a service could
// not be stopped.
int shutdown() {
  std::vector<std::string> names;
  if (platform::Status listed = platform::enumServices(&names); !listed) return failed(listed);
  // The machine goes down after this returns, so give each service its time to finish its cycle and stop.
  const auto deadline = std::chrono::steady_clock::now() + kShutdownWait;
  std::vector<ShutdownOutcome> outcomes(names.size());
  std::vector<std::thread> shutting;
  for (std::size_t i = 0; i < names.size(); ++i) {
    shutting.emplace_back([&names, &outcomes, i, deadline] { outcomes[i] = shutDownService(names[i], deadline); });
  }
  for (auto& thread : shutting) thread.join();

  int result = 0;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (outcomes[i].stopped) continue;
    platform::ServiceStatus status;
    const bool known = platform::queryServiceStatus(names[i], &status).isOk();
    std::cout << names[i] << ": not stopped, still "
              << (known ? platform::serviceStateName(status.currentState) : "UNKNOWN");
    if (!outcomes[i].refused.isOk()) {
      std::cout << " (SHUTDOWN failed " << outcomes[i].refused.code() << ": "
                << platform::serviceErrorText(outcomes[i].refused.code()) << ")";
    }
    std::cout << "\n";
    result = 1;
  }
  return result;
}

// The listening socket systemd handed over (socket activation: LISTEN_PID is us, LISTEN_FDS counts from 3).
platform::UniqueFd inheritedSocket() {
  const char* pid = std::getenv("LISTEN_PID");
  const char* fds = std::getenv("LISTEN_FDS");
  if (pid == nullptr || fds == nullptr || std::atol(pid) != static_cast<long>(::getpid()) || std::atoi(fds) < 1) {
    return {};
  }
  ::unsetenv("LISTEN_PID");
  ::unsetenv("LISTEN_FDS");
  ::unsetenv("LISTEN_FDNAMES");
  return platform::UniqueFd(3);
}

int serve() {
  // Blocked before any thread exists, so only the watcher below ever takes them; started services get a clean mask.
  sigset_t ending;
  sigemptyset(&ending);
  for (const int s : {SIGTERM, SIGINT, SIGHUP}) sigaddset(&ending, s);
  ::pthread_sigmask(SIG_BLOCK, &ending, nullptr);

  platform::ServiceBroker broker;
  platform::UniqueFd inherited = inheritedSocket();
  const platform::Status ready = inherited.valid() ? broker.adopt(std::move(inherited)) : broker.open();
  if (!ready) return failed(ready);
  std::thread watcher([&broker, ending] {
    int received = 0;
    sigwait(&ending, &received);
    broker.stop();
  });
  std::cout << "serving on " << platform::serviceBrokerSocketFile().string() << std::endl;
  const platform::Status served = broker.serve();
  // The watcher holds the broker: it is woken (the signals are blocked everywhere else) and joined before the
  // broker goes, so a signal arriving now cannot reach a broker that is gone.
  ::pthread_kill(watcher.native_handle(), SIGTERM);
  watcher.join();
  if (!served) return failed(served);
  return 0;
}

bool parseCode(std::string_view text, std::uint32_t* code) {
  std::uint32_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return false;
  *code = value;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  std::setlocale(LC_NUMERIC, "C");
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty()) return usage();
  const std::string& command = args[0];
  const auto count = args.size() - 1;
  if (platform::Status connected = platform::connectServiceManager(); !connected) return failed(connected);

  if (command == "create" && (count == 2 || count == 3)) {
    platform::ServiceConfig config;
    config.commandLine = args[2];
    config.displayName = count == 3 ? args[3] : args[1];
    const platform::Status result = platform::createService(args[1], config);
    if (!result) return failed(result);
    std::cout << "[SC] CreateService SUCCESS\n";
    return 0;
  }
  if (command == "delete" && count == 1) {
    const platform::Status result = platform::deleteService(args[1]);
    if (!result) return failed(result);
    std::cout << "[SC] DeleteService SUCCESS\n";
    return 0;
  }
  if (command == "start" && count >= 1) {
    const std::vector<std::string> startArgs(args.begin() + 2, args.end());
    const platform::Status result = platform::startService(args[1], startArgs);
    if (!result) return failed(result);
    return query(args[1]);
  }
  if (command == "stop" && count == 1) return control(args[1], platform::kServiceControlStop);
  if (command == "pause" && count == 1) return control(args[1], platform::kServiceControlPause);
  if (command == "continue" && count == 1) return control(args[1], platform::kServiceControlContinue);
  if (command == "interrogate" && count == 1) return control(args[1], platform::kServiceControlInterrogate);
  if (command == "control" && count == 2) {
    std::uint32_t code = 0;
    if (!parseCode(args[2], &code) || code < platform::kFirstUserControl || code > platform::kLastUserControl) {
      return usage();
    }
    return control(args[1], code);
  }
  if (command == "query" && count == 1) return query(args[1]);
  if (command == "list" && count == 0) return list();
  if (command == "boot" && count == 0) return boot();
  if (command == "shutdown" && count == 0) return shutdown();
  if (command == "serve" && count == 0) return serve();
  return usage();
}
