// objNetworkController: the persistent object that owns the game's sockets and runs a round on
// the host. Its begin step is the host's authoritative loop: held keys applied to every player,
// the end of the round decided, the state of every player sent to every client.
#include <string>
#include <vector>

#include "core/buffer.h"
#include "game/logic/frame.h"
#include "game/logic/handlers.h"
#include "game/logic/lan_protocol.h"
#include "game/logic/network_shared.h"
#include "game/logic/round_teardown.h"

namespace game {
namespace {

// A failed connect: a server left open would keep PORT_PLAY bound.
void FailConnect(CInstance* self, CInstance* other) {
  ReturnToMainMenu(self, other, "Error - can not connect to server!!");
}

// The round is over: every copy learns who won, the blood goes (room ends run no destroy
// events), and the host leaves for the end room.
void EndRound(CInstance* self, CInstance* other, bool traitorWon) {
  RunScript(self, other, qvs_Script_SendGameOver, traitorWon);
  LeaveRound(self, other, traitorWon);
}

void LobbyStep(CInstance* self, CInstance* other) {
  ApplyDepartures(self, other);
  const Value count = Call(self, other, fn::ds_list_size, I(self, inst::socketlist));
  I(self, inst::count) = count;
  G(global::playerTotal) = count;
  IBuffer* buff = BufferIn(self, inst::buff);
  if (count.Real() <= 0 || !buff) return;
  std::vector<lan::LobbyEntry> players;
  for (double i = 0; i < count.Real(); ++i)
    players.push_back({I(self, inst::ready).At(i).Real(), TextOf(I(self, inst::name).At(i))});
  SendToEveryConnection(self, other, lan::kLobbyStateReceiverAt, lan::WriteLobbyState(buff, players));
}

// One player's held keys, as the host's own loop applies them every step.
void ApplyHeldKeys(CInstance* self, CInstance* other, double i, double player) {
  With(self, other, player, [&](CInstance* p, CInstance* o) {
    if (HeldKey(i, KEY_W) > 0.5) Call(p, o, fn::event_user, 0);
    const Value sprite = Get(p, var::sprite_index);
    if (HeldKey(i, KEY_S) > 0.5) {
      if (Ne(sprite, I(p, inst::mWeaponSprite)) && Ne(sprite, sprPlayerJump)) Set(p, var::sprite_index, sprPlayerCrouch);
    } else if (Eq(sprite, sprPlayerCrouch)) {
      Set(p, var::sprite_index, sprPlayerIdle);
    }
    if (HeldKey(i, KEY_A) > 0.5) Call(p, o, fn::event_user, 1);
    if (HeldKey(i, KEY_D) > 0.5) Call(p, o, fn::event_user, 3);
    if (Eq(HeldKey(i, KEY_A), 0) && Eq(HeldKey(i, KEY_D), 0) && Eq(Get(p, var::sprite_index), sprPlayerRunning))
      Set(p, var::sprite_index, sprPlayerIdle);
    I(p, inst::mPlayerRunning) = HeldKey(i, KEY_SHIFT);
  });
}

lan::PlayerState StateOf(double player) {
  if (Eq(player, kNoone)) return {};
  return {GetOn(player, var::x).Real(),          GetOn(player, var::y).Real(),
          GetOn(player, var::sprite_index).Real(), GetOn(player, var::image_xscale).Real(),
          GetOn(player, var::image_blend).Real(),  Get(player, inst::mHealth).Real(),
          Get(player, inst::mCurrentWeapon).Real()};
}

// The round on the host. Positions are player numbers (network_shared.h); a position without a
// player or a `Keys` row (which the host's numbering never makes) is skipped by the keys and
// sent as an empty record. The players' state goes out every step, the step that ends the round
// included, before the game-over: every screen shows the last blow before its end room.
void RoundStep(CInstance* self, CInstance* other) {
  const Value count = Call(self, other, fn::ds_list_size, I(self, inst::socketlist));
  I(self, inst::count) = count;
  G(global::playerTotal) = count;
  if (count.Real() <= 0) return;
  double dead = 0;
  bool traitorDown = false;
  std::vector<double> players;
  for (double i = 0; i < count.Real(); ++i)
    players.push_back(Call(self, other, fn::instance_find, objPlayer, i).Real());
  for (double i = 0; i < count.Real() && !traitorDown; ++i) {
    const double player = players[static_cast<size_t>(i)];
    if (Eq(player, kNoone) || !HasKeysRow(i)) continue;
    ApplyHeldKeys(self, other, i, player);
    const bool down = Le(Get(player, inst::mHealth), 0);
    traitorDown = down && Truth(Get(player, inst::mAmITheTraitor));
    if (down) dead += 1;
  }
  if (IBuffer* buff = BufferIn(self, inst::buff)) {
    std::vector<lan::PlayerState> states;
    for (double player : players) states.push_back(StateOf(player));
    SendToEveryConnection(self, other, lan::kGameReceiverAt, lan::WriteGameData(buff, states));
  }
  if (traitorDown) return EndRound(self, other, false);
  if (Eq(dead, G(global::playerTotal).Real() - 1) && Ne(dead, 0)) EndRound(self, other, true);
}

}  // namespace

GAME_EVENT(qvs_Object_objNetworkController_Create_0) {
  ResetControllerState();
  ForgetRoundHeld();
  I(self, inst::buff) = Call(self, other, fn::buffer_create, 2048, BUFFER_GROW, 1);
  for (double i = 9; i >= 0; --i) {
    I(self, inst::ready).SetAt(i, false);
    I(self, inst::name).SetAt(i, "");
  }
  if (Truth(G(global::haveServer))) {
    I(self, inst::broadcast_buffer) = Call(self, other, fn::buffer_create, 32, BUFFER_GROW, 1);
    I(self, inst::clients) = Call(self, other, fn::ds_map_create);
    I(self, inst::socketlist) = Call(self, other, fn::ds_list_create);
    I(self, inst::server) = Call(self, other, fn::network_create_server, G(global::ServerType), PORT_PLAY, MAX_PLAYERS);
    if (Lt(I(self, inst::server), 0)) {
      InstanceDestroy(self);
      Call(self, other, fn::show_message, "Server allready running......... Shutting down");
      GameRestart();
      return;
    }
    ShowDebugMessage("now broadcasting");
    Set(self, var::alarm, 0, Get(self, var::room_speed));
    I(self, inst::ready).SetAt(0, false);
    I(self, inst::name).SetAt(0, G(global::playerName));
    I(self, inst::client) = Call(self, other, fn::network_create_socket, G(global::ServerType));
    G(global::client) = I(self, inst::client);
    const Value connected =
        Call(self, other, fn::network_connect, I(self, inst::client), G(global::connectip), PORT_PLAY);
    if (Ne(connected, 0)) return FailConnect(self, other);
    G(global::playerTotal) = 1;
    G(global::MyNumber) = 0;
    return;
  }
  I(self, inst::client) = Call(self, other, fn::network_create_socket, G(global::ServerType));
  G(global::client) = I(self, inst::client);
  const Value connected = Call(self, other, fn::network_connect, I(self, inst::client), G(global::connectip), PORT_PLAY);
  if (Ne(connected, 0)) return FailConnect(self, other);
  RunScript(self, other, qvs_Script_sendLobbyPacket);
}

// The sockets and the server stay open: whoever ends the game closes them before a restart.
GAME_EVENT(qvs_Object_objNetworkController_Destroy_0) {
  if (Truth(G(global::haveServer))) {
    Call(self, other, fn::ds_map_destroy, I(self, inst::clients));
    Call(self, other, fn::ds_list_destroy, I(self, inst::socketlist));
    Call(self, other, fn::buffer_delete, I(self, inst::broadcast_buffer));
  }
  Call(self, other, fn::buffer_delete, I(self, inst::buff));
  G(global::haveServer) = false;
}

// The announcement, once a second while the lobby is open and not full.
GAME_EVENT(qvs_Object_objNetworkController_Alarm_0) {
  IBuffer* announcement = BufferIn(self, inst::broadcast_buffer);
  if (Eq(G(global::gameState), CMD_LOBBY) && Lt(G(global::playerTotal), MAX_PLAYERS) && announcement) {
    const int32_t size = lan::WriteAnnouncement(announcement, TextOf(Value(G(global::serverName))));
    Call(self, other, fn::network_send_broadcast, I(self, inst::server), PORT_BROADCAST, I(self, inst::broadcast_buffer), size);
  }
  Set(self, var::alarm, 0, Get(self, var::room_speed));
}

// A client's begin step only makes the room changes its host's packets called for
// (network_shared.h).
GAME_EVENT(qvs_Object_objNetworkController_Step_1) {
  if (!Truth(G(global::haveServer))) return ApplyHeldRoomChange(self, other);
  if (Eq(G(global::gameState), CMD_LOBBY)) LobbyStep(self, other);
  if (Eq(G(global::gameState), CMD_GAME)) RoundStep(self, other);
}

// Routing by the event's "id": the host's server events, its own loop-back data (ignored) and
// everything else (its connections' data); a client takes everything to its receive script,
// which keeps only its own socket's packets.
GAME_EVENT(qvs_Object_objNetworkController_Other_68) {
  if (!Truth(G(global::haveServer))) {
    RunScript(self, other, qvs_Script_clientRecievedData);
    return;
  }
  const Value id = AsyncValue(self, other, "id");
  if (Eq(id, I(self, inst::server)))
    RunScript(self, other, qvs_Script_connectDisconnectClient);
  else if (!Eq(id, G(global::client)))
    RunScript(self, other, qvs_Script_ServerRecievedData);
}

}  // namespace game
