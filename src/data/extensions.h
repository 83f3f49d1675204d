// Extension packages from the "EXTN" chunk: packages hold files, files hold functions. Functions
// of a library file are called through the DLL table; functions of a no-op file do nothing.
// Function n of the game data answers to function id 500000 + n. A file may name an
// initialisation function, run at game start, and a finalisation function, run at game end.
#pragma once

#include <cstdint>
#include <string>

#include "core/script_value.h"
#include "data/game_data.h"

class CInstance;

constexpr int32_t EXTENSION_FILE_DLL = 1;
constexpr int32_t EXTENSION_FILE_CODE = 2;
constexpr int32_t EXTENSION_FILE_NOOP = 4;

// The chunk loader; a record that does not fit the file fails the load and leaves no packages.
bool Extension_Load(const GameDataView& file, const GameDataChunk& chunk);
void Extension_Free();
// Drops the reserved package, defines the library functions and builds the per-id tables.
bool Extension_Prepare();

int32_t Extension_FindFunction(const char* name);  // extension id, or -1
int32_t Extension_FunctionArgCount(int32_t id);    // -100 when no function has the id
std::string Extension_FunctionName(int32_t id);    // "" when none

// The virtual machine's path and the tree interpreter's path. False for an id outside the
// tables; an id that no function defined yields real 0 and succeeds.
bool Extension_CallDLL(int32_t id, int32_t argc, const ScriptValue* args, ScriptValue* result);
bool Extension_CallFunction(int32_t id, CInstance* self, CInstance* other, int32_t argc,
                            ScriptValue* args, ScriptValue* result);

// A script of the initialisation or finalisation name wins over a package function.
struct ExtensionHooks {
  int32_t (*findScript)(const char* name) = nullptr;
  // Runs the script with no arguments on a temporary instance; false with the error text shown.
  bool (*runScript)(int32_t index) = nullptr;
};
void Extension_SetHooks(const ExtensionHooks& hooks);
bool Extension_CallInitFunctions();
bool Extension_CallFinalFunctions();
