#include "platform/service_dispatcher.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "platform/process.h"
#include "platform/security.h"
#include "platform/service_channel.h"
#include "platform/service_files.h"

namespace platform {

// The one dispatcher of the process. It lives as long as the process, so a handle or a late control can never
// reach a destroyed one.
class ServiceDispatcher {
 public:
  static ServiceDispatcher& instance() {
    static ServiceDispatcher dispatcher;
    return dispatcher;
  }

  Status run(const std::string& tableName, const ServiceMainFunction& serviceMain);
  ServiceStatusHandle registerHandler(const std::string& name, ServiceHandlerFunction handler, Status* status);
  Status setStatus(const ServiceStatus& status);

 private:
  void serve(const ServiceControlListener& listener);
  void acceptCallers(const ServiceControlListener& listener, std::vector<std::unique_ptr<ControlConnection>>* callers);
  void answer(ControlConnection& caller);
  int deliver(const ControlRequest& request, ServiceStatus* reported);
  void wake();

  std::mutex mutex_;
  bool called_ = false;
  bool serving_ = false;       // the entry runs and may register its handler
  bool stopReported_ = false;  // STOPPED was reported: no more controls, no more reports
  bool entryReturned_ = false;
  std::string tableName_;
  std::string serviceName_;
  std::string token_;
  ServiceHandlerFunction handler_;
  ServiceStatus current_;
  // The status the handler reported during the control being delivered: the caller's answer, even when the
  // service thread reports another one before the handler has returned.
  std::thread::id dispatcherThread_;
  bool delivering_ = false;
  std::optional<ServiceStatus> handlerReport_;
  UniqueFd wake_;
};

namespace {

// How long a connected caller may take to send its whole request before it is dropped.
constexpr std::chrono::seconds kRequestTimeout(2);
// Callers of one user whose requests are still arriving; a further one drops that user's oldest, so nobody can
// crowd out another user's controls or run the service out of descriptors.
constexpr std::size_t kCallersPerUser = 16;

bool validControl(std::uint32_t control) {
  return (control >= kServiceControlStop && control <= kServiceControlShutdown) ||
         (control >= kFirstUserControl && control <= kLastUserControl);
}

// Whether the service said it accepts `control`; user codes and INTERROGATE always reach the handler.
bool accepted(std::uint32_t control, std::uint32_t controlsAccepted) {
  switch (control) {
    case kServiceControlStop:
      return (controlsAccepted & kServiceAcceptStop) != 0;
    case kServiceControlPause:
    case kServiceControlContinue:
      return (controlsAccepted & kServiceAcceptPauseContinue) != 0;
    case kServiceControlShutdown:
      return (controlsAccepted & kServiceAcceptShutdown) != 0;
    default:
      return true;
  }
}

std::string takeVariable(const char* name) {
  const char* value = std::getenv(name);
  std::string text = value != nullptr ? value : "";
  // The service's own children (programs run by a notification, say) must not look started by the manager.
  ::unsetenv(name);
  return text;
}

}  // namespace

Status ServiceDispatcher::run(const std::string& tableName, const ServiceMainFunction& serviceMain) {
  {
    std::lock_guard lock(mutex_);
    if (called_) return Status(kServiceAlreadyRunning, "the service dispatcher already ran in this process");
    called_ = true;
  }
  if (tableName.empty() || !serviceMain) return Status(kInvalidData, "no service entry");
  const std::string name = takeVariable(kServiceNameVariable);
  const std::string token = takeVariable(kServiceTokenVariable);
  const std::string arguments = takeVariable(kServiceArgumentsVariable);
  if (name.empty() || !checkServiceName(name)) {
    return Status(kFailedServiceControllerConnect, "this process was not started by the service manager");
  }

  ServiceFileLock life;
  if (Status locked = life.acquire(serviceLockName(name), false); !locked) return locked;
  // A start that gave up on its process has recorded STOPPED under its token and ended what it could reach; a
  // process that left its session and comes up only now must not run beside the process of the next start.
  if (StoredServiceStatus recorded; !token.empty() && readServiceStatusFile(name, &recorded).isOk() &&
                                    recorded.token == token && recorded.status.currentState == kServiceStopped) {
    return Status(kServiceRequestTimeout, "the start of this process was given up");
  }
  ServiceControlListener listener;
  if (Status listening = listener.open(name); !listening) return listening;
  UniqueFd wakeFd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (!wakeFd.valid()) return Status(kNotEnoughMemory, "cannot make the dispatcher's wake-up descriptor");

  std::vector<std::string> entryArguments{name};
  for (auto& word : splitCommandLine(arguments)) entryArguments.push_back(std::move(word));
  {
    std::lock_guard lock(mutex_);
    tableName_ = tableName;
    serviceName_ = name;
    dispatcherThread_ = std::this_thread::get_id();
    token_ = token;
    wake_ = std::move(wakeFd);
    current_ = ServiceStatus{};
    current_.currentState = kServiceStartPending;
    current_.processId = static_cast<std::uint32_t>(::getpid());
    // This report, with the start's token, is what tells the starter that the dispatcher is up; without it the
    // start could only wait for its time to run out.
    if (Status written = writeServiceStatusFile(serviceName_, {current_, token_}); !written) return written;
    serving_ = true;
  }

  std::thread entry([this, &serviceMain, &entryArguments] {
    serviceMain(entryArguments);
    std::lock_guard lock(mutex_);
    entryReturned_ = true;
    wake();
  });
  serve(listener);
  // Callers still queued on the socket are refused now rather than left waiting for a service that is going.
  listener.close();
  entry.join();

  {
    std::lock_guard lock(mutex_);
    if (current_.currentState != kServiceStopped) {
      // The entry returned without saying it stopped: it did not end the way a service ends.
      current_ = ServiceStatus{};
      current_.win32ExitCode = kProcessAborted;
      current_.processId = static_cast<std::uint32_t>(::getpid());
      writeServiceStatusFile(serviceName_, {current_, token_});
    }
    stopReported_ = true;
    serving_ = false;
    handler_ = nullptr;
  }
  // Still holding the life lock: a service deleted while it ran goes now.
  removeMarkedService(name);
  life.release();
  return Status::ok();
}

void ServiceDispatcher::wake() {
  const std::uint64_t one = 1;
  if (wake_.valid()) (void)!::write(wake_.get(), &one, sizeof one);
}

void ServiceDispatcher::serve(const ServiceControlListener& listener) {
  // Every caller whose request is still arriving. Controls are delivered one at a time on this thread, each as
  // soon as its request is whole.
  std::vector<std::unique_ptr<ControlConnection>> callers;
  std::vector<pollfd> fds;
  for (;;) {
    int wakeFd = -1;
    {
      std::lock_guard lock(mutex_);
      if (stopReported_ || entryReturned_) return;
      wakeFd = wake_.get();
    }
    const auto now = std::chrono::steady_clock::now();
    std::erase_if(callers, [&](const auto& caller) { return caller->deadline() <= now; });
    int timeout = -1;
    fds.assign({{listener.fd(), POLLIN, 0}, {wakeFd, POLLIN, 0}});
    for (const auto& caller : callers) {
      fds.push_back({caller->fd(), POLLIN, 0});
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(caller->deadline() - now).count();
      timeout = timeout < 0 ? static_cast<int>(left) : std::min(timeout, static_cast<int>(left));
    }
    if (::poll(fds.data(), fds.size(), timeout) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if ((fds[1].revents & POLLIN) != 0) {
      std::uint64_t count = 0;
      (void)!::read(wakeFd, &count, sizeof count);
    }
    // Callers that were polled, in the order they came; new ones join after this round.
    std::vector<std::unique_ptr<ControlConnection>> waiting;
    for (std::size_t i = 0; i < callers.size(); ++i) {
      if (fds[i + 2].revents == 0) {
        waiting.push_back(std::move(callers[i]));
        continue;
      }
      switch (callers[i]->receive()) {
        case ControlConnection::Progress::waiting:
          waiting.push_back(std::move(callers[i]));
          break;
        case ControlConnection::Progress::complete:
          answer(*callers[i]);
          break;
        case ControlConnection::Progress::failed:
          break;
      }
    }
    callers = std::move(waiting);
    if ((fds[0].revents & POLLIN) != 0) acceptCallers(listener, &callers);
  }
}

void ServiceDispatcher::acceptCallers(const ServiceControlListener& listener,
                                      std::vector<std::unique_ptr<ControlConnection>>* callers) {
  // A bounded round, so that a flood of connections cannot keep the callers already waiting from being read.
  for (int round = 0; round < 64; ++round) {
    UniqueFd connection(::accept4(listener.fd(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
    if (!connection.valid()) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      return;  // none left (EAGAIN), or out of descriptors until callers go
    }
    auto caller = std::make_unique<ControlConnection>();
    if (!caller->open(std::move(connection), std::chrono::steady_clock::now() + kRequestTimeout)) continue;
    const uid_t uid = caller->request().uid;
    const auto sameUser = [uid](const auto& other) { return other->request().uid == uid; };
    if (static_cast<std::size_t>(std::count_if(callers->begin(), callers->end(), sameUser)) >= kCallersPerUser) {
      callers->erase(std::find_if(callers->begin(), callers->end(), sameUser));
    }
    // Most callers have sent their request before the dispatcher gets to them.
    switch (caller->receive()) {
      case ControlConnection::Progress::waiting:
        callers->push_back(std::move(caller));
        break;
      case ControlConnection::Progress::complete:
        answer(*caller);
        break;
      case ControlConnection::Progress::failed:
        break;
    }
    std::lock_guard lock(mutex_);
    if (stopReported_ || entryReturned_) return;
  }
}

void ServiceDispatcher::answer(ControlConnection& caller) {
  if (!caller.callerWaiting()) return;
  ServiceStatus reported;
  const int result = deliver(caller.request(), &reported);
  caller.reply(result, reported);
}

int ServiceDispatcher::deliver(const ControlRequest& request, ServiceStatus* reported) {
  ServiceHandlerFunction handler;
  {
    std::lock_guard lock(mutex_);
    *reported = current_;
    if (!validControl(request.control)) return kInvalidParameter;
    // Anyone may ask a service how it is; only administrators may change it. The peer's credentials and the
    // groups it really holds come from the kernel, so a caller cannot claim to be someone else.
    if (request.control != kServiceControlInterrogate &&
        !isAdministratorPeer(request.uid, request.gid, request.groups)) {
      return kAccessDenied;
    }
    if (current_.currentState == kServiceStopped || stopReported_) return kServiceNotActive;
    if (current_.currentState == kServiceStartPending || current_.currentState == kServiceStopPending || !handler_) {
      return kServiceCannotAcceptControl;
    }
    if (!accepted(request.control, current_.controlsAccepted)) return kInvalidServiceControl;
    handler = handler_;
    delivering_ = true;
    handlerReport_.reset();
  }
  // Outside the lock: the handler reports its status through setStatus, which takes it.
  const std::uint32_t answer = handler(request.control, 0, nullptr);
  std::lock_guard lock(mutex_);
  delivering_ = false;
  *reported = handlerReport_ ? *handlerReport_ : current_;
  if (answer == kCallNotImplemented) return kInvalidServiceControl;
  return static_cast<int>(answer);
}

ServiceStatusHandle ServiceDispatcher::registerHandler(const std::string& name, ServiceHandlerFunction handler,
                                                       Status* status) {
  std::lock_guard lock(mutex_);
  if (!serving_) {
    if (status != nullptr) *status = Status(kFailedServiceControllerConnect, "no service dispatcher runs");
    return {};
  }
  if (name != tableName_) {
    if (status != nullptr) *status = Status(kServiceDoesNotExist, "this process does not run the service " + name);
    return {};
  }
  handler_ = std::move(handler);
  if (status != nullptr) *status = Status::ok();
  return ServiceStatusHandle(this);
}

Status ServiceDispatcher::setStatus(const ServiceStatus& status) {
  if (status.currentState < kServiceStopped || status.currentState > kServicePaused) {
    return Status(kInvalidData, "not a service state");
  }
  std::lock_guard lock(mutex_);
  if (!serving_ || stopReported_) return Status(kInvalidHandle, "the service has stopped");
  current_ = status;
  current_.processId = static_cast<std::uint32_t>(::getpid());
  if (delivering_ && std::this_thread::get_id() == dispatcherThread_) handlerReport_ = current_;
  Status written = writeServiceStatusFile(serviceName_, {current_, token_});
  if (current_.currentState == kServiceStopped) {
    stopReported_ = true;
    wake();
  }
  return written;
}

Status startServiceCtrlDispatcher(const std::string& serviceName, ServiceMainFunction serviceMain) {
  return ServiceDispatcher::instance().run(serviceName, serviceMain);
}

ServiceStatusHandle registerServiceCtrlHandler(const std::string& serviceName, ServiceHandlerFunction handler,
                                               Status* status) {
  return ServiceDispatcher::instance().registerHandler(serviceName, std::move(handler), status);
}

Status setServiceStatus(ServiceStatusHandle handle, const ServiceStatus& status) {
  if (handle.dispatcher_ == nullptr) return Status(kInvalidHandle, "no service status handle");
  return handle.dispatcher_->setStatus(status);
}

}  // namespace platform
