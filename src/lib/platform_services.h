// The platform-service built-ins: achievements and leaderboards, cloud saves, adverts, social
// services, URLs, device and system queries, digests and Base64, analytics, tiles, haptics and
// the release-mode switch. Most answer fixed values on this system but stay registered so that
// games calling them keep running. Real work: the virtual keys, the URL opener, the achievements
// cache file, the pause event, the GUI size, the digests and the system queries.
#pragma once

#include <cstdint>

struct ScriptValue;

// Services of the world that the built-ins reach, filled by the composition root. An entry left
// null answers as if the service had nothing (no virtual key slot, no pointer).
struct PlatformServiceHooks {
  // Registers the five device-mouse built-ins (or their older aliases) at their place.
  void (*registerDeviceMouse)(bool aliases) = nullptr;
  // Virtual keys: the table's size, a free slot (-1 none), and changes to one slot.
  int32_t (*virtualKeySlots)() = nullptr;
  int32_t (*virtualKeyFindFree)() = nullptr;
  void (*virtualKeySet)(int32_t slot, int32_t x, int32_t y, int32_t w, int32_t h, int32_t key) = nullptr;
  void (*virtualKeyDelete)(int32_t slot) = nullptr;
  void (*virtualKeyShow)(int32_t slot, bool visible) = nullptr;
  // Window client position of a mouse device; false for a device without a source.
  bool (*mousePointer)(int32_t device, int32_t* x, int32_t* y) = nullptr;
  // The release-mode switch of the checked built-in families.
  void (*setReleaseMode)(bool release) = nullptr;
  // Opens a file or web address with the desktop's program for it, as File_ShellOpen; what
  // url_open and the web-page action open with (null: File_ShellOpen).
  bool (*shellOpen)(const char* file, const char* parameters, const char* directory) = nullptr;
};
void PlatformServices_SetHooks(const PlatformServiceHooks& hooks);
const PlatformServiceHooks& PlatformServices_Hooks();

// Start-up: empties the cache and loads the cache file, starts the platform layer and registers
// the built-ins in their fixed order.
void InitNimbicFunctions();
// Each step (input stage): the platform's step, posting of cached achievements, the pause event.
void Nimbic_Tick();
// Start of the asynchronous stage: runs the script calls the platform queued.
void Nimbic_RunScriptCallbacks();
// The game window lost activation to another program.
void Nimbic_RaisePauseEvent();
// Shutdown, before anything else is freed: writes the cache file (when start-up loaded it, so a
// game that never loaded leaves no file behind).
void Nimbic_End();

// Achievements cache: at most 2049 records; kinds 2, 3 and 5 carry float bits.
void Nimbic_AddCachedAchievement(uint32_t kind, const char* id, uint32_t value);
int32_t Nimbic_CachedAchievementCount();
// "<player id>achievementcache.dat" in the save area.
const char* Nimbic_AchievementCacheName();
// Writes the cache file (through a temporary file renamed into place); false and a log line
// when the write fails.
bool Nimbic_SaveAchievementCache();
void Nimbic_LoadAchievementCache();

// The platform layer's switch of achievements (never on here).
void PlatformServices_SetAchievementsEnabled(bool enabled);
// What a layer that can post achievements reports while a record waits: posted or failed; and
// the posting state (0 idle, 1 waiting, 2 posted, 3 failed, 4 backing off).
void PlatformServices_SetPostAnswer(bool posted);
int32_t PlatformServices_PostState();
// The queue of script calls the platform fills (-1 none).
void PlatformServices_SetCallbackQueue(int32_t queueId);
// The cloud completion: builds the async_load map and gives the event subtype (67).
struct CloudRequestRecord {
  int32_t id;
  int32_t status;
  const uint8_t* data;
  int32_t size;
};
int32_t Cloud_RequestDone(const CloudRequestRecord& request, int32_t* mapOut);

// The GUI size (-1 in a dimension: the window's client size), read by the virtual keys and the
// GUI drawing pass.
void PlatformServices_GuiSize(int32_t* width, int32_t* height);
// Whether os_is_paused answers 1 this step.
bool PlatformServices_Paused();
// Forgets every record, flag and size (between tests; a run starts once).
void PlatformServices_Reset();

// The same address check url_open makes: only http, https and mailto addresses are opened.
bool PlatformServices_UrlAllowed(const char* url);
