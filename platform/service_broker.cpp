#include "platform/service_broker.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <string_view>
#include <system_error>
#include <thread>

#include "platform/machine.h"
#include "platform/security.h"
#include "platform/service_files.h"

namespace platform {
namespace {

constexpr char kSocketName[] = "service-broker.sock";
// A request names one service and its start arguments or registration; anything longer is not from a peer of ours.
constexpr std::size_t kMaxRequest = 64 * 1024;
constexpr std::size_t kMaxFields = 66;

struct SocketAddress {
  sockaddr_un address{};
  socklen_t length = 0;
  UniqueFd directory;  // kept open while the address goes through /proc/self/fd
};

// The broker's address. A path too long for sun_path is reached through a descriptor of the machine directory.
bool makeAddress(SocketAddress* out) {
  std::string path = serviceBrokerSocketFile().string();
  if (path.size() >= sizeof out->address.sun_path) {
    out->directory.reset(::open(machineDirectory().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!out->directory.valid()) return false;
    path = "/proc/self/fd/" + std::to_string(out->directory.get()) + "/" + kSocketName;
    if (path.size() >= sizeof out->address.sun_path) return false;
  }
  out->address.sun_family = AF_UNIX;
  std::memcpy(out->address.sun_path, path.c_str(), path.size() + 1);
  out->length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + path.size() + 1);
  return true;
}

std::string decimal(std::uint64_t value) {
  char digits[24];
  return std::string(digits, std::to_chars(digits, digits + sizeof digits, value).ptr);
}

void appendField(std::string* out, std::string_view field) {
  out->append(decimal(field.size())).append(":").append(field).append(",");
}

// Splits netstrings; false when `text` is not a whole sequence of them or holds more than kMaxFields.
bool parseFields(std::string_view text, std::vector<std::string>* fields) {
  fields->clear();
  while (!text.empty()) {
    if (fields->size() == kMaxFields) return false;
    std::size_t length = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), length);
    const std::size_t digits = static_cast<std::size_t>(end - text.data());
    if (ec != std::errc() || digits == 0 || digits > 6 || digits >= text.size() || text[digits] != ':') return false;
    text.remove_prefix(digits + 1);
    if (length >= text.size() || text[length] != ',') return false;
    fields->emplace_back(text.substr(0, length));
    text.remove_prefix(length + 1);
  }
  return true;
}

bool parseNumber(const std::string& text, std::uint32_t* value) {
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), *value);
  return !text.empty() && ec == std::errc() && end == text.data() + text.size();
}

// Sends without ever raising SIGPIPE: a peer that went away must not end the sender.
bool sendAll(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = ::send(fd, text.data(), text.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    text.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

enum class ReadEnd { Whole, TimedOut, Failed };

// Reads until the peer shuts its side down, within `timeout` for the whole text (so a peer that drips bytes
// cannot stretch it) and at most `limit` bytes.
ReadEnd readToEnd(int fd, std::string* text, std::chrono::milliseconds timeout, std::size_t limit) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  char buffer[4096];
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return ReadEnd::TimedOut;
    pollfd p{fd, POLLIN, 0};
    const int ready = ::poll(&p, 1, static_cast<int>(std::min<std::int64_t>(left.count(), 60000)));
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) return ReadEnd::Failed;
    if (ready == 0) continue;
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
    if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
    // A peer that closes with our bytes unread resets the connection once its own bytes have been read.
    if (n == 0 || (n < 0 && errno == ECONNRESET)) return ReadEnd::Whole;
    if (n < 0) return ReadEnd::Failed;
    text->append(buffer, static_cast<std::size_t>(n));
    if (text->size() > limit) return ReadEnd::Failed;
  }
}

// Whether the peer has closed its end of the connection, not only shut down its sending side as a client does
// once its request is out.
bool callerGone(int fd) {
  pollfd p{fd, 0, 0};
  while (::poll(&p, 1, 0) < 0) {
    if (errno != EINTR) return true;
  }
  return (p.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
}

std::string reply(int code, std::string_view message) {
  std::string text;
  appendField(&text, decimal(static_cast<std::uint32_t>(code)));
  appendField(&text, message);
  return text;
}

std::optional<Status> request(const std::vector<std::string>& fields, std::chrono::milliseconds timeout) {
  // Root needs no broker, and the broker itself is root: its own calls never come back here.
  if (::geteuid() == 0) return std::nullopt;
  SocketAddress address;
  if (!makeAddress(&address)) return std::nullopt;
  UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd.valid()) return std::nullopt;
  timeval tv{};
  tv.tv_sec = 2;  // a full backlog makes connect wait; the request itself is small
  ::setsockopt(fd.get(), SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
  while (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address.address), address.length) != 0) {
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == ETIMEDOUT) {
      return Status(kServiceRequestTimeout, "the service broker does not answer");
    }
    // No socket, nobody serving it, or no way to reach it: there is no broker for this caller.
    return std::nullopt;
  }
  std::string text;
  for (const auto& field : fields) appendField(&text, field);
  // A refused caller is answered before anything is read and may find the connection closed before all of its
  // request went out; what the broker said is read either way.
  sendAll(fd.get(), text);
  ::shutdown(fd.get(), SHUT_WR);
  std::string answer;
  const ReadEnd end = readToEnd(fd.get(), &answer, timeout, 4096);
  if (end == ReadEnd::TimedOut) return Status(kServiceRequestTimeout, "the service broker did not answer in time");
  std::vector<std::string> parts;
  std::uint32_t code = 0;
  if (end != ReadEnd::Whole || !parseFields(answer, &parts) || parts.size() != 2 || !parseNumber(parts[0], &code)) {
    return Status(kInvalidData, "the service broker's answer is not understood");
  }
  if (code == kSuccess) return Status::ok();
  return Status(static_cast<int>(code), parts[1].empty() ? serviceErrorText(static_cast<int>(code)) : parts[1]);
}

// Carries out one request of the caller on `connection`. The result of the manager call, or 87 for a request that
// does not read as one.
Status carryOut(const std::vector<std::string>& fields, int connection) {
  const Status malformed(kInvalidParameter, "the request to the service broker is not understood");
  if (fields.size() < 2) return malformed;
  const std::string& verb = fields[0];
  const std::string& name = fields[1];
  if (verb == "start") {
    return startServiceForCaller(name, std::vector<std::string>(fields.begin() + 2, fields.end()),
                                 [connection] { return !callerGone(connection); });
  }
  if (verb == "delete" && fields.size() == 2) return deleteService(name);
  if (verb == "create" && fields.size() == 8) {
    ServiceConfig config;
    config.displayName = fields[2];
    config.commandLine = fields[3];
    config.description = fields[4];
    config.account = fields[7];
    if (!parseNumber(fields[5], &config.startType) || !parseNumber(fields[6], &config.errorControl)) return malformed;
    return createService(name, config);
  }
  return malformed;
}

}  // namespace

std::filesystem::path serviceBrokerSocketFile() {
  return machineDirectory() / kSocketName;
}

std::optional<Status> brokerStartService(const std::string& name, const std::vector<std::string>& arguments,
                                         std::chrono::milliseconds timeout) {
  std::vector<std::string> fields = {"start", name};
  fields.insert(fields.end(), arguments.begin(), arguments.end());
  return request(fields, timeout);
}

std::optional<Status> brokerCreateService(const std::string& name, const ServiceConfig& config,
                                          std::chrono::milliseconds timeout) {
  return request({"create", name, config.displayName, config.commandLine, config.description, decimal(config.startType),
                  decimal(config.errorControl), config.account},
                 timeout);
}

std::optional<Status> brokerDeleteService(const std::string& name, std::chrono::milliseconds timeout) {
  return request({"delete", name}, timeout);
}

ServiceBroker::ServiceBroker() {
  int pipeFds[2];
  if (::pipe2(pipeFds, O_CLOEXEC | O_NONBLOCK) == 0) {
    wakeRead_.reset(pipeFds[0]);
    wakeWrite_.reset(pipeFds[1]);
  }
}

ServiceBroker::~ServiceBroker() {
  stop();
  std::unique_lock lock(mutex_);
  idle_.wait(lock, [&] { return active_ == 0; });
  lock.unlock();
  if (ownsSocketFile_) ::unlink(serviceBrokerSocketFile().c_str());
}

Status ServiceBroker::open() {
  if (::geteuid() != 0) return Status(kAccessDenied, "only root can serve as the service broker");
  if (!ensureMachineDirectory()) {
    return Status(kFileNotFound, "the machine directory " + machineDirectory().string() + " cannot be made");
  }
  SocketAddress address;
  if (!makeAddress(&address)) return Status(kBadPathName, "the broker socket's path is too long");
  const auto file = serviceBrokerSocketFile();
  {
    UniqueFd probe(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    timeval tv{};
    tv.tv_sec = 1;  // a broker whose backlog is full still counts as there
    if (probe.valid()) ::setsockopt(probe.get(), SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    if (probe.valid() &&
        (::connect(probe.get(), reinterpret_cast<const sockaddr*>(&address.address), address.length) == 0 ||
         errno == EAGAIN)) {
      return Status(kServiceAlreadyRunning, "a service broker already serves " + file.string());
    }
  }
  // Nobody answers there: a socket left by a broker that died.
  ::unlink(file.c_str());
  UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd.valid()) return Status(kNotEnoughMemory, "cannot make a socket: " + std::generic_category().message(errno));
  if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&address.address), address.length) != 0) {
    return Status(kAccessDenied, "cannot bind " + file.string() + ": " + std::generic_category().message(errno));
  }
  ownsSocketFile_ = true;
  // The machine directory is writable by the administrator group, so what stands at the socket's name by now may be
  // a link put there; a link is never followed to change another file's mode.
  if (UniqueFd machine(::open(machineDirectory().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC)); machine.valid()) {
    ::fchmodat(machine.get(), kSocketName, 0666, AT_SYMLINK_NOFOLLOW);
  }
  if (::listen(fd.get(), 64) != 0) {
    return Status(kAccessDenied, "cannot listen on " + file.string() + ": " + std::generic_category().message(errno));
  }
  listening_ = std::move(fd);
  return Status::ok();
}

Status ServiceBroker::adopt(UniqueFd listening) {
  if (::geteuid() != 0) return Status(kAccessDenied, "only root can serve as the service broker");
  struct stat st {};
  if (!listening.valid() || ::fstat(listening.get(), &st) != 0 || !S_ISSOCK(st.st_mode)) {
    return Status(kInvalidHandle, "no listening socket was handed over");
  }
  ::fcntl(listening.get(), F_SETFD, FD_CLOEXEC);
  listening_ = std::move(listening);
  return Status::ok();
}

void ServiceBroker::stop() {
  stopping_.store(true);
  if (wakeWrite_.valid()) {
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(wakeWrite_.get(), &byte, 1);
  }
}

Status ServiceBroker::serve() {
  if (!listening_.valid() || !wakeRead_.valid()) return Status(kInvalidHandle, "the service broker has no socket");
  Status result;
  while (!stopping_.load()) {
    pollfd fds[2] = {{listening_.get(), POLLIN, 0}, {wakeRead_.get(), POLLIN, 0}};
    const int ready = ::poll(fds, 2, -1);
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) {
      result = Status(kInvalidHandle, "the service broker cannot wait for its socket");
      break;
    }
    if (fds[1].revents != 0) break;
    if ((fds[0].revents & (POLLERR | POLLNVAL)) != 0) {
      result = Status(kInvalidHandle, "the service broker's socket failed");
      break;
    }
    if ((fds[0].revents & POLLIN) == 0) continue;
    UniqueFd connection(::accept4(listening_.get(), nullptr, nullptr, SOCK_CLOEXEC));
    if (!connection.valid()) {
      // Out of descriptors or a peer that gave up: wait a little rather than spin, and keep serving.
      if (errno != EINTR && errno != EAGAIN && errno != ECONNABORTED) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
      continue;
    }
    // A caller who may not use the broker is answered at once, before anything is read, so it can hold nothing.
    if (!isAdministratorSocketPeer(connection.get())) {
      sendAll(connection.get(), reply(kAccessDenied, serviceErrorText(kAccessDenied)));
      continue;
    }
    {
      std::lock_guard lock(mutex_);
      if (active_ >= kMaxRequests) {
        sendAll(connection.get(), reply(kServiceDatabaseLocked, "the service broker is busy; try again"));
        continue;
      }
      ++active_;
    }
    std::thread([this, c = std::move(connection)]() mutable { answer(std::move(c)); }).detach();
  }
  std::unique_lock lock(mutex_);
  idle_.wait(lock, [&] { return active_ == 0; });
  return result;
}

void ServiceBroker::answer(UniqueFd connection) {
  std::string text;
  std::vector<std::string> fields;
  const ReadEnd end = readToEnd(connection.get(), &text, kBrokerRequestWait, kMaxRequest);
  // A caller that closed its end has been told its call failed, or no longer cares: carrying the request out now
  // would start or change a service behind its back.
  if (!callerGone(connection.get())) {
    Status result(kInvalidParameter, "the request to the service broker is not understood");
    if (end == ReadEnd::Whole && parseFields(text, &fields)) result = carryOut(fields, connection.get());
    sendAll(connection.get(), reply(result.code(), result.message()));
  }
  connection.reset();
  std::lock_guard lock(mutex_);
  --active_;
  idle_.notify_all();
}

}  // namespace platform
