#include "platform/service_channel.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <string_view>
#include <system_error>
#include <vector>

#include "platform/security.h"

namespace platform {
namespace {

// A request or an answer is one short line; a longer one is not from a peer of ours.
constexpr std::size_t kMaxLine = 128;

struct SocketAddress {
  sockaddr_un address{};
  socklen_t length = 0;
  UniqueFd held;  // kept open while the address goes through /proc/self/fd
};

bool setAddress(const std::string& path, SocketAddress* out) {
  if (path.size() >= sizeof out->address.sun_path) return false;
  out->address.sun_family = AF_UNIX;
  std::memcpy(out->address.sun_path, path.c_str(), path.size() + 1);
  out->length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + path.size() + 1);
  return true;
}

// Where a caller connects: through a descriptor of the socket file itself, opened in the services folder without
// following a link, so neither a link planted in the machine directory nor the length of the path can lead the
// caller to another socket than the service's.
bool connectAddress(const std::string& name, SocketAddress* out) {
  ServicesFolder folder;
  if (!folder.open(false)) return false;
  out->held.reset(::openat(folder.fd(), serviceSocketName(name).c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
  return out->held.valid() && setAddress("/proc/self/fd/" + std::to_string(out->held.get()), out);
}

void setTimeouts(int fd, std::chrono::milliseconds timeout) {
  timeval tv{};
  tv.tv_sec = static_cast<time_t>(timeout.count() / 1000);
  tv.tv_usec = static_cast<suseconds_t>((timeout.count() % 1000) * 1000);
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

// Sends without ever raising SIGPIPE: a peer that went away must not end the caller.
bool sendAll(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::send(fd, text.data() + done, text.size() - done, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

bool parseNumbers(std::string_view line, std::vector<std::uint32_t>* numbers) {
  numbers->clear();
  const char* p = line.data();
  const char* end = line.data() + line.size();
  while (p < end) {
    if (*p == ' ') {
      ++p;
      continue;
    }
    std::uint32_t value = 0;
    const auto [next, ec] = std::from_chars(p, end, value);
    if (ec != std::errc() || (next != end && *next != ' ')) return false;
    numbers->push_back(value);
    p = next;
  }
  return true;
}

std::string number(std::uint32_t value) {
  char digits[16];
  return std::string(digits, std::to_chars(digits, digits + sizeof digits, value).ptr);
}

}  // namespace

Status sendServiceControl(const std::string& name, std::uint32_t control, ServiceStatus* status,
                          std::chrono::milliseconds timeout) {
  if (Status valid = checkServiceName(name); !valid) return valid;
  SocketAddress address;
  if (!connectAddress(name, &address)) return Status(kServiceNotActive, "the service is not running");
  UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd.valid()) return Status(kNotEnoughMemory, "cannot make a socket: " + std::generic_category().message(errno));
  setTimeouts(fd.get(), timeout);
  while (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address.address), address.length) != 0) {
    if (errno == EINTR) continue;
    if (errno == EACCES || errno == EPERM) return Status(kAccessDenied, "no right to reach the service");
    if (errno == EAGAIN || errno == ETIMEDOUT) return Status(kServiceRequestTimeout, "the service does not answer");
    return Status(kServiceNotActive, "the service is not running");
  }
  if (!sendAll(fd.get(), "control " + number(control) + "\n")) {
    return Status(kServiceNotActive, "the service closed its control channel");
  }

  std::string line;
  char buffer[kMaxLine];
  while (line.find('\n') == std::string::npos) {
    const ssize_t n = ::recv(fd.get(), buffer, sizeof buffer, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      return Status(kServiceRequestTimeout, "the service did not answer the control in time");
    }
    if (n <= 0) return Status(kServiceNotActive, "the service closed its control channel");
    line.append(buffer, static_cast<std::size_t>(n));
    if (line.size() > kMaxLine) return Status(kInvalidData, "the service's answer is not understood");
  }
  line.resize(line.find('\n'));
  std::vector<std::uint32_t> numbers;
  if (!parseNumbers(line, &numbers) || numbers.size() != 8) {
    return Status(kInvalidData, "the service's answer is not understood");
  }
  if (status != nullptr) {
    status->serviceType = kServiceWin32OwnProcess;
    status->currentState = numbers[1];
    status->controlsAccepted = numbers[2];
    status->win32ExitCode = numbers[3];
    status->serviceSpecificExitCode = numbers[4];
    status->checkPoint = numbers[5];
    status->waitHint = numbers[6];
    status->processId = numbers[7];
  }
  const int result = static_cast<int>(numbers[0]);
  if (result == kSuccess) return Status::ok();
  return Status(result, serviceErrorText(result));
}

bool serviceControlSocketListens(const std::string& name) {
  if (!checkServiceName(name)) return false;
  SocketAddress address;
  if (!connectAddress(name, &address)) return false;
  UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!fd.valid()) return false;
  while (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address.address), address.length) != 0) {
    if (errno == EINTR) continue;
    // Nobody listens (ECONNREFUSED) on a socket whose process is gone, or the file is no socket at all.
    return errno == EAGAIN || errno == EINPROGRESS;
  }
  return true;
}

Status ServiceControlListener::open(const std::string& name) {
  close();
  ServicesFolder folder;
  if (Status opened = folder.open(true); !opened) return opened;
  // Bound under a short name of this process through the folder's descriptor and then renamed into place, so that
  // the socket's address never depends on the length of the service's name or follows a link, and a socket left by
  // a dead process of the service is replaced in one step (the caller holds the life lock, so no live one owns it).
  const std::string shortName = ".sock." + std::to_string(::getpid());
  const std::string file = serviceSocketName(name);
  const std::string shown = serviceSocketFile(name).string();
  SocketAddress address;
  if (!setAddress(folder.pathOf(shortName), &address)) {
    return Status(kBadPathName, "the control socket's path is too long");
  }
  ::unlinkat(folder.fd(), shortName.c_str(), 0);
  UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!fd.valid()) return Status(kNotEnoughMemory, "cannot make a socket: " + std::generic_category().message(errno));
  if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&address.address), address.length) != 0) {
    return Status(kAccessDenied, "cannot bind " + shown + ": " + std::generic_category().message(errno));
  }
  ::fchmodat(folder.fd(), shortName.c_str(), 0666, 0);
  if (::listen(fd.get(), 64) != 0 || ::renameat(folder.fd(), shortName.c_str(), folder.fd(), file.c_str()) != 0) {
    const int error = errno;
    ::unlinkat(folder.fd(), shortName.c_str(), 0);
    return Status(kAccessDenied, "cannot listen on " + shown + ": " + std::generic_category().message(error));
  }
  fd_ = std::move(fd);
  folder_ = std::move(folder);
  name_ = name;
  return Status::ok();
}

void ServiceControlListener::close() {
  if (!fd_.valid()) return;
  ::unlinkat(folder_.fd(), serviceSocketName(name_).c_str(), 0);
  fd_.reset();
}

bool ControlConnection::open(UniqueFd fd, std::chrono::steady_clock::time_point deadline) {
  ucred peer{};
  socklen_t peerLength = sizeof peer;
  if (!fd.valid() || ::getsockopt(fd.get(), SOL_SOCKET, SO_PEERCRED, &peer, &peerLength) != 0) return false;
  const int flags = ::fcntl(fd.get(), F_GETFL);
  if (flags < 0 || ::fcntl(fd.get(), F_SETFL, flags | O_NONBLOCK) != 0) return false;
  fd_ = std::move(fd);
  request_.uid = peer.uid;
  request_.gid = peer.gid;
  request_.groups = peerGroups(fd_.get());
  deadline_ = deadline;
  received_.clear();
  return true;
}

ControlConnection::Progress ControlConnection::receive() {
  char buffer[kMaxLine];
  while (received_.find('\n') == std::string::npos) {
    const ssize_t n = ::recv(fd_.get(), buffer, sizeof buffer, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return Progress::waiting;
    if (n <= 0) return Progress::failed;
    received_.append(buffer, static_cast<std::size_t>(n));
    if (received_.size() > kMaxLine) return Progress::failed;
  }
  std::string_view line(received_);
  line = line.substr(0, line.find('\n'));
  constexpr std::string_view kVerb = "control ";
  if (line.substr(0, kVerb.size()) != kVerb) return Progress::failed;
  std::vector<std::uint32_t> numbers;
  if (!parseNumbers(line.substr(kVerb.size()), &numbers) || numbers.size() != 1) return Progress::failed;
  request_.control = numbers[0];
  return Progress::complete;
}

bool ControlConnection::callerWaiting() const {
  // A caller that gave up closed its end; what it sent is still readable, but carrying it out now would surprise
  // whoever was told that the control failed.
  pollfd probe{fd_.get(), POLLRDHUP, 0};
  while (::poll(&probe, 1, 0) < 0) {
    if (errno != EINTR) return false;
  }
  return (probe.revents & (POLLRDHUP | POLLHUP | POLLERR)) == 0;
}

void ControlConnection::reply(int result, const ServiceStatus& status) {
  writeControlReply(fd_.get(), result, status);
}

void writeControlReply(int connection, int result, const ServiceStatus& status) {
  std::string line = number(static_cast<std::uint32_t>(result));
  for (const std::uint32_t field :
       {status.currentState, status.controlsAccepted, status.win32ExitCode, status.serviceSpecificExitCode,
        status.checkPoint, status.waitHint, status.processId}) {
    line.append(" ").append(number(field));
  }
  line.append("\n");
  sendAll(connection, line);
}

}  // namespace platform
