// Room creation code and the creation code of placed instances.
#include "game/logic/frame.h"
#include "game/logic/handlers.h"

namespace game {

GAME_EVENT(qvs_Room_init_Create) {}
GAME_EVENT(qvs_Room_MainMenu_Create) {}
GAME_EVENT(qvs_RoomCC_serverBrowser_107_Create) {}
GAME_EVENT(qvs_Room_serverLobby_Create) {}
GAME_EVENT(qvs_Room_rmGame_Create) {}

}  // namespace game
