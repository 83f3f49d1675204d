// qv-test-link: lib
// Who a server's connections are while they are in the handshake and after they leave: nothing of
// a script's reaches one before its confirmation, peers that never answer do not fill the server
// (they have a limit of their own), and the number of one that left after its connect event is
// held back from newcomers until a script destroys it.
#include "net/net_fixture.h"

#include <memory>
#include <string>
#include <vector>

namespace {

using qvtest::CaptureConsole;

// A peer at the bytes level: the greeting read, the answer when asked.
struct Peer {
  PlatformSocket s = kNoSocket;
  explicit Peer(int port) {
    uint32_t loopback = 0;
    Platform_ParseDottedIPv4("127.0.0.1", &loopback);
    s = Platform_SocketOpen(false);
    Platform_SocketConnect(s, loopback, port, 2000);
  }
  ~Peer() { Platform_SocketClose(s); }
  // Every byte that arrived so far.
  const std::string& Read() {
    char block[4096];
    for (int64_t r; (r = Platform_SocketReceive(s, block, sizeof block)) > 0;) got.append(block, static_cast<size_t>(r));
    return got;
  }
  std::string got;
  void Answer() {
    uint8_t answer[netproto::kAnswerLength];
    netproto::AnswerBytes(answer);
    Platform_SocketSend(s, answer, sizeof answer, 2000);
  }
};

TEST_F(NetTest, NoScriptSendReachesAConnectionBeforeItsConfirmation) {
  ASSERT_EQ(Call("network_create_server", {0, 0, 4}).real(), 0);
  Peer peer(Port(0));
  ASSERT_TRUE(TickUntil([&] { return Network_SlotUsed(1); }));
  const int buffer = Buf("game data");
  EXPECT_EQ(Call("network_send_packet", {1, buffer, 9}).real(), -1);
  EXPECT_EQ(Call("network_send_raw", {1, buffer, 9}).real(), -1);
  peer.Answer();
  ASSERT_TRUE(TickUntil([&] { return !events.empty() && events.back().type == 1; }));
  EXPECT_EQ(Call("network_send_packet", {1, buffer, 9}).real(), 21);
  ASSERT_TRUE(TickUntil([&] { return peer.Read().size() >= 18 + 12 + 21; }));
  const std::string& got = peer.got;
  uint8_t confirm[netproto::kConfirmLength];
  netproto::ConfirmBytes(confirm);
  EXPECT_EQ(got.substr(0, 18), std::string(netproto::kGreeting, 18));
  EXPECT_EQ(got.substr(18, 12), std::string(reinterpret_cast<char*>(confirm), 12)) << "the confirmation comes first";
  EXPECT_EQ(got.substr(30 + 12), "game data");
}

TEST_F(NetTest, PeersThatNeverAnswerDoNotFillTheServer) {
  CaptureConsole log(&Core_GeneralLog());
  ASSERT_EQ(Call("network_create_server", {0, 0, 2}).real(), 0);
  std::vector<std::unique_ptr<Peer>> silent;
  for (int i = 0; i < kMaxGreetedConnections; ++i) {
    silent.push_back(std::make_unique<Peer>(Port(0)));
    ASSERT_TRUE(TickUntil([&] { return silent.back()->Read().size() == 18; })) << i;
  }
  // One more: the one that waited longest makes room.
  Peer late(Port(0));
  ASSERT_TRUE(TickUntil([&] { return late.Read() == std::string(netproto::kGreeting, 18); }));
  EXPECT_NE(log.text.find("connections await the handshake; closing the oldest"), std::string::npos);
  EXPECT_EQ(Network_SlotServer(0)->clientCount, kMaxGreetedConnections);
  // Two honest clients still join; a third is refused: the server is full of connected ones.
  for (int i = 1; i <= 3; ++i) ASSERT_EQ(Call("network_create_socket", {0}).real(), kMaxGreetedConnections + i);
  EXPECT_EQ(Call("network_connect", {kMaxGreetedConnections + 1, "127.0.0.1", Port(0)}).real(), 0);
  EXPECT_EQ(Call("network_connect", {kMaxGreetedConnections + 2, "127.0.0.1", Port(0)}).real(), 0);
  EXPECT_EQ(Call("network_connect", {kMaxGreetedConnections + 3, "127.0.0.1", Port(0)}).real(), -1);
  EXPECT_NE(log.text.find("Client Refused: 127.0.0.1\n"), std::string::npos);
}

TEST_F(NetTest, ADepartedConnectionsNumberWaitsUntilAScriptDestroysIt) {
  ASSERT_EQ(Call("network_create_server", {0, 0, 8}).real(), 0);
  ASSERT_EQ(Call("network_create_socket", {0}).real(), 1);
  ASSERT_EQ(Call("network_create_socket", {0}).real(), 2);
  ASSERT_EQ(Call("network_connect", {1, "127.0.0.1", Port(0)}).real(), 0);  // connection 3
  ASSERT_TRUE(Network_SlotUsed(3));
  Call("network_destroy", {1});
  ASSERT_TRUE(TickUntil([&] { return !events.empty() && events.back().type == 2; }));
  EXPECT_EQ(events.back().socket, 3);
  EXPECT_FALSE(Network_SlotUsed(3));
  // The game may still list 3: a newcomer gets 1 (freed by the script) and then 4, not 3, and
  // nothing is sent to 3.
  ASSERT_EQ(Call("network_connect", {2, "127.0.0.1", Port(0)}).real(), 0);
  EXPECT_EQ(events.back().type, 1);
  EXPECT_EQ(events.back().socket, 1);
  EXPECT_EQ(Call("network_create_socket", {0}).real(), 4);
  EXPECT_EQ(Call("network_send_packet", {3, Buf("x"), 1}).real(), -1);
  // Once the game has let 3 go, it is the lowest free id again.
  Call("network_destroy", {3});
  EXPECT_EQ(Call("network_create_socket", {0}).real(), 3);
}

TEST_F(NetTest, HeldNumbersAreUsedWhenNoOtherIsFree) {
  ASSERT_EQ(Call("network_create_server", {0, 0, 8}).real(), 0);
  ASSERT_EQ(Call("network_create_socket", {0}).real(), 1);
  ASSERT_EQ(Call("network_connect", {1, "127.0.0.1", Port(0)}).real(), 0);  // connection 2
  Call("network_destroy", {1});
  ASSERT_TRUE(TickUntil([&] { return !events.empty() && events.back().type == 2; }));
  for (int id = 1; id < kNetworkSlotCount; ++id)
    if (id != 2) ASSERT_EQ(Call("network_create_socket", {1}).real(), id);
  EXPECT_EQ(Call("network_create_socket", {1}).real(), 2);
  EXPECT_EQ(Call("network_create_socket", {1}).real(), -1);
}

}  // namespace
