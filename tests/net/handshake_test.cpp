// qv-test-link: lib
// The client side of the handshake against a host on a thread that answers as each test needs.
#include <poll.h>

#include <functional>
#include <string>
#include <thread>

#include "net/net_fixture.h"

namespace {

// Takes an explicit length because the protocol messages can contain zero bytes, which a
// conversion from a plain C string would cut off.
std::string Bytes(const void* p, size_t n) { return std::string(static_cast<const char*>(p), n); }

std::string Greeting() { return Bytes(netproto::kGreeting, netproto::kGreetingLength); }
std::string Confirmation() {
  uint8_t c[netproto::kConfirmLength];
  netproto::ConfirmBytes(c);
  return Bytes(c, sizeof c);
}
std::string Framed(const std::string& payload) {
  uint8_t h[12];
  netproto::WriteHeader(h, static_cast<uint32_t>(payload.size()));
  return Bytes(h, 12) + payload;
}

// Accepts one connection on a thread and runs the script on it.
class FakeHost {
 public:
  // Binds, listens and reads the port before starting the thread. A test can therefore connect as
  // soon as the constructor returns, even if the thread has not reached its accept yet.
  explicit FakeHost(std::function<void(PlatformSocket)> script) {
    listener_ = Platform_SocketOpen(false);
    Platform_SocketBindAny(listener_, 0);
    Platform_SocketListen(listener_, 1);
    port = Platform_SocketLocalPort(listener_);
    thread_ = std::thread([this, script] {
      pollfd p{listener_, POLLIN, 0};
      // The wait is limited to 5 seconds so that the join in the destructor returns even when a
      // test never connects.
      if (poll(&p, 1, 5000) != 1) return;
      PlatformSocket c = Platform_SocketAccept(listener_, nullptr);
      if (c == kNoSocket) return;
      script(c);
      Platform_SocketClose(c);
    });
  }
  // Joins before closing, because the thread still uses the listener. Tests destroy their client
  // socket before the host goes out of scope, which ends the script's last read.
  ~FakeHost() {
    thread_.join();
    Platform_SocketClose(listener_);
  }
  int port = 0;

  static void Send(PlatformSocket c, const std::string& s) { Platform_SocketSend(c, s.data(), s.size(), 1000); }
  // The answer's 16 bytes (or what came before the peer gave up).
  static std::string Read(PlatformSocket c, size_t n) {
    std::string got;
    char b[64];
    // Tries for about 5 seconds, sleeping 1 ms whenever nothing has arrived. A result of 0 means
    // that the peer closed; the bytes gathered so far are then returned, so the caller may get
    // fewer than n.
    for (int i = 0; i < 5000 && got.size() < n; ++i) {
      // The request is capped at what is still missing, so bytes after the n wanted ones stay in
      // the socket for the next read.
      int64_t r = Platform_SocketReceive(c, b, std::min(sizeof b, n - got.size()));
      if (r > 0) got.append(b, static_cast<size_t>(r));
      else if (r == 0) break;
      else Platform_SleepMillisecondsReal(1);
    }
    return got;
  }

 private:
  PlatformSocket listener_ = kNoSocket;
  std::thread thread_;
};

TEST_F(NetTest, ConfirmationAndFirstPacketInOneRead) {
  std::string answer;
  FakeHost host([&](PlatformSocket c) {
    FakeHost::Send(c, Greeting());
    answer = FakeHost::Read(c, netproto::kAnswerLength);
    // One send carries both, so the client's handshake read can pick up the start of the packet
    // stream. Those extra bytes must be passed on to the splitter or the packet is lost.
    FakeHost::Send(c, Confirmation() + Framed("first"));
    FakeHost::Read(c, 1);  // until the client closes
  });
  ASSERT_EQ(Call("network_create_socket", {0}).real(), 0);
  ASSERT_EQ(Call("network_connect", {0, "127.0.0.1", host.port}).real(), 0);
  ASSERT_TRUE(TickForEvents(1));
  EXPECT_EQ(events[0].type, 3);
  EXPECT_EQ(events[0].id, 0);
  EXPECT_EQ(events[0].data, "first");
  // Closing the client ends the script's last read. The answer was stored before the confirmation
  // went out, so it is complete once the first packet has arrived.
  Call("network_destroy", {0});
  uint8_t expected[netproto::kAnswerLength];
  netproto::AnswerBytes(expected);
  EXPECT_EQ(answer, Bytes(expected, sizeof expected));
}

TEST_F(NetTest, HandshakeMessagesInPieces) {
  FakeHost host([&](PlatformSocket c) {
    // The loop includes the greeting's final zero byte, since the string was built with its full
    // length. The short sleeps make it likely that the client sees many small reads.
    for (char ch : Greeting()) {
      FakeHost::Send(c, std::string(1, ch));
      Platform_SleepMillisecondsReal(2);
    }
    FakeHost::Read(c, netproto::kAnswerLength);
    std::string confirmation = Confirmation();
    FakeHost::Send(c, confirmation.substr(0, 5));
    Platform_SleepMillisecondsReal(5);
    FakeHost::Send(c, confirmation.substr(5));
    FakeHost::Read(c, 1);
  });
  ASSERT_EQ(Call("network_create_socket", {0}).real(), 0);
  EXPECT_EQ(Call("network_connect", {0, "127.0.0.1", host.port}).real(), 0);
  Call("network_destroy", {0});
}

TEST_F(NetTest, WrongGreetingOrConfirmationFails) {
  struct Case {
    const char* name;
    std::string greeting;
    std::string confirmation;
  };
  const Case cases[] = {
      {"refusal", Bytes(netproto::kRefusal, netproto::kRefusalLength), ""},
      {"other greeting", std::string("HELLO-FROM-ELSE!!") + '\0', ""},
      {"wrong confirmation", Greeting(), std::string(12, 'z')},
  };
  for (const Case& c : cases) {
    FakeHost host([&](PlatformSocket s) {
      FakeHost::Send(s, c.greeting);
      if (!c.confirmation.empty()) {
        FakeHost::Read(s, netproto::kAnswerLength);
        FakeHost::Send(s, c.confirmation);
      }
      // Keeps the connection open until the client gives up, so the failure comes from the message
      // and not from an early close.
      FakeHost::Read(s, 100);
    });
    ASSERT_EQ(Call("network_create_socket", {0}).real(), 0);
    EXPECT_EQ(Call("network_connect", {0, "127.0.0.1", host.port}).real(), -1) << c.name;
    // The failed handshake closes the handle but leaves the slot in place, which is why the script
    // still destroys it below and the next round gets id 0 again.
    EXPECT_EQ(Network_SlotSocket(0)->mainHandle, kNoSocket) << c.name;
    Call("network_destroy", {0});
  }
}

}  // namespace
