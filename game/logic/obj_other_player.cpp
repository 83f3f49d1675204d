// objOtherPlayer: a player seen on a client, as the host reports it.
#include "game/logic/frame.h"
#include "game/logic/handlers.h"

namespace game {

GAME_EVENT(qvs_Object_objOtherPlayer_Create_0) {}
GAME_EVENT(qvs_Object_objOtherPlayer_Step_0) {}
GAME_EVENT(qvs_Object_objOtherPlayer_Draw_0) {}

}  // namespace game
