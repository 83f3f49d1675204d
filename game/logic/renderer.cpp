// The visibility renderer and the GUI layer.
#include "game/logic/frame.h"
#include "game/logic/handlers.h"

namespace game {

GAME_EVENT(qvs_Object_objRender_Draw_0) {}
GAME_EVENT(qvs_Object_objGui_Draw_64) {}

}  // namespace game
