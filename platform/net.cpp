/*
 * Looks up names and addresses and runs a TCP client over sockets that never block. Each
 * connection call turns its time limit into a deadline on the steady clock, tries the system call,
 * and waits in poll only when the kernel says it would block. Because the deadline is fixed at the
 * start, retries after signals or partial sends share one limit instead of starting it afresh.
 * Errors of the system calls pass through one mapping from errno to the codes callers compare.
 */
#include "platform/net.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

namespace platform {
namespace {

using Clock = std::chrono::steady_clock;

// Several errno values share one code where callers need no finer answer; anything not listed
// falls to kInvalidHandle, so a new case belongs above the default.
int socketsCode(int err) {
  switch (err) {
    case ECONNREFUSED:
      return kConnectionRefused;
    case ETIMEDOUT:
      return kConnectionTimedOut;
    case ENETUNREACH:
      return kNetUnreachable;
    case EHOSTUNREACH:
      return kHostUnreachable;
    case ENETDOWN:
      return kNetDown;
    case EPIPE:
    case ECONNRESET:
    case ECONNABORTED:
      return kConnectionReset;
    case ENOTCONN:
      return kNotConnected;
    case ENOMEM:
    case ENOBUFS:
      return kNotEnoughMemory;
    case EACCES:
    case EPERM:
      return kAccessDenied;
    default:
      return kInvalidHandle;
  }
}

Status errnoStatus(const char* what, int err) {
  return Status(socketsCode(err), std::string(what) + ": " + std::strerror(err));
}

// Milliseconds left before `deadline`, never negative, capped to what poll takes.
int millisecondsLeft(Clock::time_point deadline) {
  // The cast drops fractions, so 0.9 ms left counts as 0 and poll then only looks at the
  // descriptor without waiting.
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  if (left <= 0) return 0;
  return left > 0x7fffffff ? 0x7fffffff : static_cast<int>(left);
}

// Waits until `fd` is ready for `events` or the deadline passes. kWaitTimeout, or an error of poll itself.
Status waitReady(int fd, short events, Clock::time_point deadline, const char* what) {
  // A signal ends poll early; going round again recomputes the time left, so a 500 ms limit
  // interrupted after 200 ms waits about 300 ms more.
  for (;;) {
    pollfd p{fd, events, 0};
    const int n = ::poll(&p, 1, millisecondsLeft(deadline));
    // Poll also returns a positive count for an error or hang-up on the descriptor, so success
    // here means only that the next call will not block; that call finds the error.
    if (n > 0) return Status::ok();
    if (n == 0) return Status(kWaitTimeout, std::string(what) + ": time limit passed");
    if (errno != EINTR) return errnoStatus(what, errno);
  }
}

struct AddrInfoDeleter {
  void operator()(addrinfo* info) const { ::freeaddrinfo(info); }
};
using AddrInfoList = std::unique_ptr<addrinfo, AddrInfoDeleter>;

std::string dotted(const in_addr& address) {
  char text[INET_ADDRSTRLEN] = {};
  ::inet_ntop(AF_INET, &address, text, sizeof text);
  return text;
}

}  // namespace

Status hostName(std::string* out) {
  char name[256] = {};
  // One byte less than the buffer is offered, so the zeroed last byte ends the text even if a long
  // name is cut.
  if (::gethostname(name, sizeof name - 1) != 0 || name[0] == '\0') {
    return Status(kHostNotFound, "this machine has no host name");
  }
  *out = name;
  return Status::ok();
}

Status firstIpv4Address(std::string* out) {
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) == 0) {
    // Owns the list from here on, so each return inside the loop frees it.
    std::unique_ptr<ifaddrs, decltype(&::freeifaddrs)> owned(list, &::freeifaddrs);
    std::string loopback;
    for (const ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
      if (entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != AF_INET) continue;
      if ((entry->ifa_flags & IFF_UP) == 0) continue;
      const auto* address = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr);
      if ((entry->ifa_flags & IFF_LOOPBACK) != 0) {
        // Only the first loopback address is remembered; it is used when the whole list holds no
        // other IPv4 address that is up.
        if (loopback.empty()) loopback = dotted(address->sin_addr);
        continue;
      }
      *out = dotted(address->sin_addr);
      return Status::ok();
    }
    if (!loopback.empty()) {
      *out = loopback;
      return Status::ok();
    }
  }
  std::string name;
  std::vector<std::string> addresses;
  if (hostName(&name).isOk() && resolveIpv4(name, &addresses).isOk()) {
    *out = addresses.front();
    return Status::ok();
  }
  return Status(kHostNotFound, "this machine has no IPv4 address");
}

Status resolveIpv4(const std::string& name, std::vector<std::string>* addresses) {
  addresses->clear();
  if (name.empty()) return Status(kHostNotFound, "empty host name");
  addrinfo hints{};
  hints.ai_family = AF_INET;
  // Naming one socket type keeps getaddrinfo from listing the same address once for each type.
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  const int rc = ::getaddrinfo(name.c_str(), nullptr, &hints, &found);
  if (rc != 0) return Status(kHostNotFound, name + ": " + ::gai_strerror(rc));
  AddrInfoList owned(found);
  for (const addrinfo* entry = found; entry != nullptr; entry = entry->ai_next) {
    if (entry->ai_family != AF_INET || entry->ai_addr == nullptr) continue;
    std::string text = dotted(reinterpret_cast<const sockaddr_in*>(entry->ai_addr)->sin_addr);
    bool seen = false;
    for (const auto& a : *addresses) seen = seen || a == text;
    if (!seen) addresses->push_back(std::move(text));
  }
  if (addresses->empty()) return Status(kHostNotFound, name + ": no IPv4 address");
  return Status::ok();
}

bool parseIpv4(std::string_view text, std::string* canonical) {
  // inet_pton takes only the strict four-part dotted form, unlike inet_addr's octal and short forms.
  if (text.empty() || text.size() >= INET_ADDRSTRLEN) return false;
  // A string_view need not end in a NUL, which inet_pton relies on, so it gets a copy.
  const std::string copy(text);
  in_addr address{};
  if (::inet_pton(AF_INET, copy.c_str(), &address) != 1) return false;
  if (canonical != nullptr) *canonical = dotted(address);
  return true;
}

Status reverseLookupIpv4(const std::string& address, std::string* name) {
  sockaddr_in socketAddress{};
  socketAddress.sin_family = AF_INET;
  if (::inet_pton(AF_INET, address.c_str(), &socketAddress.sin_addr) != 1) {
    return Status(kInvalidParameter, address + ": not an IPv4 address");
  }
  char host[NI_MAXHOST] = {};
  // Without NI_NAMEREQD an address that has no name would succeed with its own digits as the name.
  const int rc = ::getnameinfo(reinterpret_cast<const sockaddr*>(&socketAddress), sizeof socketAddress, host,
                               sizeof host, nullptr, 0, NI_NAMEREQD);
  if (rc != 0) return Status(kHostNotFound, address + ": " + ::gai_strerror(rc));
  *name = host;
  return Status::ok();
}

TcpConnection::~TcpConnection() {
  close();
}

TcpConnection::TcpConnection(TcpConnection&& other) noexcept : fd_(other.fd_) {
  other.fd_ = -1;
}

TcpConnection& TcpConnection::operator=(TcpConnection&& other) noexcept {
  if (this != &other) {
    close();
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

void TcpConnection::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

Status TcpConnection::connect(const std::string& address, std::uint16_t port, std::chrono::milliseconds timeout) {
  close();
  const auto deadline = Clock::now() + timeout;
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  // Numeric only: a name lookup could block for longer than the deadline, which has no hold on
  // getaddrinfo.
  hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;
  const std::string service = std::to_string(port);
  addrinfo* found = nullptr;
  if (::getaddrinfo(address.c_str(), service.c_str(), &hints, &found) != 0 || found == nullptr) {
    return Status(kInvalidParameter, address + ": not a numeric address");
  }
  AddrInfoList owned(found);

  const int fd = ::socket(found->ai_family, found->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, found->ai_protocol);
  if (fd < 0) return errnoStatus("socket", errno);
  fd_ = fd;
  if (::connect(fd_, found->ai_addr, found->ai_addrlen) != 0) {
    if (errno != EINPROGRESS && errno != EINTR) {
      // The status is built before close, which may change errno.
      const Status failed = errnoStatus(("connect to " + address).c_str(), errno);
      close();
      return failed;
    }
    if (Status ready = waitReady(fd_, POLLOUT, deadline, "connect"); !ready.isOk()) {
      close();
      return ready;
    }
    // A socket turns writable when the attempt ends, whether it worked or not; SO_ERROR tells
    // which, with 0 for a connection made.
    int err = 0;
    socklen_t length = sizeof err;
    if (::getsockopt(fd_, SOL_SOCKET, SO_ERROR, &err, &length) != 0) err = errno;
    if (err != 0) {
      close();
      return errnoStatus(("connect to " + address).c_str(), err);
    }
  }
  return Status::ok();
}

Status TcpConnection::sendAll(std::string_view data, std::chrono::milliseconds timeout) {
  if (fd_ < 0) return Status(kNotConnected, "send: not connected");
  const auto deadline = Clock::now() + timeout;
  std::size_t sent = 0;
  while (sent < data.size()) {
    // The kernel may take only part: of 10,000 bytes, a send that returns 4,000 leaves the next
    // one to start at offset 4,000.
    const ssize_t n = ::send(fd_, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
    if (n > 0) {
      sent += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (Status ready = waitReady(fd_, POLLOUT, deadline, "send"); !ready.isOk()) return ready;
      continue;
    }
    return errnoStatus("send", n < 0 ? errno : EPIPE);
  }
  return Status::ok();
}

Status TcpConnection::receive(char* buffer, std::size_t capacity, std::size_t* received,
                              std::chrono::milliseconds timeout) {
  *received = 0;
  if (fd_ < 0) return Status(kNotConnected, "receive: not connected");
  if (capacity == 0) return Status(kInvalidParameter, "receive: no room");
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    // Reading comes before waiting, so bytes that have already arrived are returned even with a
    // timeout of 0.
    const ssize_t n = ::recv(fd_, buffer, capacity, 0);
    if (n >= 0) {
      *received = static_cast<std::size_t>(n);
      return Status::ok();
    }
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return errnoStatus("receive", errno);
    if (Status ready = waitReady(fd_, POLLIN, deadline, "receive"); !ready.isOk()) return ready;
  }
}

}  // namespace platform
