#include "main/runner_wiring.h"

#include <vector>

#include "core/builtin_table.h"
#include "core/error_report.h"
#include "core/memory_manager.h"
#include "data/game_data.h"
#include "data/file_system.h"
#include "data/game_prepare.h"
#include "data/file_sandbox.h"
#include "gfx/graphics_hooks.h"
#include "gfx/surfaces.h"
#include "gfx/texture_table.h"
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

bool CodeIndexBytecode(int32_t index, const char** name, const uint8_t** data, int32_t* length) {
  const CodeEntry* e = GameData_Code(index);
  if (e == nullptr) return false;
  *name = e->name;
  *data = e->bytecode;
  *length = static_cast<int32_t>(e->length);
  return true;
}

// PNG files that scripts write go into the save area, their folders made first.
bool ResolveSavePathForWriting(char* out, size_t outSize, const char* name) {
  if (!LoadSave_ResolveSavePath(out, outSize, name)) return false;
  char* folder = File_GetDirectory(out);
  bool ok = folder == nullptr || *folder == '\0' || File_CreateDirectoryPath(folder);
  QV_FREE(folder);
  return ok;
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

  // The texture and surface tables of the graphics layer.
  g_GraphicsHooks.clearTextureTable = GR_Texture_ResetTable;
  g_GraphicsHooks.freeAllSurfaces = GR_Surface_FreeAll;
  g_GraphicsHooks.resolveSavePath = ResolveSavePathForWriting;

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
  VM_Shutdown();
  Script_Shutdown();
  Code_Function_SetLookupHooks(nullptr);
  Error_SetHooks(nullptr);
  g_GraphicsHooks.clearTextureTable = nullptr;
  g_GraphicsHooks.freeAllSurfaces = nullptr;
  g_GraphicsHooks.resolveSavePath = nullptr;
  File_DeleteTempDirectory();
}
