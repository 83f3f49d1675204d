// The round HUD: timer, sound and music toggles, the role message, and the restart of an end
// room.
#include "game/logic/frame.h"
#include "game/logic/handlers.h"

namespace game {

GAME_EVENT(qvs_Object_objTimer_Create_0) {}
GAME_EVENT(qvs_Object_objTimer_Alarm_0) {}
GAME_EVENT(qvs_Object_objTimer_Other_10) {}
GAME_EVENT(qvs_Object_objTimer_Draw_64) {}
GAME_EVENT(qvs_Object_objTimer_Draw_0) {}
GAME_EVENT(qvs_Object_objSound_Create_0) {}
GAME_EVENT(qvs_Object_objSound_Mouse_53) {}
GAME_EVENT(qvs_Object_objSound_Draw_64) {}
GAME_EVENT(qvs_Object_objSound_Draw_0) {}
GAME_EVENT(qvs_Object_objMusic_Create_0) {}
GAME_EVENT(qvs_Object_objMusic_Mouse_53) {}
GAME_EVENT(qvs_Object_objMusic_Draw_64) {}
GAME_EVENT(qvs_Object_objMusic_Draw_0) {}
GAME_EVENT(qvs_Object_objMessage_Create_0) {}
GAME_EVENT(qvs_Object_objMessage_Alarm_0) {}
GAME_EVENT(qvs_Object_objMessage_Draw_64) {}
GAME_EVENT(qvs_Object_objMessage_Draw_0) {}
GAME_EVENT(qvs_Object_objRestart_Create_0) {}
GAME_EVENT(qvs_Object_objRestart_Alarm_0) {}
GAME_EVENT(qvs_Object_objRestart_Mouse_53) {}

}  // namespace game
