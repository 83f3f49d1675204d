/*
 * Binds script-callable names to small routines that unpack their arguments and hand the work to
 * the world, the platform or the variable stores. The event routines act through World() on the
 * calling instance and do nothing without one. The by-name variable routines are templates over a
 * Scope, a set of three function pointers, so one body serves globals and instance variables
 * alike; a call needs the name's id and a packed index before it goes through the scope.
 * InitMiscFunctions registers two tables, with the external family's own registration between them
 * and the date family's after them.
 */
#include "lib/misc_builtins.h"
#include "core/builtin_result.h"
#include "core/registration_table.h"
#include "lib/external_builtins.h"

#include <climits>
#include <string>

#include "core/console.h"
#include "core/error_report.h"
#include "core/memory_manager.h"
#include "core/real_convert.h"
#include "core/run_globals.h"
#include "core/variable_list.h"
#include "core/variables.h"
#include "core/world_interface.h"
#include "lib/date_builtins.h"
#include "platform/platform_services.h"
#include "platform/window.h"

namespace {

constexpr int32_t EVENT_OTHER = 7;
constexpr int32_t EVENT_USER_FIRST = 10;
// A bit mask within overlayFlags, so it is set and cleared without disturbing the other overlay
// bits.
constexpr uint32_t OVERLAY_PROFILER_BARS = 2;

// Reads the real field without looking at the value's kind or at argc. Callers therefore use
// indices below the argument count that their table entry registers.
int32_t Arg(const ScriptValue* args, int i) { return qv::RoundToInt32(args[i].real); }

// ---- events -------------------------------------------------------------------------------------
// All go through the world's event dispatch, which keeps its rules: nothing runs while a room
// change is pending, and nesting beyond 32 events is fatal.

void F_EventInherited(ScriptValue&, CInstance* self, CInstance* other, int, ScriptValue*) {
  if (self == nullptr) return;
  const WorldInterface& w = World();
  WorldEventInfo running;
  w.currentEvent(&running);
  // The lookup starts from the object whose event is running, as currentEvent reports it, and the
  // same event type and number are then performed from that object's parent. A negative parent
  // means there is none, and the call does nothing.
  const int32_t parent = w.objectParent(running.objectIndex);
  if (parent >= 0) w.performEventFrom(self, other, parent, running.type, running.number);
}

void F_EventPerform(ScriptValue&, CInstance* self, CInstance* other, int, ScriptValue* args) {
  if (self != nullptr) World().performEvent(self, other, Arg(args, 0), Arg(args, 1));
}

// User events are numbers within event type 7, counted from 10: event_user(3) performs type 7,
// number 13.
void F_EventUser(ScriptValue&, CInstance* self, CInstance* other, int, ScriptValue* args) {
  if (self != nullptr) World().performEvent(self, other, EVENT_OTHER, EVENT_USER_FIRST + Arg(args, 0));
}

void F_EventPerformObject(ScriptValue&, CInstance* self, CInstance* other, int, ScriptValue* args) {
  if (self != nullptr) World().performEventFrom(self, other, Arg(args, 0), Arg(args, 1), Arg(args, 2));
}

// ---- debug and window ---------------------------------------------------------------------------

void F_WindowHandle(ScriptValue& result, CInstance*, CInstance*, int, ScriptValue*) {
  SetReal(result, Platform_WindowHandle());
}

// A real prints as its text ("%d" when integral, else "%.2f"; "NaN"), as string() would.
void F_ShowDebugMessage(ScriptValue&, CInstance*, CInstance*, int argc, ScriptValue* args) {
  if (argc < 1) return Native_ShowDebugMessage("");
  if (ScriptValue_Kind(args[0]) == VALUE_STRING) return Native_ShowDebugMessage(ScriptValue_Text(args[0]));
  // The text is built in a buffer handed back through start, which begins as null with capacity 0.
  // This routine owns that buffer and must free it after printing; the null test below covers the
  // case where no buffer came back.
  char* start = nullptr;
  char* cursor = nullptr;
  int32_t capacity = 0;
  ScriptValue_AppendText(&cursor, &start, &capacity, &args[0]);
  Native_ShowDebugMessage(start ? start : "");
  QV_FREE(start);
}

void F_ShowDebugOverlay(ScriptValue&, CInstance*, CInstance*, int argc, ScriptValue* args) {
  // Any other count or kind leaves the overlay as it was, without a report. For a real, values
  // above 0.5 switch the bars on and the rest switch them off.
  if (argc != 1 || ScriptValue_Kind(args[0]) != VALUE_REAL) return;
  if (args[0].real > 0.5)
    g_RunGlobals.overlayFlags |= OVERLAY_PROFILER_BARS;
  else
    g_RunGlobals.overlayFlags &= ~OVERLAY_PROFILER_BARS;
}

void F_SetProgramPriority(ScriptValue&, CInstance*, CInstance*, int, ScriptValue* args) {
  const int32_t level = Arg(args, 0);
  PriorityResult r = Platform_SetProgramPriority(level);
  // A refusal goes to the log alone; the script gets no result that tells it the priority is
  // unchanged.
  if (!r.applied)
    Core_GeneralLog()->Output("set_program_priority(%d): the system refused nice value %d\n", level, r.niceValue);
}

void F_SetApplicationTitle(ScriptValue&, CInstance*, CInstance*, int, ScriptValue* args) {
  if (ScriptValue_Kind(args[0]) == VALUE_STRING) platform::Window_SetTitle(ScriptValue_Text(args[0]));
}

// ---- variables by name --------------------------------------------------------------------------
// Asking about a name no code has used gives it a user-variable id. A plain read or write uses
// the whole value (array index -1); element indices above 31999 are refused with a report.

constexpr int32_t kMaxIndex = ARRAY_ROW_STRIDE - 1;

// -1 for an empty name (or no text at all): such a name is never registered.
int32_t IdOf(const ScriptValue& name) {
  const char* text = ScriptValue_Text(name);
  // Callers test for id >= 0 or id < 0, so -1 stops them before a scope is touched. The first
  // character is read directly, so the text pointer must not be null.
  return *text != '\0' ? Code_Variable_Resolve(text) : -1;
}

// Tests the upper bound alone. Negative indices pass through, and -1 then means the whole value,
// as in a plain read or write.
bool IndexTooLarge(int32_t i) {
  if (i <= kMaxIndex) return false;
  Error_ReportRuntime("Array index >= 32000", false);
  return true;
}

// An element index: i alone, or i * 32000 + j; -2 when an index was refused.
constexpr int32_t kRefused = -2;
int32_t ElementIndex(const ScriptValue* args, int first, bool twoDimensional) {
  const int32_t i = Arg(args, first);
  if (!twoDimensional) return IndexTooLarge(i) ? kRefused : i;
  const int32_t j = Arg(args, first + 1);
  // The test stops at the first index that is too large, so one call makes at most one report.
  if (IndexTooLarge(i) || IndexTooLarge(j)) return kRefused;
  // Element (2, 5) packs to 2 * 32000 + 5 = 64005. The largest accepted pair gives 1023999999,
  // which fits in 32 bits, so there is no upper clamp. A very negative row does not fit: -100000
  // gives -3200000000, hence the 64-bit product and the clamp to INT32_MIN.
  const int64_t packed = static_cast<int64_t>(i) * ARRAY_ROW_STRIDE + j;
  return packed < INT32_MIN ? INT32_MIN : static_cast<int32_t>(packed);
}

// What the by-name built-ins need from a place that holds variables. A Scope is passed as a
// template argument, which gives each registered name a plain function pointer with its scope
// fixed at compile time.
struct Scope {
  bool (*get)(CInstance* self, int32_t id, int32_t index, ScriptValue* out);
  void (*set)(CInstance* self, int32_t id, int32_t index, const ScriptValue* value);
  bool (*exists)(CInstance* self, int32_t id);
};

const Scope kGlobal = {
    [](CInstance*, int32_t id, int32_t index, ScriptValue* out) { return Variable_GetGlobal(id, index, out); },
    [](CInstance*, int32_t id, int32_t index, const ScriptValue* v) { Variable_SetGlobal(id, index, v); },
    [](CInstance*, int32_t id) { return Variable_GlobalStore()->Find(id) != nullptr; },
};

// The same three operations on the calling instance. Each one tests self first, so without an
// instance reads fail, writes are dropped and nothing exists.
const Scope kLocal = {
    [](CInstance* self, int32_t id, int32_t index, ScriptValue* out) {
      return self != nullptr && Variable_GetOnInstance(self, id, index, out);
    },
    [](CInstance* self, int32_t id, int32_t index, const ScriptValue* v) {
      if (self != nullptr) Variable_SetOnInstance(self, id, index, v);
    },
    [](CInstance* self, int32_t id) {
      if (self == nullptr) return false;
      // Ids below the user base belong to built-in variables, which are not looked up in the
      // instance's variable list. Such a variable exists when it has a getter and that getter
      // succeeds for this instance, so the test is a trial read.
      if (id < VARIABLE_ID_USER_BASE) {
        const BuiltinVariable* b = Variable_BuiltIn(id);
        ScriptValue probe{};
        bool ok = b && b->getter && b->getter(self, -1, &probe);
        // The trial read may have left a value that owns memory, so the probe is freed whether or
        // not the read succeeded.
        ScriptValue_Free(&probe);
        return ok;
      }
      CVariableList* store = World().variableList(self);
      return store != nullptr && store->Find(id) != nullptr;
    },
};

template <const Scope& S>
void F_Exists(ScriptValue& result, CInstance* self, CInstance*, int, ScriptValue* args) {
  const int32_t id = IdOf(args[0]);
  SetReal(result, id >= 0 && S.exists(self, id) ? 1 : 0);
}

// Reads into the result; a variable that cannot be read gives real 0.
void ReadInto(const Scope& s, ScriptValue& result, CInstance* self, int32_t id, int32_t index) {
  ScriptValue value{};
  // The read goes into a temporary so that the old result is released just before it is replaced.
  // On success the struct copy hands the value over to result, so it must not be freed here as
  // well; on failure the temporary is freed instead.
  if (id >= 0 && s.get(self, id, index, &value)) {
    ScriptValue_Free(&result);
    result = value;
  } else {
    ScriptValue_Free(&value);
    SetReal(result, 0);
  }
}

template <const Scope& S>
void F_Get(ScriptValue& result, CInstance* self, CInstance*, int, ScriptValue* args) {
  ReadInto(S, result, self, IdOf(args[0]), -1);
}

template <const Scope& S, bool TwoD>
void F_ArrayGet(ScriptValue& result, CInstance* self, CInstance*, int, ScriptValue* args) {
  const int32_t index = ElementIndex(args, 1, TwoD);
  // A refused index returns before the name is resolved, so this call gives the name no id.
  // F_ArraySet resolves the name first.
  if (index == kRefused) return SetReal(result, 0);
  ReadInto(S, result, self, IdOf(args[0]), index);
}

template <const Scope& S>
void F_Set(ScriptValue&, CInstance* self, CInstance*, int, ScriptValue* args) {
  const int32_t id = IdOf(args[0]);
  if (id >= 0) S.set(self, id, -1, &args[1]);
}

template <const Scope& S, bool TwoD>
void F_ArraySet(ScriptValue&, CInstance* self, CInstance*, int, ScriptValue* args) {
  const int32_t index = ElementIndex(args, 1, TwoD);
  const int32_t id = IdOf(args[0]);
  if (index == kRefused || id < 0) return;
  // The new value follows the indices: name, i, value puts it at args[2], and name, i, j, value
  // puts it at args[3].
  S.set(self, id, index, &args[TwoD ? 3 : 2]);
}

// ---- clipboard (UTF-8 text as it is) ------------------------------------------------------------

void F_ClipboardHasText(ScriptValue& result, CInstance*, CInstance*, int, ScriptValue*) {
  SetReal(result, Platform_ClipboardHasText() ? 1 : 0);
}

void F_ClipboardSetText(ScriptValue&, CInstance*, CInstance*, int, ScriptValue* args) {
  Platform_ClipboardSetText(ScriptValue_Text(args[0]));
}

void F_ClipboardGetText(ScriptValue& result, CInstance*, CInstance*, int, ScriptValue*) {
  std::string text = Platform_ClipboardGetText();
  // The previous result has to be released before the assignment overwrites it.
  ScriptValue_Free(&result);
  result = ScriptValue_String(text.c_str());
}

QV_REGISTRATION_TABLE const BuiltinEntry kEvents[] = {
    {"event_inherited", F_EventInherited, 0},
    {"event_perform", F_EventPerform, 2},
    {"event_user", F_EventUser, 1},
    {"event_perform_object", F_EventPerformObject, 3},
};

// The external-library family registers between these two groups (only when the game data's
// Steam flag is clear and "-steam" was not given), and the date family after them.
QV_REGISTRATION_TABLE const BuiltinEntry kRest[] = {
    {"window_handle", F_WindowHandle, 0},
    {"show_debug_message", F_ShowDebugMessage, 1},
    {"show_debug_overlay", F_ShowDebugOverlay, 1},
    {"set_program_priority", F_SetProgramPriority, 1},
    {"set_application_title", F_SetApplicationTitle, 1},
    {"variable_global_exists", F_Exists<kGlobal>, 1},
    {"variable_global_get", F_Get<kGlobal>, 1},
    {"variable_global_array_get", F_ArrayGet<kGlobal, false>, 2},
    {"variable_global_array2_get", F_ArrayGet<kGlobal, true>, 3},
    {"variable_global_set", F_Set<kGlobal>, 2},
    {"variable_global_array_set", F_ArraySet<kGlobal, false>, 3},
    {"variable_global_array2_set", F_ArraySet<kGlobal, true>, 4},
    {"variable_local_exists", F_Exists<kLocal>, 1},
    {"variable_local_get", F_Get<kLocal>, 1},
    {"variable_local_array_get", F_ArrayGet<kLocal, false>, 2},
    {"variable_local_array2_get", F_ArrayGet<kLocal, true>, 3},
    {"variable_local_set", F_Set<kLocal>, 2},
    {"variable_local_array_set", F_ArraySet<kLocal, false>, 3},
    {"variable_local_array2_set", F_ArraySet<kLocal, true>, 4},
    {"clipboard_has_text", F_ClipboardHasText, 0},
    {"clipboard_set_text", F_ClipboardSetText, 1},
    {"clipboard_get_text", F_ClipboardGetText, 0},
};

}  // namespace

void Native_ShowDebugMessage(const char* text) { Core_ErrorLog()->Output("%s\n", text ? text : ""); }

void InitMiscFunctions() {
  // Entries register in table order, so moving a row or one of these calls changes the order in
  // which the names are registered.
  for (const BuiltinEntry& e : kEvents) Code_Function_Register(e.name, e.routine, e.argCount);
  InitExternalFunctions();
  for (const BuiltinEntry& e : kRest) Code_Function_Register(e.name, e.routine, e.argCount);
  InitDateFunctions();  // the date family follows the clipboard
}
