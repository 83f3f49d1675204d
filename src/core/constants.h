// The constant table (built-in, platform-service, extension and game constants) and the modal
// message box with which start-up steps report problems.
#pragma once

#include <cstdint>

#include "core/script_value.h"

void Code_Constant_Define(const char* name, const ScriptValue& value);
void Code_Constant_DefineReal(const char* name, double value);
bool Code_Constant_IsValidName(const char* name);
// Resource names first (through the resource hook), then constants, newest first, exact case.
// The out value is a real on success.
bool Code_Constant_ResolveName(const char* name, ScriptValue* out);
// The newest constant whose name equals the given one ignoring ASCII case; null when none.
const ScriptValue* Code_Constant_LookupIgnoreCase(const char* name);
// A constant declared by the game or an extension: the name is trimmed and must be valid (else a
// message box and false). A value text that is a whole number gives a real; any other text gives
// a string constant holding the text.
bool Code_Constant_DefineUser(const char* name, const char* valueText);
// Defines the game's declared constants in order; stops with false at the first refusal.
bool Code_Constant_Prepare(const char* const* names, const char* const* values, int32_t count);
void Code_Constant_RegisterBuiltIns();
void Code_Constant_ReleaseAll();
int32_t Code_Constant_Count();
// The name of constant i in definition order (null outside the table).
const char* Code_Constant_Name(int32_t index);

// Resource look-up for name resolution: the index of the first resource of that name (objects,
// sprites, legacy sounds, audio sounds, backgrounds, paths, fonts, time lines, scripts, rooms, in
// that order), -1 when none, through CoreHooks.findResource (core/core_hooks.h).

// A modal message box with the window caption as title and an OK button; returns the box's
// result (CoreHooks.showMessage).
int32_t ShowMessageBox(const char* text);
