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

namespace platform {
namespace {

// A request or an answer is one short line; a longer one is not from a peer of ours.
constexpr std::size_t kMaxLine = 128;

struct SocketAddress {
  sockaddr_un address{};
  socklen_t length = 0;
  UniqueFd directory;  // kept open while the address goes through /proc/self/fd
};

// The socket's address. A path too long for sun_path is reached through a descriptor of the services folder,
// so a deep machine directory still works.
bool makeAddress(const std::string& name, SocketAddress* out) {
  std::string path = serviceSocketFile(name).string();
  if (path.size() >= sizeof out->address.sun_path) {
    out->directory.reset(::open(servicesDirectory().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!out->directory.valid()) return false;
    path = "/proc/self/fd/" + std::to_string(out->directory.get()) + "/" + name + ".sock";
    if (path.size() >= sizeof out->address.sun_path) return false;
  }
  out->address.sun_family = AF_UNIX;
  std::memcpy(out->address.sun_path, path.c_str(), path.size() + 1);
  out->length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + path.size() + 1);
  return true;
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
  if (!makeAddress(name, &address)) return Status(kServiceNotActive, "the service's control channel is unreachable");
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

Status ServiceControlListener::open(const std::string& name) {
  close();
  if (Status dir = ensureServicesDirectory(); !dir) return dir;
  SocketAddress address;
  if (!makeAddress(name, &address)) return Status(kBadPathName, "the control socket's path is too long");
  const auto file = serviceSocketFile(name);
  // A socket left by a process of this service that died; the caller holds the life lock, so no live one owns it.
  ::unlink(file.c_str());
  UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd.valid()) return Status(kNotEnoughMemory, "cannot make a socket: " + std::generic_category().message(errno));
  if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&address.address), address.length) != 0) {
    return Status(kAccessDenied, "cannot bind " + file.string() + ": " + std::generic_category().message(errno));
  }
  ::chmod(file.c_str(), 0666);
  if (::listen(fd.get(), 16) != 0) {
    ::unlink(file.c_str());
    return Status(kAccessDenied, "cannot listen on " + file.string() + ": " + std::generic_category().message(errno));
  }
  fd_ = std::move(fd);
  name_ = name;
  return Status::ok();
}

void ServiceControlListener::close() {
  if (!fd_.valid()) return;
  ::unlink(serviceSocketFile(name_).c_str());
  fd_.reset();
}

bool readControlRequest(int connection, ControlRequest* request, std::chrono::milliseconds timeout) {
  ucred peer{};
  socklen_t peerLength = sizeof peer;
  if (::getsockopt(connection, SOL_SOCKET, SO_PEERCRED, &peer, &peerLength) != 0) return false;
  setTimeouts(connection, timeout);
  std::string line;
  char buffer[kMaxLine];
  while (line.find('\n') == std::string::npos) {
    const ssize_t n = ::recv(connection, buffer, sizeof buffer, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    line.append(buffer, static_cast<std::size_t>(n));
    if (line.size() > kMaxLine) return false;
  }
  line.resize(line.find('\n'));
  constexpr std::string_view kVerb = "control ";
  if (line.compare(0, kVerb.size(), kVerb) != 0) return false;
  std::vector<std::uint32_t> numbers;
  if (!parseNumbers(std::string_view(line).substr(kVerb.size()), &numbers) || numbers.size() != 1) return false;
  request->control = numbers[0];
  request->uid = peer.uid;
  request->gid = peer.gid;
  return true;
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
