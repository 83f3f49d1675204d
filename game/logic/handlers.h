// Every compiled handler of the game, in code-index order: the scripts (code indices 0 to 7),
// the object events (8 to 104: objects in object order, within an object by event type
// ascending and subtype descending) and the room and placed-instance creation code (105 to
// 109). A name is qvs_Script_<script>, qvs_Object_<object>_<event kind>_<subtype>,
// qvs_Room_<room>_Create or qvs_RoomCC_<room>_<placed instance>_Create; the runner reports the
// digits that end an object handler's name as the action number.
//
// The bodies live one file per object or script group (obj_player.cpp, lobby.cpp, ...).
#pragma once

#include <cstdint>

#include "script/compiled_code.h"

// Applies X to each script name, so one list can yield declarations, table rows or whatever else
// needs the scripts in order. A name's position is its code index, and the numbers at the right
// are notes the compiler ignores: a name inserted after qvs_Script_sendLobbyPacket would move
// qvs_Script_play_sound from 7 to 8 and push every event and creation code up by one as well.
// Nothing separates the entries, so X must supply its own semicolon or comma. Notes inside the
// list must stay block comments, because a line comment would swallow the lines that the
// backslashes join to it.
#define GAME_SCRIPT_CODE(X)                                                                     \
  X(qvs_Script_sendLobbyPacket)                     /* 0 */                                    \
  X(qvs_Script_ServerRecievedData)                                                              \
  X(qvs_Script_clientRecievedData)                                                              \
  X(qvs_Script_connectDisconnectClient)                                                         \
  X(qvs_Script_clientSendKey)                                                                   \
  X(qvs_Script_SendGameOver)                                                                    \
  X(qvs_Script_spurtBlood)                                                                      \
  X(qvs_Script_play_sound)                          /* 7 */

// Holds indices 8 to 109: the handlers that take just self and other, which is why the five
// creation codes can close this list. It must be expanded after the scripts, since its first entry
// is index 8 only if eight names come before it. User event n has subtype 10 + n: when the timer's
// alarm in hud.cpp calls event_user with 0, the handler is qvs_Object_objTimer_Other_10, index 83,
// two after the timer's Create at 81. Subtypes descend, so Draw_64 stands before Draw_0; a new
// handler goes in at its sorted place and moves the later indices.
#define GAME_EVENT_CODE(X)                                                                      \
  X(qvs_Object_objNetworkController_Create_0)       /* 8 */                                    \
  X(qvs_Object_objNetworkController_Destroy_0)                                                  \
  X(qvs_Object_objNetworkController_Alarm_0)                                                    \
  X(qvs_Object_objNetworkController_Step_1)                                                     \
  X(qvs_Object_objNetworkController_Other_68)                                                   \
  X(qvs_Object_objServerTable_Alarm_0)              /* 13 */                                   \
  X(qvs_Object_objServerTable_Mouse_7)                                                          \
  X(qvs_Object_objServerTable_Draw_64)                                                          \
  X(qvs_Object_objServerSelectController_Alarm_0)   /* 16 */                                   \
  X(qvs_Object_objServerSelectController_Other_68)                                              \
  X(qvs_Object_btnDirectConnect_Mouse_7)            /* 18 */                                   \
  X(qvs_Object_btnStartGame_Mouse_7)                /* 19 */                                   \
  X(qvs_Object_btnStartGame_Draw_0)                                                             \
  X(qvs_Object_btnShowIP_Mouse_7)                   /* 21 */                                   \
  X(qvs_Object_btnShowIP_Draw_0)                                                                \
  X(qvs_Object_objServerPlayerList_Create_0)        /* 23 */                                   \
  X(qvs_Object_objServerPlayerList_Draw_64)                                                     \
  X(qvs_Object_btnReadyUp_Create_0)                 /* 25 */                                   \
  X(qvs_Object_btnReadyUp_Mouse_7)                                                              \
  X(qvs_Object_btnRefreshLobby_Mouse_7)             /* 27 */                                   \
  X(qvs_Object_objInfo_Draw_0)                      /* 28 */                                   \
  X(qvs_Object_objMainMenuController_Create_0)      /* 29 */                                   \
  X(qvs_Object_btnBrowseServers_Create_0)           /* 30 */                                   \
  X(qvs_Object_btnBrowseServers_Mouse_7)                                                        \
  X(qvs_Object_btnBrowseServers_Other_63)                                                       \
  X(qvs_Object_btnStartServer_Create_0)             /* 33 */                                   \
  X(qvs_Object_btnStartServer_Mouse_7)                                                          \
  X(qvs_Object_btnStartServer_Other_63)                                                         \
  X(qvs_Object_objHelp_Mouse_7)                     /* 36 */                                   \
  X(qvs_Object_objPlayer_Create_0)                  /* 37 */                                   \
  X(qvs_Object_objPlayer_Alarm_0)                                                               \
  X(qvs_Object_objPlayer_Step_0)                                                                \
  X(qvs_Object_objPlayer_Mouse_61)                                                              \
  X(qvs_Object_objPlayer_Mouse_60)                                                              \
  X(qvs_Object_objPlayer_Mouse_53)                                                              \
  X(qvs_Object_objPlayer_Other_17)                  /* 43: user event 7 */                     \
  X(qvs_Object_objPlayer_Other_16)                                                              \
  X(qvs_Object_objPlayer_Other_15)                                                              \
  X(qvs_Object_objPlayer_Other_14)                                                              \
  X(qvs_Object_objPlayer_Other_13)                                                              \
  X(qvs_Object_objPlayer_Other_12)                                                              \
  X(qvs_Object_objPlayer_Other_11)                                                              \
  X(qvs_Object_objPlayer_Other_10)                  /* 50: user event 0 */                     \
  X(qvs_Object_objPlayer_Draw_0)                                                                \
  X(qvs_Object_objPlayer_KeyPress_87)               /* 52 */                                   \
  X(qvs_Object_objPlayer_KeyPress_83)                                                           \
  X(qvs_Object_objPlayer_KeyPress_68)                                                           \
  X(qvs_Object_objPlayer_KeyPress_65)                                                           \
  X(qvs_Object_objPlayer_KeyPress_32)                                                           \
  X(qvs_Object_objPlayer_KeyPress_16)                                                           \
  X(qvs_Object_objPlayer_KeyRelease_87)             /* 58 */                                   \
  X(qvs_Object_objPlayer_KeyRelease_83)                                                         \
  X(qvs_Object_objPlayer_KeyRelease_68)                                                         \
  X(qvs_Object_objPlayer_KeyRelease_65)                                                         \
  X(qvs_Object_objPlayer_KeyRelease_16)             /* 62 */                                   \
  X(qvs_Object_objHouse_Create_0)                   /* 63 */                                   \
  X(qvs_Object_objHouse_Draw_0)                                                                 \
  X(qvs_Object_objOtherPlayer_Create_0)             /* 65 */                                   \
  X(qvs_Object_objOtherPlayer_Step_0)                                                           \
  X(qvs_Object_objOtherPlayer_Draw_0)                                                           \
  X(qvs_Object_objDoor_Create_0)                    /* 68 */                                   \
  X(qvs_Object_objDoor_Draw_0)                                                                  \
  X(qvs_Object_objController_Create_0)              /* 70 */                                   \
  X(qvs_Object_objRender_Draw_0)                    /* 71 */                                   \
  X(qvs_Object_objGui_Draw_64)                      /* 72 */                                   \
  X(qvs_Object_objChandTrap_Create_0)               /* 73 */                                   \
  X(qvs_Object_objChandTrap_Step_0)                                                             \
  X(qvs_Object_objChandTrap_Other_20)                                                           \
  X(qvs_Object_objFireAxe_Create_0)                 /* 76 */                                   \
  X(qvs_Object_objFireAxe_Other_20)                                                             \
  X(qvs_Object_objBlood_Create_0)                   /* 78 */                                   \
  X(qvs_Object_objBlood_Destroy_0)                                                              \
  X(qvs_Object_objBlood_Draw_0)                                                                 \
  X(qvs_Object_objTimer_Create_0)                   /* 81 */                                   \
  X(qvs_Object_objTimer_Alarm_0)                                                                \
  X(qvs_Object_objTimer_Other_10)                                                               \
  X(qvs_Object_objTimer_Draw_64)                                                                \
  X(qvs_Object_objTimer_Draw_0)                                                                 \
  X(qvs_Object_objSound_Create_0)                   /* 86 */                                   \
  X(qvs_Object_objSound_Mouse_53)                                                               \
  X(qvs_Object_objSound_Draw_64)                                                                \
  X(qvs_Object_objSound_Draw_0)                                                                 \
  X(qvs_Object_objMusic_Create_0)                   /* 90 */                                   \
  X(qvs_Object_objMusic_Mouse_53)                                                               \
  X(qvs_Object_objMusic_Draw_64)                                                                \
  X(qvs_Object_objMusic_Draw_0)                                                                 \
  X(qvs_Object_objHelpNextBtn_Mouse_7)              /* 94 */                                   \
  X(qvs_Object_objHelpScreen_Create_0)              /* 95 */                                   \
  X(qvs_Object_objHelpBackBtn_Mouse_7)              /* 96 */                                   \
  X(qvs_Object_objHelpMainMenuBtn_Mouse_7)          /* 97 */                                   \
  X(qvs_Object_objMessage_Create_0)                 /* 98 */                                   \
  X(qvs_Object_objMessage_Alarm_0)                                                              \
  X(qvs_Object_objMessage_Draw_64)                                                              \
  X(qvs_Object_objMessage_Draw_0)                                                               \
  X(qvs_Object_objRestart_Create_0)                 /* 102 */                                  \
  X(qvs_Object_objRestart_Alarm_0)                                                              \
  X(qvs_Object_objRestart_Mouse_53)                 /* 104 */                                  \
  X(qvs_Room_init_Create)                           /* 105 */                                  \
  X(qvs_Room_MainMenu_Create)                                                                   \
  X(qvs_RoomCC_serverBrowser_107_Create)                                                        \
  X(qvs_Room_serverLobby_Create)                                                                \
  X(qvs_Room_rmGame_Create)                         /* 109 */

// The two call shapes: an event handler or creation code gets (self, other); a script also
// gets its result slot and arguments, leaves a value in the result and returns it.
#define GAME_EVENT(name) void name([[maybe_unused]] CInstance* self, [[maybe_unused]] CInstance* other)
// Serves both as a prototype, when a semicolon follows, and as the head of a definition, when a
// body follows, so the two cannot drift apart. The bodies use the parameter names fixed here, and
// renaming one breaks each body that reads it. The result slot alone lacks the unused mark,
// because a script is expected to write it and return it; the other parameters may be ignored
// without a warning. A body that reads args[k] needs k below argc. The name is unqualified, so a
// definition must sit inside namespace game, as those in hud.cpp do, to match its declaration.
#define GAME_SCRIPT(name)                                                                      \
  ScriptValue* name([[maybe_unused]] CInstance* self, [[maybe_unused]] CInstance* other,       \
                    ScriptValue* result, [[maybe_unused]] int32_t argc,                       \
                    [[maybe_unused]] ScriptValue** args)

namespace game {

// Adds the semicolon that the list leaves out: the entry qvs_Script_play_sound becomes a full
// prototype returning ScriptValue* with five parameters. It goes through GAME_SCRIPT instead of
// spelling out the signature, so a changed call shape reaches the declarations and the definitions
// together. The helper is needed just for the expansion below and is undefined right after it, as
// is its event twin, which keeps both names out of the files that include this header and lets
// them define helpers of the same name for their own pass over the lists.
#define GAME_DECLARE_SCRIPT(name) GAME_SCRIPT(name);
// Events need a helper of their own because the call shape differs: void, with two parameters. The
// list a name stands in therefore decides its declared type as well as its index. If an event were
// moved to the script list while its body still used GAME_EVENT, the body would compile as a
// separate overload with two parameters, and the five-parameter function declared here would have
// no definition; the mistake would show up at link time, once something refers to that function,
// and not as an error at the body.
#define GAME_DECLARE_EVENT(name) GAME_EVENT(name);
// The two expansions declare 8 + 102 = 110 functions, the number that kCompiledCodeCount repeats
// below. That constant is a literal and is not derived from the lists, so adding or removing a
// name means changing it by hand. A listed name without a body still compiles and fails at link
// time when it is used. A body whose name is misspelled compiles too, because GAME_EVENT and
// GAME_SCRIPT need no earlier declaration, but it is then a different function from the one
// declared here. To add a handler, put its name in the list, raise the count and define the body
// under the same name.
GAME_SCRIPT_CODE(GAME_DECLARE_SCRIPT)
GAME_EVENT_CODE(GAME_DECLARE_EVENT)
#undef GAME_DECLARE_SCRIPT
#undef GAME_DECLARE_EVENT

constexpr int32_t kCompiledCodeCount = 110;

// The compiled-code table: entry k is code index k.
const CompiledCodeEntry* CompiledCodeTable();

}  // namespace game
