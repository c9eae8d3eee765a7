// The control channel of a running service: a Unix stream socket, services/<name>.sock, on which the service's
// dispatcher answers one control per connection. The caller writes "control N\n"; the dispatcher runs the handler
// and writes "R S C W X P H I\n" (result code, then the status it reported: state, controls accepted, win32 and
// service-specific exit codes, check point, wait hint, process id). Who is asking is taken from the socket
// (SO_PEERCRED), never from what the caller says. Internal to platform/ (the manager side and the dispatcher);
// tests use sendServiceControl to reach a service past the manager's own checks. Any thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "platform/service_files.h"
#include "platform/services.h"
#include "platform/status.h"

namespace platform {

// Sends `control` to the service's socket and reads the answer. kSuccess or the code the service answered (with
// *status filled when it sent one); kServiceNotActive when nobody listens; kServiceRequestTimeout when no answer
// comes within `timeout`.
Status sendServiceControl(const std::string& name, std::uint32_t control, ServiceStatus* status,
                          std::chrono::milliseconds timeout = std::chrono::seconds(30));

// The dispatcher's listening socket, removed from the services folder when closed.
class ServiceControlListener {
 public:
  ServiceControlListener() = default;
  ~ServiceControlListener() { close(); }
  ServiceControlListener(const ServiceControlListener&) = delete;
  ServiceControlListener& operator=(const ServiceControlListener&) = delete;

  // Binds and listens on the service's socket (mode 0666: the peer check decides who may do what).
  // kSuccess or why not.
  Status open(const std::string& name);
  // Stops listening and removes the socket; callers still connecting are refused.
  void close();
  int fd() const { return fd_.get(); }

 private:
  UniqueFd fd_;
  std::string name_;
};

// One accepted caller of the dispatcher.
struct ControlRequest {
  std::uint32_t control = 0;
  uid_t uid = static_cast<uid_t>(-1);
  gid_t gid = static_cast<gid_t>(-1);
};

// Reads one request from an accepted connection (waiting at most `timeout`, so a silent caller cannot hold the
// dispatcher). False when the caller sent nothing readable or its credentials cannot be read.
bool readControlRequest(int connection, ControlRequest* request, std::chrono::milliseconds timeout);
// Writes the answer. A caller that has gone away is no error.
void writeControlReply(int connection, int result, const ServiceStatus& status);

}  // namespace platform
