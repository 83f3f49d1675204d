// The table of functions defined in outside libraries: a definition loads the library once per
// resolved name and finds the function; a call turns script values into native arguments and
// the native result back into a value. An entry's index is its id for the script and stays valid
// for the whole run.
//
// Libraries are looked for in the game folder only (a '.dll' name that is missing there is tried
// with '.so'); a bare name that is not there goes to the system's library search. A library is
// never loaded from the save area: files there were written by the game or downloaded by it.
#pragma once

#include <cstdint>
#include <string>

#include "core/script_value.h"

constexpr int32_t DLL_MAX_ARGUMENTS = 16;
constexpr int32_t DLL_CALL_CDECL = 0;
constexpr int32_t DLL_CALL_STDCALL = 1;

// Entry index, or -1 when the signature is refused (more than 16 arguments, or a string among
// more than 4), the library does not load or the function is not exported.
int32_t DLL_Define(const char* dllName, const char* functionName, int32_t callType,
                   int32_t argc, const bool* argIsString, bool resultIsString);
// Leaves real 0 in result without calling for a bad index, a count other than the defined one,
// a freed library, or while calls are switched off.
void DLL_Call(int32_t index, int32_t argc, const ScriptValue* args, ScriptValue* result);
// Frees the library once; every entry that used it stops calling.
void DLL_Free(const char* dllName);

// "-ext": every call yields real 0.
void DLL_SetCallsDisabled(bool disabled);
// Forgets every entry (shutdown, tests); libraries stay loaded.
void DLL_ReleaseAll();

// The stdcall-decorated name tried when the plain one is not exported: "_name@bytes", 8 bytes
// a real and 4 a text.
std::string DLL_DecoratedName(const char* name, int32_t argc, const bool* argIsString);

// For tests: the library handle of an entry (null when freed or out of range).
const void* DLL_EntryLibrary(int32_t index);
