// qv-test-link: lib
// The network table, the built-ins and the networking event over loopback TCP and UDP.
#include "net/net_fixture.h"

#include <string>

namespace {

using qvtest::CaptureConsole;

// Socket 0 connected through the handshake to server 1, whose connection is 2.
class Connected : public NetTest {
 protected:
  // The order of the calls fixes the ids that the tests rely on: the socket takes slot 0, the
  // server slot 1, and the accepted connection then gets slot 2. Port 0 lets the system choose,
  // and Port(1) reads back what it chose.
  void SetUp() override {
    NetTest::SetUp();
    ASSERT_EQ(Call("network_create_socket", {0}).real(), 0);
    ASSERT_EQ(Call("network_create_server", {0, 0, 8}).real(), 1);
    ASSERT_EQ(Call("network_connect", {0, "127.0.0.1", Port(1)}).real(), 0);
  }
};

TEST_F(Connected, IdsAndConnectEvent) {
  // The server's connect event ran inside network_connect.
  ASSERT_EQ(events.size(), 1u);
  const NetEvent& e = events[0];
  EXPECT_EQ(e.type, 1);
  EXPECT_EQ(e.id, 1);
  // In a connect event, id names the server and socket the new connection; in a data event, id is
  // the connection that received the data.
  EXPECT_EQ(e.socket, 2);
  EXPECT_EQ(e.ip, "127.0.0.1");
  // The event's map exists only while the handler runs: its id is valid here, and outside of an
  // event the current one is -1.
  EXPECT_GE(e.asyncLoad, 0);
  EXPECT_EQ(Network_AsyncLoad(), -1);
  EXPECT_NE(Network_SlotSocket(2), nullptr);
}

TEST_F(Connected, DataEventsBothWays) {
  handler = [](const NetEvent& e) {
    // The check for id 2 limits the echo to the host's side; without it the client would answer
    // each echo and the exchange would never end.
    if (e.type == 3 && e.id == 2) {  // the host echoes
      int reply = Buf("echo:" + e.data);
      Call("network_send_packet", {2, reply, static_cast<int>(5 + e.data.size())});
    }
  };
  std::string twenty(20, 'p');
  // The result counts the 12 header bytes as well: 20 + 12 = 32.
  EXPECT_EQ(Call("network_send_packet", {0, Buf(twenty), 20}).real(), 32);
  // The counts in this fixture include the connect event from SetUp, so 3 means connect, data at
  // the host, and the echo at the client.
  ASSERT_TRUE(TickForEvents(3));
  const NetEvent& atHost = events[1];
  EXPECT_EQ(atHost.type, 3);
  EXPECT_EQ(atHost.id, 2);
  EXPECT_EQ(atHost.size, 20);
  EXPECT_EQ(atHost.data, twenty);
  EXPECT_EQ(atHost.ip, "127.0.0.1");
  const NetEvent& atClient = events[2];
  EXPECT_EQ(atClient.id, 0);
  EXPECT_EQ(atClient.data, "echo:" + twenty);
  EXPECT_EQ(atClient.ip, "127.0.0.1");
  // The packet buffers lived for their events only.
  EXPECT_EQ(Buffer_Get(atClient.buffer) == nullptr || Buffer_Get(atClient.buffer)->Size() != atClient.size, true);
  EXPECT_EQ(Network_AsyncLoad(), -1);
}

TEST_F(Connected, PacketsLargerThanTheReceiveBlockArriveWhole) {
  // The host echoes, so the packet crosses a connection's read and a script socket's read.
  handler = [](const NetEvent& e) {
    if (e.type == 3 && e.id == 2) Call("network_send_packet", {2, e.buffer, e.size});
  };
  std::string big(200000, '\0');
  // Multiplying by 7 gives a byte pattern that repeats only every 256 bytes, so most lost, doubled
  // or swapped pieces show up in the comparison.
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7);
  EXPECT_EQ(Call("network_send_packet", {0, Buf(big), static_cast<int>(big.size())}).real(), 200012);
  ASSERT_TRUE(TickForEvents(3));
  // One more tick, after which the count must still be 3: no partial packet may be raised as an
  // event of its own.
  Network_Tick();
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[1].size, 200000);
  EXPECT_EQ(events[1].data, big);
  EXPECT_EQ(events[2].id, 0);
  EXPECT_EQ(events[2].data, big);
}

// The server notices the close during its ticks, raises the event with an empty ip, and only then
// are the slot and the client count given back.
TEST_F(Connected, DisconnectEventFreesTheSlot) {
  Call("network_destroy", {0});
  ASSERT_TRUE(TickForEvents(2));
  const NetEvent& e = events[1];
  EXPECT_EQ(e.type, 2);
  EXPECT_EQ(e.id, 1);
  EXPECT_EQ(e.socket, 2);
  EXPECT_EQ(e.ip, "");
  EXPECT_FALSE(Network_SlotUsed(2));
  EXPECT_EQ(Network_SlotServer(1)->clientCount, 0);
}

TEST_F(Connected, DestroyInsideAnEventStopsTheSplit) {
  handler = [](const NetEvent& e) {
    // Destroys whichever socket received the data, while the splitter is still working through the
    // same read.
    if (e.type == 3) Call("network_destroy", {e.id});
  };
  // Two packets in one send: the first event destroys the connection, the second never comes;
  // the sender hears its connection close.
  std::string two = std::string("\xDE\xC0\xAD\xDE\x0C\0\0\0\x01\0\0\0a", 13) + std::string("\xDE\xC0\xAD\xDE\x0C\0\0\0\x01\0\0\0b", 13);
  // Each frame is 12 header bytes and 1 of payload, so both fit in 26 bytes. Sending them raw
  // keeps them together and adds no further header.
  Call("network_send_raw", {0, Buf(two), 26});
  ASSERT_TRUE(TickForEvents(3));
  // Extra ticks give a wrongly delivered second packet the chance to appear before the count is
  // checked.
  for (int i = 0; i < 20; ++i) Network_Tick();
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[1].data, "a");
  EXPECT_EQ(events[2].type, 2);
  EXPECT_EQ(events[2].id, 0);
  EXPECT_EQ(events[2].socket, 0);
  EXPECT_TRUE(Network_SlotUsed(0)) << "the script's socket stays its own until it destroys it";
  EXPECT_FALSE(Network_SlotUsed(2));
  EXPECT_EQ(Network_SlotServer(1)->clientCount, 0);
}

TEST_F(Connected, ConnectInsideADataEventKeepsTheConnectionsOrder) {
  int depth = 0;
  std::vector<std::string> seen;  // data at the host, with the depth it arrived at
  // Captures by reference so that the nesting depth is recorded with each packet; depth is above 0
  // only while the handler for "a" is still running.
  handler = [&](const NetEvent& e) {
    if (e.type != 3 || e.id != 2) return;
    seen.push_back(e.data + "@" + std::to_string(depth));
    if (e.data != "a") return;
    ++depth;
    // More data waits on this connection while the handler connects to the same server.
    Call("network_send_packet", {0, Buf("b"), 1});
    // Gives "b" time to reach the host's side, so that it is really waiting when the nested
    // connect starts.
    Platform_SleepMillisecondsReal(5);
    int other = static_cast<int>(Call("network_create_socket", {0}).real());
    // The server must be served inside this call, or the handshake could not finish. If that also
    // read connection 2, "b" would arrive within the handler for "a" and be recorded as "b@1".
    EXPECT_EQ(Call("network_connect", {other, "127.0.0.1", Port(1)}).real(), 0);
    --depth;
  };
  Call("network_send_packet", {0, Buf("a"), 1});
  ASSERT_TRUE(TickUntil([&] { return seen.size() >= 2; }));
  EXPECT_EQ(seen, (std::vector<std::string>{"a@0", "b@0"}));
}

TEST_F(Connected, HandlerThatReplacesThePacketBufferKeepsItsOwn) {
  int made = -1;
  handler = [&](const NetEvent& e) {
    if (e.type != 3) return;
    // Deleting the event's buffer frees its id, and the buffer created next gets the same id, as
    // the check on made below confirms. The clean-up after the event therefore cannot go by the id
    // alone, or it would delete the game's own buffer.
    Call("buffer_delete", {e.buffer});
    made = static_cast<int>(Call("buffer_create", {4, 0, 1}).real());
    Call("ds_map_destroy", {e.asyncLoad});  // the game may destroy the map too
  };
  Call("network_send_packet", {0, Buf("x"), 1});
  ASSERT_TRUE(TickForEvents(2));
  ASSERT_GE(made, 0);
  EXPECT_EQ(made, events[1].buffer);
  EXPECT_NE(Buffer_Get(made), nullptr);  // the game's buffer survived the event
  handler = nullptr;
  // A second packet shows that the destroyed map and the replaced buffer leave nothing stale
  // behind for the next event.
  Call("network_send_packet", {0, Buf("y"), 1});
  ASSERT_TRUE(TickForEvents(3));
  EXPECT_EQ(events[2].type, 3);  // a fresh map carried the next event
  EXPECT_EQ(events[2].data, "y");
}

TEST_F(Connected, DestroyedServerLeavesItsConnections) {
  Call("network_destroy", {1});
  // Destroying the server does not take its accepted connections along; each keeps its slot until
  // it is destroyed itself.
  ASSERT_NE(Network_SlotSocket(2), nullptr);
  Call("network_send_packet", {0, Buf("unheard"), 7});
  for (int i = 0; i < 50; ++i) {
    Network_Tick();
    Platform_SleepMillisecondsReal(1);
  }
  // Only the connect event from SetUp is there: with the server gone, data sent to connection 2
  // raises nothing.
  EXPECT_EQ(events.size(), 1u);
  Call("network_destroy", {2});
  EXPECT_FALSE(Network_SlotUsed(2));
}

TEST_F(NetTest, FullServerRefusesThenAcceptsAgain) {
  CaptureConsole log(&Core_GeneralLog());
  // Room for two clients, so the third connect below is the first one over the limit.
  ASSERT_EQ(Call("network_create_server", {0, 0, 2}).real(), 0);
  int port = Port(0);
  for (int i = 0; i < 3; ++i) Call("network_create_socket", {0});  // 1, 2, 3
  EXPECT_EQ(Call("network_connect", {1, "127.0.0.1", port}).real(), 0);
  EXPECT_EQ(Call("network_connect", {2, "127.0.0.1", port}).real(), 0);
  EXPECT_EQ(Call("network_connect", {3, "127.0.0.1", port}).real(), -1);
  EXPECT_NE(log.text.find("Client Refused: 127.0.0.1\n"), std::string::npos);
  EXPECT_NE(log.text.find("Conected: 127.0.0.1\n"), std::string::npos);
  // The refused socket loses its handle but keeps its slot, so the same id can be used for the
  // retry at the end.
  EXPECT_EQ(Network_SlotSocket(3)->mainHandle, kNoSocket);
  Call("network_destroy", {1});
  // The place becomes free only when a tick sees the first client's close, so the retry has to
  // wait for the count to drop.
  ASSERT_TRUE(TickUntil([&] { return Network_SlotServer(0)->clientCount == 1; }));
  EXPECT_NE(log.text.find("Disconnected: 127.0.0.1\n"), std::string::npos);
  EXPECT_EQ(Call("network_connect", {3, "127.0.0.1", port}).real(), 0);
}

TEST_F(NetTest, AnswerFedByteByByteThenDataInTheSameRead) {
  ASSERT_EQ(Call("network_create_server", {0, 0, 4}).real(), 0);
  ASSERT_EQ(Call("network_create_socket", {0}).real(), 1);
  // A raw connect does no handshake of its own, which leaves the test free to send the answer in
  // pieces of its choice.
  ASSERT_EQ(Call("network_connect_raw", {1, "localhost", Port(0)}).real(), 0);
  uint8_t answer[netproto::kAnswerLength];
  netproto::AnswerBytes(answer);
  // Sends 15 of the 16 bytes one at a time, with ticks in between, so the server has to keep a
  // partly received answer from one tick to the next.
  for (size_t i = 0; i + 1 < sizeof answer; ++i) {
    Call("network_send_raw", {1, Buf(std::string(1, static_cast<char>(answer[i]))), 1});
    for (int k = 0; k < 3; ++k) {
      Network_Tick();
      Platform_SleepMillisecondsReal(1);
    }
  }
  for (const NetEvent& e : events) EXPECT_NE(e.type, 1) << "no connect before the whole answer";
  // The last byte of the answer and a framed packet together.
  std::string last(1, static_cast<char>(answer[15]));
  std::string framed = std::string("\xDE\xC0\xAD\xDE\x0C\0\0\0\x02\0\0\0hi", 14);
  // One byte of answer and 14 of frame make 15. The server must finish the handshake and hand the
  // remaining 14 bytes to the splitter within the same read.
  Call("network_send_raw", {1, Buf(last + framed), 15});
  ASSERT_TRUE(TickUntil([&] { return events.size() >= 3; }));
  // The greeting and confirmation reached the raw socket as data; the host saw connect + data.
  std::vector<int> types;
  // Packs type and id into one number: a connect at server 0 becomes 1 * 100 + 0 = 100, and data
  // on connection 2 becomes 3 * 100 + 2 = 302.
  for (const NetEvent& e : events) types.push_back(e.type * 100 + e.id);
  EXPECT_NE(std::find(types.begin(), types.end(), 100), types.end());  // connect at server 0
  EXPECT_NE(std::find(types.begin(), types.end(), 302), types.end());  // data of connection 2
  for (const NetEvent& e : events) {
    if (e.type == 3 && e.id == 2) EXPECT_EQ(e.data, "hi");
  }
}

TEST_F(NetTest, WrongAnswerClosesSilently) {
  ASSERT_EQ(Call("network_create_server", {0, 0, 4}).real(), 0);
  ASSERT_EQ(Call("network_create_socket", {0}).real(), 1);
  ASSERT_EQ(Call("network_connect_raw", {1, "127.0.0.1", Port(0)}).real(), 0);
  ASSERT_TRUE(TickUntil([&] { return Network_SlotUsed(2); }));
  // These 16 bytes are as long as a real answer, so the server turns them down for their content
  // and not for being incomplete.
  Call("network_send_raw", {1, Buf("GET / HTTP/1.0\r\n"), 16});
  ASSERT_TRUE(TickUntil([&] { return !Network_SlotUsed(2); }));
  EXPECT_EQ(Network_SlotServer(0)->clientCount, 0);
  // The server says nothing; the raw socket hears the greeting, then its connection close.
  for (const NetEvent& e : events) EXPECT_TRUE(e.type == 3 || (e.type == 2 && e.id == 1)) << e.type << " " << e.id;
}

TEST_F(NetTest, PeerLeavingBeforeItsAnswerStillRaisesTheDisconnect) {
  ASSERT_EQ(Call("network_create_server", {0, 0, 4}).real(), 0);
  ASSERT_EQ(Call("network_create_socket", {0}).real(), 1);
  ASSERT_EQ(Call("network_connect_raw", {1, "127.0.0.1", Port(0)}).real(), 0);
  ASSERT_TRUE(TickUntil([&] { return Network_SlotUsed(2); }));
  Call("network_destroy", {1});
  // The connection holds slot 2 even before its handshake is complete, and a tick frees it once
  // the peer's close is seen.
  ASSERT_TRUE(TickUntil([&] { return !Network_SlotUsed(2); }));
  // The raw socket may have heard the greeting as data first; no connect event ever came.
  ASSERT_FALSE(events.empty());
  for (const NetEvent& e : events) EXPECT_NE(e.type, 1);
  EXPECT_EQ(events.back().type, 2);
  // The event goes to server 0 and names connection 2, although the script was never told about a
  // connect for it.
  EXPECT_EQ(events.back().id, 0);
  EXPECT_EQ(events.back().socket, 2);
}

TEST_F(NetTest, SilentPeerClosedAfterTheHandshakeTimeout) {
  // Switched on before the server and its connection exist, so the start of the wait and the later
  // checks use the same clock.
  TestSeams_ForTest().virtualClock = true;
  ASSERT_EQ(Call("network_create_server", {0, 0, 4}).real(), 0);
  ASSERT_EQ(Call("network_create_socket", {0}).real(), 1);
  ASSERT_EQ(Call("network_connect_raw", {1, "127.0.0.1", Port(0)}).real(), 0);
  ASSERT_TRUE(TickUntil([&] { return Network_SlotUsed(2); }));
  // 9,000,000 is still within the limit; the next step brings the total to 11,000,000 and passes
  // it.
  Platform_AdvanceVirtualClock(9'000'000);
  Network_Tick();
  EXPECT_TRUE(Network_SlotUsed(2));
  Platform_AdvanceVirtualClock(2'000'000);
  Network_Tick();
  EXPECT_FALSE(Network_SlotUsed(2));
  EXPECT_EQ(Network_SlotServer(0)->clientCount, 0);
  // Unlike a peer that leaves by itself, one closed by the timeout raises no disconnect at the
  // server.
  for (const NetEvent& e : events) EXPECT_FALSE(e.type == 2 && e.id == 0) << "the server raised a disconnect";
}

TEST_F(NetTest, TableOfSixtyFourSlots) {
  // Slots are handed out in ascending order from 0, and servers share the same table, so both
  // kinds of create fail once it is full.
  for (int i = 0; i < kNetworkSlotCount; ++i) ASSERT_EQ(Call("network_create_socket", {1}).real(), i);
  EXPECT_EQ(Call("network_create_socket", {0}).real(), -1);
  EXPECT_EQ(Call("network_create_server", {0, 0, 4}).real(), -1);
  Call("network_destroy", {17});
  // Slot 17 is the only free one, so its id must be used again.
  EXPECT_EQ(Call("network_create_socket", {0}).real(), 17);
  // Ids outside the table are ignored.
  Call("network_destroy", {64});
  Call("network_destroy", {-1});
}

TEST_F(NetTest, BuiltinChecks) {
  struct Case {
    const char* name;
    std::vector<Val> args;
    double result;
    const char* error;
  };
  int buffer = Buf("abcd");
  const Case cases[] = {
      {"network_create_server", {0, 0, 0}, -1, "Illegal number of clients for server"},
      {"network_create_server", {0, 0, 1015}, -1, "Illegal number of clients for server"},
      {"network_create_server", {0, 0, 1014.5}, -1, "Illegal number of clients for server"},
      {"network_create_socket", {}, -1, "Illegal argument count"},
      {"network_connect", {0, 5, 80}, 0, "Illegal argument type"},
      {"network_connect", {40, "127.0.0.1", 80}, -1, ""},
      {"network_connect_raw", {40, "127.0.0.1", 80}, -1, ""},
      {"network_send_packet", {40, buffer, 4}, -1, ""},
      {"network_send_broadcast", {40, 9, 99, 4}, 0, "Illegal Buffer ID"},
      {"network_receive_packet", {0, 99, 0}, 0, "Illegal Buffer ID"},
      {"network_destroy", {3}, -1, ""},
      {"network_set_timeout", {40, 10, 10}, 0, ""},
  };
  for (const Case& c : cases) {
    // Clears the previous case's error, since a leftover text could satisfy the check of a later
    // case.
    Error_ResetState();
    EXPECT_EQ(Call(c.name, c.args).real(), c.result) << c.name;
    // Searching for an empty text succeeds in any string, so this line proves nothing for cases
    // without an error; the line after it checks that those left the text empty.
    EXPECT_EQ(qvtest::LastErrorText().find(c.error) != std::string::npos, true) << c.name << ": " << qvtest::LastErrorText();
    if (c.error[0] == '\0') EXPECT_EQ(qvtest::LastErrorText(), "") << c.name;
  }
  Val resolved = Call("network_resolve", {""});
  EXPECT_TRUE(resolved.isString());
  EXPECT_EQ(resolved.text(), "");
  EXPECT_EQ(Call("network_resolve", {"localhost"}).text(), "127.0.0.1");
  EXPECT_EQ(Call("network_resolve", {"10.1.2.3"}).text(), "10.1.2.3");
}

TEST_F(NetTest, SendSizesAreClampedToTheBuffer) {
  ASSERT_EQ(Call("network_create_server", {0, 0, 4}).real(), 0);
  ASSERT_EQ(Call("network_create_socket", {0}).real(), 1);
  ASSERT_EQ(Call("network_connect", {1, "127.0.0.1", Port(0)}).real(), 0);
  int buffer = Buf("four");
  // The size is limited to the buffer's 4 bytes, and the header adds 12, which gives 16.
  EXPECT_EQ(Call("network_send_packet", {1, buffer, 1000}).real(), 16);
  // A negative size counts as 0, so only the 12-byte header is sent.
  EXPECT_EQ(Call("network_send_packet", {1, buffer, -5}).real(), 12);
  // A raw send adds no header, so the limited size is the whole result.
  EXPECT_EQ(Call("network_send_raw", {1, buffer, 99}).real(), 4);
}

TEST_F(NetTest, UdpServerHearsDatagramsWithTheirSender) {
  ASSERT_EQ(Call("network_create_server", {1, 0, 4}).real(), 0);
  ASSERT_EQ(Call("network_create_socket", {1}).real(), 1);
  int port = Port(0);
  // An empty datagram first: it says nothing, and what follows it is still read.
  uint32_t loopback = 0x7F000001;
  // On UDP a receive of 0 bytes is a valid empty datagram and not a close, so the read loop must
  // go on to the ones behind it.
  ASSERT_EQ(Platform_SocketSendTo(Network_SlotSocket(1)->mainHandle, loopback, port, "", 0), 0);
  // The UDP send reports 0 for success here, not the number of bytes as the packet send does.
  EXPECT_EQ(Call("network_send_udp", {1, "127.0.0.1", port, Buf("hello"), 5}).real(), 0);
  EXPECT_EQ(Call("network_send_udp", {1, "127.0.0.1", port, Buf("again"), 5}).real(), 0);
  ASSERT_TRUE(TickForEvents(2));
  EXPECT_EQ(events[0].type, 3);
  EXPECT_EQ(events[0].id, 0);
  EXPECT_EQ(events[0].ip, "127.0.0.1");
  EXPECT_EQ(events[0].data, "hello");
  EXPECT_EQ(events[1].data, "again");
}

TEST_F(NetTest, UdpScriptSocketSplitsEachDatagram) {
  ASSERT_EQ(Call("network_create_server", {1, 0, 4}).real(), 0);
  ASSERT_EQ(Call("network_create_socket", {1}).real(), 1);
  ASSERT_EQ(Call("network_create_socket", {1}).real(), 2);
  // Socket 2 gets its port by sending once.
  Call("network_send_udp", {2, "127.0.0.1", Port(0), Buf("hi"), 2});
  // The port can be read only after the first send, because the system binds the socket at that
  // point.
  int port2 = Platform_SocketLocalPort(Network_SlotSocket(2)->mainHandle);
  ASSERT_GT(port2, 0);
  // Waits until the server has heard "hi" and then clears the list, so that the indexes below
  // count only what socket 2 receives.
  ASSERT_TRUE(TickForEvents(1));
  events.clear();
  uint32_t loopback = 0x7F000001;
  PlatformSocket from = Network_SlotSocket(1)->mainHandle;
  std::string raw = "raw datagram";
  ASSERT_EQ(Platform_SocketSendTo(from, loopback, port2, "", 0), 0);
  ASSERT_EQ(Platform_SocketSendTo(from, loopback, port2, raw.data(), raw.size()), 12);
  // Each datagram is split on its own. Treated as one stream, the raw bytes before it would take
  // this frame in as more raw data.
  EXPECT_EQ(Call("network_send_udp", {1, "127.0.0.1", port2, Buf("framed"), 6}).real(), 0);
  ASSERT_TRUE(TickForEvents(2));
  // The raw datagram did not swallow the framed one behind it.
  EXPECT_EQ(events[0].id, 2);
  EXPECT_EQ(events[0].data, raw);
  // Data on a script's UDP socket carries no sender address, unlike the same kind of event at a
  // UDP server.
  EXPECT_EQ(events[0].ip, "");
  EXPECT_EQ(events[1].data, "framed");
}

TEST_F(NetTest, DebuggerServerHandsRequestsToTheDebugger) {
  // Static because the hooks are lambdas without captures. The values would outlast a repeated run
  // of the test, so they are cleared first.
  static std::vector<std::string> requests;
  static int connected, disconnected;
  requests.clear();
  connected = disconnected = 0;
  // Starts from the hooks already installed, so only the debugger ones are replaced.
  NetworkHooks hooks = Network_State().hooks;
  // A slot id of -1 shows that a debugger connection takes no place in the script's table.
  hooks.debugConnected = [](zqSocket* c) { ++connected; EXPECT_EQ(c->slotId, -1); };
  hooks.debugRequest = [](zqSocket*, const uint8_t* b, size_t n) {
    requests.emplace_back(reinterpret_cast<const char*>(b), n);
    return true;
  };
  hooks.debugDisconnected = [] { ++disconnected; };
  Network_SetHooks(hooks);
  zqServer debugServer;
  ASSERT_EQ(debugServer.Start(0, 0, 1, true), 0);
  // A plain socket plays the remote debugger; the test polls the server as the debugger's tick would.
  int port = debugServer.Port();
  PlatformSocket s = Platform_SocketOpen(false);
  ASSERT_EQ(Platform_SocketConnect(s, 0x7F000001, port, 1000), 0);
  uint8_t answer[netproto::kAnswerLength];
  netproto::AnswerBytes(answer);
  std::string request(44, '\0');
  netproto::WriteU32(reinterpret_cast<uint8_t*>(request.data()), netproto::kDebugWord);
  netproto::WriteU32(reinterpret_cast<uint8_t*>(request.data()) + 4, netproto::kDebugHeaderLength);
  netproto::WriteU32(reinterpret_cast<uint8_t*>(request.data()) + 8, 2);
  for (int i = 0; i < 200 && connected == 0; ++i) {
    debugServer.Poll();
    // Sent after several polls, so that the server has normally accepted the connection and has to
    // wait for the answer.
    if (i == 5) Platform_SocketSend(s, answer, sizeof answer, 100);
    Platform_SleepMillisecondsReal(1);
  }
  EXPECT_EQ(connected, 1);
  Platform_SocketSend(s, request.data(), request.size(), 100);
  // These bytes follow the request directly. They must neither become part of it nor reach a
  // script, and they make the server drop the link.
  Platform_SocketSend(s, "plain", 5, 100);
  for (int i = 0; i < 200 && requests.empty(); ++i) {
    debugServer.Poll();
    Platform_SleepMillisecondsReal(1);
  }
  // Bytes that are no request end the link from the server's side.
  for (int i = 0; i < 200 && disconnected == 0; ++i) {
    debugServer.Poll();
    Platform_SleepMillisecondsReal(1);
  }
  // Exactly one request, with all of its 44 bytes, must have reached the hook.
  EXPECT_EQ(requests, std::vector<std::string>{request});
  EXPECT_EQ(disconnected, 1);
  Platform_SocketClose(s);
  EXPECT_EQ(debugServer.clientCount, 0);
  EXPECT_TRUE(events.empty());  // a debugger server raises no script events
}

TEST_F(NetTest, BroadcastGoesToTheSeamAddressOnOneHandle) {
  // Directs the broadcast to the loopback network, so the test sends nothing to the real one.
  TestSeams_ForTest().broadcastAddress = "127.255.255.255";
  ASSERT_EQ(Call("network_create_server", {1, 0, 4}).real(), 0);
  ASSERT_EQ(Call("network_create_socket", {1}).real(), 1);
  int port = Port(0);
  EXPECT_EQ(Call("network_send_broadcast", {1, port, Buf("announce"), 8}).real(), 0);
  PlatformSocket first = Network_SlotSocket(1)->broadcastHandle;
  EXPECT_EQ(Call("network_send_broadcast", {1, port, Buf("again!!!"), 8}).real(), 0);
  // The second broadcast must use the handle opened by the first instead of opening another one
  // each time.
  EXPECT_EQ(Network_SlotSocket(1)->broadcastHandle, first);
  ASSERT_TRUE(TickForEvents(2));
  EXPECT_EQ(events[0].data, "announce");
  EXPECT_EQ(events[0].ip, "127.0.0.1");
  EXPECT_EQ(events[0].id, 0);
  // A seam that is not an address sends nothing (never to the LAN).
  TestSeams_ForTest().broadcastAddress = "not-an-address";
  EXPECT_EQ(Call("network_send_broadcast", {1, port, Buf("x"), 1}).real(), -2);
}

TEST_F(NetTest, ConnectToAClosedPortFails) {
  // A port that was free a moment ago.
  PlatformSocket probe = Platform_SocketOpen(false);
  // Taking a port from the system and giving it back yields a number that very probably has no
  // listener.
  Platform_SocketBindAny(probe, 0);
  int port = Platform_SocketLocalPort(probe);
  Platform_SocketClose(probe);
  ASSERT_EQ(Call("network_create_socket", {0}).real(), 0);
  EXPECT_EQ(Call("network_connect_raw", {0, "127.0.0.1", port}).real(), -1);
  EXPECT_EQ(Network_SlotSocket(0)->mainHandle, kNoSocket);
  // Tries again on the same slot after its handle was closed: the slot must still accept the call
  // and report the failure in the same way.
  EXPECT_EQ(Call("network_connect", {0, "127.0.0.1", port}).real(), -1);
  Call("network_destroy", {0});
}

}  // namespace
