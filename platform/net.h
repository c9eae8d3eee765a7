// The network facilities the system uses, in place of Windows Sockets: this machine's name and first IPv4
// address, name and address lookups through getaddrinfo/getnameinfo, and a TCP client whose connect, send and
// receive each end within a time limit, so that a silent or half-dead peer never holds a thread for ever.
// Writes never raise SIGPIPE (MSG_NOSIGNAL): a peer that closes mid-conversation is a failed call, not a dead
// process. Failures carry the Windows Sockets numbers below or the platform codes of status.h.
// Every function may be called from any thread; one TcpConnection is used by one thread at a time.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/status.h"

namespace platform {

// The Windows Sockets codes for the failures callers tell apart; a time limit that passes is kWaitTimeout.
enum NetErrorCode : int {
  kNetDown = 10050,
  kNetUnreachable = 10051,
  kConnectionReset = 10054,  // the peer closed or reset the connection while we were sending
  kNotConnected = 10057,
  kConnectionTimedOut = 10060,
  kConnectionRefused = 10061,
  kHostUnreachable = 10065,
  kHostNotFound = 11001,
};

// This machine's host name. Fails (kHostNotFound) only when the system has none.
Status hostName(std::string* out);

// The machine's first IPv4 address in dotted decimal: the first interface that is up and not loopback, else the
// loopback interface's address, else what the host name resolves to. kHostNotFound when none of them has one.
Status firstIpv4Address(std::string* out);

// The IPv4 addresses `name` resolves to, in the resolver's order, dotted. kHostNotFound when it resolves to none.
Status resolveIpv4(const std::string& name, std::vector<std::string>* addresses);

// True when `text` is a dotted IPv4 address ("127.0.0.1"); `canonical` gets its normal form when given.
bool parseIpv4(std::string_view text, std::string* canonical = nullptr);

// The host name registered for a dotted IPv4 address (a reverse lookup that must find a name).
// kInvalidParameter for text that is not an address, kHostNotFound when no name is known for it.
Status reverseLookupIpv4(const std::string& address, std::string* name);

// One TCP connection as a client. Closed when the object goes.
class TcpConnection {
 public:
  TcpConnection() = default;
  ~TcpConnection();
  TcpConnection(TcpConnection&& other) noexcept;
  TcpConnection& operator=(TcpConnection&& other) noexcept;
  TcpConnection(const TcpConnection&) = delete;
  TcpConnection& operator=(const TcpConnection&) = delete;

  // Connects to a numeric address (IPv4 or IPv6) and port, closing any connection held before. kInvalidParameter
  // for a non-numeric address, kWaitTimeout when `timeout` passes first, else the refusal's code.
  Status connect(const std::string& address, std::uint16_t port, std::chrono::milliseconds timeout);

  // Sends all of `data` before `timeout` has passed. kWaitTimeout, kConnectionReset (peer gone), kNotConnected.
  Status sendAll(std::string_view data, std::chrono::milliseconds timeout);

  // One receive of at most `capacity` bytes, waiting at most `timeout` for something to arrive. kSuccess with
  // *received = 0 when the peer has closed its side; kWaitTimeout when nothing came in time.
  Status receive(char* buffer, std::size_t capacity, std::size_t* received, std::chrono::milliseconds timeout);

  void close();
  bool isOpen() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

}  // namespace platform
