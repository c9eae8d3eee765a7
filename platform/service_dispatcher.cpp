#include "platform/service_dispatcher.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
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
  void answer(int connection);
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

// How long a connected caller may take to send its request before the dispatcher turns to the next one.
constexpr std::chrono::seconds kRequestTimeout(2);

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
  if (Status locked = life.acquire(serviceLockFile(name), false); !locked) return locked;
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
    // This report, with the start's token, is what tells the starter that the dispatcher is up.
    writeServiceStatusFile(serviceName_, {current_, token_});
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
  for (;;) {
    int wakeFd = -1;
    {
      std::lock_guard lock(mutex_);
      if (stopReported_ || entryReturned_) return;
      wakeFd = wake_.get();
    }
    pollfd fds[2] = {{listener.fd(), POLLIN, 0}, {wakeFd, POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if ((fds[1].revents & POLLIN) != 0) {
      std::uint64_t count = 0;
      (void)!::read(wakeFd, &count, sizeof count);
      continue;
    }
    if ((fds[0].revents & POLLIN) != 0) {
      UniqueFd connection(::accept4(listener.fd(), nullptr, nullptr, SOCK_CLOEXEC));
      if (connection.valid()) answer(connection.get());
    }
  }
}

void ServiceDispatcher::answer(int connection) {
  ControlRequest request;
  if (!readControlRequest(connection, &request, kRequestTimeout)) return;
  ServiceStatus reported;
  const int result = deliver(request, &reported);
  writeControlReply(connection, result, reported);
}

int ServiceDispatcher::deliver(const ControlRequest& request, ServiceStatus* reported) {
  ServiceHandlerFunction handler;
  {
    std::lock_guard lock(mutex_);
    *reported = current_;
    if (!validControl(request.control)) return kInvalidParameter;
    // Anyone may ask a service how it is; only administrators may change it. The peer's credentials come from
    // the kernel, so a caller cannot claim to be someone else.
    if (request.control != kServiceControlInterrogate && !isAdministratorPeer(request.uid, request.gid)) {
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
