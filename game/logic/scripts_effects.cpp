// The blood and sound scripts.
#include "game/logic/frame.h"
#include "game/logic/handlers.h"

namespace game {

GAME_SCRIPT(qvs_Script_spurtBlood) { return ReturnValue(result, 0.0); }
GAME_SCRIPT(qvs_Script_play_sound) { return ReturnValue(result, 0.0); }

}  // namespace game
