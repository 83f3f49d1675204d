// objPlayer: the player, its movement, weapons, attacks, input and drawing.
#include "game/logic/frame.h"
#include "game/logic/handlers.h"

namespace game {

GAME_EVENT(qvs_Object_objPlayer_Create_0) {}
GAME_EVENT(qvs_Object_objPlayer_Alarm_0) {}
GAME_EVENT(qvs_Object_objPlayer_Step_0) {}
GAME_EVENT(qvs_Object_objPlayer_Mouse_61) {}
GAME_EVENT(qvs_Object_objPlayer_Mouse_60) {}
GAME_EVENT(qvs_Object_objPlayer_Mouse_53) {}
GAME_EVENT(qvs_Object_objPlayer_Other_17) {}
GAME_EVENT(qvs_Object_objPlayer_Other_16) {}
GAME_EVENT(qvs_Object_objPlayer_Other_15) {}
GAME_EVENT(qvs_Object_objPlayer_Other_14) {}
GAME_EVENT(qvs_Object_objPlayer_Other_13) {}
GAME_EVENT(qvs_Object_objPlayer_Other_12) {}
GAME_EVENT(qvs_Object_objPlayer_Other_11) {}
GAME_EVENT(qvs_Object_objPlayer_Other_10) {}
GAME_EVENT(qvs_Object_objPlayer_Draw_0) {}
GAME_EVENT(qvs_Object_objPlayer_KeyPress_87) {}
GAME_EVENT(qvs_Object_objPlayer_KeyPress_83) {}
GAME_EVENT(qvs_Object_objPlayer_KeyPress_68) {}
GAME_EVENT(qvs_Object_objPlayer_KeyPress_65) {}
GAME_EVENT(qvs_Object_objPlayer_KeyPress_32) {}
GAME_EVENT(qvs_Object_objPlayer_KeyPress_16) {}
GAME_EVENT(qvs_Object_objPlayer_KeyRelease_87) {}
GAME_EVENT(qvs_Object_objPlayer_KeyRelease_83) {}
GAME_EVENT(qvs_Object_objPlayer_KeyRelease_68) {}
GAME_EVENT(qvs_Object_objPlayer_KeyRelease_65) {}
GAME_EVENT(qvs_Object_objPlayer_KeyRelease_16) {}

}  // namespace game
