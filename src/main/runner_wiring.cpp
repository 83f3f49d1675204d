#include "main/runner_wiring.h"

#include <vector>

#include "core/builtin_table.h"
#include "core/error_report.h"
#include "data/game_data.h"
#include "data/file_system.h"
#include "data/game_prepare.h"
#include "lib/ds_builtins.h"
#include "lib/ds_tables.h"
#include "net/net_manager.h"
#include "script/code_object.h"
#include "script/code_run.h"
#include "script/compiled_code.h"
#include "script/script_table.h"
#include "script/vm.h"

namespace {

bool LoadScripts(const GameDataView& file, const GameDataChunk& chunk) {
  bool codeIsIndex = Code_NativeMode() || GameData_BytecodeMode();
  return Script_Load(file.Data(), file.Size(), chunk.offset, chunk.length, codeIsIndex);
}

// The networking event's map is a ds_map made and emptied through the map built-ins.
int32_t NetworkMapCreate(int32_t buckets) {
  ScriptValue result{}, arg = ScriptValue_Real(buckets);
  F_DsMapCreate(result, nullptr, nullptr, 1, &arg);
  return static_cast<int32_t>(result.real);
}
void NetworkMapClear(int32_t map) {
  ScriptValue result{}, arg = ScriptValue_Real(map);
  F_DsMapClear(result, nullptr, nullptr, 1, &arg);
}
const void* NetworkMapIdentity(int32_t map) { return Ds_MapTable.Get(map); }
void NetworkMapAddReal(int32_t map, const char* key, double value) { DsMap_AddReal(map, key, value); }
void NetworkMapAddString(int32_t map, const char* key, const char* text) { DsMap_AddString(map, key, text); }

bool CodeIndexBytecode(int32_t index, const char** name, const uint8_t** data, int32_t* length) {
  const CodeEntry* e = GameData_Code(index);
  if (e == nullptr) return false;
  *name = e->name;
  *data = e->bytecode;
  *length = static_cast<int32_t>(e->length);
  return true;
}

}  // namespace

void Runner_Connect(const RunnerOptions& options) {
  static const FunctionLookupHooks lookup{Script_Find, nullptr, nullptr};
  Code_Function_SetLookupHooks(&lookup);

  GameDataHooks hooks;
  hooks.registerBuiltins = InitQVSFunctions;
  hooks.createGlobalSlots = Code_CreateGlobalSlots;
  hooks.setTrace = VM_SetTrace;  // "Trace" of options.ini
  GameData_SetHooks(hooks);
  GameData_RegisterChunkLoader(ChunkTag("SCPT"), LoadScripts, Script_ReleaseAll);
  GameData_SetPrepareStep(PrepareStep::Scripts, Script_Prepare);

  // Error reports carry the virtual machine's state and call stack.
  static ErrorHooks errorHooks{};
  errorHooks.vmState = VM_DescribeState;
  errorHooks.vmFrame = VM_DescribeFrame;
  Error_SetHooks(&errorHooks);
  if (options.noErrorDialogs) g_ErrorDialogs = false;
  Error_CreateForms();

  NetworkHooks network;
  network.mapCreate = NetworkMapCreate;
  network.mapClear = NetworkMapClear;
  network.mapIdentity = NetworkMapIdentity;
  network.mapAddReal = NetworkMapAddReal;
  network.mapAddString = NetworkMapAddString;
  Network_SetHooks(network);

  File_CreateTempDirectory();
  Code_SetBytecodeMode(!options.treeInterpreter);
  Script_Init();
  VM_Init();
}

void Runner_ConnectLoadedData() {
  if (Code_NativeMode()) return;
  // Without compiled game code, code indices run the game data's own bytecode.
  static std::vector<const char*> strings;
  strings.clear();
  for (int32_t i = 0; i < GameData_StringCount(); ++i) strings.push_back(GameData_String(i));
  CodeIndexSource source;
  source.bytecode = CodeIndexBytecode;
  source.strings = strings.data();
  source.stringCount = static_cast<int32_t>(strings.size());
  Code_SetIndexSource(source);
}

void Runner_Disconnect() {
  Network_DestroyAll();
  VM_Shutdown();
  Script_Shutdown();
  Code_Function_SetLookupHooks(nullptr);
  Error_SetHooks(nullptr);
  File_DeleteTempDirectory();
}
