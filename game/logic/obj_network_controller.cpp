// objNetworkController: the persistent object that owns the game's sockets and runs a round on
// the host.
#include "game/logic/frame.h"
#include "game/logic/handlers.h"

namespace game {

GAME_EVENT(qvs_Object_objNetworkController_Create_0) {}
GAME_EVENT(qvs_Object_objNetworkController_Destroy_0) {}
GAME_EVENT(qvs_Object_objNetworkController_Alarm_0) {}
GAME_EVENT(qvs_Object_objNetworkController_Step_1) {}
GAME_EVENT(qvs_Object_objNetworkController_Other_68) {}

}  // namespace game
