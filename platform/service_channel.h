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
#include <vector>

#include "platform/service_files.h"
#include "platform/services.h"
#include "platform/status.h"

namespace platform {

// Sends `control` to the service's socket and reads the answer. kSuccess or the code the service answered (with
// *status filled when it sent one); kServiceNotActive when nobody listens; kServiceRequestTimeout when no answer
// comes within `timeout`.
Status sendServiceControl(const std::string& name, std::uint32_t control, ServiceStatus* status,
                          std::chrono::milliseconds timeout = std::chrono::seconds(30));

// Whether a dispatcher listens on the service's socket, for callers who may not test its life lock: the socket
// outlives a process that crashed, but a connection to it is then refused. Connects without waiting (a full backlog
// also means that someone listens) and sends nothing.
bool serviceControlSocketListens(const std::string& name);

// The dispatcher's listening socket, removed from the services folder when closed.
class ServiceControlListener {
 public:
  ServiceControlListener() = default;
  ~ServiceControlListener() { close(); }
  ServiceControlListener(const ServiceControlListener&) = delete;
  ServiceControlListener& operator=(const ServiceControlListener&) = delete;

  // Binds and listens on the service's socket (mode 0666: the peer check decides who may do what), without
  // blocking in accept. kSuccess or why not.
  Status open(const std::string& name);
  // Stops listening and removes the socket; callers still connecting are refused.
  void close();
  int fd() const { return fd_.get(); }

 private:
  UniqueFd fd_;
  ServicesFolder folder_;  // where the socket was made, and is removed from
  std::string name_;
};

// What a caller asked, and who it is (from the socket, never from what it says).
struct ControlRequest {
  std::uint32_t control = 0;
  uid_t uid = static_cast<uid_t>(-1);
  gid_t gid = static_cast<gid_t>(-1);
  // The supplementary groups the caller really holds, as the kernel tells them.
  std::vector<gid_t> groups;
};

// One accepted caller of the dispatcher, from its connection to its answer. Reads never block, so the dispatcher
// can wait for many callers at once and a slow or silent one holds up nobody else.
class ControlConnection {
 public:
  enum class Progress { waiting, complete, failed };

  // Takes an accepted connection whose request must arrive whole by `deadline`. False when the caller's
  // credentials cannot be read (the connection is then dropped).
  bool open(UniqueFd fd, std::chrono::steady_clock::time_point deadline);
  // Reads what has arrived: complete once the request line is whole (request() then holds it), failed when the
  // caller hung up or sent something that is no request.
  Progress receive();
  // False once the caller has closed its end, such as after it gave up waiting.
  bool callerWaiting() const;
  // Writes the answer. A caller that has gone away is no error.
  void reply(int result, const ServiceStatus& status);

  int fd() const { return fd_.get(); }
  std::chrono::steady_clock::time_point deadline() const { return deadline_; }
  const ControlRequest& request() const { return request_; }

 private:
  UniqueFd fd_;
  ControlRequest request_;
  std::chrono::steady_clock::time_point deadline_;
  std::string received_;
};

// Writes the answer. A caller that has gone away is no error.
void writeControlReply(int connection, int result, const ServiceStatus& status);

}  // namespace platform
