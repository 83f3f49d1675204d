#include "main/runner_wiring.h"

#include <vector>

#include "audio/legacy_sound.h"
#include "audio/sound_hardware.h"
#include "audio/sound_runtime.h"
#include "core/builtin_table.h"
#include "core/constants.h"
#include "core/error_report.h"
#include "core/memory_manager.h"
#include "data/game_data.h"
#include "data/file_system.h"
#include "data/game_prepare.h"
#include "data/resource_loaders.h"
#include "data/texture_pages.h"
#include "gfx/image_file_decode.h"
#include "gfx/texture_table.h"
#include "lib/resource_builtins.h"
#include "world/instance.h"
#include "world/object.h"
#include "world/room.h"
#include "world/run_state.h"
#include "data/async_request.h"
#include "lib/file_builtins.h"
#include "lib/http_builtins.h"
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

// The object family of the resource built-ins reads and writes the world's object types.
int32_t ObjectFieldGet(int32_t index, ObjectField field) {
  const CObject* o = Object_Data(index);
  if (o == nullptr) return -1;
  switch (field) {
    case ObjectField::Sprite: return o->sprite_index;
    case ObjectField::Solid: return o->Solid() ? 1 : 0;
    case ObjectField::Visible: return o->Visible() ? 1 : 0;
    case ObjectField::Depth: return o->depth;
    case ObjectField::Persistent: return o->Persistent() ? 1 : 0;
    case ObjectField::Mask: return o->mask_index;
    case ObjectField::Parent: return o->parent_index;
    case ObjectField::Physics: return o->uses_physics ? 1 : 0;
  }
  return -1;
}

void ObjectFieldSet(int32_t index, ObjectField field, int32_t value) {
  CObject* o = Object_Data(index);
  if (o == nullptr) return;
  auto flag = [&](uint32_t bit) { o->flags = value != 0 ? (o->flags | bit) : (o->flags & ~bit); };
  switch (field) {
    case ObjectField::Sprite: o->sprite_index = value; break;
    case ObjectField::Solid: flag(OBJECT_FLAG_SOLID); break;
    case ObjectField::Visible: flag(OBJECT_FLAG_VISIBLE); break;
    case ObjectField::Depth: o->depth = value; break;
    case ObjectField::Persistent: flag(OBJECT_FLAG_PERSISTENT); break;
    case ObjectField::Mask: o->mask_index = value; break;
    case ObjectField::Parent:
      o->parent_index = value;
      o->parent = value >= 0 ? Object_Data(value) : nullptr;
      break;
    case ObjectField::Physics: o->uses_physics = value != 0; break;
  }
}

// After a sprite's origin, box or precision changes, the instances showing it recompute their box.
void MarkSpriteInstancesDirty(int32_t sprite) {
  CRoom* room = Room_Current();
  if (room == nullptr) return;
  for (RoomInstanceList* list : {&room->active, &room->deactivated})
    for (CInstance* inst = list->first; inst != nullptr; inst = inst->next)
      if (inst->sprite_index == sprite) inst->bbox_dirty = true;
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
  Resources_RegisterChunkLoaders();
  TexturePageHooks pageHooks;
  pageHooks.createFromChunk = GR_Texture_CreateFromChunk;
  pageHooks.createFromPixels = GR_Texture_CreateFromPixels;
  pageHooks.freeTexture = GR_Texture_Free;
  pageHooks.decodeImage = GR_DecodeImageFile;
  pageHooks.freeImage = GR_FreeImageFile;
  pageHooks.maxTextureSize = GR_Texture_GetMaxSize();
  TexturePages_SetHooks(pageHooks);
  ResourceBuiltinHooks resourceHooks;
  resourceHooks.objects.exists = Object_Exists;
  resourceHooks.objects.name = Object_Name;
  resourceHooks.objectFields.get = ObjectFieldGet;
  resourceHooks.objectFields.set = ObjectFieldSet;
  resourceHooks.markSpriteInstancesDirty = MarkSpriteInstancesDirty;
  ResourceBuiltins_SetHooks(resourceHooks);
  Code_Constant_SetResourceFinder(Resource_FindIndexByName);
  Sound_Connect();  // SOND and AUDO loaders, the Sounds preparation step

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
  // HTTP answers become ds_maps of the library.
  AsyncRequest_SetMapHooks({Http_HeaderMap, Http_DestroyMap});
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
  AsyncRequest_FreeAll();
  File_CloseAll();
  Ini_Reset();
  Sound_Quit();  // the audio system, then the device
  Sound_End();
  VM_Shutdown();
  Script_Shutdown();
  Resources_ReleaseAll();
  Code_Function_SetLookupHooks(nullptr);
  Error_SetHooks(nullptr);
  g_GraphicsHooks.clearTextureTable = nullptr;
  g_GraphicsHooks.freeAllSurfaces = nullptr;
  g_GraphicsHooks.resolveSavePath = nullptr;
  File_DeleteTempDirectory();
}
