// The start-up check that the runner left no hook unset: every hook table of every area, read
// back after the wiring, against the field list beside the table. Test builds stop at a hook
// left unset; release builds skip the check.
#include "main/runner_wiring.h"

#include "audio/audio_hook_fields.h"
#include "core/console.h"
#include "core/core_hook_fields.h"
#include "core/error_report.h"
#include "core/qv_assert.h"
#include "data/data_hook_fields.h"
#include "gfx/gfx_hook_fields.h"
#include "gfx/graphics_hooks.h"
#include "gfx/shaders.h"
#include "lib/lib_hook_fields.h"
#include "main/debug_form_wiring.h"
#include "net/net_hook_fields.h"
#include "script/script_hook_fields.h"
#include "services/debugger.h"
#include "services/services_hook_fields.h"
#include "services/store_binding.h"
#include "world/world_hook_fields.h"
#include "world/world_wiring.h"

// Builds the list from the tables as they stand at the moment of the call, so it means something
// only after the wiring is done. Each table is passed with its name for the report and its field
// list, and all calls append to the same vector; an empty result means nothing was found unset. A
// new hook table is not noticed by itself: it needs its own line here.
std::vector<std::string> Runner_UnsetHooks() {
  std::vector<std::string> unset;
  auto* out = &unset;
  HookTable_CollectUnset("WorldHooks", World_Hooks(), kWorldHookFields, out);
  HookTable_CollectUnset("WorldResourceQueries", World_Wiring().queries, kWorldResourceQueryFields, out);
  HookTable_CollectUnset("BuiltinVariableSources", Variable_Sources(), kBuiltinVariableSourceFields, out);
  HookTable_CollectUnset("GraphicsHooks", g_GraphicsHooks, kGraphicsHookFields, out);
  HookTable_CollectUnset("NetworkHooks", Network_State().hooks, kNetworkHookFields, out);
  HookTable_CollectUnset("DebuggerHooks", Debugger_State().hooks, kDebuggerHookFields, out);
  HookTable_CollectUnset("LibraryHooks", Library_Hooks(), kLibraryHookFields, out);
  HookTable_CollectUnset("SteamHooks", Steam_Hooks(), kSteamHookFields, out);
  HookTable_CollectUnset("InputHooks", IO_State().hooks, kInputHookFields, out);
  HookTable_CollectUnset("MainWindowHooks", MainWindow_Hooks(), kMainWindowHookFields, out);
  HookTable_CollectUnset("TexturePageHooks", TexturePages_Hooks(), kTexturePageHookFields, out);
  HookTable_CollectUnset("DataHooks", Data_Hooks(), kDataHookFields, out);
  HookTable_CollectUnset("AudioHooks", Audio_Hooks(), kAudioHookFields, out);
  HookTable_CollectUnset("GameDataHooks", GameData_Hooks(), kGameDataHookFields, out);
  HookTable_CollectUnset("ErrorHooks", Core_ErrorState().hooks, kErrorHookFields, out);
  HookTable_CollectUnset("ShaderHooks", Shader_State().hooks, kShaderHookFields, out);
  // Extensions_Connect fills findScript and runScript of this table; after Extensions_Disconnect
  // it holds a default-made ExtensionHooks again, so the check belongs between the two.
  HookTable_CollectUnset("ExtensionHooks", Extension_Hooks(), kExtensionHookFields, out);
  HookTable_CollectUnset("AsyncMapHooks", AsyncRequest_MapHooks(), kAsyncMapHookFields, out);
  HookTable_CollectUnset("ActionWorldOps", Action_WorldOps(), kActionWorldOpFields, out);
  HookTable_CollectUnset("HighscoreTextHooks", Highscore_TextHooks(), kHighscoreTextHookFields, out);
  HookTable_CollectUnset("TextureSourceOps", TextureSources_Get(), kTextureSourceOpFields, out);
  HookTable_CollectUnset("PlatformServiceHooks", PlatformServices_Hooks(), kPlatformServiceHookFields, out);
  HookTable_CollectUnset("CoreHooks", Core_Hooks(), kCoreHookFields, out);
  HookTable_CollectUnset("ScriptHooks", Script_Hooks(), kScriptHookFields, out);
  HookTable_CollectUnset("FunctionLookupHooks", Core_BuiltinTable().lookupHooks, kFunctionLookupHookFields, out);
  HookTable_CollectUnset("BufferFileHooks", Buffer_FileHooks(), kBufferFileHookFields, out);
  HookTable_CollectUnset("CurrentRoomOps", CurrentRoom_Ops(), kCurrentRoomOpFields, out);
  HookTable_CollectUnset("WorldInterface", World(), kWorldInterfaceFields, out);
  // Read back from the font table, not from the local copy that Fonts_Connect filled, so a
  // forgotten Font_SetServices would show up here too.
  HookTable_CollectUnset("FontServices", Font_Services(), kFontServiceFields, out);
  HookTable_CollectUnset("StateDumpSources", StateDump_Sources(), kStateDumpSourceFields, out);
  // Compiled game code binds every code index to its own table; the game data's bytecode is not read.
  if (!Code_NativeMode()) HookTable_CollectUnset("CodeIndexSource", Code_IndexSource(), kCodeIndexSourceFields, out);

  // The resource built-ins' table is made of smaller tables, one per resource family.
  const ResourceBuiltinHooks& r = ResourceBuiltins_Hooks();
  // The six equal tables are the five families listed below plus audio, and the single pointer is
  // markSpriteInstancesDirty. A member added to ResourceBuiltinHooks itself makes the sizes differ
  // and stops the build until it is counted here and checked below. A hook added inside one of the
  // parts grows both sides alike and passes, so this assertion does not show whether that part's
  // field list was extended.
  static_assert(sizeof(ResourceBuiltinHooks) == 6 * sizeof(ResourceTableHooks) + sizeof(ObjectResourceHooks) +
                                                    sizeof(TimeLineResourceHooks) + sizeof(RoomResourceHooks) +
                                                    sizeof(SoundResourceHooks) + sizeof(void*),
                "every part of the resource built-ins' table is checked below");
  // Pointers, so that the loop reads the live tables; these five share one field list and differ
  // only in the name reported.
  const std::pair<const char*, const ResourceTableHooks*> families[] = {
      {"ResourceBuiltinHooks.objects", &r.objects}, {"ResourceBuiltinHooks.rooms", &r.rooms},
      {"ResourceBuiltinHooks.timeLines", &r.timeLines}, {"ResourceBuiltinHooks.sounds", &r.sounds},
      {"ResourceBuiltinHooks.fonts", &r.fonts}};
  for (const auto& [name, table] : families) HookTable_CollectUnset(name, *table, kResourceTableHookFields, out);
  // Counted among the six tables above but kept out of the loop, because it is checked against a
  // field list of its own.
  HookTable_CollectUnset("ResourceBuiltinHooks.audio", r.audio, kAudioResourceTableHookFields, out);
  HookTable_CollectUnset("ResourceBuiltinHooks.objectFields", r.objectFields, kObjectResourceHookFields, out);
  HookTable_CollectUnset("ResourceBuiltinHooks.timeLineEdits", r.timeLineEdits, kTimeLineResourceHookFields, out);
  HookTable_CollectUnset("ResourceBuiltinHooks.roomEdits", r.roomEdits, kRoomResourceHookFields, out);
  HookTable_CollectUnset("ResourceBuiltinHooks.soundEdits", r.soundEdits, kSoundResourceHookFields, out);
  // A bare function pointer with no table around it, so it is compared directly and its full name
  // is written out by hand.
  if (r.markSpriteInstancesDirty == nullptr) unset.push_back("ResourceBuiltinHooks.markSpriteInstancesDirty");

  DebugFormWiring_CollectUnsetHooks(out);  // debug mode only
  return unset;
}

// The entry point calls this after the connect steps, the services and the loading of the game
// data, and just before the first room starts. Moved further up, it could report hooks that a
// later step has yet to set.
void Runner_CheckWiring() {
#if QV_ASSERTS_ON
  // With asserts off the list is not even built, so the check costs a release build nothing, and
  // nothing else may rely on this call having an effect.
  HookTable_StopIfUnset(Runner_UnsetHooks());
#endif
}
