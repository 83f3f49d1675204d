#include "main/runner_wiring.h"
#include "main/extension_wiring.h"
#include "main/shader_wiring.h"
#include "main/resource_wiring.h"
#include "main/font_wiring.h"
#include "gfx/font_table.h"
#include "data/data_hooks.h"
#include "data/extensions.h"

#include <cstring>
#include <vector>

#include "audio/audio_hooks.h"
#include "audio/audio_system.h"
#include "audio/legacy_sound.h"
#include "audio/sound_hardware.h"
#include "core/buffer.h"
#include "audio/sound_runtime.h"
#include "core/builtin_table.h"
#include "core/constants.h"
#include "core/core_hooks.h"
#include "core/error_report.h"
#include "core/memory_manager.h"
#include "core/text_block.h"
#include "data/game_data.h"
#include "data/file_system.h"
#include "data/game_prepare.h"
#include "data/resource_loaders.h"
#include "data/texture_pages.h"
#include "gfx/image_file_decode.h"
#include "gfx/draw_primitives.h"
#include "gfx/text.h"
#include "data/background.h"
#include "gfx/texture_page_handles.h"
#include "gfx/vertex_format.h"
#include "lib/vertex_builtins.h"
#include "lib/texture_sources.h"
#include "gfx/texture_page_draw.h"
#include "gfx/texture_table.h"
#include "lib/ds_builtins.h"
#include "lib/ds_tables.h"
#include "lib/resource_builtins.h"
#include "world/instance.h"
#include "net/net_manager.h"
#include "world/object.h"
#include "world/event_dispatch.h"
#include "world/motion_planning.h"
#include "world/particles.h"
#include "world/room_draw.h"
#include "world/room_tile_ops.h"
#include "world/room.h"
#include "world/run_state.h"
#include "data/async_request.h"
#include "lib/file_builtins.h"
#include "lib/http_builtins.h"
#include "data/file_sandbox.h"
#include "gfx/graphics_device.h"
#include "gfx/graphics_hooks.h"
#include "gfx/pixel_readback.h"
#include "gfx/vertex_batcher.h"
#include "main/dialog_wiring.h"
#include "gfx/surfaces.h"
#include "gfx/texture_table.h"
#include "script/code_object.h"
#include "script/code_run.h"
#include "script/compiled_code.h"
#include "script/script_hooks.h"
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
#include "world/event_dispatch.h"
#include "world/instance.h"
#include "world/world_resources.h"
#include "world/resource_load.h"
#include "world/room_requests.h"
#include "world/room_table.h"
#include "world/run_main.h"
#include "world/run_state.h"
#include "world/timeline.h"
#include "world/world_hooks.h"
#include "gfx/graphics_hooks.h"
#include "gfx/graphics_window.h"
#include "services/gamepad.h"
#include "world/io_input.h"
#include "world/input_builtins.h"
#include "world/main_window_proc.h"
#include "lib/dialogs.h"
#include "lib/highscore.h"
#include "main/async_stage.h"
#include "lib/action_library.h"
#include "world/instance_lifecycle.h"
#include "world/motion.h"
#include "world/room_flow.h"
#include "core/run_globals.h"
#include "lib/platform_constants.h"
#include "lib/platform_services.h"
#include "services/library_init.h"
#include "world/profiler.h"
#include "world/physics_module.h"
#include "main/debugger_wiring.h"
#include "main/debug_form_wiring.h"
#include "main/state_dump_sources.h"
#include "services/debugger.h"
#include "services/store_binding.h"

namespace {

bool LoadScripts(const GameDataView& file, const GameDataChunk& chunk) {
  bool codeIsIndex = Code_NativeMode() || GameData_BytecodeMode();
  return Script_Load(file.Data(), file.Size(), chunk.offset, chunk.length, codeIsIndex);
}

// The resource built-ins take names as C texts; the legacy sound table keeps its own strings.
const char* LegacySoundName(int32_t index) {
  static std::string name;
  name = Sound_GetName(index);
  return name.c_str();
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

// The debug file's source text and line table of a code index, for error reports and the
// debugger (none without a debug file).
const char* CodeIndexSourceText(int32_t index) { return GameData_DebugSource(index); }
bool CodeIndexLineInfo(int32_t index, const uint8_t** data, int32_t* length) {
  uint32_t count = 0;
  const uint32_t* lines = GameData_DebugLineInfo(index, &count);
  if (lines == nullptr || count == 0) return false;
  *data = reinterpret_cast<const uint8_t*>(lines);
  *length = static_cast<int32_t>(count * 4);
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

// After a sprite's origin, box or precision changes, the instances showing it recompute their box.
void MarkSpriteInstancesDirty(int32_t sprite) {
  CRoom* room = Room_Current();
  if (room == nullptr) return;
  for (RoomInstanceList* list : {&room->active, &room->deactivated})
    for (CInstance* inst = list->first; inst != nullptr; inst = inst->next)
      if (inst->sprite_index == sprite) inst->bbox_dirty = true;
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

// From gfx/graphics_device.h, whose info-flag names clash with the game-data header's.
bool GR_D3D_StartFrame();
bool GR_D3D_EndFrame(bool present);

namespace {

// What the built-in variables read of areas outside the world (the profiler's measured rate
// stands in as the whole-second count until the profiler lands).
void ConnectVariableSources() {
  static BuiltinVariableSources sources{};
  sources = Variable_Sources();
  sources.fpsReal = []() { return static_cast<double>(g_RunState.fps); };
  sources.registerOsVariables = InitNimbicVariables;
  // The networking event's map while one runs, else the map of an HTTP answer or dialog.
  sources.asyncLoad = []() {
    const int32_t network = Network_AsyncLoad();
    return network >= 0 ? network : AsyncStage_LoadMap();
  };
  sources.actionRelative = []() { return g_RunGlobals.actionRelative; };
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

// sprite_get_texture and its kin: a resource's texture-page rectangle as a page handle.
void ConnectTextureSources() {
  static const TextureSourceOps ops = [] {
    TextureSourceOps o;
    o.spriteTexture = [](int32_t sprite, int32_t subimage, int32_t* handle) {
      if (!Sprite_Exists(sprite)) return false;
      *handle = GR_Texture_PageHandle(Sprite_Data(sprite)->FrameEntry(subimage));
      return true;
    };
    o.backgroundTexture = [](int32_t background, int32_t* handle) {
      if (!Background_Exists(background)) return false;
      *handle = GR_Texture_PageHandle(Background_Data(background)->Entry());
      return true;
    };
    o.fontTexture = [](int32_t font, int32_t* handle) {
      const CFontQV* f = Font_Data(font);
      if (f == nullptr) return false;
      *handle = f->Entry() != nullptr ? GR_Texture_PageHandle(f->Entry()) : f->TextureId();
      return true;
    };
    o.pageEntry = [](int32_t handle, int32_t* x, int32_t* y, int32_t* w, int32_t* h, int32_t* pw, int32_t* ph) {
      const TexturePageEntry* e = GR_Texture_PageEntryFromHandle(handle);
      const TextureEntry* page = e != nullptr ? GR_Texture_Get(e->texture) : nullptr;
      if (page == nullptr) return false;
      *x = e->x, *y = e->y, *w = e->targetWidth, *h = e->targetHeight;
      *pw = page->reciprocalWidth > 0 ? static_cast<int32_t>(1.0f / page->reciprocalWidth + 0.5f) : page->width;
      *ph = page->reciprocalHeight > 0 ? static_cast<int32_t>(1.0f / page->reciprocalHeight + 0.5f) : page->height;
      return true;
    };
    o.imageIndex = [](CInstance* self) { return self != nullptr ? static_cast<double>(self->image_index) : 0.0; };
    return o;
  }();
  TextureSources_Set(&ops);
}

// Fades count in steps of the current room's speed.
bool RoomSpeed(int32_t* speed) {
  const CRoom* room = Room_Current();
  if (room == nullptr) return false;
  *speed = room->speed;
  return true;
}

// The services each step stage calls. Areas that plug in later add their entry here.
void ConnectWorldHooks() {
  WorldHooks hooks;
  hooks.audioTick = Sound_Tick;
  // The platform's queued script calls, dialog answers, then finished requests.
  hooks.asyncEvents = [] {
    Nimbic_RunScriptCallbacks();
    AsyncStage_Run();
  };
  hooks.platformTick = Nimbic_Tick;
  hooks.runLibraryInit = [] { Library_RunInitCode(); };
  Audio_SetHook(&AudioHooks::roomSpeed, RoomSpeed);
  hooks.networkTick = Network_Tick;
  hooks.steamTick = Steam_Tick;
  hooks.debuggerPoll = Debug_Tick;
  hooks.extensionsInit = Extension_CallInitFunctions;
  hooks.extensionsFinal = Extension_CallFinalFunctions;
  Physics_FillWorldHooks(&hooks);
  World_SetHooks(hooks);
  ConnectWorldResources();
}

// The action library's world operations that no built-in offers.
void ConnectActionLibrary() {
  ActionWorldOps ops;
  ops.objectExists = Object_Exists;
  ops.createInstance = [](int32_t object, float x, float y, const float* speedDirection) {
    InstanceMotion motion;
    if (speedDirection != nullptr) motion = InstanceMotion{speedDirection[0], speedDirection[1]};
    Instance_CreateMoving(object, x, y, speedDirection != nullptr ? &motion : nullptr);
  };
  ops.wrap = Motion_Wrap;
  ops.redraw = []() {
    Run_DrawRoom();
    GR_D3D_EndFrame(true);
    GR_D3D_StartFrame();
  };
  Action_SetWorldOps(&ops);
}

// Compiles an action library's initialisation text and runs it once on a temporary instance.
bool RunLibraryCode(const char* name, const char* text) {
  CCode* code = CCode::ConstructFromText(text, false);
  const bool compiled = code->Compile(name);
  if (compiled) {
    CInstance temporary(0, 0, 0, 0);
    ScriptValue result{};
    Code_RunOrReport(&temporary, &temporary, code, &result);
    ScriptValue_Free(&result);
  }
  delete code;
  return compiled;
}

// The platform services reach the input layer's virtual keys and pointers and the checked
// families' release switch; the profiler measures frames and draws the overlay.
void ConnectPlatformServices() {
  PlatformServiceHooks services;
  services.registerDeviceMouse = InitDeviceMouseFunctions;
  services.virtualKeySlots = [] { return IO_State().virtualKeyCount; };
  services.virtualKeyFindFree = IO_FindFreeVirtualKey;
  services.virtualKeySet = [](int32_t slot, int32_t x, int32_t y, int32_t w, int32_t h, int32_t key) {
    VirtualKeySlot& k = IO_State().virtualKeys[slot];
    k = VirtualKeySlot{};
    k.x = x, k.y = y, k.width = w, k.height = h, k.key = key;
    k.right = x + w, k.bottom = y + h;
    k.index = static_cast<int16_t>(slot);
    k.flags = 1;  // active, not yet visible
  };
  services.virtualKeyDelete = IO_DeleteVirtualKey;
  services.virtualKeyShow = [](int32_t slot, bool visible) {
    int16_t& flags = IO_State().virtualKeys[slot].flags;
    flags = static_cast<int16_t>(visible ? (flags | 2) : (flags & ~2));
  };
  services.mousePointer = IO_GetPointer;
  services.setReleaseMode = [](bool release) {
    Ds_SetReleaseMode(release);
    VertexBuilder_SetChecked(!release);
  };
  PlatformServices_SetHooks(services);
  Library_SetHooks(LibraryHooks{.runCode = RunLibraryCode});
  MainWindowHooks window;
  window.raisePauseEvent = Nimbic_RaisePauseEvent;
  MainWindow_SetHooks(window);
  Profiler_Init();
  g_GraphicsHooks.profilerBeginFrame = Profiler_BeginFrame;
  g_GraphicsHooks.profilerEndFrame = Profiler_EndFrame;
  g_GraphicsHooks.profilerSummary = Profiler_PrintFPSStats;
  g_GraphicsHooks.overlayBegin = Overlay_Begin;
  g_GraphicsHooks.overlayEnd = Overlay_End;
}

}  // namespace

void Run_EarlyInitWiring() {
  Code_Constant_RegisterBuiltIns();
  InitNimbicConstants();
  // Set here too for the tools that wire only the early start-up (qvpack's compile).
  Core_SetHook(&CoreHooks::indexError, IndexError);
  Script_SetHook(&ScriptHooks::fatalExit, FatalExit);  // from the machine and compiled game code alike
  Run_EarlyInit();
  Particle_Init();
  Score_Init();
  // draw_highscore writes with the current font.
  HighscoreTextHooks scoreText;
  scoreText.draw = [](float x, float y, const char* text) { GR_Text_Draw(x, y, text, -1, -1); };
  scoreText.width = [](const char* text) { return static_cast<float>(GR_Text_Width(text, -1, -1)); };
  Highscore_SetTextHooks(scoreText);
  ConnectVariableSources();  // before the registration: it names the platform variables' registrar
  Variable_RegisterAllBuiltIns();
  ConnectWorldHooks();
  ConnectActionLibrary();
}

void Runner_Connect(const RunnerOptions& options) {
  Extensions_Connect();  // also the function-name lookup: scripts, then extension functions

  GameDataHooks hooks;
  hooks.registerBuiltins = InitQVSFunctions;
  hooks.createGlobalSlots = Code_CreateGlobalSlots;
  hooks.setTrace = VM_SetTrace;  // "Trace" of options.ini
  hooks.optionsLoaded = [](const GameOptions& o) { GR_Window_SetColour(o.windowColour); };
  hooks.loadVirtualButtons = IO_LoadVirtualButtons;
  hooks.setDebugMode = [](bool on) {  // "Debug" of options.ini: the profiler bars
    if (on) g_RunGlobals.overlayFlags = OVERLAY_PROFILER_BARS;
    if (on) DebugFormWiring_Enable();
  };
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
  Fonts_Connect();  // FONT loader, font files and sprite fonts
  TexturePageHooks pageHooks;
  pageHooks.createFromChunks = GR_Texture_CreateFromChunks;
  pageHooks.startChunks = GR_Texture_StartChunks;
  pageHooks.createFromPixels = GR_Texture_CreateFromPixels;
  pageHooks.freeTexture = GR_Texture_Free;
  pageHooks.decodeImage = GR_DecodeImageFile;
  pageHooks.freeImage = GR_FreeImageFile;
  pageHooks.readPixels = GR_ReadTextureIdPixels;
  pageHooks.maxTextureSize = GR_Texture_GetMaxSize();
  TexturePages_SetHooks(pageHooks);
  ResourceBuiltinHooks resourceHooks;
  resourceHooks.objects.exists = Object_Exists;
  resourceHooks.objects.name = Object_Name;
  resourceHooks.objects.find = Object_Find;
  resourceHooks.rooms = {Room_Exists, Room_Name, Room_Find};
  resourceHooks.timeLines = {TimeLine_Exists, TimeLine_Name, TimeLine_Find};
  resourceHooks.sounds = {Sound_Exists, LegacySoundName, Sound_Find};
  resourceHooks.soundEdits = {Sound_Add,     Sound_Replace, Sound_Delete,    Sound_Discard,
                              Sound_Restore, Sound_GetKind, Sound_GetPreload};
  resourceHooks.fonts = {Font_Exists, Font_GetName, Font_Find};
  resourceHooks.audio.exists = Audio_Exists;
  resourceHooks.audio.find = Audio_Find;
  resourceHooks.objectFields.get = ObjectFieldGet;
  resourceHooks.objectFields.set = ObjectFieldSet;
  resourceHooks.objectFields.add = Object_Add;
  resourceHooks.objectFields.remove = Object_Delete;
  resourceHooks.objectFields.rebuildLists = [] {
    ObjectLists_Build();
    ObjectLists_BuildCollisionPairs();
  };
  resourceHooks.markSpriteInstancesDirty = MarkSpriteInstancesDirty;
  ConnectWorldResourceEdits(&resourceHooks);
  ResourceBuiltins_SetHooks(resourceHooks);
  Sound_Connect();  // SOND and AUDO loaders, the Sounds preparation step
  Shaders_Connect();  // SHDR loader, shader error reports, shader graphics hooks
  RoomTileOps_Connect();  // the tile built-ins reach the current room's tiles
  ConnectTextureSources();
  // mp_grid_draw fills each cell in its colour (with the current alpha).
  // Error reports carry the virtual machine's state and call stack.
  static ErrorHooks errorHooks{};
  errorHooks.vmState = VM_DescribeState;
  errorHooks.vmFrame = VM_DescribeFrame;
  errorHooks.debuggerRefresh = DebugFormWiring_Refresh;  // the debug form, when one exists
  errorHooks.showDialog = Dialogs_ShowErrorForm;
  errorHooks.leaveFullScreen = GR_D3D_LeaveFullScreen;
  Error_SetHooks(&errorHooks);
  if (options.noErrorDialogs) Core_ErrorState().dialogs = false;

  // The texture and surface tables of the graphics layer.
  g_GraphicsHooks.clearTextureTable = [] {
    GR_Texture_ResetTable();
    Profiler_Init();  // its font page went with the table
  };
  g_GraphicsHooks.freeAllSurfaces = GR_Surface_FreeAll;
  g_GraphicsHooks.resolveSavePath = ResolveSavePathForWriting;
  // Window messages: one pump serves the loop, the frame wait, the machine and the graphics layer;
  // the machine's calls ask the window system at most once a millisecond.
  Script_SetHook(&ScriptHooks::pumpMessages, ProcessMessagesFromCode);
  CoreHooks core;
  core.pumpMessages = ProcessMessages;
  core.showMessage = Dialog_ShowMessage;
  core.findResource = Resource_FindIndexByName;
  core.indexError = IndexError;
  Core_SetHooks(core);
  Data_SetHook(&DataHooks::pumpMessages, ProcessMessages);  // while waiting for a started program
  g_GraphicsHooks.processMessages = ProcessMessages;
  g_GraphicsHooks.windowColour = GR_Window_GetColour;
  g_GraphicsHooks.vertexFormatStride = VertexFormat_Stride;
  g_GraphicsHooks.setVertexFormat = VertexFormat_SetCurrent;
  InputHooks input;
  input.pollGamepads = Gamepad_Update;
  input.releaseGamepads = Gamepad_Quit;
  input.guiSize = PlatformServices_GuiSize;
  IO_SetHooks(input);
  ConnectPlatformServices();
  NetworkHooks network;
  // Through the per-event object lists, as the step raises its events.
  network.raiseOtherEvent = [](int32_t subtype) { Run_ListedEvent(7, subtype); };
  network.mapCreate = NetworkMapCreate;
  network.mapClear = NetworkMapClear;
  network.mapIdentity = NetworkMapIdentity;
  network.mapAddReal = NetworkMapAddReal;
  network.mapAddString = NetworkMapAddString;
  Network_SetHooks(network);
  SteamHooks steam;  // the leaderboard download event's map
  steam.mapCreate = [] { return CreateDsMap(0); };
  steam.mapAddReal = [](int32_t map, const char* key, double value) { DsMap_AddReal(map, key, value); };
  steam.mapAddString = [](int32_t map, const char* key, const char* text) { DsMap_AddString(map, key, text); };
  Steam_SetHooks(steam);
  Debugger_Connect();
  StateDump_SetSources(StateDumpSources_Runner());

  File_CreateTempDirectory();
  // HTTP answers become ds_maps of the library.
  AsyncRequest_SetMapHooks({Http_HeaderMap, Http_DestroyMap});
  Code_SetBytecodeMode(!options.treeInterpreter);
  Script_Init();
}

void Runner_StartServices() {
  Core_GeneralLog()->Output("Debug Init Remote Interface\n");
  Debug_InitRemoteInterface();
  Core_GeneralLog()->Output("VM Init\n");
  VM_Init();
  Debugger_StartIfEnabled();
  Error_CreateForms();
}

namespace {
// The game data's string constants as texts, which the code objects of its bytecode name.
std::vector<const char*>& GameStrings() {
  static std::vector<const char*> strings;
  return strings;
}
void ReleaseGameStrings() {
  for (const char* text : GameStrings()) Text_Drop(const_cast<char*>(text));
  GameStrings().clear();
}
}  // namespace

void Runner_ConnectLoadedData() {
  // Bit 2 of the header's feature word lets the input update poll gamepads.
  Gamepad_SetPollingAllowed((GameData_Header().optionFlags & 4) != 0);
  if (Code_NativeMode()) return;
  // Without compiled game code, code indices run the game data's own bytecode. Its string
  // constants are made texts once, so the machine may lend them to built-ins as they are.
  std::vector<const char*>& strings = GameStrings();
  ReleaseGameStrings();
  for (int32_t i = 0; i < GameData_StringCount(); ++i) {
    const char* bytes = GameData_String(i);  // (to its first NUL, as the machine reads it)
    strings.push_back(bytes ? Text_Make(bytes, std::strlen(bytes)) : nullptr);
  }
  CodeIndexSource source;
  source.bytecode = CodeIndexBytecode;
  source.sourceText = CodeIndexSourceText;
  source.lineInfo = CodeIndexLineInfo;
  source.strings = strings.data();
  source.stringCount = static_cast<int32_t>(strings.size());
  Code_SetIndexSource(source);
}

void Runner_Disconnect() {
  Nimbic_End();  // the achievements cache is written before anything is freed
  Score_End();
  Debugger_Disconnect();
  DebugFormWiring_Disconnect();
  Network_DestroyAll();
  Steam_Shutdown();
  World_FreeAll();
  Ds_FreeAll();  // containers and buffers a game never destroyed end with the run
  Buffer_DeleteAll();
  Physics_FreeAll();
  Particle_FreeAll();
  RoomTileOps_Disconnect();
  World_SetHooks(WorldHooks{});
  StateDump_SetSources(StateDumpSources{});
  World_SetResourceQueries(nullptr);
  Core_SetHooks(CoreHooks{});
  Script_SetHooks(ScriptHooks{});
  Data_SetHook(&DataHooks::pumpMessages, nullptr);
  g_GraphicsHooks.processMessages = nullptr;
  g_GraphicsHooks.windowColour = nullptr;
  IO_SetHooks(InputHooks());
  AsyncRequest_FreeAll();
  File_CloseAll();
  Ini_Reset();
  Sound_Quit();  // the audio system, then the device
  Sound_End();
  VM_Shutdown();
  Script_Shutdown();
  ReleaseGameStrings();  // (the code objects naming them went with the scripts)
  Fonts_Disconnect();
  Resources_ReleaseAll();
  Shaders_Disconnect();
  Extensions_Disconnect();
  Code_Function_SetLookupHooks(nullptr);
  Error_SetHooks(nullptr);
  g_GraphicsHooks.clearTextureTable = nullptr;
  g_GraphicsHooks.freeAllSurfaces = nullptr;
  g_GraphicsHooks.resolveSavePath = nullptr;
  g_GraphicsHooks.profilerBeginFrame = nullptr;
  g_GraphicsHooks.profilerEndFrame = nullptr;
  g_GraphicsHooks.profilerSummary = nullptr;
  g_GraphicsHooks.overlayBegin = nullptr;
  g_GraphicsHooks.overlayEnd = nullptr;
  Library_FreeInitCode();
  MainWindow_SetHooks(MainWindowHooks{});
  PlatformServices_SetHooks(PlatformServiceHooks{});
  File_DeleteTempDirectory();
}
