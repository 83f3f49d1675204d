/*
 * Loads the store library at run time and keeps it in one shared SteamState, which the rest of the
 * store layer reaches through Steam_State. Steam_Init opens the library, binds its exports, starts
 * it and only then creates the handler objects, whose callback members register through those
 * exports. Steam_Tick delivers the waiting callbacks once started, and Steam_Shutdown takes
 * everything down in the reverse sense: handlers first, then the library's own shutdown, then the
 * unload. A failed start is remembered, so later Steam_Init calls do not try again.
 */
#include "services/store_binding.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "core/console.h"
#include "platform/dynamic_library.h"
#include "platform/file_system.h"
#include "platform/platform_services.h"
#include "services/store_callbacks.h"
#include "services/store_remote_storage.h"
#include "services/store_userstats.h"

namespace {

// The loader's last error as a number for the log line; the text goes to the log beside it.
int LastLoaderError() { return errno; }

// Serves both the library path and steam_appid.txt, so the two are always taken from the same
// folder.
std::string LibraryFolder() {
  const SteamState& s = Steam_State();
  return s.libraryFolder.empty() ? Platform_ExecutableFolder() : s.libraryFolder;
}

// steam_appid.txt beside the executable holds the id as "%d", no line end.
void WriteAppIdFile(int32_t id) {
  char path[1024];
  std::snprintf(path, sizeof path, "%s/steam_appid.txt", LibraryFolder().c_str());
  Core_GeneralLog()->Output("steamfile:%s\n", path);
  char text[16];
  // n leaves out the NUL, so id 12345 writes exactly 5 bytes. The longest int32_t text has 11
  // characters and fits. A failed write is only logged and the start goes on.
  const int n = std::snprintf(text, sizeof text, "%d", id);
  if (!platform::File_WriteWhole(path, text, static_cast<size_t>(n))) Core_GeneralLog()->Output("Failed to open %s\n", path);
}

}  // namespace

SteamState& Steam_State() {
  static SteamState s;
  return s;
}

void Steam_SetHooks(const SteamHooks& hooks) { Steam_State().hooks = hooks; }
const SteamHooks& Steam_Hooks() { return Steam_State().hooks; }

void Steam_SetApplicationId(int32_t id) { Steam_State().applicationId = id; }
bool Steam_IsInitialised() { return Steam_State().initialised; }
void Steam_SetLibraryFolder(const char* folder) { Steam_State().libraryFolder = folder != nullptr ? folder : ""; }

// Steam_Shutdown returns early when the layer never started, so the unload and the queue are
// handled again here. The folder and hooks survive the reset; the application id does not and must
// be set again before the next Steam_Init.
void Steam_ResetForTests() {
  Steam_Shutdown();
  Steam_UnloadLibrary();
  SteamState& s = Steam_State();
  QueuedLeaderboardRequest* queue = s.queue;
  s.queue = nullptr;
  Leaderboard_FreeQueue(queue);
  const std::string folder = s.libraryFolder;
  const SteamHooks hooks = s.hooks;
  s = SteamState{};
  s.libraryFolder = folder;
  s.hooks = hooks;
}

// The text goes in as an argument and not as the format, so a percent sign in it is printed as it
// stands.
void Steam_WarningHook(int32_t, const char* text) {
  if (text != nullptr) Core_GeneralLog()->Output("%s", text);
}

bool Steam_LoadLibrary() {
  SteamState& s = Steam_State();
  // Only the file beside the executable: a name without a folder would search the current
  // folder and the library path too.
  const std::string path = LibraryFolder() + "/" + kSteamLibraryName;
  // The handle is stored before binding because Steam_BindFunctions reads it from the state. If
  // binding fails the library stays open, and the caller has to unload it, as Steam_Init does.
  s.library = DynamicLibrary_Open(path.c_str());
  if (s.library == nullptr) {
    Core_GeneralLog()->Output("ERROR: Failed to load %s error %d\n", kSteamLibraryName, LastLoaderError());
    s.failureText = "Error loading libsteam_api.so";
    return false;
  }
  const bool bound = Steam_BindFunctions();
  if (!bound) s.failureText = "Failed to find steam api functions";
  return bound;
}

bool Steam_BindFunctions() {
  SteamState& s = Steam_State();
  for (int32_t i = 0; i < kSteamExportCount; ++i) {
    s.exports[i] = DynamicLibrary_Symbol(s.library, kSteamExportNames[i]);
    // The loop goes on after a miss, so the log names every missing function in one run.
    // lookupFailed stays set until the state is reset.
    if (s.exports[i] == nullptr) {
      Core_GeneralLog()->Output("ERROR: Failed to find function %s error %d\n", kSteamExportNames[i], LastLoaderError());
      s.lookupFailed = true;
    }
  }
  return !s.lookupFailed;
}

void Steam_UnloadLibrary() {
  SteamState& s = Steam_State();
  if (s.library == nullptr) return;
  DynamicLibrary_Close(s.library);
  s.library = nullptr;
  // Cleared so that no slot keeps an address inside the closed library.
  std::memset(s.exports, 0, sizeof s.exports);
}

void Steam_Init() {
  SteamState& s = Steam_State();
  // A failed start takes this way out too, with the same log line.
  if (s.initialised || s.startFailed) {
    Core_GeneralLog()->Output("Steam already initialised\n");
    return;
  }
  if (s.applicationId == 0) return;
  // A negative id skips the file but still starts the library.
  if (s.applicationId > 0) WriteAppIdFile(s.applicationId);
  Core_GeneralLog()->Output("Steam_Init\n");
  bool started = Steam_LoadLibrary();
  if (started && !Steam_Export<SteamAPI_Init_t>(kExport_SteamAPI_Init)()) {
    Core_GeneralLog()->Output("SteamAPI_Init() failed\n");
    started = false;
  }
  if (!started) {
    s.startFailed = true;
    // failureText is set only by a load or bind failure; when SteamAPI_Init itself refuses, the
    // line above has already logged it.
    if (s.failureText != nullptr) Core_GeneralLog()->Output("SteamInit failed: %s\n", s.failureText);
    Steam_UnloadLibrary();
    return;
  }
  if (ISteamClient* client = Steam_Export<SteamClient_t>(kExport_SteamClient)())
    client->SetWarningMessageHook(Steam_WarningHook);
  s.userStats = new UserStatCallbacks();
  s.remoteStorage = new RemoteStorageCallbacks();
  s.screenshots = new ScreenshotCallbacks();
  s.friends = new CSteamFriendsCallbacks();
  s.initialised = true;
}

void Steam_Tick() {
  if (!Steam_State().initialised) return;
  // Callbacks run first, so the store step sees what they changed in this same tick.
  Steam_Export<SteamAPI_RunCallbacks_t>(kExport_SteamAPI_RunCallbacks)();
  UserStats_StoreStep();
}

void Steam_Shutdown() {
  SteamState& s = Steam_State();
  if (!s.initialised) return;
  Core_GeneralLog()->Output("Steam_Shutdown\n");
  // The handlers go while the exports are still bound and the library still runs, because their
  // callback members unregister themselves when destroyed.
  delete s.userStats;
  s.userStats = nullptr;
  QueuedLeaderboardRequest* queue = s.queue;
  s.queue = nullptr;
  Leaderboard_FreeQueue(queue);
  delete s.remoteStorage;
  s.remoteStorage = nullptr;
  s.publish = WorkshopPublishState{};
  delete s.screenshots;
  s.screenshots = nullptr;
  delete s.friends;
  s.friends = nullptr;
  Steam_Export<SteamAPI_Shutdown_t>(kExport_SteamAPI_Shutdown)();
  // Nothing can answer the finds, uploads, downloads and shares still waiting.
  Steam_FreeOutstandingRecords();
  s.initialised = false;
  Steam_UnloadLibrary();
}

// Each accessor asks the library anew, so no interface pointer is cached past a shutdown. Without
// bound exports the call would go through a null pointer.
ISteamFriends* Steam_Friends() { return Steam_Export<SteamFriends_t>(kExport_SteamFriends)(); }
ISteamRemoteStorage* Steam_RemoteStorage() { return Steam_Export<SteamRemoteStorage_t>(kExport_SteamRemoteStorage)(); }
ISteamScreenshots* Steam_Screenshots() { return Steam_Export<SteamScreenshots_t>(kExport_SteamScreenshots)(); }
ISteamUser* Steam_User() { return Steam_Export<SteamUser_t>(kExport_SteamUser)(); }
ISteamUserStats* Steam_UserStats() { return Steam_Export<SteamUserStats_t>(kExport_SteamUserStats)(); }
ISteamUtils* Steam_Utils() { return Steam_Export<SteamUtils_t>(kExport_SteamUtils)(); }
