// The store platform's run-time library as the binding calls it: the exported functions looked up
// by name, the interfaces their accessors return (only the methods the binding calls), the
// callback record base the library runs, and the answer structures with their ids. The library
// is loaded at run time; nothing here is linked at build time. The test double is built from this
// same header.
#pragma once

#include <cstdint>

using SteamAPICall_t = uint64_t;             // one asynchronous call; 0 = none
using SteamLeaderboard_t = uint64_t;         // a found board
using SteamLeaderboardEntries_t = uint64_t;  // a downloaded range of a board
using ScreenshotHandle = uint32_t;
using AppId_t = uint32_t;

// A type of its own keeps a user id from being mixed up with the other 64-bit handles.
struct CSteamID {
  uint64_t bits = 0;
};

// The warning-message hook handed to the library.
using SteamAPIWarningMessageHook_t = void (*)(int32_t severity, const char* text);

// Set by the library in CCallbackBase::callbackFlags while the record is registered.
constexpr uint8_t kCallbackFlagRegistered = 0x01;

// The record the library runs for a broadcast (callback) or for the answer to one call (call
// result). Slot order of the virtual operations is part of the interface.
class CCallbackBase {
 public:
  // Runs for a call result. When ioFailure is true the answer did not arrive, and param must not
  // be read as one.
  virtual void Run(void* param, bool ioFailure, SteamAPICall_t call) = 0;
  // Runs for a broadcast; param points to the answer structure. Compilers may differ in how they
  // order overloads of one name in the virtual table, so check the slots when changing compiler.
  virtual void Run(void* param) = 0;
  // A record returns the sizeof of the answer structure it expects.
  virtual int32_t GetCallbackSizeBytes() = 0;

  // Written by the library through the record's address, so the type and position of this field
  // are part of the binary layout.
  uint8_t callbackFlags = 0;
  int32_t callbackId = 0;

 protected:
  CCallbackBase() = default;
  // Not virtual, because a virtual destructor would add slots to the table. Being protected, it
  // also keeps a record from being deleted through this base. A registered record must stay at its
  // address until it is unregistered, since the library holds the pointer.
  ~CCallbackBase() = default;
};

// --- Answer structures (result code 1 = success) -------------------------------------------

struct GameOverlayActivated_t {
  // Static, so the id takes no space in the structure the library fills; the same holds for the
  // ids below.
  static constexpr int32_t kCallbackId = 331;
  uint8_t active;
};
// Carries no data. An empty structure still has size 1 in C++, which the size check below counts
// on.
struct ScreenshotRequested_t {
  static constexpr int32_t kCallbackId = 2302;
};
struct UserStatsReceived_t {
  static constexpr int32_t kCallbackId = 1101;
  uint64_t gameId;
  int32_t result;
  // Four bytes of padding after result bring this to offset 16 and the whole to 24.
  CSteamID user;
};
struct UserStatsStored_t {
  static constexpr int32_t kCallbackId = 1102;
  uint64_t gameId;
  int32_t result;
};
struct UserAchievementStored_t {
  static constexpr int32_t kCallbackId = 1103;
  uint64_t gameId;
  bool groupAchievement;
  // Starts at offset 9, straight after the bool, and ends at 137. Padding puts currentProgress at
  // 140, and the total of 148 rounds up to 152.
  char achievementName[128];
  uint32_t currentProgress;
  uint32_t maxProgress;
};
// Answers both FindLeaderboard and FindOrCreateLeaderboard. The board handle is usable only when
// found is not 0.
struct LeaderboardFindResult_t {
  static constexpr int32_t kCallbackId = 1104;
  SteamLeaderboard_t board;
  uint8_t found;
};
struct LeaderboardScoresDownloaded_t {
  static constexpr int32_t kCallbackId = 1105;
  SteamLeaderboard_t board;
  SteamLeaderboardEntries_t entries;
  // The bound for GetDownloadedLeaderboardEntry, whose index runs from 0 to entryCount - 1.
  int32_t entryCount;
};
// The single byte at the front is followed by seven of padding, so board lies at offset 8. The
// three bytes after scoreChanged put the ranks at 24 and 28.
struct LeaderboardScoreUploaded_t {
  static constexpr int32_t kCallbackId = 1106;
  uint8_t success;
  SteamLeaderboard_t board;
  int32_t score;
  // 0 when the board kept its old score, as happens under kUploadScoreKeepBest when the new one is
  // no better.
  uint8_t scoreChanged;
  int32_t globalRankNew;
  int32_t globalRankPrevious;
};
struct RemoteStorageFileShareResult_t {
  static constexpr int32_t kCallbackId = 1307;
  int32_t result;
  uint64_t file;
};
struct RemoteStoragePublishFileResult_t {
  static constexpr int32_t kCallbackId = 1309;
  int32_t result;
  uint64_t publishedFile;
  bool needsLegalAgreement;
};

// Answers arrive as untyped pointers, so a wrong layout would show only as wrong values at run
// time. These checks stop the build instead, but they cover total sizes only: swapping two fields
// of the same size would still pass.
static_assert(sizeof(GameOverlayActivated_t) == 1 && sizeof(ScreenshotRequested_t) == 1);
static_assert(sizeof(UserStatsReceived_t) == 24 && sizeof(UserStatsStored_t) == 16);
static_assert(sizeof(UserAchievementStored_t) == 152 && sizeof(LeaderboardFindResult_t) == 16);
static_assert(sizeof(LeaderboardScoresDownloaded_t) == 24 && sizeof(LeaderboardScoreUploaded_t) == 32);
static_assert(sizeof(RemoteStorageFileShareResult_t) == 16 &&
              sizeof(RemoteStoragePublishFileResult_t) == 24);

// One downloaded leaderboard entry.
struct LeaderboardEntry_t {
  CSteamID user;
  int32_t globalRank;
  int32_t score;
  int32_t details;
  // Padding after details places this at offset 24, which gives the 32 bytes checked below.
  uint64_t ugc;
};
static_assert(sizeof(LeaderboardEntry_t) == 32);

// Passed as the method of UploadLeaderboardScore.
constexpr int32_t kUploadScoreKeepBest = 1;
// All bits set, so SetSyncPlatforms covers every platform.
constexpr uint32_t kRemoteStoragePlatformAll = 0xFFFFFFFFu;

// --- Interfaces -----------------------------------------------------------------------------

class ISteamClient {
 public:
  virtual void SetWarningMessageHook(SteamAPIWarningMessageHook_t hook) = 0;
};

class ISteamFriends {
 public:
  // The text belongs to the library; copy it to keep it, and do not free it.
  virtual const char* GetPersonaName() = 0;
  virtual const char* GetFriendPersonaName(CSteamID user) = 0;
  virtual void ActivateGameOverlay(const char* dialog) = 0;
};

class ISteamUser {
 public:
  virtual bool BLoggedOn() = 0;
  virtual CSteamID GetSteamID() = 0;
};

class ISteamUtils {
 public:
  virtual AppId_t GetAppID() = 0;
  virtual bool IsOverlayEnabled() = 0;
};

class ISteamUserStats {
 public:
  // Only starts the request; the answer comes as UserStatsReceived_t.
  virtual bool RequestCurrentStats() = 0;
  // The pointer type selects between the integer and the float overload, so it must match the kind
  // of the stat. For SetStat a double argument is ambiguous and needs a cast.
  virtual bool GetStat(const char* name, int32_t* value) = 0;
  virtual bool GetStat(const char* name, float* value) = 0;
  virtual bool SetStat(const char* name, int32_t value) = 0;
  virtual bool SetStat(const char* name, float value) = 0;
  virtual bool UpdateAvgRateStat(const char* name, float count, double sessionLength) = 0;
  virtual bool GetAchievement(const char* name, bool* achieved) = 0;
  virtual bool SetAchievement(const char* name) = 0;
  virtual bool ClearAchievement(const char* name) = 0;
  // Sends the changes made by the setters above, which until then are held locally.
  // UserStatsStored_t reports the outcome.
  virtual bool StoreStats() = 0;
  virtual bool ResetAllStats(bool achievementsToo) = 0;
  virtual SteamAPICall_t FindOrCreateLeaderboard(const char* name, int32_t sortMethod, int32_t displayType) = 0;
  // Unlike FindOrCreateLeaderboard, does not make a missing board. Both return at once with a call
  // handle, and the answer goes to the record registered for that call.
  virtual SteamAPICall_t FindLeaderboard(const char* name) = 0;
  virtual const char* GetLeaderboardName(SteamLeaderboard_t board) = 0;
  // How start and end are read depends on kind. The answer is LeaderboardScoresDownloaded_t.
  virtual SteamAPICall_t DownloadLeaderboardEntries(SteamLeaderboard_t board, int32_t kind, int32_t start,
                                                    int32_t end) = 0;
  virtual bool GetDownloadedLeaderboardEntry(SteamLeaderboardEntries_t entries, int32_t index,
                                             LeaderboardEntry_t* entry, int32_t* details, int32_t detailsMax) = 0;
  virtual SteamAPICall_t UploadLeaderboardScore(SteamLeaderboard_t board, int32_t method, int32_t score,
                                                const int32_t* details, int32_t detailCount) = 0;
};

class ISteamRemoteStorage {
 public:
  virtual bool FileWrite(const char* name, const void* data, int32_t size) = 0;
  // Returns the number of bytes read; GetFileSize gives the size for the buffer.
  virtual int32_t FileRead(const char* name, void* data, int32_t size) = 0;
  // Removes the file from the cloud but keeps the local copy, whereas FileDelete removes both.
  virtual bool FileForget(const char* name) = 0;
  virtual bool FileDelete(const char* name) = 0;
  virtual SteamAPICall_t FileShare(const char* name) = 0;
  virtual bool SetSyncPlatforms(const char* name, uint32_t platforms) = 0;
  virtual bool FileExists(const char* name) = 0;
  virtual bool FilePersisted(const char* name) = 0;
  virtual int32_t GetFileSize(const char* name) = 0;
  virtual bool GetQuota(uint64_t* total, uint64_t* available) = 0;
  // Syncing needs both this and the setting for the app to be on.
  virtual bool IsCloudEnabledForAccount() = 0;
  virtual bool IsCloudEnabledForApp() = 0;
  virtual SteamAPICall_t PublishWorkshopFile(const char* file, const char* preview, AppId_t app, const char* title,
                                             const char* description, int32_t visibility, const void* tags,
                                             int32_t fileType) = 0;
};

class ISteamScreenshots {
 public:
  virtual ScreenshotHandle AddScreenshotToLibrary(const char* path, const char* thumbnail, int32_t width,
                                                  int32_t height) = 0;
  // With true, the game takes the screenshots itself: the library sends ScreenshotRequested_t
  // instead of capturing.
  virtual void HookScreenshots(bool hook) = 0;
};

// --- Exports, in lookup order -----------------------------------------------------------------

extern "C" {
using SteamAPI_Init_t = bool (*)();
using SteamAPI_RunCallbacks_t = void (*)();
using SteamAPI_Shutdown_t = void (*)();
using SteamClient_t = ISteamClient* (*)();
using SteamFriends_t = ISteamFriends* (*)();
using SteamRemoteStorage_t = ISteamRemoteStorage* (*)();
using SteamScreenshots_t = ISteamScreenshots* (*)();
using SteamUser_t = ISteamUser* (*)();
using SteamUserStats_t = ISteamUserStats* (*)();
using SteamUtils_t = ISteamUtils* (*)();
using SteamAPI_RegisterCallback_t = void (*)(CCallbackBase* record, int32_t callbackId);
using SteamAPI_UnregisterCallback_t = void (*)(CCallbackBase* record);
using SteamAPI_RegisterCallResult_t = void (*)(CCallbackBase* record, SteamAPICall_t call);
using SteamAPI_UnregisterCallResult_t = void (*)(CCallbackBase* record, SteamAPICall_t call);
}

// The values index kSteamExportNames, so a new export needs its entry at the same position in both
// lists, and kSteamExportCount must stay last.
enum SteamExport : int32_t {
  kExport_SteamAPI_Init,
  kExport_SteamAPI_RunCallbacks,
  kExport_SteamAPI_Shutdown,
  kExport_SteamClient,
  kExport_SteamFriends,
  kExport_SteamRemoteStorage,
  kExport_SteamScreenshots,
  kExport_SteamUser,
  kExport_SteamUserStats,
  kExport_SteamUtils,
  kExport_SteamAPI_RegisterCallback,
  kExport_SteamAPI_UnregisterCallback,
  kExport_SteamAPI_RegisterCallResult,
  kExport_SteamAPI_UnregisterCallResult,
  kSteamExportCount
};

// One name too many does not compile, but one too few leaves a null pointer at the end without any
// error.
inline constexpr const char* kSteamExportNames[kSteamExportCount] = {
    "SteamAPI_Init",       "SteamAPI_RunCallbacks",     "SteamAPI_Shutdown",           "SteamClient",
    "SteamFriends",        "SteamRemoteStorage",        "SteamScreenshots",            "SteamUser",
    "SteamUserStats",      "SteamUtils",                "SteamAPI_RegisterCallback",   "SteamAPI_UnregisterCallback",
    "SteamAPI_RegisterCallResult", "SteamAPI_UnregisterCallResult"};
