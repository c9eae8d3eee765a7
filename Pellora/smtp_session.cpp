#include "Pellora/smtp_session.h"

#include <cctype>
#include <vector>

#include "platform/net.h"

namespace {

using std::chrono::milliseconds;
using SteadyClock = std::chrono::steady_clock;

// SMTP's line limit is 1000 octets with the CR LF; the stuffed "." counts, so it goes into the 998.
constexpr std::size_t kMaxLineLength = 998;
// A reply larger than this is no SMTP server's; reading stops there instead of growing without end.
constexpr std::size_t kMaxReplySize = 64 * 1024;
// What the original dialogue received per call; kept as the receive size.
constexpr std::size_t kReceiveSize = 1024;

class ReplyReader {
 public:
  ReplyReader(platform::TcpConnection& connection, milliseconds timeLimit)
      : connection_(connection), timeLimit_(timeLimit) {}

  // Reads one whole reply, all its lines. True with its text (line ends kept) when its last line carries `code`;
  // false with what arrived, or why nothing did, otherwise.
  bool expect(std::string_view code, std::string* reply) {
    reply->clear();
    const auto deadline = SteadyClock::now() + timeLimit_;
    for (;;) {
      std::string line;
      if (!nextLine(deadline, &line, reply)) return false;
      reply->append(line);
      // "250-..." continues the reply, "250 ..." or a bare "250" ends it.
      const bool wellFormed = line.size() >= 3 && std::isdigit(static_cast<unsigned char>(line[0])) &&
                              std::isdigit(static_cast<unsigned char>(line[1])) &&
                              std::isdigit(static_cast<unsigned char>(line[2]));
      if (!wellFormed) return false;
      const char after = line.size() > 3 ? line[3] : '\n';
      if (after == '-') {
        if (reply->size() > kMaxReplySize) return false;
        continue;
      }
      return line.compare(0, 3, code) == 0;
    }
  }

 private:
  // The next line with its line end. False when the time limit passes, the peer closes or the line grows too
  // long; *why then holds what arrived so far and the reason.
  bool nextLine(SteadyClock::time_point deadline, std::string* line, std::string* why) {
    for (;;) {
      const std::size_t end = pending_.find('\n');
      if (end != std::string::npos) {
        line->assign(pending_, 0, end + 1);
        pending_.erase(0, end + 1);
        return true;
      }
      if (pending_.size() > kMaxReplySize) {
        why->append(pending_).append(" [reply too long]");
        return false;
      }
      const auto left = std::chrono::duration_cast<milliseconds>(deadline - SteadyClock::now());
      char buffer[kReceiveSize];
      std::size_t received = 0;
      const platform::Status status = left.count() > 0
                                          ? connection_.receive(buffer, sizeof buffer, &received, left)
                                          : platform::Status(platform::kWaitTimeout, "receive: time limit passed");
      if (!status.isOk()) {
        why->append(pending_).append(" [").append(status.message()).append("]");
        return false;
      }
      if (received == 0) {
        why->append(pending_).append(" [connection closed by the server]");
        return false;
      }
      pending_.append(buffer, received);
    }
  }

  platform::TcpConnection& connection_;
  milliseconds timeLimit_;
  std::string pending_;
};

// The reply without its line ends, on one line for the log.
std::string oneLine(std::string text) {
  for (char& c : text) {
    if (c == '\r' || c == '\n') c = ' ';
  }
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

// The address to connect to: a server that begins with a letter is a host name and is looked up by name; anything
// else must be a dotted IPv4 address, and it is used only when a name is registered for it.
bool resolveServer(const std::string& server, std::string* address, std::string* why) {
  if (std::isalpha(static_cast<unsigned char>(server[0]))) {
    std::vector<std::string> addresses;
    const platform::Status status = platform::resolveIpv4(server, &addresses);
    if (!status.isOk()) {
      *why = status.message();
      return false;
    }
    *address = addresses.front();
    return true;
  }
  if (!platform::parseIpv4(server, address)) {
    *why = "not a host name nor a dotted IPv4 address";
    return false;
  }
  std::string name;
  const platform::Status status = platform::reverseLookupIpv4(*address, &name);
  if (!status.isOk()) {
    *why = status.message();
    return false;
  }
  return true;
}

}  // namespace

bool isSafeSmtpArgument(std::string_view text) {
  if (text.empty()) return false;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7f) return false;
  }
  return true;
}

std::string smtpMessageData(std::string_view text) {
  std::string data = "From: Tevrana\r\nTo: Administrator\r\nSubject: Alert\r\n\r\n";
  data.reserve(data.size() + text.size() + text.size() / 32 + 8);
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = text.find('\n', start);
    std::string line;
    for (const char c : text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start)) {
      if (c != '\r') line.push_back(c);
    }
    std::size_t at = 0;
    do {
      // A stuffed line keeps room for its extra ".", so no line on the wire is longer than SMTP allows.
      const bool stuffed = at < line.size() && line[at] == '.';
      const std::size_t room = kMaxLineLength - (stuffed ? 1 : 0);
      const std::size_t take = std::min(room, line.size() - at);
      if (at > 0) data.append("\r\n");
      if (stuffed) data.push_back('.');
      data.append(line, at, take);
      at += take;
    } while (at < line.size());
    if (end == std::string_view::npos) break;
    data.append("\r\n");
    start = end + 1;
  }
  data.append("\r\n.\r\n");
  return data;
}

int sendSmtpMessage(const SmtpMessage& message, std::uint16_t port, milliseconds timeLimit, std::ostream& log) {
  const std::string who =
      "Pellora: mail to \"" + oneLine(message.mailTo) + "\" through \"" + oneLine(message.mailServer) + "\": ";
  if (message.mailTo.empty() || message.mailFrom.empty() || message.mailServer.empty()) {
    log << who << "not sent: the recipient, the sender or the server is empty\n";
    return -1;
  }
  // A line end in an address would end the command early and let the rest of it become a command of its own.
  if (!isSafeSmtpArgument(message.mailTo) || !isSafeSmtpArgument(message.mailFrom) ||
      !isSafeSmtpArgument(message.mailServer)) {
    log << who << "not sent: an address or the server holds a control character\n";
    return -1;
  }

  std::string address;
  std::string why;
  if (!resolveServer(message.mailServer, &address, &why)) {
    log << who << "the server cannot be resolved: " << why << "\n";
    return -1;
  }
  platform::TcpConnection connection;
  if (const platform::Status status = connection.connect(address, port, timeLimit); !status.isOk()) {
    log << who << "cannot connect to " << address << " port " << port << ": " << status.message() << "\n";
    return -1;
  }

  ReplyReader replies(connection, timeLimit);
  std::string reply;
  if (!replies.expect("220", &reply)) {
    log << who << "greeting refused: " << oneLine(reply) << "\n";
    return -1;
  }
  std::string ownAddress;
  if (const platform::Status status = platform::firstIpv4Address(&ownAddress); !status.isOk()) {
    log << who << "this machine's address is unknown: " << status.message() << "\n";
    return -1;
  }

  struct Step {
    std::string command;
    const char* expected;
  };
  const Step steps[] = {{"HELO " + ownAddress, "250"},
                        {"MAIL FROM: " + message.mailFrom, "250"},
                        {"RCPT TO: " + message.mailTo, "250"},
                        {"DATA", "354"}};
  for (const Step& step : steps) {
    if (const platform::Status status = connection.sendAll(step.command + "\r\n", timeLimit); !status.isOk()) {
      log << who << "sending \"" << step.command << "\" failed: " << status.message() << "\n";
      return -1;
    }
    if (!replies.expect(step.expected, &reply)) {
      log << who << "\"" << step.command << "\" refused: " << oneLine(reply) << "\n";
      return -1;
    }
  }
  if (const platform::Status status = connection.sendAll(smtpMessageData(message.text), timeLimit); !status.isOk()) {
    log << who << "sending the message failed: " << status.message() << "\n";
    return -1;
  }
  if (!replies.expect("250", &reply)) {
    log << who << "the message was refused: " << oneLine(reply) << "\n";
    return -1;
  }
  return 0;
}
