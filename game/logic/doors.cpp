// Doors and the level set-up controller.
#include "game/logic/frame.h"
#include "game/logic/handlers.h"

namespace game {

GAME_EVENT(qvs_Object_objDoor_Create_0) {}
GAME_EVENT(qvs_Object_objDoor_Draw_0) {}
GAME_EVENT(qvs_Object_objController_Create_0) {}

}  // namespace game
