// The main menu and the help screens.
#include "game/logic/frame.h"
#include "game/logic/handlers.h"

namespace game {

GAME_EVENT(qvs_Object_objMainMenuController_Create_0) {}
GAME_EVENT(qvs_Object_btnBrowseServers_Create_0) {}
GAME_EVENT(qvs_Object_btnBrowseServers_Mouse_7) {}
GAME_EVENT(qvs_Object_btnBrowseServers_Other_63) {}
GAME_EVENT(qvs_Object_btnStartServer_Create_0) {}
GAME_EVENT(qvs_Object_btnStartServer_Mouse_7) {}
GAME_EVENT(qvs_Object_btnStartServer_Other_63) {}
GAME_EVENT(qvs_Object_objHelp_Mouse_7) {}
GAME_EVENT(qvs_Object_objHelpNextBtn_Mouse_7) {}
GAME_EVENT(qvs_Object_objHelpScreen_Create_0) {}
GAME_EVENT(qvs_Object_objHelpBackBtn_Mouse_7) {}
GAME_EVENT(qvs_Object_objHelpMainMenuBtn_Mouse_7) {}

}  // namespace game
