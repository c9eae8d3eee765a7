#include "Pellora/mail_delivery.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>

#include <functional>
#include <sstream>
#include <thread>

#include "Pellora/smtp_session.h"
#include "pellora_test_support.h"
#include "platform/net.h"
#include "platform/process.h"
#include "platform/unique_fd.h"
#include "smtp_test_server.h"

namespace {

namespace fs = std::filesystem;
using pellora_test::makeAlert;
using pellora_test::readFile;
using pellora_test::RealSmtpServer;
using pellora_test::TempMachine;
using pellora_test::waitFor;
using std::chrono::milliseconds;

// Fixed text that carries none of the message's addresses, since those travel in the envelope
// commands. The empty line at the end separates headers from body.
const std::string kHeaders = "From: Tevrana\r\nTo: Administrator\r\nSubject: Alert\r\n\r\n";

// The client names itself in HELO by this machine's first IPv4 address, so expected dialogues have
// to be built at run time.
std::string ownAddress() {
  std::string address;
  EXPECT_TRUE(platform::firstIpv4Address(&address).isOk());
  return address;
}

// A loopback listener; `script` plays the server's side of one connection and returns what it received.
class ScriptedServer {
 public:
  using Script = std::function<void(int peer, std::string* received)>;

  explicit ScriptedServer(Script script) : listener_(testing_support::loopbackSocket(16)) {
    EXPECT_TRUE(listener_.fd.valid());
    if (script) {
      thread_ = std::thread([this, script] {
        const platform::UniqueFd peer(::accept(listener_.fd.get(), nullptr, nullptr));
        if (!peer.valid()) return;
        script(peer.get(), &received_);
      });
    }
  }
  ~ScriptedServer() {
    // Wakes the accept of a script that never got its connection; the descriptor closes once the thread is done.
    ::shutdown(listener_.fd.get(), SHUT_RDWR);
    if (thread_.joinable()) thread_.join();
  }
  std::uint16_t port() const { return listener_.port; }
  // Everything the client sent, once the script has ended.
  const std::string& received() {
    if (thread_.joinable()) thread_.join();
    return received_;
  }
  // Whether a connection waits to be accepted (for a server without a script).
  bool connectionPending() const {
    pollfd p{listener_.fd.get(), POLLIN, 0};
    return ::poll(&p, 1, 0) == 1;
  }
  // The connection that waits to be accepted (for a server without a script, once connectionPending()).
  platform::UniqueFd acceptPending() { return platform::UniqueFd(::accept(listener_.fd.get(), nullptr, nullptr)); }

 private:
  testing_support::LoopbackSocket listener_;
  std::thread thread_;
  // Written by the script's thread without a lock; the join in received() is what makes reading it
  // from the test's thread sound.
  std::string received_;
};

// MSG_NOSIGNAL turns a send to a client that has gone into an ignored error instead of a SIGPIPE
// that would end the test program.
void say(int peer, const std::string& text) {
  ::send(peer, text.data(), text.size(), MSG_NOSIGNAL);
}

// Several small sends with pauses between, so the client sees the reply in pieces.
void sayInPieces(int peer, const std::string& text) {
  // Three bytes at a time cut right behind the reply code: "250 sender ok" with its CR LF is 15
  // bytes and leaves as five pieces, the first being just "250".
  for (std::size_t at = 0; at < text.size(); at += 3) {
    say(peer, text.substr(at, 3));
    std::this_thread::sleep_for(milliseconds(2));
  }
}

// Reads until `end` has arrived (or the client closed). Returns false when it closed first.
bool hear(int peer, std::string* received, const std::string& end = "\r\n") {
  // Only bytes read by this call may complete `end`, so the line end of an earlier command cannot
  // satisfy it. Reading single bytes leaves whatever follows `end` in the socket for the next
  // call.
  const std::size_t from = received->size();
  char c;
  while (::recv(peer, &c, 1, 0) == 1) {
    received->push_back(c);
    if (received->size() - from >= end.size() &&
        received->compare(received->size() - end.size(), end.size(), end) == 0) {
      return true;
    }
  }
  return false;
}

// Ends on an orderly close and on a receive error alike. Used last in a script, it keeps the
// connection open so that anything the client still sends is recorded.
void hearUntilClosed(int peer, std::string* received) {
  char buffer[4096];
  for (ssize_t n; (n = ::recv(peer, buffer, sizeof buffer, 0)) > 0;)
    received->append(buffer, static_cast<std::size_t>(n));
}

SmtpMessage message(const std::string& text = "Warning Level: 50\n") {
  return SmtpMessage{"admin@example.org", "tevrana@example.org", "localhost", text};
}

TEST(SmtpMessageData, TransparencyWrappingAndLineEnds) {
  struct Case {
    const char* what;
    std::string text;
    std::string body;  // what follows the headers
  };
  // The terminator is CR LF, dot, CR LF even after text that ends in a line end, which is why
  // "a\nb\n" gains an empty line. The 998 limit counts the added dot: a dot and 998 y become two
  // dots and 996 y, with 2 y left for the next line.
  const Case cases[] = {
      {"empty text", "", "\r\n.\r\n"},
      {"line ends become CR LF", "a\nb\n", "a\r\nb\r\n\r\n.\r\n"},
      {"no final line end", "a\nb", "a\r\nb\r\n.\r\n"},
      {"a leading dot is doubled", ".\n.x\nx.\n", "..\r\n..x\r\nx.\r\n\r\n.\r\n"},
      {"bare CR is left out, CR LF is one line end", "a\rb\r\nc", "ab\r\nc\r\n.\r\n"},
      {"long lines wrap at 998", std::string(2000, 'x'),
       std::string(998, 'x') + "\r\n" + std::string(998, 'x') + "\r\n" + std::string(4, 'x') + "\r\n.\r\n"},
      {"a stuffed line keeps the limit", "." + std::string(998, 'y'),
       ".." + std::string(996, 'y') + "\r\n" + std::string(2, 'y') + "\r\n.\r\n"},
      {"a wrapped piece that begins with a dot is stuffed", std::string(998, 'z') + ".end",
       std::string(998, 'z') + "\r\n..end\r\n.\r\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(smtpMessageData(c.text), kHeaders + c.body) << c.what;
}

TEST(SmtpSession, RealServerReceivesTheExactBytes) {
  TempMachine machine;
  RealSmtpServer server(machine.base() / "smtp");
  const std::string text = ".starts with a dot\nplain\r\nbare\rCR\n..two dots\n" + std::string(1500, 'x') + "\n";
  std::ostringstream log;
  ASSERT_EQ(sendSmtpMessage(message(text), server.port(), milliseconds(20000), log), 0) << log.str();
  std::string envelope;
  // The server has undone the dot stuffing, so the dots are back as written. The 1500 x arrive as
  // 998 and 502.
  EXPECT_EQ(server.message(1, &envelope), kHeaders + ".starts with a dot\r\nplain\r\nbareCR\r\n..two dots\r\n" +
                                              std::string(998, 'x') + "\r\n" + std::string(502, 'x') + "\r\n\r\n");
  EXPECT_EQ(envelope, ownAddress() + "\ntevrana@example.org\nadmin@example.org\n");

  // A server given as a dotted address is used when a name is registered for it.
  SmtpMessage dotted = message("second\n");
  dotted.mailServer = "127.0.0.1";
  ASSERT_EQ(sendSmtpMessage(dotted, server.port(), milliseconds(20000), log), 0) << log.str();
  EXPECT_EQ(server.message(2, &envelope), kHeaders + "second\r\n\r\n");
}

TEST(MailDelivery, NotificationReachesARealServerFromItsOwnThread) {
  TempMachine machine;
  RealSmtpServer server(machine.base() / "smtp");
  machine.setLimit("mailPort", server.port());
  machine.setLimit("mailTimeLimitMs", 20000);
  MailDeliverySystem system;
  system.mailTo = "admin@example.org";
  system.mailFrom = "tevrana@example.org";
  system.mailServer = "localhost";
  system.includeCounterNames = false;
  const AlertMessage first = makeAlert(40, "Disk", "Rules", ".free space fell");
  const AlertMessage second = makeAlert(45, "Disk", "Rules", "and stays low");
  std::int64_t now = 0;
  MailDeliverySender sender([&] { return now; }, [](std::uint64_t) { return std::string(); });
  // An empty list of alerts is refused before any mail is made, so the next send is still the
  // server's message 1.
  EXPECT_EQ(sender.send({}, system), -1);
  ASSERT_EQ(sender.send({&first, &second}, system), 0);
  std::string envelope;
  // The level is the mean of the alerts, rounded: 40 and 45 give 42.5, reported as 43.
  EXPECT_EQ(server.message(1, &envelope),
            kHeaders +
                "Warning Level: 43\r\nDetails:\r\nAnalyzer: Rules, Log: Disk\r\n.free space fell, warning level: "
                "40.\r\nand stays low, warning level: 45.\r\n\r\n");
  // The server can have the message before the mail thread has ended; waiting keeps that thread
  // from outliving the server and the temporary machine.
  EXPECT_TRUE(waitFor([] { return runningMailThreads() == 0; }));
}

TEST(SmtpSession, SplitAndMultiLineRepliesAreReadWhole) {
  ScriptedServer server([](int peer, std::string* received) {
    sayInPieces(peer, "220-Welcome\r\n220-to the\r\n220 test server\r\n");
    if (!hear(peer, received)) return;
    sayInPieces(peer, "250-hello\r\n250-SIZE 1000\r\n250 HELP\r\n");
    if (!hear(peer, received)) return;
    sayInPieces(peer, "250 sender ok\r\n");
    if (!hear(peer, received)) return;
    // The pause falls inside the reply code itself, so the client has to join "2" and "50" before
    // it can judge the reply.
    say(peer, "2");
    std::this_thread::sleep_for(milliseconds(5));
    say(peer, "50 recipient ok\n");  // a bare LF ends a line too
    if (!hear(peer, received)) return;
    sayInPieces(peer, "354 go ahead\r\n");
    if (!hear(peer, received, "\r\n.\r\n")) return;
    sayInPieces(peer, "250 queued\r\n");
    hearUntilClosed(peer, received);
  });
  std::ostringstream log;
  EXPECT_EQ(sendSmtpMessage(message(".x\n"), server.port(), milliseconds(20000), log), 0) << log.str();
  EXPECT_EQ(server.received(), "HELO " + ownAddress() +
                                   "\r\nMAIL FROM: tevrana@example.org\r\nRCPT TO: admin@example.org\r\nDATA\r\n" +
                                   kHeaders + "..x\r\n\r\n.\r\n");  // and no QUIT
  EXPECT_EQ(log.str(), "");
}

TEST(SmtpSession, RefusalsEndTheDialogue) {
  struct Case {
    const char* what;
    std::vector<std::string> replies;  // the greeting, then one reply per command heard
    std::string received;              // everything the client sent
    const char* logged;                // in the log line
  };
  const std::string helo = "HELO " + ownAddress() + "\r\n";
  const std::string envelope = helo + "MAIL FROM: tevrana@example.org\r\nRCPT TO: admin@example.org\r\n";
  // A case's last reply is the one that ends the dialogue, so `received` stops at the command it
  // answers. In the multi-line case the closing 421 decides, not the 250 before it; the log shows
  // its CR LF as two blanks.
  const Case cases[] = {
      {"greeting refused", {"554 go away\r\n"}, "", "554 go away"},
      {"greeting not a reply", {"hello there\r\n"}, "", "hello there"},
      {"HELO refused", {"220 hi\r\n", "501 who?\r\n"}, helo, "501 who?"},
      {"550 at RCPT: no DATA",
       {"220 hi\r\n", "250 a\r\n", "250 b\r\n", "550 no such user\r\n"},
       envelope,
       "550 no such user"},
      {"DATA refused",
       {"220 hi\r\n", "250 a\r\n", "250 b\r\n", "250 c\r\n", "451 later\r\n"},
       envelope + "DATA\r\n",
       "451 later"},
      {"multi-line reply ending in another code",
       {"220 hi\r\n", "250-fine\r\n421 closing\r\n"},
       helo,
       "250-fine  421 closing"},
      {"server closes mid-reply", {"220 hi\r\n", "25"}, helo, "connection closed by the server"},
  };
  for (const auto& c : cases) {
    ScriptedServer server([&c](int peer, std::string* received) {
      for (std::size_t i = 0; i < c.replies.size(); ++i) {
        // The greeting goes out unprompted; each later reply waits for one full command line.
        if (i > 0 && !hear(peer, received)) return;
        say(peer, c.replies[i]);
      }
      if (c.replies.back().back() != '\n') return;  // closes with the reply unfinished
      hearUntilClosed(peer, received);
    });
    std::ostringstream log;
    EXPECT_EQ(sendSmtpMessage(message(), server.port(), milliseconds(20000), log), -1) << c.what;
    EXPECT_EQ(server.received(), c.received) << c.what;
    EXPECT_NE(log.str().find(c.logged), std::string::npos) << c.what << ": " << log.str();
  }
}

TEST(SmtpSession, SilentServerRunsIntoTheTimeLimit) {
  // No greeting is ever sent, and a client must wait for one before HELO, so nothing may arrive.
  ScriptedServer server([](int peer, std::string* received) { hearUntilClosed(peer, received); });
  std::ostringstream log;
  EXPECT_EQ(sendSmtpMessage(message(), server.port(), milliseconds(100), log), -1);
  EXPECT_EQ(server.received(), "");
  EXPECT_NE(log.str().find("time limit"), std::string::npos) << log.str();
}

TEST(SmtpSession, ServerThatClosesDuringDataLeavesTheProcessAlive) {
  ScriptedServer server([](int peer, std::string* received) {
    say(peer, "220 hi\r\n");
    // These answer HELO, MAIL FROM, RCPT TO and DATA in turn, which brings the client to sending
    // the message body.
    for (const char* reply : {"250 a\r\n", "250 b\r\n", "250 c\r\n", "354 go\r\n"}) {
      if (!hear(peer, received)) return;
      say(peer, reply);
    }
    // Waiting for 1000 bytes of the message makes sure the transfer is under way before the
    // connection is reset.
    char some[1000];
    ::recv(peer, some, sizeof some, MSG_WAITALL);
    // A reset, not a polite close: the client's next sends meet EPIPE, which would be SIGPIPE without care.
    const linger reset{1, 0};
    ::setsockopt(peer, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
  });
  std::ostringstream log;
  // Far more than the socket buffers hold, so the client is still sending when the reset arrives.
  EXPECT_EQ(sendSmtpMessage(message(std::string(16 << 20, 'x')), server.port(), milliseconds(20000), log), -1);
  EXPECT_NE(log.str().find("sending the message failed"), std::string::npos) << log.str();
}

TEST(SmtpSession, BadSettingsSendNothing) {
  struct Case {
    const char* what;
    SmtpMessage message;
    const char* logged;
  };
  // The fields are recipient, sender, server and text, in that order.
  const Case cases[] = {
      {"no sender", {"to@x", "", "localhost", "t"}, "empty"},
      {"no recipient", {"", "from@x", "localhost", "t"}, "empty"},
      {"no server", {"to@x", "from@x", "", "t"}, "empty"},
      {"line end in the recipient", {"to@x\r\nRCPT TO: other@x", "from@x", "localhost", "t"}, "control character"},
      {"line feed in the sender", {"to@x", "from@x\nDATA", "localhost", "t"}, "control character"},
      {"control character in the server", {"to@x", "from@x", "local\thost", "t"}, "control character"},
      {"digits that are no address", {"to@x", "from@x", "127.1", "t"}, "cannot be resolved"},
      {"unknown host", {"to@x", "from@x", "no-such-host.invalid", "t"}, "cannot be resolved"},
  };
  for (const auto& c : cases) {
    ScriptedServer server(nullptr);
    std::ostringstream log;
    EXPECT_EQ(sendSmtpMessage(c.message, server.port(), milliseconds(5000), log), -1) << c.what;
    // Refusing is not enough: the client must not even have connected.
    EXPECT_FALSE(server.connectionPending()) << c.what;
    EXPECT_NE(log.str().find(c.logged), std::string::npos) << c.what << ": " << log.str();
  }
  EXPECT_TRUE(isSafeSmtpArgument("a@b.c"));
  // DEL lies above the printable characters, so a test for codes below the blank alone would miss
  // it.
  EXPECT_FALSE(isSafeSmtpArgument("a@b\x7f"));
}

TEST(MailDelivery, MailThreadsAreCapped) {
  TempMachine machine;
  auto silent = std::make_unique<ScriptedServer>(nullptr);  // connections wait in its backlog and hear nothing
  machine.setLimit("mailPort", silent->port());
  machine.setLimit("mailTimeLimitMs", 600000);
  MailDeliverySystem system;
  system.mailTo = "admin@example.org";
  system.mailFrom = "tevrana@example.org";
  system.mailServer = "localhost";
  const AlertMessage alert = makeAlert(40, "Disk", "Rules", "low");
  MailDeliverySender sender([] { return std::int64_t{0}; }, [](std::uint64_t) { return std::string(); });
  for (int i = 0; i < kMaxMailThreads; ++i) EXPECT_EQ(sender.send({&alert}, system), 0) << i;
  EXPECT_EQ(sender.send({&alert}, system), -1);
  EXPECT_EQ(runningMailThreads(), kMaxMailThreads);
  // Each thread ends when its server hangs up. Closing the listener instead would miss a thread that is still on
  // its way to connecting, or whose connection the listener had not taken yet.
  std::vector<platform::UniqueFd> connections;
  ASSERT_TRUE(waitFor([&] {
    while (silent->connectionPending()) connections.push_back(silent->acceptPending());
    return connections.size() == static_cast<std::size_t>(kMaxMailThreads);
  }));
  connections.clear();
  EXPECT_TRUE(waitFor([] { return runningMailThreads() == 0; }));
}

}  // namespace
