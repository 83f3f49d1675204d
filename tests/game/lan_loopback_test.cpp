// The game's network controller on real loop-back sockets: the host's create event opens its
// server on PORT_PLAY and joins it as player 0; a raw peer speaks the runner's framing and sends
// cut, padded, out-of-range and unknown packets, raw bytes and UDP look-alikes on the discovery
// port, and a second peer joins during a round. Then a fake host feeds a real client's
// controller bad lobby-state, start, game-data and trap packets between good ones.
// qv-test-lock: game_ports
// qv-test-link-target: traitor_house_logic qv_runner_builtins
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "core/console.h"
#include "game/logic/lan_protocol.h"
#include "net/net_framing.h"
#include "platform/dialog_backend.h"
#include "platform/platform_socket.h"
#include "support/capture_console.h"
#include "support/lan_world_gtest.h"
#include "world/event_dispatch.h"

namespace {

using namespace game;
namespace lan = game::lan;
using Bytes = std::vector<uint8_t>;

constexpr uint32_t kLoopback = 0x7F000001;

using qvtest::Packet;
using qvtest::World;

Bytes Framed(const Bytes& payload) {
  Bytes out(netproto::kHeaderLength);
  netproto::WriteHeader(out.data(), static_cast<uint32_t>(payload.size()));
  out.insert(out.end(), payload.begin(), payload.end());
  return out;
}

// Runs the runner's network stage until `done` holds (at most a few seconds).
bool PumpUntil(const std::function<bool()>& done) {
  for (int i = 0; i < 400; ++i) {
    Network_Tick();
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

// A moment of network stages, for what was sent on loop-back to arrive and be handled.
void Settle() {
  for (int i = 0; i < 20; ++i) {
    Network_Tick();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

// A TCP peer of our own on loop-back, speaking the runner's framing.
class RawPeer {
 public:
  ~RawPeer() { Close(); }
  void Close() {
    if (s_ != kNoSocket) Platform_SocketClose(s_);
    s_ = kNoSocket;
  }
  // Connects to the host and answers its greeting while the host's server is pumped.
  bool Join() {
    s_ = Platform_SocketOpen(false);
    if (Platform_SocketConnect(s_, kLoopback, PORT_PLAY, 2000) != 0) return false;
    Platform_SocketSetNonBlocking(s_, true);
    if (!PumpUntil([&] { return Read(netproto::kGreetingLength); })) return false;
    uint8_t answer[netproto::kAnswerLength];
    netproto::AnswerBytes(answer);
    held_.clear();
    Send(Bytes(answer, answer + sizeof answer));
    // The confirmation, unless the host closes the connection at once.
    PumpUntil([&] { return Read(netproto::kConfirmLength) || closed_; });
    if (held_.size() >= netproto::kConfirmLength)
      held_.erase(held_.begin(), held_.begin() + static_cast<long>(netproto::kConfirmLength));
    return true;
  }
  void Send(const Bytes& b) { Platform_SocketSend(s_, b.data(), b.size(), 1000); }
  // Reads what has arrived; true once at least n bytes are held.
  bool Read(size_t n) {
    uint8_t chunk[4096];
    for (;;) {
      const int64_t got = Platform_SocketReceive(s_, chunk, sizeof chunk);
      if (got == 0) closed_ = true;
      if (got <= 0) break;
      held_.insert(held_.end(), chunk, chunk + got);
    }
    return held_.size() >= n;
  }
  // The payloads of the frames received so far, in order.
  std::vector<Bytes> Frames() {
    Read(0);
    std::vector<Bytes> out;
    size_t at = 0;
    while (held_.size() - at >= netproto::kHeaderLength) {
      const uint32_t n = netproto::ReadU32(held_.data() + at + 8);
      if (held_.size() - at - netproto::kHeaderLength < n) break;
      const uint8_t* p = held_.data() + at + netproto::kHeaderLength;
      out.emplace_back(p, p + n);
      at += netproto::kHeaderLength + n;
    }
    held_.erase(held_.begin(), held_.begin() + static_cast<long>(at));
    return out;
  }
  bool Closed() {
    Read(0);
    return closed_;
  }
  PlatformSocket handle() const { return s_; }
  void Adopt(PlatformSocket s) {
    s_ = s;
    Platform_SocketSetNonBlocking(s_, true);
  }

 private:
  PlatformSocket s_ = kNoSocket;
  Bytes held_;
  bool closed_ = false;
};

double Listed(CInstance* c) { return Call(c, c, fn::ds_list_size, I(c, inst::socketlist)).Real(); }

class LanLoopback : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(World().Load(QV_BINARY_DIR "/game/traitor-house.win", &error)) << error;
    World().Reset();
    G(global::ServerType) = 0;
    G(global::connectip) = "127.0.0.1";
    G(global::playerName) = "Host";
    G(global::serverName) = "Den";
  }
  void TearDown() override {
    World().Reset();
    Network_DestroyAll();
  }
};

TEST_F(LanLoopback, AHostilePeerChangesNothingItShouldNot) {
  G(global::haveServer) = true;
  CInstance* host = World().Make(objNetworkController);
  Instance_PerformEvent(host, host, 0, 0);  // the game's create event: server, own connection
  ASSERT_GE(I(host, inst::server).Real(), 0.0);
  ASSERT_EQ(Listed(host), 1.0);
  EXPECT_EQ(G(global::MyNumber).Real(), 0.0);
  EXPECT_EQ(G(global::playerTotal).Real(), 1.0);

  RawPeer peer;
  ASSERT_TRUE(peer.Join());
  ASSERT_TRUE(PumpUntil([&] { return Listed(host) == 2; }));
  // Bad packets, framed and raw, then a good one.
  qvtest::CaptureConsole log(&Core_GeneralLog());
  for (const Bytes& bad : {Bytes{0}, Bytes{0, 1, 'R', 'a', 'w'}, Bytes{0, 1, 'R', 0, 0}, Bytes{0, 3, 'R', 0},
                           Bytes{9, 9}, Bytes{1, 4, 3, 1}})
    peer.Send(Framed(bad));
  peer.Send(Bytes{'r', 'a', 'w', 0});  // not a frame: raw data
  // The discovery port's look-alikes reach the host too, on its listener.
  G(global::broadcastServer) = Call(host, host, fn::network_create_server, 1, PORT_BROADCAST, 100);
  PlatformSocket udp = Platform_SocketOpen(true);
  for (const Bytes& d : {Packet([](IBuffer* b) { return lan::WriteLobby(b, 1, "Udp"); }), Bytes{1, 4, 3, 1}, Bytes{0}})
    Platform_SocketSendTo(udp, kLoopback, PORT_BROADCAST, d.data(), d.size());
  Platform_SocketClose(udp);
  Settle();  // let everything arrive
  EXPECT_STREQ(I(host, inst::name).At(1).Text(), "");
  EXPECT_STREQ(I(host, inst::name).At(0).Text(), "Host");
  EXPECT_NE(log.text.find("LAN: dropped lobby packet from player 1"), std::string::npos) << log.text;

  peer.Send(Framed(Packet([](IBuffer* b) { return lan::WriteLobby(b, 1, "Raw"); })));
  ASSERT_TRUE(PumpUntil([&] { return std::string(I(host, inst::name).At(1).Text()) == "Raw"; }));
  // The host's own lobby packet goes round its loop-back connection to player 0.
  G(global::playerName) = "Hostess";
  RunScript(host, host, qvs_Script_sendLobbyPacket);
  EXPECT_TRUE(PumpUntil([&] { return std::string(I(host, inst::name).At(0).Text()) == "Hostess"; }));

  // The lobby state reaches the peer with its number.
  World().BeginStep();
  std::vector<Bytes> frames;
  ASSERT_TRUE(PumpUntil([&] {
    for (Bytes& f : peer.Frames()) frames.push_back(f);
    return !frames.empty();
  }));
  const auto state = std::get<lan::LobbyStatePacket>(lan::DecodeFromHost(frames.back()));
  EXPECT_EQ(state.receiver, 1);
  ASSERT_EQ(state.players.size(), 2u);
  EXPECT_EQ(state.players[0].name, "Hostess");
  EXPECT_EQ(state.players[1].name, "Raw");

  // A round of two; a second peer's join is refused and its connection closed.
  for (int n = 0; n < 2; ++n) {
    CInstance* p = World().Make(objPlayer, 100 + n, 200);
    I(p, inst::mHealth) = 4;
    for (int k = 0; k <= KEY_SHIFT; ++k) G(global::Keys).SetAt(n, k, 0);
  }
  G(global::gameState) = CMD_GAME;
  RawPeer late;
  ASSERT_TRUE(late.Join());
  EXPECT_TRUE(PumpUntil([&] { return late.Closed(); }));
  EXPECT_EQ(Listed(host), 2.0);
  EXPECT_NE(log.text.find("refused connection"), std::string::npos) << log.text;

  // The next step sends both players' state.
  World().BeginStep();
  frames.clear();
  ASSERT_TRUE(PumpUntil([&] {
    for (Bytes& f : peer.Frames()) frames.push_back(f);
    return !frames.empty() && frames.back().size() == 4 + 2 * lan::kRecordSize;
  }));
  const auto data = std::get<lan::GameDataPacket>(lan::DecodeFromHost(frames.back()));
  EXPECT_EQ(data.receiver, 1);
  EXPECT_EQ(data.players[1].x, 101);
  Call(host, host, fn::network_destroy, G(global::broadcastServer));
}

TEST_F(LanLoopback, AFakeHostCannotBendARealClient) {
  // The fake host: accepts on PORT_PLAY and does the server's side of the handshake, while the
  // client's create event waits in its connect.
  PlatformSocket listener = Platform_SocketOpen(false);
  Platform_SocketSetReuseAddress(listener);
  ASSERT_EQ(Platform_SocketBindLoopback(listener, PORT_PLAY), 0);
  Platform_SocketListen(listener, 4);
  PlatformSocket accepted = kNoSocket;
  std::thread fakeHost([&] {
    uint32_t from = 0;
    accepted = Platform_SocketAccept(listener, &from);
    Platform_SocketSend(accepted, netproto::kGreeting, netproto::kGreetingLength, 1000);
    uint8_t answer[netproto::kAnswerLength];
    size_t got = 0;
    for (int tries = 0; got < sizeof answer && tries < 3000; ++tries) {
      const int64_t n = Platform_SocketReceive(accepted, answer + got, sizeof answer - got);
      if (n == 0) break;
      if (n > 0) got += static_cast<size_t>(n);
      else std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    uint8_t confirm[netproto::kConfirmLength];
    netproto::ConfirmBytes(confirm);
    Platform_SocketSend(accepted, confirm, sizeof confirm, 1000);
  });
  G(global::haveServer) = false;
  G(global::MyNumber) = -1;
  CInstance* client = World().Make(objNetworkController);
  Instance_PerformEvent(client, client, 0, 0);  // connects and sends its lobby packet
  fakeHost.join();
  Platform_SocketClose(listener);
  RawPeer host;
  host.Adopt(accepted);
  std::vector<Bytes> frames;
  ASSERT_TRUE(PumpUntil([&] {
    for (Bytes& f : host.Frames()) frames.push_back(f);
    return !frames.empty();
  }));
  const auto hello = std::get<lan::LobbyPacket>(lan::DecodeFromClient(frames[0]));
  EXPECT_EQ(hello.name, "Host");
  EXPECT_FALSE(hello.ready);

  auto send = [&](const Bytes& payload) {
    host.Send(Framed(payload));
    Settle();
  };
  auto lobbyState = [](int receiver, std::vector<lan::LobbyEntry> players) {
    return Packet([&](IBuffer* b) {
      const int32_t size = lan::WriteLobbyState(b, players);
      lan::PatchReceiver(b, lan::kLobbyStateReceiverAt, receiver);
      return size;
    });
  };
  send(lobbyState(2, {{1, "Den"}, {0, "Host"}}));  // receiver beyond the count
  send(Bytes{0, 2, 1, 1, 'D', 0, 0, 'H'});        // a name without its end
  EXPECT_EQ(G(global::MyNumber).Real(), -1.0);
  send(lobbyState(1, {{1, "Den"}, {0, "Host"}}));
  EXPECT_EQ(G(global::MyNumber).Real(), 1.0);
  EXPECT_EQ(G(global::playerTotal).Real(), 2.0);

  send(Bytes{1, 2, 11, 1, 0, 0, 0, 0, 0});  // eleven players
  send(Bytes{1, 2, 2, 1, 0, 0, 0, 0, 7});   // traitor 7
  EXPECT_EQ(G(global::gameState).Real(), 0.0);
  send(Packet([](IBuffer* b) { return lan::WriteStart(b, 2, 1, 777, 0); }));
  EXPECT_EQ(G(global::gameState).Real(), 1.0);
  EXPECT_EQ(G(global::seed).Real(), 777.0);
  g_RunState.new_room = ROOM_CHANGE_NONE;

  // The game room: the own player (number 1) and the host's player.
  CInstance* own = World().Make(objPlayer, 5, 5);
  CInstance* other = World().Make(objOtherPlayer, 5, 5);
  CInstance* chandelier = World().Make(objChandTrap);
  auto gameData = [](double x0, double x1, double sprite) {
    return Packet([&](IBuffer* b) {
      const int32_t size = lan::WriteGameData(b, {{x0, 10, 3, 1, 0, 0, 1}, {x1, 10, sprite, 1, 0, 0, 1}});
      lan::PatchReceiver(b, lan::kGameReceiverAt, 1);
      return size;
    });
  };
  send(gameData(300, 400, 10));  // a sprite that is no player's
  send(Packet([](IBuffer* b) { return lan::WriteTrap(b, objChandTrap); }));
  EXPECT_EQ(Get(own, var::x).Real(), 5.0);
  EXPECT_EQ(Get(other, var::x).Real(), 5.0);
  EXPECT_TRUE(qvtest::LanWorld::raised().empty());
  send(gameData(300, 400, 4));
  EXPECT_EQ(Get(other, var::x).Real(), 300.0);
  EXPECT_EQ(Get(own, var::x).Real(), 400.0);
  send(Packet([&](IBuffer* b) { return lan::WriteTrap(b, chandelier->id); }));
  ASSERT_EQ(qvtest::LanWorld::raised().size(), 1u);
  EXPECT_EQ(qvtest::LanWorld::raised()[0].instance, chandelier->id);
  Call(client, client, fn::network_destroy, I(client, inst::client));
}

// Keeps the text of every message the game shows.
class MessageRecorder : public DialogBackend {
 public:
  explicit MessageRecorder(std::string* texts) : texts_(texts) {}
  DialogAnswer RunModal(const DialogSpec& spec) override {
    *texts_ += spec.text + "\n";
    return DialogAnswer{true, "", ""};
  }
  void Open(const DialogSpec& spec) override { RunModal(spec); }
  bool Poll(DialogAnswer*) override { return false; }
  bool IsOpen() const override { return false; }

 private:
  std::string* texts_;
};

// Failures of the create event: the message, then nothing left open and a restart.
class ControllerFailures : public LanLoopback {
 protected:
  void SetUp() override {
    LanLoopback::SetUp();
    Messages().clear();
    Dialog_SetBackend(std::make_unique<MessageRecorder>(&Messages()));
  }
  void TearDown() override {
    Dialog_SetBackend(nullptr);
    LanLoopback::TearDown();
  }
  static std::string& Messages() {
    static std::string text;
    return text;
  }
  // The create event of a new controller; true when the controller is gone after it.
  bool CreateAndLose() {
    CInstance* c = World().Make(objNetworkController);
    Instance_PerformEvent(c, c, 0, 0);
    const bool gone = c->IsMarkedDestroyed();
    World().Purge();
    return gone;
  }
  // Whether PORT_PLAY is free to listen on.
  static bool PortFree() {
    PlatformSocket s = Platform_SocketOpen(false);
    Platform_SocketSetReuseAddress(s);
    const bool ok = Platform_SocketBindAny(s, PORT_PLAY) == 0 && Platform_SocketListen(s, 1) == 0;
    Platform_SocketClose(s);
    return ok;
  }
  static int UsedSlots() {
    int n = 0;
    for (int32_t id = 0; id < kNetworkSlotCount; ++id) n += Network_SlotUsed(id) ? 1 : 0;
    return n;
  }
};

TEST_F(ControllerFailures, AClientThatCannotConnectClosesItsSocket) {
  G(global::haveServer) = false;
  EXPECT_TRUE(CreateAndLose());
  EXPECT_NE(Messages().find("Error - can not connect to server!!"), std::string::npos) << Messages();
  EXPECT_EQ(UsedSlots(), 0);
  EXPECT_EQ(g_RunState.new_room, ROOM_CHANGE_RESTART);
}

TEST_F(ControllerFailures, AHostWhoseLoopBackFailsLeavesThePortFree) {
  G(global::haveServer) = true;
  G(global::connectip) = "";
  EXPECT_TRUE(CreateAndLose());
  EXPECT_NE(Messages().find("Error - can not connect to server!!"), std::string::npos) << Messages();
  EXPECT_EQ(UsedSlots(), 0);
  EXPECT_TRUE(PortFree());
  EXPECT_EQ(g_RunState.new_room, ROOM_CHANGE_RESTART);
  EXPECT_EQ(G(global::haveServer).Real(), 0.0);
}

TEST_F(ControllerFailures, AHostWhosePortIsTakenShutsDown) {
  PlatformSocket taken = Platform_SocketOpen(false);
  Platform_SocketSetReuseAddress(taken);  // earlier tests' connections may linger on the port
  ASSERT_EQ(Platform_SocketBindAny(taken, PORT_PLAY), 0);
  Platform_SocketListen(taken, 1);
  G(global::haveServer) = true;
  EXPECT_TRUE(CreateAndLose());
  Platform_SocketClose(taken);
  EXPECT_NE(Messages().find("Server allready running......... Shutting down"), std::string::npos) << Messages();
  EXPECT_EQ(UsedSlots(), 0);
  EXPECT_EQ(g_RunState.new_room, ROOM_CHANGE_RESTART);
}

}  // namespace
