// The script area's calls up into the runner, in one table that the composition root (src/main)
// fills at start-up and the start-up check reads back. Outside the runner (tests) a field may
// stay null, and the machine then does what the field's comment says.
#pragma once

#include <cstdint>

#include "core/hook_table.h"

class CInstance;
struct ScriptValue;
struct VMState;

struct ScriptHooks {
  // Window messages, at every 4096th branch of running code (null: none).
  void (*pumpMessages)() = nullptr;
  // Ends the game after a fatal run-time error was reported, by the machine or by compiled game
  // code (null: the process exits with the code).
  void (*fatalExit)(int code) = nullptr;
  // Calls extension function `index` (function id - 500000) with argc arguments for the machine;
  // the result starts as real 0 (null: the call gives 0).
  void (*extensionCall)(ScriptValue* result, int32_t index, int32_t argc, ScriptValue* args) = nullptr;
  // The same for the tree interpreter; false fails the calling statement (null: the call fails).
  bool (*treeExtensionCall)(int32_t index, CInstance* self, CInstance* other, int32_t argc, ScriptValue* args,
                            ScriptValue* result) = nullptr;
  // The stack-overflow box (null: the platform's message box).
  void (*messageBox)(const char* text, const char* caption) = nullptr;
  // Runs while the debugger holds the game at a breakpoint, until it resumes or steps (null: no
  // debugger attached, a breakpoint is passed over).
  void (*pauseLoop)(VMState* state) = nullptr;
};

// Copies the table.
void Script_SetHooks(const ScriptHooks& hooks);
const ScriptHooks& Script_Hooks();
// Sets one field and keeps the others (Script_SetHook(&ScriptHooks::pumpMessages, Pump)).
template <class Hook>
void Script_SetHook(Hook ScriptHooks::*field, std::type_identity_t<Hook> hook) {
  HookTable_SetField(Script_Hooks, Script_SetHooks, field, hook);
}
