// The chandelier trap, the fire axe and blood.
#include "game/logic/frame.h"
#include "game/logic/handlers.h"

namespace game {

GAME_EVENT(qvs_Object_objChandTrap_Create_0) {}
GAME_EVENT(qvs_Object_objChandTrap_Step_0) {}
GAME_EVENT(qvs_Object_objChandTrap_Other_20) {}
GAME_EVENT(qvs_Object_objFireAxe_Create_0) {}
GAME_EVENT(qvs_Object_objFireAxe_Other_20) {}
GAME_EVENT(qvs_Object_objBlood_Create_0) {}
GAME_EVENT(qvs_Object_objBlood_Destroy_0) {}
GAME_EVENT(qvs_Object_objBlood_Draw_0) {}

}  // namespace game
