#include "main/runner_wiring.h"

#include <vector>

#include "core/builtin_table.h"
#include "core/error_report.h"
#include "data/game_data.h"
#include "data/file_system.h"
#include "data/game_prepare.h"
#include "script/code_object.h"
#include "script/code_run.h"
#include "script/compiled_code.h"
#include "script/script_table.h"
#include "script/vm.h"
#include "core/clock.h"
#include "gfx/graphics_hooks.h"
#include "gfx/graphics_window.h"
#include "services/gamepad.h"
#include "world/io_input.h"
#include "world/main_window_proc.h"
#include "world/run_state.h"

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

}  // namespace

void Runner_Connect(const RunnerOptions& options) {
  static const FunctionLookupHooks lookup{Script_Find, nullptr, nullptr};
  Code_Function_SetLookupHooks(&lookup);

  GameDataHooks hooks;
  hooks.registerBuiltins = InitQVSFunctions;
  hooks.createGlobalSlots = Code_CreateGlobalSlots;
  hooks.setTrace = VM_SetTrace;  // "Trace" of options.ini
  hooks.loadVirtualButtons = IO_LoadVirtualButtons;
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

  // Window messages: one pump serves the loop, the frame wait, the machine and the graphics layer.
  VM_SetMessagePump(ProcessMessages);
  Clock_SetMessagePump(ProcessMessages);
  g_GraphicsHooks.processMessages = ProcessMessages;
  g_GraphicsHooks.windowColour = GR_Window_GetColour;
  World_SetInputClear(IO_Clear);
  InputHooks input;
  input.pollGamepads = Gamepad_Update;
  input.releaseGamepads = Gamepad_Quit;
  IO_SetHooks(input);

  File_CreateTempDirectory();
  Code_SetBytecodeMode(!options.treeInterpreter);
  Script_Init();
  VM_Init();
}

void Runner_ConnectLoadedData() {
  // Bit 2 of the header's feature word lets the input update poll gamepads.
  Gamepad_SetPollingAllowed((GameData_Header().optionFlags & 4) != 0);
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
  VM_SetMessagePump(nullptr);
  Clock_SetMessagePump(nullptr);
  g_GraphicsHooks.processMessages = nullptr;
  g_GraphicsHooks.windowColour = nullptr;
  World_SetInputClear(nullptr);
  IO_SetHooks(InputHooks());
  VM_Shutdown();
  Script_Shutdown();
  Code_Function_SetLookupHooks(nullptr);
  Error_SetHooks(nullptr);
  File_DeleteTempDirectory();
}
