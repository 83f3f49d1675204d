// The general built-in variables: those that do not depend on the instance running the code.
// They read and write state that other parts own (the current room, the run globals, the
// script arguments, the error state, input) and keep none of their own.
#include <ctime>
#include <type_traits>

#include "core/builtin_table.h"
#include "core/clock.h"
#include "core/console.h"
#include "core/error_report.h"
#include "core/memory_manager.h"
#include "core/registration_table.h"
#include "core/run_globals.h"
#include "core/script_value.h"
#include "core/text_helpers.h"
#include "world/world_wiring.h"
#include "core/variables.h"
#include "core/world_interface.h"
#include "data/file_sandbox.h"
#include "data/background.h"
#include "data/file_system.h"
#include "data/game_data.h"
#include "platform/platform_clock.h"
#include "platform/platform_services.h"
#include "world/builtin_variables.h"
#include "world/builtin_variables_convert.h"
#include "world/event_context.h"
#include "world/event_dispatch.h"
#include "world/io_input.h"
#include "world/io_mouse.h"
#include "world/room.h"
#include "world/room_requests.h"
#include "world/room_table.h"
#include "world/run_state.h"

using namespace builtin_vars;

namespace {

constexpr int32_t EVENT_OTHER = 7;
constexpr int32_t OTHER_NO_MORE_LIVES = 6;
constexpr int32_t OTHER_NO_MORE_HEALTH = 9;

// Looked up again at each read, so fps_real and argument_relative follow a later
// Variable_SetSources without being registered anew.
const BuiltinVariableSources& Src() { return Variable_Sources(); }

// ---- arguments --------------------------------------------------------------------------------

bool GetArgumentRelative(CInstance*, int32_t, ScriptValue* out) {
  return Real(out, Src().actionRelative && Src().actionRelative() ? 1 : 0);
}

bool GetArgument(CInstance*, int32_t index, ScriptValue* out) {
  // Compared with the number of arguments passed, not with the sixteen slots. With 2 arguments,
  // argument[1] reads quietly, while argument[2] reports and, once the report returns, still
  // copies slot 2. A plain read comes with index -1 and is reported too, so reads have no fallback
  // to element 0 as writes do.
  if (index < 0 || index >= Core_ScriptArgumentCount())
    Error_ReportRuntime("illegal access of argument, argument is not provided to script", true);
  // There is no slot beyond the sixteen: such a read gives 0 once the error is reported.
  if (index < 0 || index >= SCRIPT_ARGUMENT_COUNT) return Real(out, 0);
  ScriptValue_Copy(out, &Core_ScriptArguments()[index]);
  return true;
}

bool SetArgument(CInstance*, int32_t index, const ScriptValue* value) {
  // An index out of range lands in slot 0 with no error, so argument[16] = 5 overwrites argument0.
  // The -1 marks a plain access within the slot, since index has already been used to pick it. The
  // argument count is not raised here.
  ScriptValue_SetElement(&Core_ScriptArguments()[ClampIndex(index, SCRIPT_ARGUMENT_COUNT)], value, -1);
  return true;
}

// N picks the slot at compile time, and index is left for the value inside: argument3[2] reads
// element 2 of what slot 3 holds. There is no comparison with the argument count here, unlike
// argument[3].
template <int N>
bool GetArgumentN(CInstance*, int32_t index, ScriptValue* out) {
  return ScriptValue_GetElement(out, &Core_ScriptArguments()[N], index);
}

template <int N>
bool SetArgumentN(CInstance*, int32_t index, const ScriptValue* value) {
  ScriptValue_SetElement(&Core_ScriptArguments()[N], value, index);
  return true;
}

bool GetArgumentCount(CInstance*, int32_t, ScriptValue* out) { return Real(out, Core_ScriptArgumentCount()); }

// ---- game ---------------------------------------------------------------------------------------

bool GetDebugMode(CInstance*, int32_t, ScriptValue* out) {
  // The header stores the flag inverted, and only its lowest bit counts: debugOff 1 reads 0,
  // debugOff 2 reads 1.
  return Real(out, (GameData_Header().debugOff & 1) == 0 ? 1 : 0);
}

bool GetRoom(CInstance*, int32_t, ScriptValue* out) {
  // The stored index counts only while a room is current; without this test, code run outside a
  // room would read whatever number is left in g_RunState.
  return Real(out, Room_Current() ? g_RunState.current_room_index : -1);
}

// The room change happens at the end of the step; an index that names no room is fatal.
bool SetRoom(CInstance*, int32_t, const ScriptValue* value) {
  // Halves round to even, so 2.5 asks for room 2 and 3.5 for room 4. Reading room right after the
  // write still gives the old index.
  Run_RoomGoto(Rounded(value));
  return true;
}

bool GetRoomFirst(CInstance*, int32_t, ScriptValue* out) { return Real(out, Room_First()); }
bool GetRoomLast(CInstance*, int32_t, ScriptValue* out) { return Real(out, Room_Last()); }

bool GetTransitionKind(CInstance*, int32_t, ScriptValue* out) { return Real(out, g_RunGlobals.transitionKind); }

// Transitions are not drawn here: the kind is logged and set back to 0.
bool SetTransitionKind(CInstance*, int32_t, const ScriptValue* value) {
  g_RunGlobals.transitionKind = Rounded(value);
  Core_GeneralLog()->Output(
      "BUG: Room transitions don't function well - setting to 0 - look at Variable_BuiltIn "
      "SV_TransitionKind() .\n");
  // The written value lasts only while the message is logged: a script that writes 5 reads back 0.
  g_RunGlobals.transitionKind = 0;
  return true;
}

bool GetTransitionSteps(CInstance*, int32_t, ScriptValue* out) { return Real(out, Transition_GetSteps()); }

// Values below 1 become 1.
bool SetTransitionSteps(CInstance*, int32_t, const ScriptValue* value) {
  Transition_SetSteps(Rounded(value));
  return true;
}

bool GetScore(CInstance*, int32_t, ScriptValue* out) { return Real(out, g_RunGlobals.score); }
bool SetScore(CInstance*, int32_t, const ScriptValue* value) {
  g_RunGlobals.score = Rounded(value);
  return true;
}

bool GetLives(CInstance*, int32_t, ScriptValue* out) { return Real(out, g_RunGlobals.lives); }
bool SetLives(CInstance*, int32_t, const ScriptValue* value) {
  // Kept from before the write, since the event depends on crossing down from above 0, which the
  // new value alone cannot show.
  const int32_t old = g_RunGlobals.lives;
  g_RunGlobals.lives = Rounded(value);
  // Going from 3 to 0 fires the event; going from 0 to -1 does not. The new value is stored first,
  // so code run by the event reads it and can raise it again. The test uses the rounded number:
  // writing 0.5 stores 0 and fires.
  if (old > 0 && g_RunGlobals.lives < 1) PerformEventAll(EVENT_OTHER, OTHER_NO_MORE_LIVES);
  return true;
}

bool GetHealth(CInstance*, int32_t, ScriptValue* out) { return Real(out, g_RunGlobals.health); }
bool SetHealth(CInstance*, int32_t, const ScriptValue* value) {
  const double old = g_RunGlobals.health;
  // Stored unrounded, so health can rest on a fraction: going from 10 to 0.4 fires nothing, where
  // lives would have rounded to 0.
  g_RunGlobals.health = value->real;
  if (old > 0 && g_RunGlobals.health <= 0) PerformEventAll(EVENT_OTHER, OTHER_NO_MORE_HEALTH);
  return true;
}

bool GetGameId(CInstance*, int32_t, ScriptValue* out) { return Real(out, GameData_Header().gameId); }
bool GetGameGuid(CInstance*, int32_t, ScriptValue* out) { return String(out, ""); }

bool GetWorkingDirectory(CInstance*, int32_t, ScriptValue* out) {
  return String(out, LoadSave_WorkingDirectory());
}

bool GetTempDirectory(CInstance*, int32_t, ScriptValue* out) {
  char* folder = File_GetTempDirectory();
  String(out, folder);
  // The folder text is a heap buffer that this function has to release. String must run first,
  // because it copies the text; freeing earlier would have it read released memory.
  QV_FREE(folder);
  return true;
}

bool GetProgramDirectory(CInstance*, int32_t, ScriptValue* out) {
  // If the folder is returned by value, the temporary lives to the end of this whole expression,
  // so String has copied the text before the pointer dies.
  return String(out, Platform_ExecutableFolder().c_str());
}

// ---- the current room ---------------------------------------------------------------------------
// Without a current room (initialisation code, after the game ended) the room variables read 0
// and writes change nothing.

bool GetInstanceCount(CInstance*, int32_t, ScriptValue* out) {
  CRoom* room = Room_Current();
  return Real(out, room ? room->active.count : 0);
}

bool GetInstanceId(CInstance*, int32_t index, ScriptValue* out) {
  CRoom* room = Room_Current();
  // Out of range gives TARGET_NOONE rather than element 0, and so does a plain instance_id, which
  // arrives with index -1.
  if (room == nullptr || index < 0 || index >= room->active.count) return Real(out, TARGET_NOONE);
  const WorldInterface& w = World();
  CInstance* i = room->active.first;
  // The active instances form a linked list, so element k costs k steps: reading all of 100
  // instances in a loop takes 0 + 1 + ... + 99 = 4950 steps. The null test ends the walk if the
  // list is shorter than its count.
  for (int32_t k = 0; k < index && i != nullptr; ++k) i = w.roomNext(i);
  return Real(out, i ? w.instanceId(i) : TARGET_NOONE);
}

// Plain fields of the current room: the getter reads the field, the setter converts by the
// field's type (int: rounded; bool: rounded flag; float: single).
template <typename T>
void Store(T* field, const ScriptValue* value) {
  // The branch is picked at compile time from the field's type. Types other than bool and float
  // take the last one, so a double field would lose its fraction, 2.7 becoming 3; such a field
  // needs its own setter, as health has.
  if constexpr (std::is_same_v<T, bool>)
    *field = RoundedFlag(value);
  else if constexpr (std::is_same_v<T, float>)
    *field = Single(value);
  else
    *field = Rounded(value);
}

// Widening keeps the single's own value, so a float field written with 0.1 reads back as about
// 0.100000001, which does not equal 0.1. A bool reads 0 or 1.
template <typename T>
double Load(const T& field) {
  return static_cast<double>(field);
}

template <auto Field>
bool GetRoomField(CInstance*, int32_t, ScriptValue* out) {
  CRoom* room = Room_Current();
  return Real(out, room ? Load(room->*Field) : 0);
}

template <auto Field>
bool SetRoomField(CInstance*, int32_t, const ScriptValue* value) {
  if (CRoom* room = Room_Current()) Store(&(room->*Field), value);
  return true;
}

// Colours read as unsigned 32-bit numbers.
bool GetBackgroundColor(CInstance*, int32_t, ScriptValue* out) {
  CRoom* room = Room_Current();
  // The cast keeps the 32 bits but drops the sign: a stored -1 reads 4294967295. Writes go through
  // the plain SetRoomField, which rounds to a signed integer.
  return Real(out, room ? static_cast<uint32_t>(room->colour) : 0);
}

bool GetRoomCaption(CInstance*, int32_t, ScriptValue* out) {
  CRoom* room = Room_Current();
  return String(out, room ? room->caption : "");
}

bool SetRoomCaption(CInstance*, int32_t, const ScriptValue* value) {
  if (CRoom* room = Room_Current()) room->SetCaption(Text(value));
  return true;
}

bool SetRoomSpeed(CInstance*, int32_t, const ScriptValue* value) {
  CRoom* room = Room_Current();
  // Leaves before the value is looked at, so a speed of 0 without a room raises no error.
  if (room == nullptr) return true;
  int32_t speed = Rounded(value);
  // Tested after rounding: 0.5 becomes 0 and is refused, 0.6 becomes 1 and is taken.
  if (speed < 1) {
    Error_ReportRuntime("Trying to set the room speed to a value <= 0.", false);
    // The old speed stays, and false marks the write as failed; the other setters in this list
    // return true even when they change nothing.
    return false;
  }
  room->speed = speed;
  return true;
}

// The eight backgrounds and eight views: an index outside 0..7 addresses element 0.
template <auto Field>
bool GetBackgroundField(CInstance*, int32_t index, ScriptValue* out) {
  CRoom* room = Room_Current();
  return Real(out, room ? Load(room->backgrounds[ClampIndex(index, ROOM_BACKGROUNDS)].*Field) : 0);
}

template <auto Field>
bool SetBackgroundField(CInstance*, int32_t index, const ScriptValue* value) {
  if (CRoom* room = Room_Current()) Store(&(room->backgrounds[ClampIndex(index, ROOM_BACKGROUNDS)].*Field), value);
  return true;
}

template <int32_t CBackground::*Size>
bool GetBackgroundSize(CInstance*, int32_t index, ScriptValue* out) {
  CRoom* room = Room_Current();
  const int32_t shown = room ? room->backgrounds[ClampIndex(index, ROOM_BACKGROUNDS)].index : -1;
  // Background_Exists has to come first, as the result of Background_Data is used without a null
  // test. The size is the background's own: background_xscale is not applied, so an image 64 wide
  // at scale 2 still reads 64, unlike sprite_width.
  return Real(out, Background_Exists(shown) ? Background_Data(shown)->*Size : 0);
}

template <auto Field>
bool GetViewField(CInstance*, int32_t index, ScriptValue* out) {
  CRoom* room = Room_Current();
  return Real(out, room ? Load(room->views[ClampIndex(index, ROOM_VIEWS)].*Field) : 0);
}

template <auto Field>
bool SetViewField(CInstance*, int32_t index, const ScriptValue* value) {
  if (CRoom* room = Room_Current()) Store(&(room->views[ClampIndex(index, ROOM_VIEWS)].*Field), value);
  return true;
}

bool GetViewCurrent(CInstance*, int32_t, ScriptValue* out) { return Real(out, g_RunGlobals.viewCurrent); }

// ---- input (device 0) ----------------------------------------------------------------------

template <int32_t (*Get)()>
bool GetInputInt(CInstance*, int32_t, ScriptValue* out) {
  return Real(out, Get());
}

template <void (*Set)(int32_t)>
bool SetInputInt(CInstance*, int32_t, const ScriptValue* value) {
  Set(Rounded(value));
  return true;
}

// These helpers bind device 0, because GetInputInt and SetInputInt take functions without a device
// parameter. The setters pass the button first and the device second.
int32_t MouseX() { return IO_MouseRoomX(0); }
int32_t MouseY() { return IO_MouseRoomY(0); }
int32_t MouseButton() { return IO_GetMouseButton(0); }
void SetMouseButton(int32_t b) { IO_SetMouseButton(b, 0); }
int32_t MouseLastButton() { return IO_GetMouseLastButton(0); }
void SetMouseLastButton(int32_t b) { IO_SetMouseLastButton(b, 0); }

bool GetKeyboardLastChar(CInstance*, int32_t, ScriptValue* out) {
  // A 16-bit character needs at most three bytes in UTF-8, so four zeroed bytes leave room for a
  // terminator: U+20AC becomes E2 82 AC 00. Character 0 writes nothing and reads as empty text.
  char text[4] = {};
  char* cursor = text;
  const uint16_t c = static_cast<uint16_t>(IO_GetLastChar());
  if (c != 0) UTF8_WriteChar(&cursor, c);
  return String(out, text);
}

// The first character of the text, UTF-8 decoded (not its first byte), so a typed "é" written
// back reads back as it was; an empty text changes nothing.
bool SetKeyboardLastChar(CInstance*, int32_t, const ScriptValue* value) {
  const char* text = Text(value);
  if (*text == '\0') return true;
  const uint16_t c = UTF8_ReadChar(&text);
  InputState& io = IO_State();
  // Both copies of the input state are set, so neither keeps the former character.
  io.step.lastChar = io.raw.lastChar = c;
  return true;
}

bool GetKeyboardString(CInstance*, int32_t, ScriptValue* out) { return String(out, IO_GetKeyboardString()); }

bool SetKeyboardString(CInstance*, int32_t, const ScriptValue* value) {
  IO_SetKeyboardString(Text(value));
  return true;
}

// ---- caption and run globals --------------------------------------------------------------------

template <auto Field>
bool GetGlobalField(CInstance*, int32_t, ScriptValue* out) {
  return Real(out, Load(g_RunGlobals.*Field));
}

template <auto Field>
bool SetGlobalField(CInstance*, int32_t, const ScriptValue* value) {
  Store(&(g_RunGlobals.*Field), value);
  return true;
}

bool SetShowScore(CInstance*, int32_t, const ScriptValue* value) {
  g_RunGlobals.showScore = RoundedFlag(value);
  // Raised on each write, even when the value stays the same. This flag is why show_score has its
  // own setter instead of the GLOBAL_RW pair.
  g_RunGlobals.captionChanged = true;
  return true;
}

template <char* RunGlobals::*Field>
bool GetCaption(CInstance*, int32_t, ScriptValue* out) {
  return String(out, g_RunGlobals.*Field);
}

template <char* RunGlobals::*Field>
bool SetCaptionText(CInstance*, int32_t, const ScriptValue* value) {
  // The address of the pointer is passed, so Run_SetCaption can put another string in its place.
  Run_SetCaption(&(g_RunGlobals.*Field), Text(value));
  return true;
}

// ---- clocks -------------------------------------------------------------------------------------

bool GetFps(CInstance*, int32_t, ScriptValue* out) { return Real(out, g_RunState.fps); }
bool GetFpsReal(CInstance*, int32_t, ScriptValue* out) {
  return Real(out, ToSingle(Src().fpsReal ? Src().fpsReal() : 0));
}

bool GetCurrentTime(CInstance*, int32_t, ScriptValue* out) {
  // The division comes before the cast, so an integer count of microseconds loses its part
  // millisecond: 1999999 gives 1999.
  return Real(out, static_cast<double>(Clock_Microseconds() / 1000));
}

template <int tm::*Field, int Offset>
bool GetCalendar(CInstance*, int32_t, ScriptValue* out) {
  std::tm local{};
  // Each read asks the clock again. A script that reads current_hour at 23:59:59 and
  // current_minute a moment later can get 23 and 0, so separate reads do not form one instant.
  Platform_LocalCalendar(Platform_WallSeconds(), &local);
  // The tm structure counts years from 1900 and months from 0, which Offset makes up for: 124 +
  // 1900 = 2024, and 0 + 1 = 1 for January. Weekdays keep 0 for Sunday.
  return Real(out, local.*Field + Offset);
}

// ---- the event being run, errors ---------------------------------------------------------------

template <int32_t EventContext::*Field>
bool GetEventField(CInstance*, int32_t, ScriptValue* out) {
  return Real(out, g_EventContext.*Field);
}

bool GetZero(CInstance*, int32_t, ScriptValue* out) { return Real(out, 0); }

bool GetErrorOccurred(CInstance*, int32_t, ScriptValue* out) { return Real(out, Core_ErrorState().occurred ? 1 : 0); }
bool SetErrorOccurred(CInstance*, int32_t, const ScriptValue* value) {
  // Uses the unrounded value: 0.5 sets the flag, while the rounded flag that Store uses for a bool
  // would take 0.5 to 0 and clear it.
  Core_ErrorState().occurred = HalfFlag(value);
  return true;
}

bool GetErrorLast(CInstance*, int32_t, ScriptValue* out) { return String(out, Error_LastText()); }
bool SetErrorLast(CInstance*, int32_t, const ScriptValue* value) {
  Error_SetLastText(Text(value));
  return true;
}

// ---- the table ----------------------------------------------------------------------------------

using BG = RoomBackground;
using VW = RoomView;
using RG = RunGlobals;

// The # turns the number into text, so ARG(3) yields "argument3" bound to slot 3, and name and
// slot cannot drift apart.
#define ARG(n) {"argument" #n, GetArgumentN<n>, SetArgumentN<n>}
// Getter and setter are made from one field name, so a pair meets the same field. This suits
// fields whose type alone decides the conversion.
#define ROOM_RW(name, f) {name, GetRoomField<&CRoom::f>, SetRoomField<&CRoom::f>}
#define BG_RW(name, f) {name, GetBackgroundField<&BG::f>, SetBackgroundField<&BG::f>}
#define VIEW_RW(name, f) {name, GetViewField<&VW::f>, SetViewField<&VW::f>}
#define GLOBAL_RW(name, f) {name, GetGlobalField<&RG::f>, SetGlobalField<&RG::f>}

// A null setter makes the variable read-only. Since kInstance is registered first, the ids here
// start after its last entry: one more entry there raises every id in this table by one. One more
// entry here moves those behind it, including the platform variables registered last.
QV_REGISTRATION_TABLE const BuiltinVariableEntry kGeneral[] = {
    {"argument_relative", GetArgumentRelative, nullptr},
    {"argument", GetArgument, SetArgument},
    ARG(0), ARG(1), ARG(2), ARG(3), ARG(4), ARG(5), ARG(6), ARG(7),
    ARG(8), ARG(9), ARG(10), ARG(11), ARG(12), ARG(13), ARG(14), ARG(15),
    {"argument_count", GetArgumentCount, nullptr},
    {"debug_mode", GetDebugMode, nullptr},
    {"room", GetRoom, SetRoom},
    {"room_first", GetRoomFirst, nullptr},
    {"room_last", GetRoomLast, nullptr},
    {"transition_kind", GetTransitionKind, SetTransitionKind},
    {"transition_steps", GetTransitionSteps, SetTransitionSteps},
    {"score", GetScore, SetScore},
    {"lives", GetLives, SetLives},
    {"health", GetHealth, SetHealth},
    {"game_id", GetGameId, nullptr},
    {"game_guid", GetGameGuid, nullptr},
    {"working_directory", GetWorkingDirectory, nullptr},
    {"temp_directory", GetTempDirectory, nullptr},
    {"program_directory", GetProgramDirectory, nullptr},
    {"instance_count", GetInstanceCount, nullptr},
    {"instance_id", GetInstanceId, nullptr},
    {"room_width", GetRoomField<&CRoom::width>, nullptr},
    {"room_height", GetRoomField<&CRoom::height>, nullptr},
    {"room_caption", GetRoomCaption, SetRoomCaption},
    {"room_speed", GetRoomField<&CRoom::speed>, SetRoomSpeed},
    ROOM_RW("room_persistent", persistent),
    {"background_color", GetBackgroundColor, SetRoomField<&CRoom::colour>},
    ROOM_RW("background_showcolor", show_colour),
    BG_RW("background_visible", visible),
    BG_RW("background_foreground", foreground),
    BG_RW("background_index", index),
    BG_RW("background_x", x),
    BG_RW("background_y", y),
    {"background_width", GetBackgroundSize<&CBackground::width>, nullptr},
    {"background_height", GetBackgroundSize<&CBackground::height>, nullptr},
    BG_RW("background_htiled", htiled),
    BG_RW("background_vtiled", vtiled),
    BG_RW("background_xscale", xscale),
    BG_RW("background_yscale", yscale),
    BG_RW("background_hspeed", hspeed),
    BG_RW("background_vspeed", vspeed),
    BG_RW("background_blend", blend),
    BG_RW("background_alpha", alpha),
    ROOM_RW("view_enabled", views_enabled),
    {"view_current", GetViewCurrent, nullptr},
    VIEW_RW("view_visible", visible),
    VIEW_RW("view_xview", xview),
    VIEW_RW("view_yview", yview),
    VIEW_RW("view_wview", wview),
    VIEW_RW("view_hview", hview),
    VIEW_RW("view_xport", xport),
    VIEW_RW("view_yport", yport),
    VIEW_RW("view_wport", wport),
    VIEW_RW("view_hport", hport),
    VIEW_RW("view_angle", angle),
    VIEW_RW("view_hborder", hborder),
    VIEW_RW("view_vborder", vborder),
    VIEW_RW("view_hspeed", hspeed),
    VIEW_RW("view_vspeed", vspeed),
    VIEW_RW("view_object", object),
    VIEW_RW("view_surface_id", surface),
    {"mouse_x", GetInputInt<MouseX>, nullptr},
    {"mouse_y", GetInputInt<MouseY>, nullptr},
    {"mouse_button", GetInputInt<MouseButton>, SetInputInt<SetMouseButton>},
    {"mouse_lastbutton", GetInputInt<MouseLastButton>, SetInputInt<SetMouseLastButton>},
    {"keyboard_key", GetInputInt<IO_GetCurrentKey>, SetInputInt<IO_SetCurrentKey>},
    {"keyboard_lastkey", GetInputInt<IO_GetLastKey>, SetInputInt<IO_SetLastKey>},
    {"keyboard_lastchar", GetKeyboardLastChar, SetKeyboardLastChar},
    {"keyboard_string", GetKeyboardString, SetKeyboardString},
    GLOBAL_RW("cursor_sprite", cursorSprite),
    {"show_score", GetGlobalField<&RG::showScore>, SetShowScore},
    GLOBAL_RW("show_lives", showLives),
    GLOBAL_RW("show_health", showHealth),
    {"caption_score", GetCaption<&RG::captionScore>, SetCaptionText<&RG::captionScore>},
    {"caption_lives", GetCaption<&RG::captionLives>, SetCaptionText<&RG::captionLives>},
    {"caption_health", GetCaption<&RG::captionHealth>, SetCaptionText<&RG::captionHealth>},
    {"fps", GetFps, nullptr},
    {"fps_real", GetFpsReal, nullptr},
    {"current_time", GetCurrentTime, nullptr},
    {"current_year", GetCalendar<&tm::tm_year, 1900>, nullptr},
    {"current_month", GetCalendar<&tm::tm_mon, 1>, nullptr},
    {"current_day", GetCalendar<&tm::tm_mday, 0>, nullptr},
    {"current_weekday", GetCalendar<&tm::tm_wday, 0>, nullptr},
    {"current_hour", GetCalendar<&tm::tm_hour, 0>, nullptr},
    {"current_minute", GetCalendar<&tm::tm_min, 0>, nullptr},
    {"current_second", GetCalendar<&tm::tm_sec, 0>, nullptr},
    {"event_type", GetEventField<&EventContext::type>, nullptr},
    {"event_number", GetEventField<&EventContext::number>, nullptr},
    {"event_object", GetEventField<&EventContext::object_index>, nullptr},
    {"event_action", GetEventField<&EventContext::action>, nullptr},
    {"secure_mode", GetZero, nullptr},
    {"error_occurred", GetErrorOccurred, SetErrorOccurred},
    {"error_last", GetErrorLast, SetErrorLast},
};

#undef ARG
#undef ROOM_RW
#undef BG_RW
#undef VIEW_RW
#undef GLOBAL_RW

}  // namespace

void Variable_SetSources(const BuiltinVariableSources* sources) {
  // The struct is copied, so the caller's may go out of scope. The whole table is replaced: a null
  // entry drops a function set earlier, so an owner that fills in one entry has to start from what
  // Variable_Sources() returns.
  World_Wiring().sources = sources ? *sources : BuiltinVariableSources{};
}

const BuiltinVariableSources& Variable_Sources() { return World_Wiring().sources; }

void Variable_RegisterGlobalBuiltIns() {
  Variable_RegisterBuiltIns(kGeneral);
  // Read only at this moment, unlike the other sources: setting registerOsVariables after
  // registration adds no platform variables until the lists are registered again. Coming last,
  // they leave the ids before them unchanged when they are absent.
  if (World_Wiring().sources.registerOsVariables) World_Wiring().sources.registerOsVariables();
}

void Variable_RegisterAllBuiltIns() {
  // The release must come first: an id is a position, so entries left from before would shift
  // those that follow. For the same reason the two registrations below cannot be swapped.
  Variable_ReleaseBuiltIns();
  Variable_RegisterInstanceBuiltIns();
  Variable_RegisterGlobalBuiltIns();
}
