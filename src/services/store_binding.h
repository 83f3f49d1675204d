// The store platform's binding: its run-time library loaded from beside the executable, the 14
// exports looked up by name (all or nothing), the one start attempt during start-up, the
// callbacks run once per step and the shutdown. Everything runs on the main thread.
#pragma once

#include <cstdint>
#include <string>

#include "services/store_api.h"

class UserStatCallbacks;
class RemoteStorageCallbacks;
class ScreenshotCallbacks;
class CSteamFriendsCallbacks;
class SteamRequestRecord;
struct QueuedLeaderboardRequest;

// The library's file name beside the executable.
inline constexpr const char* kSteamLibraryName = "libsteam_api.so";

// Board names are kept to 127 bytes and a NUL.
constexpr int32_t kBoardNameSize = 128;
constexpr int32_t kLeaderboardTableSlots = 31;

struct LeaderboardSlot {
  SteamLeaderboard_t handle = 0;
  char name[kBoardNameSize] = {};
  bool found = false;
  bool createRequested = false;
};

struct WorkshopPublishState {
  bool inProgress = false;
  bool shareFailed = false;
  int32_t pendingShares = 0;
  std::string file, preview, title, description;
};

// What the Steam layer needs of the library area: the ds_map of the download event.
struct SteamHooks {
  int32_t (*mapCreate)() = nullptr;
  void (*mapAddReal)(int32_t map, const char* key, double value) = nullptr;
  void (*mapAddString)(int32_t map, const char* key, const char* text) = nullptr;
};

// The whole Steam layer's state: binding, handler objects, statistics, boards, publish.
struct SteamState {
  void* library = nullptr;
  void* exports[kSteamExportCount] = {};
  bool lookupFailed = false;
  bool initialised = false;
  bool startFailed = false;
  const char* failureText = nullptr;
  int32_t applicationId = 0;
  std::string libraryFolder;  // empty: the executable's folder
  SteamHooks hooks;

  UserStatCallbacks* userStats = nullptr;
  RemoteStorageCallbacks* remoteStorage = nullptr;
  ScreenshotCallbacks* screenshots = nullptr;
  CSteamFriendsCallbacks* friends = nullptr;

  bool statsReady = false;
  bool statsDirty = false;

  int32_t boardCount = 0;
  LeaderboardSlot boards[kLeaderboardTableSlots];
  QueuedLeaderboardRequest* queue = nullptr;  // newest first

  WorkshopPublishState publish;

  // Per-request records (finds, uploads, downloads, shares) not yet answered.
  SteamRequestRecord* outstanding = nullptr;
};
SteamState& Steam_State();

void Steam_SetHooks(const SteamHooks& hooks);
const SteamHooks& Steam_Hooks();

// The id from the game data's header; 0 keeps the layer off without a trace.
void Steam_SetApplicationId(int32_t id);
void Steam_Init();
void Steam_Tick();
void Steam_Shutdown();
bool Steam_IsInitialised();
bool Steam_LoadLibrary();
bool Steam_BindFunctions();
void Steam_UnloadLibrary();
void Steam_WarningHook(int32_t severity, const char* text);

// Test seams: the folder the library and steam_appid.txt are taken from (empty: the
// executable's), and a fresh state (the one start attempt may run again).
void Steam_SetLibraryFolder(const char* folder);
void Steam_ResetForTests();

// The bound exports (valid only while initialised).
template <typename Fn>
Fn Steam_Export(SteamExport e) {
  return reinterpret_cast<Fn>(Steam_State().exports[e]);
}
ISteamFriends* Steam_Friends();
ISteamRemoteStorage* Steam_RemoteStorage();
ISteamScreenshots* Steam_Screenshots();
ISteamUser* Steam_User();
ISteamUserStats* Steam_UserStats();
ISteamUtils* Steam_Utils();
