// The core's calls up into the areas above it, in one table that the composition root (src/main)
// fills at start-up and the start-up check reads back. Outside the runner (unit tests) a field
// may stay null, and the core then does what the field's comment says.
#pragma once

#include <cstdint>

#include "core/hook_table.h"

struct CoreHooks {
  // Pumps window messages while the clock waits out a frame (null: none).
  void (*pumpMessages)() = nullptr;
  // show_message's modal box, with the window caption as title and an OK button; the box's result
  // (null: the text goes to the general log and the result is 1).
  int32_t (*showMessage)(const char* text) = nullptr;
  // The index of the first resource of that name (objects, sprites, legacy sounds, audio sounds,
  // backgrounds, paths, fonts, time lines, scripts, rooms, in that order), -1 when none; for the
  // resolution of names in code (null: names resolve to constants only).
  int32_t (*findResource)(const char* name) = nullptr;
  // A value that is not an array indexed for reading (null: a fatal run-time error report). The
  // machine's own ends the game unless the debugger is evaluating an expression.
  void (*indexError)(const char* message) = nullptr;
};

// Copies the table.
void Core_SetHooks(const CoreHooks& hooks);
const CoreHooks& Core_Hooks();
// Sets one field and keeps the others (Core_SetHook(&CoreHooks::pumpMessages, Pump)).
template <class Hook>
void Core_SetHook(Hook CoreHooks::*field, std::type_identity_t<Hook> hook) {
  HookTable_SetField(Core_Hooks, Core_SetHooks, field, hook);
}
