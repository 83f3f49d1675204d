// The server browser: the table of announced hosts, the controller that listens for
// announcements, and the direct-connect and refresh buttons.
#include "game/logic/frame.h"
#include "game/logic/handlers.h"

namespace game {

GAME_EVENT(qvs_Object_objServerTable_Alarm_0) {}
GAME_EVENT(qvs_Object_objServerTable_Mouse_7) {}
GAME_EVENT(qvs_Object_objServerTable_Draw_64) {}
GAME_EVENT(qvs_Object_objServerSelectController_Alarm_0) {}
GAME_EVENT(qvs_Object_objServerSelectController_Other_68) {}
GAME_EVENT(qvs_Object_btnDirectConnect_Mouse_7) {}
GAME_EVENT(qvs_Object_btnRefreshLobby_Mouse_7) {}

}  // namespace game
