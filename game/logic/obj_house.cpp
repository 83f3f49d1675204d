// objHouse: the house picture and its collision mask.
#include "game/logic/frame.h"
#include "game/logic/handlers.h"

namespace game {

GAME_EVENT(qvs_Object_objHouse_Create_0) {}
GAME_EVENT(qvs_Object_objHouse_Draw_0) {}

}  // namespace game
