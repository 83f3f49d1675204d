// The host's and the client's packet handling and the host's round loop, run through the game's
// real handlers and data: networking events raised as the runner raises them, packets from
// the protocol's writers or cut and bent by hand.
// qv-test-link-target: traitor_house_logic qv_runner_builtins
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/console.h"
#include "game/logic/lan_protocol.h"
#include "lib/ds_tables.h"
#include "support/capture_console.h"
#include "support/lan_world_gtest.h"
#include "world/particles.h"

namespace {

using namespace game;
namespace lan = game::lan;
using Bytes = std::vector<uint8_t>;

using qvtest::Packet;
using qvtest::World;

class NetworkHandlers : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(World().Load(QV_BINARY_DIR "/game/traitor-house.win", &error)) << error;
    World().Reset();
  }
  void TearDown() override { World().Reset(); }

  // The host's controller with these sockets connected, in order.
  CInstance* Host(std::initializer_list<double> sockets) {
    CInstance* c = World().MakeController(true);
    for (double s : sockets) World().Connect(s);
    return c;
  }

  // The listed sockets with their numbers, in list order.
  static std::vector<std::pair<double, double>> Numbers(CInstance* c) {
    std::vector<std::pair<double, double>> out;
    const Value list = I(c, inst::socketlist), map = I(c, inst::clients);
    for (double k = 0; k < Call(c, c, fn::ds_list_size, list).Real(); ++k) {
      const Value s = Call(c, c, fn::ds_list_find_value, list, k);
      out.emplace_back(s.Real(), Call(c, c, fn::ds_map_find_value, map, s).Real());
    }
    EXPECT_EQ(Call(c, c, fn::ds_map_size, map).Real(), static_cast<double>(out.size()));
    return out;
  }

  // A round on the host: one player per listed socket, `Keys` zeroed, as the game room makes it.
  std::vector<CInstance*> StartRound(CInstance* host, int traitor) {
    const double count = Call(host, host, fn::ds_list_size, I(host, inst::socketlist)).Real();
    std::vector<CInstance*> players;
    for (int n = 0; n < count; ++n) {
      CInstance* p = World().Make(objPlayer, 100 * (n + 1), 500);
      I(p, inst::mHealth) = 4;
      I(p, inst::mCurrentWeapon) = KNIFE;
      I(p, inst::mWeaponSprite) = sprPlayerKnifeAttack;
      I(p, inst::mAmITheTraitor) = n == traitor;
      Set(p, var::sprite_index, sprPlayerIdle);
      for (int k = 0; k <= KEY_SHIFT; ++k) G(global::Keys).SetAt(n, k, 0);
      players.push_back(p);
    }
    G(global::gameState) = CMD_GAME;
    G(global::playerTotal) = count;
    return players;
  }

  static double Key(int n, int k) { return G(global::Keys).At(n, k).Real(); }
};

// ---- the host ----------------------------------------------------------------------------------

TEST_F(NetworkHandlers, HostNumbersConnectionsByPositionAcrossDepartures) {
  CInstance* host = Host({10, 11, 12});
  using N = std::vector<std::pair<double, double>>;
  EXPECT_EQ(Numbers(host), (N{{10, 0}, {11, 1}, {12, 2}}));
  for (const auto& [socket, name] : {std::pair<double, std::string>{10, "Host"}, {11, "Bea"}, {12, "Cid"}}) {
    const std::string text = name;
    World().Receive(socket, Packet([&](IBuffer* b) { return lan::WriteLobby(b, 1, text); }));
  }

  // The second leaves: the third moves to number 1 with its lobby entry; a fourth gets 2.
  World().Disconnect(11);
  EXPECT_EQ(Numbers(host), (N{{10, 0}, {12, 1}}));
  EXPECT_STREQ(I(host, inst::name).At(1).Text(), "Cid");
  EXPECT_STREQ(I(host, inst::name).At(2).Text(), "");
  World().Connect(13);
  EXPECT_EQ(Numbers(host), (N{{10, 0}, {12, 1}, {13, 2}}));

  // The lobby-state packet lists them in that order; the last copy went to number 2.
  World().BeginStep();
  EXPECT_EQ(G(global::playerTotal).Real(), 3.0);
  const Bytes sent = qvtest::LanWorld::LastWritten(host, 3 + 6 + 5 + 2);
  const auto state = std::get<lan::LobbyStatePacket>(lan::DecodeFromHost(sent));
  EXPECT_EQ(state.receiver, 2);
  EXPECT_EQ(state.players[0].name, "Host");
  EXPECT_EQ(state.players[1].name, "Cid");
  EXPECT_TRUE(state.players[1].ready);
  EXPECT_EQ(state.players[2].name, "");
  EXPECT_FALSE(state.players[2].ready);

  // A departure of a socket that is not listed changes nothing.
  World().Disconnect(40);
  EXPECT_EQ(Numbers(host).size(), 3u);
}

TEST_F(NetworkHandlers, HostRefusesJoinsDuringARoundAndAppliesDeparturesAfterIt) {
  CInstance* host = Host({10, 11, 12});
  StartRound(host, 0);
  using N = std::vector<std::pair<double, double>>;
  {
    qvtest::CaptureConsole log(&Core_GeneralLog());
    World().Connect(14);
    EXPECT_NE(log.text.find("LAN: refused connection 14: a round is running"), std::string::npos) << log.text;
  }
  World().Disconnect(11);  // held: the round's positions stay
  EXPECT_EQ(Numbers(host), (N{{10, 0}, {11, 1}, {12, 2}}));
  World().BeginStep();  // the round goes on without a fatal error
  EXPECT_EQ(G(global::playerTotal).Real(), 3.0);

  G(global::gameState) = CMD_LOBBY;  // the round is over
  World().BeginStep();
  EXPECT_EQ(Numbers(host), (N{{10, 0}, {12, 1}}));
  World().Connect(14);
  EXPECT_EQ(Numbers(host), (N{{10, 0}, {12, 1}, {14, 2}}));

  // Ten is the most; an id that is still listed comes back as a new connection.
  for (double s = 20; s < 27; ++s) World().Connect(s);
  qvtest::CaptureConsole log(&Core_GeneralLog());
  World().Connect(27);
  EXPECT_NE(log.text.find("LAN: refused connection 27: the game is full"), std::string::npos) << log.text;
  EXPECT_EQ(Numbers(host).size(), 10u);
  World().Connect(12);
  EXPECT_EQ(Numbers(host).back(), (std::pair<double, double>{12, 9}));
  EXPECT_EQ(Numbers(host)[1], (std::pair<double, double>{14, 1}));
}

TEST_F(NetworkHandlers, HostIgnoresSocketsItDoesNotListAndDropsBadPacketsWhole) {
  CInstance* host = Host({10, 11});
  World().Receive(11, Packet([](IBuffer* b) { return lan::WriteLobby(b, 1, "Bea"); }));
  // An announcement on the discovery listener, and a lobby packet from a socket nobody listed
  // (it would read as number 0, the host's).
  World().Receive(50, Packet([](IBuffer* b) { return lan::WriteAnnouncement(b, "Den"); }));
  World().Receive(51, Packet([](IBuffer* b) { return lan::WriteLobby(b, 1, "Intruder"); }));
  EXPECT_STREQ(I(host, inst::name).At(0).Text(), "");
  qvtest::CaptureConsole log(&Core_GeneralLog());
  for (Bytes bad : {Bytes{0}, Bytes{0, 0, 'X'}, Bytes{0, 2, 'X', 0}, Bytes{0, 0, 'X', 0, 0}, Bytes{7}})
    World().Receive(11, bad);
  EXPECT_STREQ(I(host, inst::name).At(1).Text(), "Bea");
  EXPECT_EQ(I(host, inst::ready).At(1).Real(), 1.0);
  EXPECT_NE(log.text.find("LAN: dropped lobby packet from player 1"), std::string::npos) << log.text;
  EXPECT_NE(log.text.find("LAN: dropped unknown packet from player 1"), std::string::npos) << log.text;
  World().BeginStep();  // the lobby list still joins its names
  EXPECT_EQ(G(global::playerTotal).Real(), 2.0);
}

TEST_F(NetworkHandlers, HostTakesKeysOnlyInARoundAndOnlyWhole) {
  CInstance* host = Host({10, 11, 12});
  World().Receive(12, Packet([](IBuffer* b) { return lan::WriteKey(b, KEY_D, 1); }));  // lobby: ignored
  std::vector<CInstance*> players = StartRound(host, 1);
  auto key = [](double socket, int k, int pressed) {
    World().Receive(socket, Packet([&](IBuffer* b) { return lan::WriteKey(b, k, pressed); }));
  };
  EXPECT_EQ(Key(2, KEY_D), 0.0);
  key(12, KEY_D, 1);
  EXPECT_EQ(Key(2, KEY_D), 1.0);
  key(12, KEY_D, 0);
  EXPECT_EQ(Key(2, KEY_D), 0.0);

  // Cut, padded and out-of-range keys write nothing.
  for (Bytes bad : {Bytes{1, 4, 3}, Bytes{1, 4, 3, 1, 0}, Bytes{1, 4, 9, 1}, Bytes{1, 4, 3, 2}, Bytes{1, 4}})
    World().Receive(12, bad);
  EXPECT_EQ(Key(2, KEY_D), 0.0);

  // The run key only from the traitor (player 1).
  key(12, KEY_SHIFT, 1);
  key(11, KEY_SHIFT, 1);
  EXPECT_EQ(Key(2, KEY_SHIFT), 0.0);
  EXPECT_EQ(Key(1, KEY_SHIFT), 1.0);

  // One-shot keys raise the player's user event at once; a dead player only falls.
  key(12, KEY_SPACEBAR, 1);
  key(11, KEY_GLOB_LEFT_PRESSED, 1);
  I(players[0], inst::mHealth) = 0;
  key(10, KEY_SPACEBAR, 1);
  key(10, KEY_W, 1);
  using R = qvtest::LanWorld::Raised;
  const std::vector<R>& raised = qvtest::LanWorld::raised();
  ASSERT_EQ(raised.size(), 2u);
  EXPECT_EQ(raised[0].instance, players[2]->id);
  EXPECT_EQ(raised[0].subtype, 10 + KEY_SPACEBAR);
  EXPECT_EQ(raised[1].instance, players[1]->id);
  EXPECT_EQ(raised[1].subtype, 10 + KEY_GLOB_LEFT_PRESSED);
  EXPECT_EQ(Get(players[0], var::sprite_index).Real(), static_cast<double>(sprFatalBack));
  EXPECT_EQ(Key(0, KEY_W), 0.0);
  // A lobby packet in a round changes nothing.
  World().Receive(11, Packet([](IBuffer* b) { return lan::WriteLobby(b, 1, "Late"); }));
  EXPECT_STREQ(I(host, inst::name).At(1).Text(), "");
}

TEST_F(NetworkHandlers, RoundLoopAppliesHeldKeysAndSendsEveryPlayer) {
  CInstance* host = Host({10, 11, 12});
  std::vector<CInstance*> players = StartRound(host, 0);
  World().Receive(11, Packet([](IBuffer* b) { return lan::WriteKey(b, KEY_S, 1); }));
  World().Receive(12, Packet([](IBuffer* b) { return lan::WriteKey(b, KEY_D, 1); }));
  Set(players[2], var::sprite_index, sprPlayerRunning);
  Set(players[0], var::sprite_index, sprPlayerRunning);
  Set(players[1], var::x, 1999.7);
  qvtest::LanWorld::raised().clear();
  World().BeginStep();

  EXPECT_EQ(Get(players[1], var::sprite_index).Real(), static_cast<double>(sprPlayerCrouch));
  EXPECT_EQ(Get(players[0], var::sprite_index).Real(), static_cast<double>(sprPlayerIdle));  // no A, no D
  ASSERT_EQ(qvtest::LanWorld::raised().size(), 1u);  // move right for player 2
  EXPECT_EQ(qvtest::LanWorld::raised()[0].subtype, 10 + 3);
  EXPECT_EQ(qvtest::LanWorld::raised()[0].instance, players[2]->id);

  const auto data = std::get<lan::GameDataPacket>(lan::DecodeFromHost(qvtest::LanWorld::LastWritten(host, 49)));
  EXPECT_EQ(data.count, 3);
  EXPECT_EQ(data.receiver, 2);
  EXPECT_EQ(data.players[1].x, 1999);
  EXPECT_EQ(data.players[1].sprite, sprPlayerCrouch);
  EXPECT_EQ(data.players[2].x, 300);
  EXPECT_EQ(data.players[0].health, 4);
}

TEST_F(NetworkHandlers, RoundEndsByDeaths) {
  struct Case {
    const char* what;
    int players, traitor;
    std::vector<int> dead;
    int room;
    uint8_t traitorWon;
  } cases[] = {
      {"the traitor and the last innocent in one step", 2, 0, {0, 1}, TraitorLose, 0},
      {"the last innocent", 2, 1, {0}, TraitorWin, 1},
      {"every innocent of three", 3, 2, {0, 1}, TraitorWin, 1},
      {"the traitor, found before the count", 3, 2, {0, 1, 2}, TraitorLose, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    World().Reset();
    CInstance* host = World().MakeController(true);
    for (int n = 0; n < c.players; ++n) World().Connect(10 + n);
    std::vector<CInstance*> players = StartRound(host, c.traitor);
    World().Make(objBlood);
    for (int n : c.dead) I(players[static_cast<size_t>(n)], inst::mHealth) = 0;
    World().BeginStep();
    EXPECT_EQ(g_RunState.new_room, c.room);
    EXPECT_EQ(G(global::gameState).Real(), 0.0);
    EXPECT_EQ(qvtest::LanWorld::LastWritten(host, 3), (Bytes{1, 6, c.traitorWon}));
    EXPECT_EQ(InstanceNumber(host, host, objBlood), 0.0);
  }
  // The host alone never ends its round by deaths.
  World().Reset();
  CInstance* host = World().MakeController(true);
  World().Connect(10);
  StartRound(host, 1);
  World().BeginStep();
  EXPECT_EQ(g_RunState.new_room, ROOM_CHANGE_NONE);
}

// ---- the client --------------------------------------------------------------------------------

class ClientHandlers : public NetworkHandlers {
 protected:
  // A client of four that is number 2, in the game room: its own player and three others.
  void EnterRound() {
    client = World().MakeController(false);
    World().Receive(qvtest::kFakeOwnClient, Packet([](IBuffer* b) { return lan::WriteStart(b, 4, 2, 1234, 0); }));
    ASSERT_EQ(G(global::gameState).Real(), 1.0);
    // The round's room comes at the next begin step: the rest of this read is still handled.
    ASSERT_EQ(g_RunState.new_room, ROOM_CHANGE_NONE);
    World().BeginStep();
    ASSERT_EQ(g_RunState.new_room, rmGame);
    g_RunState.new_room = ROOM_CHANGE_NONE;
    own = World().Make(objPlayer);
    for (int k = 0; k < 3; ++k) others.push_back(World().Make(objOtherPlayer));
    for (CInstance* p : AllPlayers()) I(p, inst::mHealth) = 4;
  }
  std::vector<CInstance*> AllPlayers() const { return {others[0], others[1], own, others[2]}; }
  void FromHost(const Bytes& b) { World().Receive(qvtest::kFakeOwnClient, b); }

  static std::vector<lan::PlayerState> Records() {
    std::vector<lan::PlayerState> r;
    for (int n = 0; n < 4; ++n) r.push_back({10.0 + n, 20.0 + n, static_cast<double>(n), 1, 255, 4, KNIFE});
    return r;
  }
  static Bytes GameData(std::vector<lan::PlayerState> records, int receiver = 2) {
    Buffer_Standard b(64, BUFFER_GROW, 1);
    const int32_t size = lan::WriteGameData(&b, records);
    lan::PatchReceiver(&b, lan::kGameReceiverAt, receiver);
    return Bytes(b.Data(), b.Data() + size);
  }

  CInstance* client = nullptr;
  CInstance* own = nullptr;
  std::vector<CInstance*> others;
};

TEST_F(ClientHandlers, GameDataRecordsGoToThePlayersByNumber) {
  EnterRound();
  FromHost(GameData(Records()));
  std::vector<CInstance*> shown = AllPlayers();
  for (int n = 0; n < 4; ++n) {
    EXPECT_EQ(Get(shown[n], var::x).Real(), 10.0 + n) << n;
    EXPECT_EQ(Get(shown[n], var::sprite_index).Real(), static_cast<double>(n)) << n;
  }
  // A lobby has one round: a start packet in the round is dropped and changes nothing.
  FromHost(Packet([](IBuffer* b) { return lan::WriteStart(b, 4, 2, 99, 1); }));
  World().BeginStep();
  EXPECT_EQ(g_RunState.new_room, ROOM_CHANGE_NONE);
  EXPECT_EQ(G(global::traitor).Real(), 0.0);
}

TEST_F(ClientHandlers, AHealthChangeSpillsBloodOnce) {
  EnterRound();
  CInstance* blood = World().Make(objBlood);
  const int32_t system = ParticleSystem_Create(), type = ParticleType_Create();
  ParticleType_Life(type, 100, 100);
  I(blood, inst::blood_ps) = system;
  I(blood, inst::blood_p) = type;
  std::vector<lan::PlayerState> records = Records();
  FromHost(GameData(records));  // the same health: no blood
  EXPECT_EQ(ParticleSystem_ParticleCount(system), 0);
  records[3].health = 2;
  FromHost(GameData(records));
  EXPECT_EQ(ParticleSystem_ParticleCount(system), 50);
  EXPECT_EQ(I(others[2], inst::mHealth).Real(), 2.0);
  ParticleSystem_Destroy(system);
  ParticleType_Destroy(type);
}

TEST_F(ClientHandlers, BadHostPacketsChangeNothing) {
  EnterRound();
  World().Make(objChandTrap);  // the round's room is entered: a trap id is checked at once
  FromHost(GameData(Records()));
  std::vector<lan::PlayerState> moved = Records();
  for (lan::PlayerState& p : moved) p.x += 500;
  std::vector<lan::PlayerState> badLast = moved;
  badLast[3].sprite = 10;
  Bytes cut = GameData(moved);
  cut.pop_back();
  const Bytes bad[] = {
      GameData(badLast),                                   // a bad record: none applied
      cut,                                                 // cut short
      GameData(moved, 1),                                  // another receiver than at the start
      GameData({moved[0], moved[1], moved[2]}),            // another count than at the start
      Packet([](IBuffer* b) { return lan::WriteTrap(b, objChandTrap); }),  // an object, not an instance
      Packet([](IBuffer* b) { return lan::WriteTrap(b, 100001); }),
      Packet([](IBuffer* b) { return lan::WriteLobbyState(b, {{1, "x"}}); }),  // lobby state in a round
      Bytes{1, 9, 0},
      Bytes{1, 6, 2},
  };
  qvtest::CaptureConsole log(&Core_GeneralLog());
  for (const Bytes& b : bad) FromHost(b);
  for (CInstance* p : AllPlayers()) EXPECT_LT(Get(p, var::x).Real(), 100.0);
  EXPECT_EQ(G(global::gameState).Real(), 1.0);
  EXPECT_EQ(G(global::MyNumber).Real(), 2.0);
  EXPECT_EQ(g_RunState.new_room, ROOM_CHANGE_NONE);
  EXPECT_TRUE(qvtest::LanWorld::raised().empty());
  EXPECT_NE(log.text.find("LAN: dropped game-data packet from the host: sprite 10"), std::string::npos) << log.text;
  EXPECT_NE(log.text.find("LAN: dropped trap packet from the host"), std::string::npos) << log.text;

  // Packets on another socket are not the host's.
  World().Receive(50, GameData(moved));
  EXPECT_LT(Get(own, var::x).Real(), 100.0);
}

TEST_F(ClientHandlers, TrapsFireOnlyPlacedTraps) {
  EnterRound();
  CInstance* chandelier = World().Make(objChandTrap);
  CInstance* axe = World().Make(objFireAxe);
  FromHost(Packet([&](IBuffer* b) { return lan::WriteTrap(b, chandelier->id); }));
  FromHost(Packet([&](IBuffer* b) { return lan::WriteTrap(b, axe->id); }));
  FromHost(Packet([&](IBuffer* b) { return lan::WriteTrap(b, own->id); }));  // a player is no trap
  const std::vector<qvtest::LanWorld::Raised>& raised = qvtest::LanWorld::raised();
  ASSERT_EQ(raised.size(), 2u);
  EXPECT_EQ(raised[0].instance, chandelier->id);
  EXPECT_EQ(raised[1].instance, axe->id);
  EXPECT_EQ(raised[0].subtype, 20);
}

TEST_F(ClientHandlers, GameOverRemovesTheBloodAndPicksTheEndRoom) {
  for (uint8_t won : {0, 1}) {
    World().Reset();
    others.clear();
    EnterRound();
    World().Make(objBlood);
    const Value weapons = Call(own, own, fn::ds_list_create);
    I(own, inst::mWeaponList) = weapons;
    FromHost(Bytes{1, 6, won});
    // The step that brought the verdict (with the players' last state) is drawn first; the end
    // room comes at the next begin step.
    EXPECT_EQ(g_RunState.new_room, ROOM_CHANGE_NONE);
    EXPECT_EQ(G(global::gameState).Real(), 1.0);
    World().BeginStep();
    EXPECT_EQ(G(global::gameState).Real(), 0.0);
    EXPECT_EQ(g_RunState.new_room, won ? TraitorWin : TraitorLose);
    EXPECT_EQ(InstanceNumber(client, client, objBlood), 0.0);
    // The round's lists outlast the rest of this step (a key may still reach a player) and go
    // when the end room opens.
    const auto alive = [&] { return Ds_ListTable.Get(static_cast<int32_t>(weapons.Real())) != nullptr; };
    EXPECT_TRUE(alive());
    CInstance* restart = World().Make(objRestart);  // the end room's
    qvs_Object_objRestart_Create_0(restart, restart);
    EXPECT_FALSE(alive());
  }
}

TEST_F(ClientHandlers, LobbyStateOnlyInTheLobby) {
  client = World().MakeController(false);
  FromHost(Packet([](IBuffer* b) {
    const int32_t size = lan::WriteLobbyState(b, {{1, "Host"}, {0, "Me"}});
    lan::PatchReceiver(b, lan::kLobbyStateReceiverAt, 1);
    return size;
  }));
  EXPECT_EQ(G(global::playerTotal).Real(), 2.0);
  EXPECT_EQ(G(global::MyNumber).Real(), 1.0);
  EXPECT_STREQ(I(client, inst::name).At(0).Text(), "Host");
  EXPECT_EQ(I(client, inst::ready).At(0).Real(), 1.0);
  // A one-player lobby state whose name has no end is dropped whole.
  FromHost(Bytes{0, 1, 0, 1, 'X'});
  EXPECT_EQ(G(global::playerTotal).Real(), 2.0);
  EXPECT_STREQ(I(client, inst::name).At(0).Text(), "Host");
}

TEST_F(ClientHandlers, SpurtBloodWithoutBloodDoesNothing) {
  client = World().MakeController(false);
  RunScript(client, client, qvs_Script_spurtBlood, 10, 10);
  RunScript(client, client, qvs_Script_play_sound, sndScream1, 10, false);
}

}  // namespace
