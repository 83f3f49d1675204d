/*
 * Joins extension packages to the rest of the runner and takes them apart again at the end.
 * Connecting puts their loader and preparation step into the game-data load, and routes calls from
 * the virtual machine and the tree interpreter to the extension code. Init and final scripts go
 * the other way: the extension code calls back through its own hooks, which end in Script_Run.
 */
#include "main/extension_wiring.h"

#include "core/builtin_table.h"
#include "core/error_report.h"
#include "data/dll_table.h"
#include "data/extensions.h"
#include "data/game_data.h"
#include "data/game_prepare.h"
#include "script/script_hooks.h"
#include "script/script_table.h"
#include "script/tree_interpreter.h"
#include "script/vm.h"
#include "world/instance.h"

namespace {

// An init or final script runs on a temporary instance that is both self and other.
bool RunLifecycleScript(int32_t index) {
  CInstance instance(0, 0, 0, 0);
  ScriptValue values[SCRIPT_ARGUMENT_COUNT] = {};
  ScriptValue result = ScriptValue_Real(0);
  const bool ok = Script_Run(index, &instance, &instance, 0, &result, ScriptArgs{SCRIPT_ARGUMENT_COUNT, values});
  ScriptValue_Free(&result);
  if (!ok) Error_Display(Script_LastRunError(), true);
  return ok;
}

void VmExtensionCall(ScriptValue* result, int32_t index, int32_t argc, ScriptValue* args) {
  Extension_CallDLL(index, argc, args, result);
}

}  // namespace

void Extensions_Connect() {
  // Static because its address is handed over and has to outlive this call.
  static const FunctionLookupHooks lookup{Script_Find, Extension_FindFunction, Extension_FunctionArgCount};
  Code_Function_SetLookupHooks(&lookup);
  GameData_RegisterChunkLoader(ChunkTag("EXTN"), Extension_Load, Extension_Free);
  GameData_SetPrepareStep(PrepareStep::Extensions, Extension_Prepare);
  Script_SetHook(&ScriptHooks::extensionCall, VmExtensionCall);
  Script_SetHook(&ScriptHooks::treeExtensionCall, Extension_CallFunction);
  ExtensionHooks hooks;
  hooks.findScript = Script_Find;
  hooks.runScript = RunLifecycleScript;
  Extension_SetHooks(hooks);
}

// The call paths are cleared before the packages are freed, and the libraries are released last.
void Extensions_Disconnect() {
  Script_SetHook(&ScriptHooks::extensionCall, nullptr);
  Script_SetHook(&ScriptHooks::treeExtensionCall, nullptr);
  Extension_SetHooks(ExtensionHooks());
  Extension_Free();
  DLL_ReleaseAll();
}
