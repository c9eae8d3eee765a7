// The service broker: a root process (`tevrana-sc serve`) that starts, creates and deletes services for
// administrators who are not root. Those three operations need root (a started service runs as root, and the
// manager's start and life locks live in the root-owned services folder); controls and queries do not. The broker
// listens on <machine dir>/service-broker.sock, takes the caller's identity from the kernel (SO_PEERCRED and
// SO_PEERGROUPS), refuses every caller that platform::isAdministrator would refuse, and carries out what it is
// asked through the same manager calls (platform/services.h), answering with their result.
//
// One request per connection. The client writes fields as netstrings ("<length>:<bytes>,") and then shuts its
// side down: the verb ("start", "create" or "delete"), the service name, then for start the start arguments, for
// create the display name, command line, description, start type, error control and account. The broker answers
// two netstrings: the result code in decimal and its message. A caller who is not an administrator is answered 5
// before anything is read from it, so it cannot hold the broker; a request that does not read as one is answered
// 87, and a request whose caller hung up before the broker came to it is dropped without being carried out. The
// manager's client side (startService, createService, deleteService) forwards here by itself when its
// caller is not root and a broker listens.
//
// Any thread may call the client functions. A ServiceBroker is served by one thread; stop() may come from any.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/registry.h"
#include "platform/services.h"
#include "platform/status.h"
#include "platform/unique_fd.h"

namespace platform {

// <machine dir>/service-broker.sock.
std::filesystem::path serviceBrokerSocketFile();

// How long the broker takes over a request at most: the time the request has to arrive, what the manager's call may
// wait for a busy registry, and for a start what it waits for the new process and then for ending it, with a
// margin for a loaded machine. The client waits that long by default, so that no caller is told 1053 while the
// broker still carries its request out; a request whose caller has gone before the broker came to it is dropped.
inline constexpr std::chrono::milliseconds kBrokerRequestWait = std::chrono::seconds(5);
inline constexpr std::chrono::milliseconds kBrokerChangeBound =
    kBrokerRequestWait + kRegistryBusyGiveUp + std::chrono::seconds(10);
inline constexpr std::chrono::milliseconds kBrokerStartBound = kBrokerChangeBound + kServiceStartWait + kServiceEndWait;

// The client side, used by the manager's calls. Each returns nullopt when the caller is root (it needs no broker)
// or no broker listens on the machine directory (the caller then tries itself, and is refused as before);
// otherwise the broker's result, or kServiceRequestTimeout (1053) when the broker took the request and did not
// answer within `timeout`, or kInvalidData when its answer does not read as one.
std::optional<Status> brokerStartService(const std::string& name, const std::vector<std::string>& arguments,
                                         std::chrono::milliseconds timeout = kBrokerStartBound);
std::optional<Status> brokerCreateService(const std::string& name, const ServiceConfig& config,
                                          std::chrono::milliseconds timeout = kBrokerChangeBound);
std::optional<Status> brokerDeleteService(const std::string& name,
                                          std::chrono::milliseconds timeout = kBrokerChangeBound);

class ServiceBroker {
 public:
  ServiceBroker();
  ~ServiceBroker();
  ServiceBroker(const ServiceBroker&) = delete;
  ServiceBroker& operator=(const ServiceBroker&) = delete;

  // Binds and listens on serviceBrokerSocketFile() (mode 0666: the peer check decides), replacing a socket that
  // nobody serves. kAccessDenied when not root, kServiceAlreadyRunning when another broker answers there, or why
  // the socket cannot be made.
  Status open();
  // Serves on a listening socket made by someone else (systemd's socket unit hands it over as descriptor 3).
  Status adopt(UniqueFd listening);
  // Accepts and answers requests until stop(); each admitted request runs on a thread of its own, at most
  // kMaxRequests at once (later ones are answered 1055 busy). Returns once every request under way has been
  // answered. kSuccess after stop(); kInvalidHandle when neither open() nor adopt() succeeded or the socket failed.
  Status serve();
  // Makes serve() return. Safe from any thread and from a signal-watching thread.
  void stop();

  static constexpr int kMaxRequests = 8;

 private:
  void answer(UniqueFd connection);

  UniqueFd listening_;
  UniqueFd wakeRead_;
  UniqueFd wakeWrite_;
  bool ownsSocketFile_ = false;
  std::atomic<bool> stopping_{false};
  std::mutex mutex_;
  std::condition_variable idle_;
  int active_ = 0;
};

}  // namespace platform
