// The callback records the store library runs inside SteamAPI_RunCallbacks, the handler classes
// of the binding, and the road by which a leaderboard download becomes the asynchronous event
// other 69 with its map.
#pragma once

#include <cstdint>
#include <string>

#include "data/async_request.h"
#include "services/store_api.h"
#include "services/store_binding.h"

// A broadcast record: registered from construction to destruction.
template <typename Handler, typename Param>
class CCallback final : public CCallbackBase {
 public:
  using Member = void (Handler::*)(Param*);
  CCallback(Handler* object, Member member) { Register(object, member); }
  ~CCallback() {
    if (callbackFlags & kCallbackFlagRegistered)
      Steam_Export<SteamAPI_UnregisterCallback_t>(kExport_SteamAPI_UnregisterCallback)(this);
  }
  CCallback(const CCallback&) = delete;
  CCallback& operator=(const CCallback&) = delete;

  void Register(Handler* object, Member member) {
    if (object == nullptr || member == nullptr) return;
    if (callbackFlags & kCallbackFlagRegistered)
      Steam_Export<SteamAPI_UnregisterCallback_t>(kExport_SteamAPI_UnregisterCallback)(this);
    object_ = object;
    member_ = member;
    Steam_Export<SteamAPI_RegisterCallback_t>(kExport_SteamAPI_RegisterCallback)(this, Param::kCallbackId);
  }

  void Run(void* param, bool, SteamAPICall_t) override { (object_->*member_)(static_cast<Param*>(param)); }
  void Run(void* param) override { (object_->*member_)(static_cast<Param*>(param)); }
  int32_t GetCallbackSizeBytes() override { return static_cast<int32_t>(sizeof(Param)); }

 private:
  Handler* object_ = nullptr;
  Member member_ = nullptr;
};

// The answer to one call: idle (handle 0) or waiting for the handle it was set with.
template <typename Handler, typename Param>
class CCallResult final : public CCallbackBase {
 public:
  using Member = void (Handler::*)(Param*, bool ioFailure);
  CCallResult() { callbackId = Param::kCallbackId; }
  ~CCallResult() { Cancel(); }
  CCallResult(const CCallResult&) = delete;
  CCallResult& operator=(const CCallResult&) = delete;

  void Set(SteamAPICall_t call, Handler* object, Member member) {
    if (call_ != 0) Steam_Export<SteamAPI_UnregisterCallResult_t>(kExport_SteamAPI_UnregisterCallResult)(this, call_);
    call_ = call;
    object_ = object;
    member_ = member;
    if (call != 0) Steam_Export<SteamAPI_RegisterCallResult_t>(kExport_SteamAPI_RegisterCallResult)(this, call);
  }
  bool IsActive() const { return call_ != 0; }
  void Cancel() {
    if (call_ == 0) return;
    Steam_Export<SteamAPI_UnregisterCallResult_t>(kExport_SteamAPI_UnregisterCallResult)(this, call_);
    call_ = 0;
  }
  // After the library has shut down nothing can deliver any more: forget without calling in.
  void Abandon() { call_ = 0; }

  // The member runs last: it may delete the record that holds this one.
  void Run(void* param, bool ioFailure, SteamAPICall_t call) override {
    if (call != call_) return;
    call_ = 0;
    (object_->*member_)(static_cast<Param*>(param), ioFailure);
  }
  void Run(void* param) override {
    call_ = 0;
    (object_->*member_)(static_cast<Param*>(param), false);
  }
  int32_t GetCallbackSizeBytes() override { return static_cast<int32_t>(sizeof(Param)); }

 private:
  SteamAPICall_t call_ = 0;
  Handler* object_ = nullptr;
  Member member_ = nullptr;
};

// A per-request record: linked in the state's outstanding list while it lives, so that the ones
// never answered are freed at shutdown.
class SteamRequestRecord {
 public:
  SteamRequestRecord();
  virtual ~SteamRequestRecord();
  SteamRequestRecord(const SteamRequestRecord&) = delete;
  SteamRequestRecord& operator=(const SteamRequestRecord&) = delete;
  // Drops the waiting call result without calling the library (after its shutdown).
  virtual void Abandon() = 0;

  SteamRequestRecord* prevRecord = nullptr;
  SteamRequestRecord* nextRecord = nullptr;
};
// Frees every outstanding record; the library must have shut down.
void Steam_FreeOutstandingRecords();

class CSteamFriendsCallbacks {
 public:
  CSteamFriendsCallbacks() : overlay_(this, &CSteamFriendsCallbacks::OnOverlayActivated) {}
  void OnOverlayActivated(GameOverlayActivated_t* p);
  bool overlayActive = false;

 private:
  CCallback<CSteamFriendsCallbacks, GameOverlayActivated_t> overlay_;
};

class ScreenshotCallbacks {
 public:
  ScreenshotCallbacks();
  void OnScreenshotRequested(ScreenshotRequested_t*) { screenshotRequested = true; }
  bool screenshotRequested = false;

 private:
  CCallback<ScreenshotCallbacks, ScreenshotRequested_t> requested_;
};

class UserStatCallbacks {
 public:
  UserStatCallbacks();
  void OnStatsStored(UserStatsStored_t* p);
  void OnAchievementStored(UserAchievementStored_t* p);
  void OnStatsReceived(UserStatsReceived_t* p);

 private:
  // Registered in this order (1102, 1103, 1101), destroyed in reverse.
  CCallback<UserStatCallbacks, UserStatsStored_t> stored_;
  CCallback<UserStatCallbacks, UserAchievementStored_t> achievementStored_;
  CCallback<UserStatCallbacks, UserStatsReceived_t> received_;
};

class RemoteStorageCallbacks {
 public:
  RemoteStorageCallbacks();
  void OnPublished(RemoteStoragePublishFileResult_t* p, bool ioFailure);
  CCallResult<RemoteStorageCallbacks, RemoteStoragePublishFileResult_t> published;
};

// One file share; `workshop` picks the publish's handler over the plain share's.
class CFileShareResultHandler final : public SteamRequestRecord {
 public:
  CFileShareResultHandler(SteamAPICall_t call, bool workshop);
  void OnShared(RemoteStorageFileShareResult_t* p, bool ioFailure);
  void Abandon() override { result_.Abandon(); }

 private:
  bool workshop_;
  CCallResult<CFileShareResultHandler, RemoteStorageFileShareResult_t> result_;
};

class CLeaderboardFindHandler final : public SteamRequestRecord {
 public:
  CLeaderboardFindHandler(const char* boardName, bool create, int32_t sortMethod, int32_t displayType);
  void Set(SteamAPICall_t call) { result.Set(call, this, &CLeaderboardFindHandler::OnFound); }
  void OnFound(LeaderboardFindResult_t* p, bool ioFailure);
  void Abandon() override { result.Abandon(); }

  char name[kBoardNameSize] = {};
  CCallResult<CLeaderboardFindHandler, LeaderboardFindResult_t> result;
  bool create;
  int32_t sortMethod;
  int32_t displayType;
};

class CLeaderboardUploadHandler final : public SteamRequestRecord {
 public:
  void Set(SteamAPICall_t call) { result.Set(call, this, &CLeaderboardUploadHandler::OnUploaded); }
  void OnUploaded(LeaderboardScoreUploaded_t* p, bool ioFailure);
  void Abandon() override { result.Abandon(); }
  CCallResult<CLeaderboardUploadHandler, LeaderboardScoreUploaded_t> result;
};

class CLeaderboardDownloadHandler final : public SteamRequestRecord {
 public:
  explicit CLeaderboardDownloadHandler(int32_t id) : requestId(id) {}
  void Set(SteamAPICall_t call) { result.Set(call, this, &CLeaderboardDownloadHandler::OnDownloaded); }
  void OnDownloaded(LeaderboardScoresDownloaded_t* p, bool ioFailure);
  void Abandon() override { result.Abandon(); }
  int32_t requestId;
  CCallResult<CLeaderboardDownloadHandler, LeaderboardScoresDownloaded_t> result;
};

// --- Downloads as asynchronous requests ------------------------------------------------------

constexpr int32_t kMaxDownloadEntries = 100;

struct LeaderboardDownloadBuffer {
  SteamLeaderboard_t board;
  char name[kBoardNameSize];
  int32_t entryCount;
  LeaderboardEntry_t entries[kMaxDownloadEntries];
};

// A download's request on the shared request list: no URL, no worker; state 1 until the answer
// (or the board's absence) sets it done.
struct LeaderboardDownloadRequest final : HTTP_REQ_CONTEXT {
  LeaderboardDownloadRequest();
  LeaderboardDownloadBuffer response;
};
LeaderboardDownloadRequest* Steam_NewDownloadRequest();
LeaderboardDownloadRequest* Steam_FindDownloadRequest(int32_t id);
// Marks a waiting download finished; a negative status is a failure.
void Steam_FinishDownload(LeaderboardDownloadRequest* request, int32_t status);

// The completion of a download's request: builds the event's map and returns 69.
int32_t Steam_LeaderboardDownloaded(HTTP_REQ_CONTEXT* request, IBuffer* userData, int32_t* asyncMap);
// Quote and backslash escaped, control characters as \u00XX, so that JSON readers take it.
std::string Leaderboard_EscapeJson(const char* source);
// The "entries" text of a download.
std::string Leaderboard_EntriesText(const LeaderboardDownloadBuffer& buffer);
