// SMTP replies: a server on loopback answers the mail dialogue with the input, whatever it holds (replies cut
// anywhere, continued lines, codes of every kind, no end at all), and then hangs up. The dialogue must end with
// 0 or -1 and one line per failure, never hang or read past what it was sent.
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>
#include <thread>

#include "Pellora/smtp_session.h"
#include "fuzz_support.h"
#include "platform/unique_fd.h"

namespace {

// The listening socket, made once: every input is one connection to it.
int listener(std::uint16_t* port) {
  static std::uint16_t bound = 0;
  static const int fd = [] {
    const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (s < 0 || ::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(s, 4) != 0 ||
        ::getsockname(s, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      std::abort();
    }
    bound = ntohs(address.sin_port);
    return s;
  }();
  *port = bound;
  return fd;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::uint16_t port = 0;
  const int server = listener(&port);
  const std::string replies(reinterpret_cast<const char*>(data), size);
  std::thread peer([server, &replies] {
    platform::UniqueFd connection(::accept4(server, nullptr, nullptr, SOCK_CLOEXEC));
    if (!connection.valid()) return;
    std::size_t sent = 0;
    while (sent < replies.size()) {
      const ssize_t n = ::send(connection.get(), replies.data() + sent, replies.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) break;
      sent += static_cast<std::size_t>(n);
    }
    ::shutdown(connection.get(), SHUT_WR);
    // Whatever the client still says is read and dropped until it closes.
    char sink[4096];
    while (::recv(connection.get(), sink, sizeof sink, 0) > 0) {
    }
  });
  SmtpMessage message;
  message.mailTo = "admin@example.org";
  message.mailFrom = "tevrana@example.org";
  message.mailServer = "127.0.0.1";
  message.text = "Warning Level: 43\n.starts with a dot\n";
  std::ostringstream log;
  const int result = sendSmtpMessage(message, port, std::chrono::milliseconds(2000), log);
  peer.join();
  FUZZ_CHECK(result == 0 || result == -1);
  FUZZ_CHECK(result == 0 || !log.str().empty());
  return 0;
}
