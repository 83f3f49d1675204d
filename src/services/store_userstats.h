// Statistics, achievements and leaderboards through the store library. Each operation is
// reached from a steam_* built-in that has already checked its arguments and that the layer is
// initialised. Boards are asked for by name; uploads and downloads wait in a queue (newest first)
// until their board's handle is known.
#pragma once

#include <cstdint>

#include "services/store_api.h"

struct HTTP_REQ_CONTEXT;
class CLeaderboardFindHandler;
class CLeaderboardUploadHandler;
struct LeaderboardDownloadRequest;

enum LeaderboardRequestKind : int32_t { kGlobalRange = 0, kAroundUser = 1, kFriends = 2 };

struct QueuedLeaderboardRequest {
  char name[128] = {};
  bool upload = false;
  int32_t kind = kGlobalRange;
  int32_t score = 0;
  int32_t rangeStart = 0, rangeEnd = 0;
  LeaderboardDownloadRequest* request = nullptr;  // downloads only
  QueuedLeaderboardRequest* next = nullptr;
};
void Leaderboard_FreeQueue(QueuedLeaderboardRequest* head);

// Statistics: every operation needs the statistics to have arrived (else 0).
int32_t UserStats_SetAchievement(const char* name);
int32_t UserStats_GetAchievement(const char* name);
int32_t UserStats_ClearAchievement(const char* name);
int32_t UserStats_SetStatInt(const char* name, int32_t value);
int32_t UserStats_SetStatFloat(const char* name, double value);
int32_t UserStats_SetStatAvgRate(const char* name, double count, double sessionLength);
double UserStats_GetStatInt(const char* name);
double UserStats_GetStatFloat(const char* name);
void UserStats_ResetAll(bool achievementsToo);
bool UserStats_Ready();
// Once per step after the callbacks: a pending change is stored until the library accepts it.
void UserStats_StoreStep();

// Leaderboards.
int32_t Leaderboard_Create(const char* name, int32_t sortMethod, int32_t displayType);
int32_t Leaderboard_UploadScore(const char* name, int32_t score);
int32_t Leaderboard_Download(const char* name, LeaderboardRequestKind kind, int32_t start, int32_t end);

// Handlers (done = the record may release itself).
bool Leaderboard_OnFindResult(LeaderboardFindResult_t* result, bool ioFailure, CLeaderboardFindHandler* record);
bool Leaderboard_OnScoreUploaded(LeaderboardScoreUploaded_t* result, bool ioFailure, CLeaderboardUploadHandler* record);
void Leaderboard_OnScoresDownloaded(LeaderboardScoresDownloaded_t* result, bool ioFailure, int32_t requestId);
