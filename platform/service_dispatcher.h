// The service side of the service manager: what StartServiceCtrlDispatcher, RegisterServiceCtrlHandlerEx and
// SetServiceStatus were. A process started by the manager hands its main thread to the dispatcher, which takes the
// service's life lock, runs the service entry on a thread of its own and serves controls on the main thread until
// the service has stopped: it waits for every connected caller at once and delivers each control, one at a time, as
// soon as its request has arrived whole (within 2 seconds of connecting), so a slow or silent caller delays no one
// else's control; a control whose caller gave up waiting before its turn is not carried out. The handler runs on the
// dispatcher's thread; status reports may come from any thread. A process not started by the manager (a "-debug" run, a
// console) gets no dispatcher and no handler, so it can never touch the installed service's status.
//
// Used by the service skeleton (kestrun, morvik) and the tests' helper service. One dispatcher per process.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/services.h"
#include "platform/status.h"

namespace platform {

// The service entry: arguments[0] is the service name, then the arguments given to the start.
using ServiceMainFunction = std::function<void(const std::vector<std::string>& arguments)>;
// The control handler: returns 0 for a handled control, 120 (kCallNotImplemented) for one it does not handle.
using ServiceHandlerFunction =
    std::function<std::uint32_t(std::uint32_t control, std::uint32_t eventType, void* eventData)>;

class ServiceDispatcher;

// What RegisterServiceCtrlHandlerEx handed out: the way to report the service's status. Empty outside a
// dispatcher.
class ServiceStatusHandle {
 public:
  ServiceStatusHandle() = default;
  explicit operator bool() const { return dispatcher_ != nullptr; }

 private:
  friend class ServiceDispatcher;
  friend Status setServiceStatus(ServiceStatusHandle handle, const ServiceStatus& status);
  explicit ServiceStatusHandle(ServiceDispatcher* dispatcher) : dispatcher_(dispatcher) {}
  ServiceDispatcher* dispatcher_ = nullptr;
};

// Runs the service `serviceName` in this process: returns kSuccess once it has stopped and its entry has
// returned. kFailedServiceControllerConnect (1063) when the process was not started by the manager,
// kServiceAlreadyRunning (1056) on a second call or when another process of the service is alive,
// kServiceRequestTimeout (1053) when the start that made the process has given up on it, kInvalidData for an empty
// name or entry, or why the service's files cannot be used.
Status startServiceCtrlDispatcher(const std::string& serviceName, ServiceMainFunction serviceMain);

// Registers the service's control handler. An empty handle outside a running dispatcher (*status 1063), or for
// another name than the dispatcher's (*status 1060).
ServiceStatusHandle registerServiceCtrlHandler(const std::string& serviceName, ServiceHandlerFunction handler,
                                               Status* status = nullptr);

// Records the service's status, for queries and for the answer to the control being handled. kInvalidHandle for
// an empty handle or once the dispatcher has ended (nothing is recorded), kInvalidData for a state that is none of
// 1 to 7. A status file that cannot be written is reported, but the status still holds for controls.
Status setServiceStatus(ServiceStatusHandle handle, const ServiceStatus& status);

}  // namespace platform
