/*
 * Tests name lookup, the strict dotted address check and the TCP client, using the loopback
 * interface for connections. LoopbackPort plays the server in the same thread: the kernel
 * completes a connection to a listening socket before accept() is called, so a test can connect
 * first and accept afterwards. The connection tests cover an exchange in both directions, a silent
 * peer, a peer that closes, and calls that must be refused. Time limits keep a broken client from
 * hanging the run.
 */
#include "platform/net.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <thread>

#include "platform/unique_fd.h"
#include "shared/test_support.h"

namespace {

using std::chrono::milliseconds;

// A loopback socket bound to a free port; listening unless asked otherwise. Accepts on demand.
class LoopbackPort {
 public:
  explicit LoopbackPort(bool listening = true) : socket_(testing_support::loopbackSocket(listening ? 4 : 0)) {
    EXPECT_TRUE(socket_.fd.valid());
  }
  std::uint16_t port() const { return socket_.port; }
  int accept() {
    // Blocks until a client has connected. The descriptor stays owned by peer_, so callers must
    // not close it, and it ends with closePeer(), another accept() or this object.
    peer_.reset(::accept(socket_.fd.get(), nullptr, nullptr));
    return peer_.get();
  }
  void closePeer() { peer_.reset(); }

 private:
  testing_support::LoopbackSocket socket_;
  platform::UniqueFd peer_;
};

TEST(NetLookup, MachineNameAndAddress) {
  std::string name;
  ASSERT_TRUE(platform::hostName(&name).isOk());
  EXPECT_FALSE(name.empty());
  std::string address;
  ASSERT_TRUE(platform::firstIpv4Address(&address).isOk());
  // The address depends on the machine, so only its form can be checked.
  EXPECT_TRUE(platform::parseIpv4(address)) << address;
}

TEST(NetLookup, NamesAndAddresses) {
  std::vector<std::string> addresses;
  ASSERT_TRUE(platform::resolveIpv4("localhost", &addresses).isOk());
  EXPECT_EQ(addresses.front(), "127.0.0.1");
  // The .invalid domain is reserved and does not resolve. The vector still holds the localhost
  // result here, so the next check shows that a failed lookup clears it.
  EXPECT_EQ(platform::resolveIpv4("no-such-host.invalid", &addresses).code(), platform::kHostNotFound);
  EXPECT_TRUE(addresses.empty());

  std::string host;
  EXPECT_TRUE(platform::reverseLookupIpv4("127.0.0.1", &host).isOk());
  EXPECT_FALSE(host.empty());
  EXPECT_EQ(platform::reverseLookupIpv4("localhost", &host).code(), platform::kInvalidParameter);
}

TEST(NetLookup, DottedAddressForms) {
  struct Case {
    const char* text;
    bool valid;
  };
  // Four decimal parts up to 255 and nothing around them. Short and hexadecimal forms such as
  // 127.1 and 0x7f.0.0.1, which inet_aton accepts, are refused.
  const Case cases[] = {{"127.0.0.1", true}, {"10.1.2.3", true},    {"255.255.255.255", true}, {"1.2.3", false},
                        {"127.1", false},    {"0x7f.0.0.1", false}, {"1.2.3.256", false},      {" 1.2.3.4", false},
                        {"1.2.3.4 ", false}, {"", false},           {"mail.example", false}};
  for (const auto& c : cases) EXPECT_EQ(platform::parseIpv4(c.text), c.valid) << c.text;
}

TEST(TcpConnection, ExchangesBytesBothWays) {
  LoopbackPort port;
  platform::TcpConnection connection;
  ASSERT_TRUE(connection.connect("127.0.0.1", port.port(), milliseconds(5000)).isOk());
  const int peer = port.accept();
  ASSERT_GE(peer, 0);

  ASSERT_TRUE(connection.sendAll("HELO x\r\n", milliseconds(5000)).isOk());
  char buffer[64] = {};
  // MSG_WAITALL waits for the full 8 bytes, even if they arrive in pieces.
  ASSERT_EQ(::recv(peer, buffer, 8, MSG_WAITALL), 8);
  EXPECT_EQ(std::string(buffer, 8), "HELO x\r\n");

  ASSERT_EQ(::send(peer, "250 ok\r\n", 8, 0), 8);
  std::size_t received = 0;
  std::string reply;
  // TCP keeps no message boundaries, so the reply may come as, say, 3 bytes and then 5. The check
  // for zero inside the loop stops it from spinning if the peer closes early.
  while (reply.size() < 8) {
    ASSERT_TRUE(connection.receive(buffer, sizeof buffer, &received, milliseconds(5000)).isOk());
    ASSERT_GT(received, 0u);
    reply.append(buffer, received);
  }
  EXPECT_EQ(reply, "250 ok\r\n");
}

TEST(TcpConnection, SilentPeerHitsTheTimeLimit) {
  LoopbackPort port;
  platform::TcpConnection connection;
  ASSERT_TRUE(connection.connect("127.0.0.1", port.port(), milliseconds(5000)).isOk());
  char buffer[16];
  // Starts at a value other than 0, so the last check proves that a timed-out receive sets the
  // count.
  std::size_t received = 99;
  EXPECT_EQ(connection.receive(buffer, sizeof buffer, &received, milliseconds(50)).code(), platform::kWaitTimeout);
  EXPECT_EQ(received, 0u);
}

TEST(TcpConnection, PeerThatClosesIsSeenAndNeverRaisesSigpipe) {
  LoopbackPort port;
  platform::TcpConnection connection;
  ASSERT_TRUE(connection.connect("127.0.0.1", port.port(), milliseconds(5000)).isOk());
  ASSERT_GE(port.accept(), 0);
  port.closePeer();

  char buffer[16];
  std::size_t received = 99;
  // An orderly close is a success with zero bytes, which is how a caller tells it from a timeout.
  ASSERT_TRUE(connection.receive(buffer, sizeof buffer, &received, milliseconds(5000)).isOk());
  EXPECT_EQ(received, 0u);

  // The first send after the close may still be taken by the kernel; the ones after it meet the reset. With
  // SIGPIPE at its default this loop would end the test program.
  const std::string block(64 * 1024, 'x');
  platform::Status status;
  // Stops at the first failure and after at most 64 blocks of 64 KiB, 4 MiB in all, so a missing
  // reset fails the check instead of looping on.
  for (int i = 0; i < 64 && status.isOk(); ++i) status = connection.sendAll(block, milliseconds(5000));
  EXPECT_EQ(status.code(), platform::kConnectionReset) << status.toString();
}

TEST(TcpConnection, RefusalsAndMisuse) {
  LoopbackPort bound(false);  // bound but not listening: connecting is refused
  platform::TcpConnection connection;
  EXPECT_EQ(connection.connect("127.0.0.1", bound.port(), milliseconds(5000)).code(), platform::kConnectionRefused);
  EXPECT_FALSE(connection.isOpen());
  // connect() takes a dotted address only; a name has to go through resolveIpv4 first.
  EXPECT_EQ(connection.connect("localhost", 25, milliseconds(5000)).code(), platform::kInvalidParameter);
  // After the failed connects there is no connection, so sending and receiving report that instead
  // of waiting for their time limit.
  EXPECT_EQ(connection.sendAll("x", milliseconds(10)).code(), platform::kNotConnected);
  char buffer[4];
  std::size_t received = 0;
  EXPECT_EQ(connection.receive(buffer, sizeof buffer, &received, milliseconds(10)).code(), platform::kNotConnected);
}

}  // namespace
