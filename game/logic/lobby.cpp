// The lobby: start-game, show-address and ready buttons, the player list and the info panel.
#include "game/logic/frame.h"
#include "game/logic/handlers.h"

namespace game {

GAME_EVENT(qvs_Object_btnStartGame_Mouse_7) {}
GAME_EVENT(qvs_Object_btnStartGame_Draw_0) {}
GAME_EVENT(qvs_Object_btnShowIP_Mouse_7) {}
GAME_EVENT(qvs_Object_btnShowIP_Draw_0) {}
GAME_EVENT(qvs_Object_objServerPlayerList_Create_0) {}
GAME_EVENT(qvs_Object_objServerPlayerList_Draw_64) {}
GAME_EVENT(qvs_Object_btnReadyUp_Create_0) {}
GAME_EVENT(qvs_Object_btnReadyUp_Mouse_7) {}
GAME_EVENT(qvs_Object_objInfo_Draw_0) {}

}  // namespace game
