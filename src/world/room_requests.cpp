/*
 * Implements the room, game, save, transition and sleep built-ins and the request functions behind
 * them. The F_ routines convert script arguments and pass them on. Room changes and game end or
 * restart go through Run_SetRoomChangeCode, so the calling script carries on in its current room,
 * while saving, loading and sleeping are called directly. Transition settings live in the world
 * state and are reached through Transitions(). InitGameFunctions makes the routines known to
 * scripts by name.
 */
#include "world/room_requests.h"

#include <cstring>
#include <string>
#include <vector>

#include "core/builtin_result.h"
#include "core/builtin_table.h"
#include "core/clock.h"
#include "core/console.h"
#include "core/error_report.h"
#include "core/real_convert.h"
#include "core/registration_table.h"
#include "core/run_globals.h"
#include "core/script_value.h"
#include "world/game_save.h"
#include "world/instance.h"
#include "world/instance_builtins.h"
#include "world/instance_lifecycle.h"
#include "world/motion_builtins.h"
#include "world/room_table.h"
#include "world/run_state.h"
#include "world/world_state.h"

namespace {

TransitionState& Transitions() { return World_State().transitions; }

// Reports the error, then replaces the requested room with the fatal code, so callers may set
// their own code first.
void Fatal(const std::string& text) {
  Error_ReportRuntime(text.c_str(), true);
  Run_SetRoomChangeCode(ROOM_CHANGE_FATAL);
}

// Script numbers are reals, so indices are rounded rather than cut: 2.7 becomes 3.
int32_t Arg(const ScriptValue* args, int i) { return qv::RoundToInt32(args[i].real); }

// ---- room and game ----

void F_RoomGoto(ScriptValue&, CInstance*, CInstance*, int, ScriptValue* args) { Run_RoomGoto(Arg(args, 0)); }
void F_RoomGotoPrevious(ScriptValue&, CInstance*, CInstance*, int, ScriptValue*) { Run_RoomGotoPrevious(); }
void F_RoomGotoNext(ScriptValue&, CInstance*, CInstance*, int, ScriptValue*) { Run_RoomGotoNext(); }

// Neighbours follow the room order, not the numbers: with the order 4, 2, 7, the room before 2 is
// 4. The first room and unknown rooms give -1, and Room_Previous is not asked about them.
void F_RoomPrevious(ScriptValue& result, CInstance*, CInstance*, int, ScriptValue* args) {
  const int32_t n = Arg(args, 0);
  SetReal(result, Room_Exists(n) && n != Room_First() ? Room_Previous(n) : -1);
}

// Mirror of F_RoomPrevious: the last room and unknown rooms give -1.
void F_RoomNext(ScriptValue& result, CInstance*, CInstance*, int, ScriptValue* args) {
  const int32_t n = Arg(args, 0);
  SetReal(result, Room_Exists(n) && n != Room_Last() ? Room_Next(n) : -1);
}

void F_RoomRestart(ScriptValue&, CInstance*, CInstance*, int, ScriptValue*) { Run_RoomRestart(); }
void F_GameEnd(ScriptValue&, CInstance*, CInstance*, int, ScriptValue*) { Run_RequestGameEnd(); }
void F_GameRestart(ScriptValue&, CInstance*, CInstance*, int, ScriptValue*) { Run_RequestGameRestart(); }

// The save and load built-ins act only on exactly one argument of the right kind; all answer -1.
bool OneText(int argc, const ScriptValue* args) { return argc == 1 && ScriptValue_Kind(args[0]) == VALUE_STRING; }
bool OneReal(int argc, const ScriptValue* args) { return argc == 1 && ScriptValue_Kind(args[0]) == VALUE_REAL; }

// The -1 is returned whether or not a load was attempted, so a script cannot read success from it.
void F_GameLoad(ScriptValue& result, CInstance*, CInstance*, int argc, ScriptValue* args) {
  if (OneText(argc, args)) Game_Load(ScriptValue_Text(args[0]));
  SetReal(result, -1);
}

void F_GameSave(ScriptValue& result, CInstance*, CInstance*, int argc, ScriptValue* args) {
  if (OneText(argc, args)) Game_Save(ScriptValue_Text(args[0]));
  SetReal(result, -1);
}

// Takes a number where game_save takes text; a string argument leaves the buffer untouched.
void F_GameSaveBuffer(ScriptValue& result, CInstance*, CInstance*, int argc, ScriptValue* args) {
  if (OneReal(argc, args)) Game_SaveBuffer(Arg(args, 0));
  SetReal(result, -1);
}

void F_GameLoadBuffer(ScriptValue& result, CInstance*, CInstance*, int argc, ScriptValue* args) {
  if (OneReal(argc, args)) Game_LoadBuffer(Arg(args, 0));
  SetReal(result, -1);
}

// Answers 1 whenever the script name is found, even if the kind is outside the range that gets a
// table entry.
void F_TransitionDefine(ScriptValue& result, CInstance*, CInstance*, int, ScriptValue* args) {
  SetReal(result, Transition_Define(Arg(args, 0), ScriptValue_Text(args[1])) ? 1 : 0);
}

void F_TransitionExists(ScriptValue& result, CInstance*, CInstance*, int, ScriptValue* args) {
  SetReal(result, TransFunctionExists(Arg(args, 0)) ? 1 : 0);
}

void F_Sleep(ScriptValue&, CInstance*, CInstance*, int, ScriptValue* args) {
  // The argument is in milliseconds. Multiplying before rounding keeps fractions: 1.5 waits 1500
  // microseconds.
  Clock_WaitMicroseconds(qv::RoundToInt64(args[0].real * 1000.0));
}

}  // namespace

// The existence check comes last so that the fatal code is set after n and takes its place.
void Run_RoomGoto(int32_t n) {
  Run_SetRoomChangeCode(n);
  g_RunGlobals.transitionKind = 0;
  if (!Room_Exists(n)) Fatal("Unexisting room number: " + std::to_string(n));
}

// At the first room this stops before Run_RoomGoto, so the transition kind keeps its value and
// Room_Previous is not called.
void Run_RoomGotoPrevious() {
  const int32_t current = g_RunState.current_room_index;
  if (current == Room_First()) {
    Fatal("Moving to previous room before the first room.");
    return;
  }
  Run_RoomGoto(Room_Previous(current));
}

void Run_RoomGotoNext() {
  const int32_t current = g_RunState.current_room_index;
  if (current == Room_Last()) {
    Fatal("Moving to next room after the last room.");
    return;
  }
  Run_RoomGoto(Room_Next(current));
}

// A request for the room already current, with the same check and transition reset as
// Run_RoomGoto.
void Run_RoomRestart() {
  const int32_t current = g_RunState.current_room_index;
  Run_SetRoomChangeCode(current);
  g_RunGlobals.transitionKind = 0;
  if (!Room_Exists(current)) Fatal("Unexisting room number: " + std::to_string(current));
}

// Neither this nor the restart request touches the transition kind.
void Run_RequestGameEnd() { Run_SetRoomChangeCode(ROOM_CHANGE_END_GAME); }
void Run_RequestGameRestart() { Run_SetRoomChangeCode(ROOM_CHANGE_RESTART); }

// The script is looked up first, so an unknown or null name returns false whatever the kind.
// Defining a kind again replaces its entry.
bool Transition_Define(int32_t kind, const char* scriptName) {
  int32_t id = -1;
  if (!scriptName || !Code_Function_Lookup(scriptName, &id)) return false;
  if (kind < 1 || kind > 999999) return true;  // found, but no entry for such a kind
  auto& table = Transitions().table;
  // Grows with 1000 slots to spare, so that defining kinds in rising order does not resize each
  // time: kind 30 on an empty table gives 1030 slots, enough up to kind 1029.
  if (kind >= static_cast<int32_t>(table.size())) table.resize(static_cast<size_t>(kind) + 1000);
  table[static_cast<size_t>(kind)].function = id;
  table[static_cast<size_t>(kind)].name = scriptName;
  return true;
}

// Kinds 1 to 21 are answered without a log line; any other number is logged, when there is a log,
// and gives false.
bool TransFunctionExists(int32_t kind) {
  if (kind >= 1 && kind <= 21) return true;
  if (Core_GeneralLog()) Core_GeneralLog()->Output("TransFunctionExists()\n");
  return false;
}

// Zero and negative lengths become 1, so the stored count stays positive.
void Transition_SetSteps(int32_t steps) { Transitions().steps = steps > 0 ? steps : 1; }
int32_t Transition_GetSteps() { return Transitions().steps; }

// Clearing alone would keep the table's memory, so shrink_to_fit asks for it back. The length
// returns to the 80 that TransitionState starts with.
void Transition_Free() {
  Transitions().table.clear();
  Transitions().table.shrink_to_fit();
  Transitions().steps = 80;
}

// A new built-in needs an F_ routine and a row here; the last column is the argument count given
// to the registration.
void InitGameFunctions() {
  struct Row {
    const char* name;
    BuiltinRoutine routine;
    int32_t args;
  };
  QV_REGISTRATION_TABLE static const Row kRows[] = {
      {"room_goto", F_RoomGoto, 1},
      {"room_goto_previous", F_RoomGotoPrevious, 0},
      {"room_goto_next", F_RoomGotoNext, 0},
      {"room_previous", F_RoomPrevious, 1},
      {"room_next", F_RoomNext, 1},
      {"room_restart", F_RoomRestart, 0},
      {"game_end", F_GameEnd, 0},
      {"game_restart", F_GameRestart, 0},
      {"game_load", F_GameLoad, 1},
      {"game_save", F_GameSave, 1},
      {"game_save_buffer", F_GameSaveBuffer, 1},
      {"game_load_buffer", F_GameLoadBuffer, 1},
      {"transition_define", F_TransitionDefine, 2},
      {"transition_exists", F_TransitionExists, 1},
      {"sleep", F_Sleep, 1},
  };
  InitInstanceFunctions();
  InitMotionFunctions();
  for (const Row& r : kRows) Code_Function_Register(r.name, r.routine, r.args);
}
