// The lobby: start-game, show-address and ready buttons, the player list and the info panel.
#include "core/buffer.h"
#include "game/logic/frame.h"
#include "game/logic/handlers.h"
#include "game/logic/lan_protocol.h"

namespace game {

namespace {

constexpr double kGreen = 32768;
constexpr double kWhite = 16777215;

}  // namespace

GAME_EVENT(qvs_Object_objServerPlayerList_Create_0) {
  Call(self, other, fn::ds_list_clear, G(global::serverList));
  Call(self, other, fn::ds_list_clear, G(global::playerList));
  Call(self, other, fn::ds_list_clear, G(global::playerNames));
}

// One bar per player, green once ready; the names and flags live in the network controller.
GAME_EVENT(qvs_Object_objServerPlayerList_Draw_64) {
  DrawSetColour(0);
  Call(self, other, fn::draw_text, 64, 60, "Player List");
  Call(self, other, fn::draw_line, 64, 80, 645, 80);
  const double ntwk = G(global::ntwk).Real();
  if (!InstanceExists(self, other, ntwk)) return;
  double y = 90;
  for (double i = 0; i < G(global::playerTotal).Real(); ++i) {
    DrawSetColour(Truth(Get(ntwk, inst::ready, i)) ? kGreen : kWhite);
    Call(self, other, fn::draw_rectangle, 64, y, 645, y + 30, false);
    DrawSetColour(0);
    const Value label = Add(Add(Add("Player ", Call(self, other, fn::string, i + 1)), ": "),
                            Call(self, other, fn::string, Get(ntwk, inst::name, i)));
    Call(self, other, fn::draw_text, 64, y, label);
    y += 30;
  }
}

GAME_EVENT(qvs_Object_btnReadyUp_Create_0) { Set(self, var::sprite_index, sprReadyUp); }

// The sprite flips on every click; the flag only once the host has given this player a number.
GAME_EVENT(qvs_Object_btnReadyUp_Mouse_7) {
  const bool showedReady = Eq(Get(self, var::sprite_index), sprReadyUp);
  Set(self, var::sprite_index, showedReady ? sprUnready : sprReadyUp);
  if (!Ge(G(global::MyNumber), 0)) return;
  With(self, other, G(global::ntwk).Real(), [](CInstance* s, CInstance* o) {
    const double me = G(global::MyNumber).Real();
    I(s, inst::ready).SetAt(me, !Truth(I(s, inst::ready).At(me)));
    RunScript(s, o, qvs_Script_sendLobbyPacket);
  });
}

GAME_EVENT(qvs_Object_btnStartGame_Draw_0) {
  if (Truth(G(global::haveServer))) DrawSelf(self);
}

// The host starts the round once every connection is ready: each one gets the start packet with
// its own number, the seed and whether it is the traitor (by list position), then the host goes in.
GAME_EVENT(qvs_Object_btnStartGame_Mouse_7) {
  if (!Truth(G(global::haveServer))) return;
  const double ntwk = G(global::ntwk).Real();
  const Value sockets = Get(ntwk, inst::socketlist);
  const double n = Call(self, other, fn::ds_list_size, sockets).Real();
  G(global::playerTotal) = n;
  double readyCount = 0;
  for (double i = 0; i < n; ++i)
    if (Truth(Get(ntwk, inst::ready, i))) readyCount += 1;
  if (Ne(readyCount, n)) {
    Call(self, other, fn::show_message_async, "Not enough players are ready...");
    return;
  }
  G(global::gameState) = 1;
  G(global::traitorNum) = IRandom(G(global::playerTotal).Real() - 1);
  if (Eq(G(global::traitorNum), 0)) G(global::traitor) = 1;
  const Value buff = Get(ntwk, inst::buff);
  IBuffer* buffer = Buffer_Get(static_cast<int32_t>(buff.Real()));
  const Value clients = Get(ntwk, inst::clients);
  for (double i = 0; buffer != nullptr && i < n; ++i) {
    const Value socket = Call(self, other, fn::ds_list_find_value, sockets, i);
    const double receiver = Call(self, other, fn::ds_map_find_value, clients, socket).Real();
    const int32_t size = lan::WriteStart(buffer, n, receiver, G(global::seed).Real(), Eq(i, G(global::traitorNum)));
    Call(self, other, fn::network_send_packet, socket, buff, size);
  }
  Call(self, other, fn::room_goto, rmGame);
}

// Placed in no room and made by no code: these two never run.
GAME_EVENT(qvs_Object_btnShowIP_Mouse_7) { Call(self, other, fn::show_message, "server ip: "); }
GAME_EVENT(qvs_Object_btnShowIP_Draw_0) {
  if (Truth(G(global::haveServer))) DrawSelf(self);
}

// The host's information panel; a joining player never sees it.
GAME_EVENT(qvs_Object_objInfo_Draw_0) {
  if (Truth(G(global::haveServer))) DrawSelf(self);
}

}  // namespace game
