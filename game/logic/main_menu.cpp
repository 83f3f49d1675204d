// The main menu and the help screens.
//
// Every entry to the main menu (the first start, each restart, each return from help) runs the
// controller's create event again. Globals and sockets outlive a restart, so the menu keeps one
// discovery listener and one set of its four lists for the whole run: the listener of the earlier
// entry is closed before the new one opens, and the lists are emptied and used again. Both are
// tracked here rather than read from the globals, which start at 0, itself a valid id.
#include "game/logic/frame.h"
#include "game/logic/handlers.h"
#include "game/logic/menus.h"

namespace game {

namespace {

struct MenuState {
  double listener = -1;  // the open discovery listener, -1 when none
  bool listsMade = false;
  double lists[4] = {};  // serverList, serverNames, playerList, playerNames
};

MenuState& Menu() {
  static MenuState state;
  return state;
}

constexpr global::Slot kMenuLists[4] = {global::serverList, global::serverNames, global::playerList,
                                        global::playerNames};

// The text of an asynchronous dialog's answer when the event belongs to `dialog` (the id its
// request returned) and the answer is OK with a text that is not empty.
bool AcceptedAnswer(CInstance* self, CInstance* other, const Value& dialog, Value* text) {
  const Value load = Get(self, var::async_load);
  if (!Eq(Call(self, other, fn::ds_map_find_value, load, "id"), dialog)) return false;
  if (!Gt(Call(self, other, fn::ds_map_find_value, load, "status"), 0.5)) return false;
  Value result = Call(self, other, fn::ds_map_find_value, load, "result");
  if (!Ne(result, "")) return false;
  *text = result;
  return true;
}

Value AskName(CInstance* self, CInstance* other) {
  return Call(self, other, fn::get_string_async, "What's your name?", "Joe Bloggs");
}

}  // namespace

void CloseDiscoveryListener(CInstance* self, CInstance* other) {
  if (Menu().listener >= 0) Call(self, other, fn::network_destroy, Menu().listener);
  Menu().listener = -1;
  G(global::broadcastServer) = -1;
}

GAME_EVENT(qvs_Object_objMainMenuController_Create_0) {
  G(global::Server) = -1;
  G(global::connectip) = "127.0.0.1";
  G(global::InitObject) = Get(self, var::id);
  G(global::haveServer) = 0;
  G(global::ServerType) = 0;
  G(global::playerTotal) = 0;
  G(global::serverName) = "Default";
  G(global::playerName) = "Default";
  G(global::MyNumber) = -1;
  MenuState& menu = Menu();
  for (int k = 0; k < 4; ++k) {
    if (menu.listsMade)
      Call(self, other, fn::ds_list_clear, menu.lists[k]);
    else
      menu.lists[k] = Call(self, other, fn::ds_list_create).Real();
    G(kMenuLists[k]) = menu.lists[k];
  }
  menu.listsMade = true;
  CloseDiscoveryListener(self, other);
  menu.listener = Call(self, other, fn::network_create_server, 1, PORT_BROADCAST, 100).Real();
  G(global::broadcastServer) = menu.listener;
  G(global::gameState) = 0;
}

GAME_EVENT(qvs_Object_btnBrowseServers_Create_0) { I(self, inst::myPlayerNameClient) = -1; }

GAME_EVENT(qvs_Object_btnBrowseServers_Mouse_7) {
  G(global::haveServer) = 0;
  I(self, inst::myPlayerNameClient) = AskName(self, other);
}

GAME_EVENT(qvs_Object_btnBrowseServers_Other_63) {
  Value name;
  if (!AcceptedAnswer(self, other, Value(I(self, inst::myPlayerNameClient)), &name)) return;
  G(global::playerName) = name;
  G(global::haveServer) = 0;
  Call(self, other, fn::room_goto, serverBrowser);
}

GAME_EVENT(qvs_Object_btnStartServer_Create_0) {
  I(self, inst::myPlayerNameServer) = -1;
  I(self, inst::myServerNameServer) = -1;
}

// Both dialogs are asked for at once; they show one after the other, the name first.
GAME_EVENT(qvs_Object_btnStartServer_Mouse_7) {
  I(self, inst::myPlayerNameServer) = AskName(self, other);
  I(self, inst::myServerNameServer) =
      Call(self, other, fn::get_string_async, "What's your servers name?", "A Server");
}

// Only the server-name dialog leads to the lobby; the name dialog only names the player.
GAME_EVENT(qvs_Object_btnStartServer_Other_63) {
  Value text;
  if (AcceptedAnswer(self, other, Value(I(self, inst::myPlayerNameServer)), &text))
    G(global::playerName) = text;
  if (AcceptedAnswer(self, other, Value(I(self, inst::myServerNameServer)), &text)) {
    G(global::serverName) = text;
    G(global::haveServer) = 1;
    Call(self, other, fn::room_goto, serverLobby);
  }
}

GAME_EVENT(qvs_Object_objHelp_Mouse_7) { Call(self, other, fn::room_goto, helproom); }

// The first page is frame 1. Next sets frame 2, which the room's image advance wraps to frame 0
// at the next step: the second page.
GAME_EVENT(qvs_Object_objHelpScreen_Create_0) {
  Set(self, var::image_speed, 0);
  Set(self, var::image_index, 1);
}

GAME_EVENT(qvs_Object_objHelpNextBtn_Mouse_7) {
  With(self, other, objHelpScreen, [](CInstance* s, CInstance*) { Set(s, var::image_index, 2); });
}

GAME_EVENT(qvs_Object_objHelpBackBtn_Mouse_7) {
  With(self, other, objHelpScreen, [](CInstance* s, CInstance*) { Set(s, var::image_index, 1); });
}

GAME_EVENT(qvs_Object_objHelpMainMenuBtn_Mouse_7) { Call(self, other, fn::room_goto, MainMenu); }

}  // namespace game
