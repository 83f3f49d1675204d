// The network scripts: the lobby packet, what host and client do with a received packet, a
// connection coming or going, a key change sent to the host and the end of a round.
//
// Every received packet goes through its decoder first (lan_protocol.h) and is applied whole or
// not at all. A packet the decoder refuses, or that names what the round does not hold, leaves
// one line in the general log ("LAN: dropped <kind> packet from ...: <why>"), as does each
// refused connection ("LAN: refused connection <id>: <why>"). Quietly ignored, as the game has
// always done: anything from a socket that is not the sender's own (the discovery listener hears
// every announcement, the host's own included, once a second) and a whole packet of the other
// state (a lobby packet in a round, a key in the lobby, game data before the start).
#include <string>

#include "core/buffer.h"
#include "game/logic/frame.h"
#include "game/logic/handlers.h"
#include "game/logic/lan_protocol.h"
#include "game/logic/network_shared.h"

namespace game {
namespace {

bool InRound() { return Eq(G(global::gameState), CMD_GAME); }

// ---- the host ----------------------------------------------------------------------------------

// A key from player n in a round. Held keys go into `Keys`, one-shot keys (4..7) raise the
// player's user event at once; a dead player only shows as fallen. The run key is the traitor's
// alone (the sender's own check is not trusted).
void ApplyKey(CInstance* self, CInstance* other, double n, const lan::KeyPacket& key) {
  const Value player = Call(self, other, fn::instance_find, objPlayer, n);
  if (Eq(player, kNoone) || !HasKeysRow(n)) return;
  if (Le(Get(player.Real(), inst::mHealth), 0)) {
    SetOn(player.Real(), var::sprite_index, sprFatalBack);
    return;
  }
  if (key.key >= KEY_GLOB_LEFT_PRESSED && key.key <= KEY_SPACEBAR) {
    With(self, other, player.Real(), [&](CInstance* s, CInstance* o) { Call(s, o, fn::event_user, key.key); });
    return;
  }
  if (key.key == KEY_SHIFT && !Truth(Get(player.Real(), inst::mAmITheTraitor))) {
    LogRefused("dropped key packet from player %d: the run key is the traitor's", static_cast<int>(n));
    return;
  }
  G(global::Keys).SetAt(n, key.key, key.pressed);
}

// A new connection gets the next number, unless a round is running or the game is full: then
// it is closed at once and never listed.
void Connected(CInstance* self, CInstance* other, const Value& socket) {
  const Value list = I(self, inst::socketlist);
  const char* refused = nullptr;
  if (InRound()) {
    refused = "a round is running";
  } else {
    ApplyDepartures(self, other, socket.Real());   // a departed socket's id may come back now
    RemoveConnection(self, other, socket.Real());  // an id still listed is a stale entry
    // The server takes no more than MAX_PLAYERS; the lobby's arrays hold as many.
    if (Ge(Call(self, other, fn::ds_list_size, list), MAX_PLAYERS)) refused = "the game is full";
  }
  if (refused) {
    Call(self, other, fn::network_destroy, socket);
    LogRefused("refused connection %.0f: %s", socket.Real(), refused);
    return;
  }
  const Value number = Call(self, other, fn::ds_list_size, list);
  Call(self, other, fn::ds_list_add, list, socket);
  Call(self, other, fn::ds_map_add, I(self, inst::clients), socket, number);
}

// ---- the client --------------------------------------------------------------------------------

void ApplyLobbyState(CInstance* self, const lan::LobbyStatePacket& p) {
  G(global::playerTotal) = p.count;
  G(global::MyNumber) = p.receiver;
  for (int32_t i = 0; i < p.count; ++i) {
    I(self, inst::ready).SetAt(i, p.players[static_cast<size_t>(i)].ready);
    I(self, inst::name).SetAt(i, p.players[static_cast<size_t>(i)].name.c_str());
  }
}

void ApplyStart(CInstance* self, CInstance* other, const lan::StartPacket& p) {
  G(global::gameState) = CMD_GAME;
  G(global::playerTotal) = p.count;
  G(global::MyNumber) = p.receiver;
  G(global::seed) = static_cast<double>(p.seed);
  G(global::traitor) = p.traitor;
  HoldRoundEntry();
}

// Each record to the instance that shows that player: the own objPlayer for the own number,
// else the next objOtherPlayer. A record without an instance is skipped.
void ApplyGameData(CInstance* self, CInstance* other, const lan::GameDataPacket& p) {
  double others = 0;
  for (int32_t i = 0; i < p.count; ++i) {
    const lan::PlayerRecord& r = p.players[static_cast<size_t>(i)];
    const Value target = i == p.receiver ? Call(self, other, fn::instance_find, objPlayer, 0)
                                         : Call(self, other, fn::instance_find, objOtherPlayer, others++);
    if (Eq(target, kNoone)) continue;
    const double t = target.Real();
    SetOn(t, var::x, r.x);
    SetOn(t, var::y, r.y);
    SetOn(t, var::sprite_index, r.sprite);
    SetOn(t, var::image_xscale, r.xscale);
    SetOn(t, var::image_blend, static_cast<double>(r.blend));
    if (Ne(Get(t, inst::mHealth), r.health)) {
      Set(t, inst::mHealth, r.health);
      if (FirstHurtThisStep(i)) {
        RunScript(self, other, qvs_Script_spurtBlood, r.x, r.y);
        RunScript(self, other, qvs_Script_play_sound, Choose(sndScream1, sndScream2, sndScream3), 10, false);
      }
    }
    Set(t, inst::mCurrentWeapon, r.weapon);
  }
}

// The host has gone (its connection closed). In the lobby or a round the player is told and
// taken back to the main menu; in an end room, or once the host's verdict is in, the round has
// ended properly and the end room's click restarts.
void HostLeft(CInstance* self, CInstance* other) {
  if (VerdictHeld() || InstanceExists(self, other, objRestart)) return;
  ReturnToMainMenu(self, other, "The host has left the game.");
}

}  // namespace

// The lobby packet on the controller's own socket: ready once the host has numbered us.
GAME_SCRIPT(qvs_Script_sendLobbyPacket) {
  IBuffer* buff = BufferIn(self, inst::buff);
  if (!buff) return ReturnValue(result, 0);
  const double me = G(global::MyNumber).Real();
  const Value ready = me < 0 ? Value(false) : I(self, inst::ready).At(me);
  const int32_t size = lan::WriteLobby(buff, ready.Real(), TextOf(Value(G(global::playerName))));
  Call(self, other, fn::network_send_packet, I(self, inst::client), I(self, inst::buff), size);
  return ReturnValue(result, 0);
}

// Host: a data packet on one of the server's connections. Anything from a socket that is not
// listed (the discovery listener's datagrams, for one) is not ours.
GAME_SCRIPT(qvs_Script_ServerRecievedData) {
  const Value from = AsyncValue(self, other, "id");
  if (!Eq(AsyncValue(self, other, "type"), 3) ||
      Call(self, other, fn::ds_list_find_index, I(self, inst::socketlist), from).Real() < 0)
    return ReturnValue(result, 0);
  const double n = Call(self, other, fn::ds_map_find_value, I(self, inst::clients), from).Real();
  const lan::FromClient packet = lan::DecodeFromClient(ReceivedBytes(self, other));
  if (const auto* bad = std::get_if<lan::Rejection>(&packet)) {
    LogRefused("dropped %s packet from player %d: %s", bad->kind, static_cast<int>(n), bad->why.c_str());
  } else if (const auto* lobby = std::get_if<lan::LobbyPacket>(&packet)) {
    if (InRound()) return ReturnValue(result, 0);
    I(self, inst::ready).SetAt(n, lobby->ready);
    I(self, inst::name).SetAt(n, lobby->name.c_str());
  } else if (const auto* key = std::get_if<lan::KeyPacket>(&packet)) {
    if (InRound()) ApplyKey(self, other, n, *key);
  }
  return ReturnValue(result, 0);
}

// Client: a packet from the host on the controller's own socket. In a round the count and our
// number must be those of the start packet.
GAME_SCRIPT(qvs_Script_clientRecievedData) {
  if (!Eq(AsyncValue(self, other, "id"), I(self, inst::client))) return ReturnValue(result, 0);
  if (Eq(AsyncValue(self, other, "type"), 2)) {
    HostLeft(self, other);
    return ReturnValue(result, 0);
  }
  if (!Eq(AsyncValue(self, other, "type"), 3)) return ReturnValue(result, 0);
  const lan::FromHost packet = lan::DecodeFromHost(ReceivedBytes(self, other));
  const bool inRound = InRound();
  if (const auto* bad = std::get_if<lan::Rejection>(&packet)) {
    LogRefused("dropped %s packet from the host: %s", bad->kind, bad->why.c_str());
  } else if (const auto* state = std::get_if<lan::LobbyStatePacket>(&packet)) {
    if (!inRound) ApplyLobbyState(self, *state);
  } else if (const auto* start = std::get_if<lan::StartPacket>(&packet)) {
    if (TakeRoundStart())
      ApplyStart(self, other, *start);
    else
      LogRefused("dropped start packet from the host: this lobby's round has begun");
  } else if (!inRound) {
    // game data, traps and the end of the round belong to a round
  } else if (const auto* data = std::get_if<lan::GameDataPacket>(&packet)) {
    if (Eq(G(global::playerTotal), data->count) && Eq(G(global::MyNumber), data->receiver))
      ApplyGameData(self, other, *data);
    else
      LogRefused("dropped game-data packet from the host: %d players, receiver %d, not as at the start",
                 data->count, data->receiver);
  } else if (const auto* trap = std::get_if<lan::TrapPacket>(&packet)) {
    const double id = static_cast<double>(trap->instanceId);
    if (!InstanceExists(self, other, objChandTrap))
      KeepTrap(id);  // the round's room is not entered yet
    else if (!FireTrap(self, other, id))
      LogRefused("dropped trap packet from the host: %.0f is no trap", id);
  } else if (const auto* over = std::get_if<lan::GameOverPacket>(&packet)) {
    HoldVerdict(over->traitorWon);
  }
  return ReturnValue(result, 0);
}

// Host: a connect or disconnect event of its server (see network_shared.h for the numbering).
GAME_SCRIPT(qvs_Script_connectDisconnectClient) {
  const Value type = AsyncValue(self, other, "type");
  const Value socket = AsyncValue(self, other, "socket");
  const Value list = I(self, inst::socketlist);
  if (Eq(type, 1)) {
    Connected(self, other, socket);
  } else if (Eq(type, 2) && Call(self, other, fn::ds_list_find_index, list, socket).Real() >= 0) {
    if (InRound())
      HoldDeparture(socket.Real());
    else
      RemoveDeparted(self, other, socket.Real());
  }
  return ReturnValue(result, 0);
}

// A key change from the own player to the host, through the controller `ntwk`.
GAME_SCRIPT(qvs_Script_clientSendKey) {
  const double ntwk = G(global::ntwk).Real();
  if (!InstanceExists(self, other, ntwk)) return ReturnValue(result, 0);
  const Value buffId = Get(ntwk, inst::buff);
  IBuffer* buff = Buffer_Get(static_cast<int32_t>(buffId.Real()));
  if (!buff) return ReturnValue(result, 0);
  const int32_t size = lan::WriteKey(buff, Argument(argc, args, 0).Real(), Argument(argc, args, 1).Real());
  Call(self, other, fn::network_send_packet, Get(ntwk, inst::client), buffId, size);
  return ReturnValue(result, 0);
}

// The end of the round to every listed connection (none on a client, whose `count` is 0).
GAME_SCRIPT(qvs_Script_SendGameOver) {
  IBuffer* buff = BufferIn(self, inst::buff);
  if (!buff) return ReturnValue(result, 0);
  const int32_t size = lan::WriteGameOver(buff, Argument(argc, args, 0).Real());
  for (double k = 0; k < I(self, inst::count).Real(); ++k) {
    const Value socket = Call(self, other, fn::ds_list_find_value, I(self, inst::socketlist), k);
    Call(self, other, fn::network_send_packet, socket, I(self, inst::buff), size);
  }
  return ReturnValue(result, 0);
}

}  // namespace game
