#include "main/runner_wiring.h"

#include <vector>

#include "core/builtin_table.h"
#include "core/constants.h"
#include "core/error_report.h"
#include "data/game_data.h"
#include "data/file_system.h"
#include "data/game_prepare.h"
#include "data/resource_loaders.h"
#include "data/texture_pages.h"
#include "gfx/image_file_decode.h"
#include "gfx/texture_table.h"
#include "lib/resource_builtins.h"
#include "world/object.h"
#include "data/async_request.h"
#include "lib/file_builtins.h"
#include "lib/http_builtins.h"
#include "script/code_object.h"
#include "script/code_run.h"
#include "script/compiled_code.h"
#include "script/script_table.h"
#include "script/vm.h"
#include "core/clock.h"
#include "core/constants.h"
#include "core/script_value.h"
#include "platform/window.h"
#include "world/object.h"
#include "data/path.h"
#include "data/sprite.h"
#include "world/builtin_variables.h"
#include "world/instance.h"
#include "world/world_resources.h"
#include "world/resource_load.h"
#include "world/room_requests.h"
#include "world/room_table.h"
#include "world/run_main.h"
#include "world/run_state.h"
#include "world/timeline.h"
#include "world/world_hooks.h"
#include "lib/dialogs.h"
#include "lib/highscore.h"
#include "main/async_stage.h"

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

// Indexing a value that is not an array: a fatal error of the running code.
void IndexError(const char* message) { VM_FatalError("%s", message); }

// A fatal error ends the game through the room-change code (the report has already asked for
// it), so the run leaves by its normal exit path with a non-zero code.
void FatalExit(int) {
  Run_SetRoomChangeCode(ROOM_CHANGE_FATAL);
  Run_RequestQuit();
}

void PumpMessages() {
  if (platform::Window_PollCloseRequest()) Run_RequestQuit();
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
      Object_LinkParents();  // a cycle is cut there
      break;
    case ObjectField::Physics: o->uses_physics = value != 0; break;
  }
}

}  // namespace

// From gfx/graphics_device.h, whose info-flag names clash with the game-data header's.
bool GR_D3D_StartFrame();
bool GR_D3D_EndFrame(bool present);

namespace {

void BeginFrame() { GR_D3D_StartFrame(); }
void EndFrame(bool present) { GR_D3D_EndFrame(present); }

// What the built-in variables read of the frame driver, the room requests and transitions.
void ConnectVariableSources() {
  static BuiltinVariableSources sources{};
  sources = Variable_Sources();
  sources.roomGoto = Run_RoomGoto;
  sources.transitionSteps = Transition_GetSteps;
  sources.setTransitionSteps = Transition_SetSteps;
  sources.fps = []() { return g_RunState.fps; };
  sources.fpsReal = []() { return static_cast<double>(g_RunState.fps); };
  sources.deltaTime = []() { return g_RunState.delta_time; };
  sources.asyncLoad = AsyncStage_LoadMap;
  Variable_SetSources(&sources);
}

// The sprite and path tables answer the world's questions about boxes, frames and paths.
void ConnectWorldResources() {
  static const WorldResourceQueries queries{
      /*spriteFrames*/ [](int32_t s) { return Sprite_Exists(s) ? Sprite_Data(s)->frameCount : -1; },
      /*spriteBox*/
      [](int32_t s, WorldSpriteBox* out) {
        if (!Sprite_Exists(s)) return false;
        const CSprite* sp = Sprite_Data(s);
        *out = WorldSpriteBox{sp->bbox.left, sp->bbox.top, sp->bbox.right, sp->bbox.bottom,
                              sp->xOrigin, sp->yOrigin, sp->precise};
        return true;
      },
      /*pathLength*/ [](int32_t p) { return Path_Exists(p) ? static_cast<double>(Path_Data(p)->GetLength()) : -1.0; },
      /*pathPoint*/
      [](int32_t p, double at, double* x, double* y, double* speed) {
        if (!Path_Exists(p)) return false;
        float fx = 0, fy = 0, fs = 0;
        Path_Data(p)->GetPosition(static_cast<float>(at), &fx, &fy, &fs);
        *x = fx, *y = fy, *speed = fs;
        return true;
      },
  };
  World_SetResourceQueries(&queries);
}

SpritePlacement PlacementOf(const CInstance* i) {
  SpritePlacement at;
  at.frame = static_cast<int32_t>(i->image_index);
  at.box = SpriteBox{i->bbox_left, i->bbox_top, i->bbox_right, i->bbox_bottom};
  at.x = i->x, at.y = i->y;
  at.xscale = i->image_xscale, at.yscale = i->image_yscale;
  at.angle = i->image_angle;
  return at;
}

// Boxes first; the masks decide when either instance's collision sprite is precise.
bool InstancesCollide(CInstance* a, CInstance* b) {
  a->EnsureBoundingBox();
  b->EnsureBoundingBox();
  if (a->bbox_left > b->bbox_right || b->bbox_left > a->bbox_right || a->bbox_top > b->bbox_bottom ||
      b->bbox_top > a->bbox_bottom)
    return false;
  if (!a->precise && !b->precise) return true;
  const int32_t sa = a->mask_index >= 0 ? a->mask_index : a->sprite_index;
  const int32_t sb = b->mask_index >= 0 ? b->mask_index : b->sprite_index;
  if (!Sprite_Exists(sa) || !Sprite_Exists(sb)) return true;
  return Sprite_Data(sa)->PreciseCollisionSprite(PlacementOf(a), *Sprite_Data(sb), PlacementOf(b));
}

// The services each step stage calls. Areas that plug in later add their entry here.
void ConnectWorldHooks() {
  WorldHooks hooks;
  hooks.pumpMessages = PumpMessages;
  hooks.beginFrame = BeginFrame;
  hooks.endFrame = EndFrame;
  // hooks.ioUpdate, keyState, mouseEvents, joystickEvents: input
  // hooks.networkTick: sockets; hooks.audioTick: sound; hooks.asyncEvents: HTTP, dialogs
  // hooks.drawRoom: room drawing
  hooks.instancesCollide = InstancesCollide;
  hooks.asyncEvents = AsyncStage_Run;
  World_SetHooks(hooks);
  ConnectWorldResources();
}

}  // namespace

void Run_EarlyInitWiring() {
  Code_Constant_RegisterBuiltIns();
  ScriptValue_SetIndexErrorHook(IndexError);
  VM_SetFatalExitHook(FatalExit);
  Run_EarlyInit();
  Score_Init();
  Variable_RegisterAllBuiltIns();
  ConnectVariableSources();
  ConnectWorldHooks();
  Clock_SetMessagePump(PumpMessages);
}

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
  GameData_RegisterChunkLoader(ChunkTag("TMLN"), TimeLine_Load, TimeLine_Free);
  GameData_RegisterChunkLoader(ChunkTag("OBJT"), Object_Load, Object_Free);
  GameData_RegisterChunkLoader(ChunkTag("ROOM"), Room_Load, Room_Free);
  GameData_SetPrepareStep(PrepareStep::TimeLines, TimeLine_Prepare);
  GameData_SetPrepareStep(PrepareStep::Objects, Object_Prepare);
  GameData_SetPrepareStep(PrepareStep::Rooms, Room_Prepare);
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
  ResourceBuiltins_SetHooks(resourceHooks);
  Code_Constant_SetResourceFinder(Resource_FindIndexByName);

  // Error reports carry the virtual machine's state and call stack.
  static ErrorHooks errorHooks{};
  errorHooks.vmState = VM_DescribeState;
  errorHooks.vmFrame = VM_DescribeFrame;
  Error_SetHooks(&errorHooks);
  if (options.noErrorDialogs) g_ErrorDialogs = false;
  Error_CreateForms();
  ShowMessageBox_SetPresenter(Dialog_ShowMessage);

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
  Score_End();
  World_FreeAll();
  World_SetHooks(WorldHooks{});
  World_SetResourceQueries(nullptr);
  Clock_SetMessagePump(nullptr);
  ScriptValue_SetIndexErrorHook(nullptr);
  VM_SetFatalExitHook(nullptr);
  AsyncRequest_FreeAll();
  File_CloseAll();
  Ini_Reset();
  VM_Shutdown();
  Script_Shutdown();
  Resources_ReleaseAll();
  Code_Function_SetLookupHooks(nullptr);
  Error_SetHooks(nullptr);
  File_DeleteTempDirectory();
}
