/*
 * Reads and changes Steam statistics and achievements, and finds, fills and reads leaderboards by
 * name. Statistics work only once OnStatsReceived has set statsReady; accepted changes set
 * statsDirty, which UserStats_StoreStep turns into a store call. Leaderboards share a table of
 * named slots and a queue: the first use of a name opens a slot and starts a search, and requests
 * wait in the queue until Leaderboard_OnFindResult either sends them or drops them. Each
 * asynchronous call has a handler record that brings the answer back to the matching
 * Leaderboard_On function.
 */
#include "services/store_userstats.h"

#include <algorithm>
#include <cstring>

#include "core/console.h"
#include "services/store_binding.h"
#include "services/store_callbacks.h"

namespace {

// Names are kept to 127 bytes and a NUL wherever they are stored.
void CopyBoardName(char* out, const char* name) {
  // strncpy writes no NUL when the source fills the space, so the last byte is set by hand: a
  // 200-byte name keeps its first 127 bytes. A null name is stored as an empty one.
  std::strncpy(out, name != nullptr ? name : "", kBoardNameSize - 1);
  out[kBoardNameSize - 1] = '\0';
}

bool SameName(const char* a, const char* b) { return std::strncmp(a, b, kBoardNameSize) == 0; }

// The first counted entry with the name, or null.
LeaderboardSlot* FindSlot(const char* name) {
  // Only the first boardCount slots are live; those after them may still hold data of a removed
  // board.
  SteamState& s = Steam_State();
  for (int32_t i = 0; i < s.boardCount; ++i)
    if (SameName(s.boards[i].name, name)) return &s.boards[i];
  return nullptr;
}

// A name not yet in the table takes the next slot; with all slots counted there is no room.
LeaderboardSlot* AddSlot(const char* name) {
  // Does not look for duplicates, so callers must have tried FindSlot first.
  SteamState& s = Steam_State();
  if (s.boardCount >= kLeaderboardTableSlots) return nullptr;
  LeaderboardSlot& slot = s.boards[s.boardCount++];
  // The position may have belonged to a removed board, so its old flags and handle are wiped
  // before the name goes in.
  slot = LeaderboardSlot{};
  CopyBoardName(slot.name, name);
  return &slot;
}

void LogTableFull(const char* name) {
  Core_GeneralLog()->Output("Leaderboard table full: request for \"%s\" dropped\n", name);
}

bool LoggedOn() {
  ISteamUser* user = Steam_User();
  return user != nullptr && user->BLoggedOn();
}

void IssueFind(const char* name, bool create, int32_t sortMethod, int32_t displayType) {
  ISteamUserStats* stats = Steam_UserStats();
  if (stats == nullptr) return;
  // The record keeps the name and the create settings, because Leaderboard_OnFindResult needs them
  // to find the slot and to repeat the call after an I/O failure. The sort and display values
  // matter only when create is true.
  auto* record = new CLeaderboardFindHandler(name, create, sortMethod, displayType);
  record->Set(create ? stats->FindOrCreateLeaderboard(record->name, sortMethod, displayType)
                     : stats->FindLeaderboard(record->name));
}

// Pending covers both a search that was just started and one already under way; in either case the
// caller has to queue its request.
enum class BoardLookup { Found, Pending, TableFull };

// Writes the handle only for Found. While a search is running, further requests for the same name
// find the slot with found still false and return Pending, so no second search is sent.
BoardLookup FindForUse(const char* name, SteamLeaderboard_t* handle) {
  if (LeaderboardSlot* slot = FindSlot(name)) {
    if (!slot->found) return BoardLookup::Pending;
    *handle = slot->handle;
    return BoardLookup::Found;
  }
  // The slot must exist before the search is issued: the answer is matched to a slot by name and
  // is discarded when there is none.
  if (AddSlot(name) == nullptr) return BoardLookup::TableFull;
  IssueFind(name, false, 0, 0);
  return BoardLookup::Pending;
}

void UploadNow(SteamLeaderboard_t board, int32_t score, CLeaderboardUploadHandler* record) {
  ISteamUserStats* stats = Steam_UserStats();
  if (stats == nullptr) return;
  // A null record means a first attempt and creates one; a retry passes its existing record, which
  // is then armed again with the new call.
  if (record == nullptr) record = new CLeaderboardUploadHandler();
  record->Set(stats->UploadLeaderboardScore(board, kUploadScoreKeepBest, score, nullptr, 0));
}

void DownloadNow(SteamLeaderboard_t board, int32_t id, int32_t kind, int32_t start, int32_t end) {
  ISteamUserStats* stats = Steam_UserStats();
  if (stats == nullptr) return;
  // The record carries the request's id, not a pointer, so the answer looks the request up again
  // and notices if it no longer exists.
  auto* record = new CLeaderboardDownloadHandler(id);
  record->Set(stats->DownloadLeaderboardEntries(board, kind, start, end));
}

const char* BoardName(SteamLeaderboard_t board) {
  ISteamUserStats* stats = Steam_UserStats();
  const char* name = stats != nullptr ? stats->GetLeaderboardName(board) : nullptr;
  return name != nullptr ? name : "";
}

// Only sends the request; unlinking and deleting it is the work of FlushQueue.
void SendQueued(const QueuedLeaderboardRequest& q, SteamLeaderboard_t board) {
  if (q.upload) {
    Core_GeneralLog()->Output("Sending queued LB post: %s, %d \n", BoardName(board), q.score);
    UploadNow(board, q.score, nullptr);
  } else {
    const int32_t id = q.request != nullptr ? q.request->id : -1;
    Core_GeneralLog()->Output("Sending queued LB get: %s, %d, %d, %d, %d \n", q.name, id, q.kind, q.rangeStart,
                         q.rangeEnd);
    DownloadNow(board, id, q.kind, q.rangeStart, q.rangeEnd);
  }
}

// Sends every queued request whose board is found, newest first; the others keep their places.
void FlushQueue() {
  SteamState& s = Steam_State();
  // The link points at whichever pointer leads to the current entry, the queue head or a previous
  // entry's next, so removal is the same at the front and in the middle. After a removal the link
  // stays put, because it already leads to the following entry.
  for (QueuedLeaderboardRequest** link = &s.queue; *link != nullptr;) {
    QueuedLeaderboardRequest* q = *link;
    const LeaderboardSlot* slot = FindSlot(q->name);
    if (slot == nullptr || !slot->found) {
      link = &q->next;
      continue;
    }
    *link = q->next;
    // The entry is unlinked before it is sent and deleted only afterwards, since SendQueued still
    // reads its fields.
    SendQueued(*q, slot->handle);
    delete q;
  }
}

// The board does not exist: queued downloads fail with their event, uploads vanish.
void DropQueued(const char* name) {
  SteamState& s = Steam_State();
  for (QueuedLeaderboardRequest** link = &s.queue; *link != nullptr;) {
    QueuedLeaderboardRequest* q = *link;
    if (!SameName(q->name, name)) {
      link = &q->next;
      continue;
    }
    *link = q->next;
    // An upload has no request to finish, so only downloads report the -1. The entry is already
    // out of the queue at this point.
    if (!q->upload && q->request != nullptr) Steam_FinishDownload(q->request, -1);
    delete q;
  }
}

// The queue takes over the entry, which FlushQueue, DropQueued or Leaderboard_FreeQueue later
// deletes. Adding at the head gives the newest-first order: after A and then B, B is sent first.
void Enqueue(QueuedLeaderboardRequest* q) {
  SteamState& s = Steam_State();
  q->next = s.queue;
  s.queue = q;
}

}  // namespace

void Leaderboard_FreeQueue(QueuedLeaderboardRequest* head) {
  while (head != nullptr) {
    // The next pointer is read before the entry holding it is deleted. Only the queue entries are
    // freed here; the download requests they point to are left alone.
    QueuedLeaderboardRequest* next = head->next;
    delete head;
    head = next;
  }
}

// --- Statistics ---------------------------------------------------------------------------------

namespace {

// The interface when the statistics have arrived, else null.
ISteamUserStats* ReadyStats() { return Steam_State().statsReady ? Steam_UserStats() : nullptr; }

// A refused change returns 0 but leaves statsDirty as it is, so an earlier accepted change still
// gets stored.
int32_t Changed(bool ok) {
  if (ok) Steam_State().statsDirty = true;
  return ok ? 1 : 0;
}

}  // namespace

int32_t UserStats_SetAchievement(const char* name) {
  ISteamUserStats* stats = ReadyStats();
  return stats != nullptr ? Changed(stats->SetAchievement(name)) : 0;
}

int32_t UserStats_GetAchievement(const char* name) {
  ISteamUserStats* stats = ReadyStats();
  bool achieved = false;
  // Returns 1 only if the library knows the name and reports it as achieved; a failed lookup and a
  // locked achievement both give 0.
  return stats != nullptr && stats->GetAchievement(name, &achieved) && achieved ? 1 : 0;
}

int32_t UserStats_ClearAchievement(const char* name) {
  ISteamUserStats* stats = ReadyStats();
  return stats != nullptr ? Changed(stats->ClearAchievement(name)) : 0;
}

int32_t UserStats_SetStatInt(const char* name, int32_t value) {
  ISteamUserStats* stats = ReadyStats();
  return stats != nullptr ? Changed(stats->SetStat(name, value)) : 0;
}

int32_t UserStats_SetStatFloat(const char* name, double value) {
  ISteamUserStats* stats = ReadyStats();
  // The cast selects the float form of SetStat; a plain double would fit the integer and float
  // forms equally and not compile.
  return stats != nullptr ? Changed(stats->SetStat(name, static_cast<float>(value))) : 0;
}

int32_t UserStats_SetStatAvgRate(const char* name, double count, double sessionLength) {
  ISteamUserStats* stats = ReadyStats();
  // The library works out the average from the count and the session length; only the count is
  // narrowed to float.
  return stats != nullptr ? Changed(stats->UpdateAvgRateStat(name, static_cast<float>(count), sessionLength)) : 0;
}

double UserStats_GetStatInt(const char* name) {
  ISteamUserStats* stats = ReadyStats();
  int32_t value = 0;
  // A failed read returns 0, which the caller cannot tell from a stored value of 0.
  return stats != nullptr && stats->GetStat(name, &value) ? value : 0;
}

double UserStats_GetStatFloat(const char* name) {
  ISteamUserStats* stats = ReadyStats();
  float value = 0;
  return stats != nullptr && stats->GetStat(name, &value) ? static_cast<double>(value) : 0;
}

void UserStats_ResetAll(bool achievementsToo) {
  ISteamUserStats* stats = ReadyStats();
  if (stats == nullptr) return;
  stats->ResetAllStats(achievementsToo);
  // Set directly and not through Changed, so a store follows whatever the reset call returned.
  Steam_State().statsDirty = true;
}

bool UserStats_Ready() { return Steam_State().statsReady; }

void UserStats_StoreStep() {
  SteamState& s = Steam_State();
  if (!s.statsReady || !s.statsDirty) return;
  Core_GeneralLog()->Output("StoreStats called\n");
  ISteamUserStats* stats = Steam_UserStats();
  // The flag is cleared only when StoreStats accepts the call; a refusal or an absent interface
  // leaves it set, and the next step tries again. Several changes within one step share a single
  // store call.
  s.statsDirty = !(stats != nullptr && stats->StoreStats());
}

namespace {

// Answers for another game are ignored: the low word must be this game's id, the high word 0.
bool ForThisGame(uint64_t gameId) {
  // For a game whose id is 480, the value 480 matches, but 4294967776 does not: its low word is
  // also 480 while its high word is 1.
  ISteamUtils* utils = Steam_Utils();
  return utils != nullptr && (gameId >> 32) == 0 && static_cast<uint32_t>(gameId) == utils->GetAppID();
}

}  // namespace

// The callbacks are bound before the body runs and the flags are reset before the request goes
// out, so the answer finds its handler in place and cannot be overwritten by the reset.
UserStatCallbacks::UserStatCallbacks()
    : stored_(this, &UserStatCallbacks::OnStatsStored),
      achievementStored_(this, &UserStatCallbacks::OnAchievementStored),
      received_(this, &UserStatCallbacks::OnStatsReceived) {
  SteamState& s = Steam_State();
  s.statsReady = false;
  s.statsDirty = false;
  // Asked once: a failed answer leaves the statistics unavailable for the run.
  if (ISteamUserStats* stats = Steam_UserStats()) stats->RequestCurrentStats();
}

void UserStatCallbacks::OnStatsReceived(UserStatsReceived_t* p) {
  if (!ForThisGame(p->gameId)) return;
  if (p->result == 1) {
    Core_GeneralLog()->Output("Received stats and achievements from Steam\n");
    // This opens the statistics functions, which until now have been getting null from ReadyStats.
    Steam_State().statsReady = true;
  } else {
    Core_GeneralLog()->Output("RequestStats - failed: %d\n", p->result);
  }
}

void UserStatCallbacks::OnStatsStored(UserStatsStored_t* p) {
  if (!ForThisGame(p->gameId)) return;
  if (p->result == 1)
    Core_GeneralLog()->Output("StoreStats - success\n");
  else if (p->result == 8)
    Core_GeneralLog()->Output("StoreStats - some failed to validate\n");
  else
    Core_GeneralLog()->Output("Error storing stats\n");
}

void UserStatCallbacks::OnAchievementStored(UserAchievementStored_t* p) {
  if (!ForThisGame(p->gameId)) return;
  Core_GeneralLog()->Output("achievement store SUCCESS\n");
}

// --- Leaderboards -------------------------------------------------------------------------------

int32_t Leaderboard_Create(const char* name, int32_t sortMethod, int32_t displayType) {
  if (!LoggedOn()) {
    Core_GeneralLog()->Output("Create leaderboard failed: must be logged on\n");
    return 0;
  }
  if (LeaderboardSlot* slot = FindSlot(name)) {
    // A board already found or already requested needs no new call. A slot opened by a plain
    // search has createRequested false, so the create request still goes out, once.
    if (slot->found || slot->createRequested) return 1;
    slot->createRequested = true;
  } else if (LeaderboardSlot* added = AddSlot(name)) {
    added->createRequested = true;
  } else {
    LogTableFull(name);
    return 0;
  }
  IssueFind(name, true, sortMethod, displayType);
  return 1;
}

// A 1 means the score was sent or queued, not that it has reached the board; the outcome of the
// upload is only logged.
int32_t Leaderboard_UploadScore(const char* name, int32_t score) {
  if (!LoggedOn()) {
    Core_GeneralLog()->Output("Upload score failed: must be logged on\n");
    return 0;
  }
  SteamLeaderboard_t board = 0;
  switch (FindForUse(name, &board)) {
    case BoardLookup::Found: UploadNow(board, score, nullptr); break;
    case BoardLookup::Pending: {
      auto* q = new QueuedLeaderboardRequest();
      CopyBoardName(q->name, name);
      q->upload = true;
      q->score = score;
      Enqueue(q);
      break;
    }
    case BoardLookup::TableFull: LogTableFull(name); return 0;
  }
  return 1;
}

int32_t Leaderboard_Download(const char* name, LeaderboardRequestKind kind, int32_t start, int32_t end) {
  if (!LoggedOn()) {
    Core_GeneralLog()->Output("Download scores failed: must be logged on\n");
    return -1;
  }
  // Made before the lookup so that the id can be returned for all three outcomes. A return of -1
  // means the user was not logged on and no request exists.
  LeaderboardDownloadRequest* request = Steam_NewDownloadRequest();
  const int32_t id = request->id;
  SteamLeaderboard_t board = 0;
  switch (FindForUse(name, &board)) {
    case BoardLookup::Found: DownloadNow(board, id, kind, start, end); break;
    case BoardLookup::Pending: {
      auto* q = new QueuedLeaderboardRequest();
      CopyBoardName(q->name, name);
      q->kind = kind;
      q->rangeStart = start;
      q->rangeEnd = end;
      // The queue entry holds the request so that SendQueued can pass on its id and DropQueued can
      // fail it if the board turns out not to exist.
      q->request = request;
      Enqueue(q);
      break;
    }
    // The game still hears about it: a failed download event at the next asynchronous stage.
    case BoardLookup::TableFull:
      LogTableFull(name);
      Steam_FinishDownload(request, -1);
      break;
  }
  return id;
}

// Returns true when the record is finished with and false when it has been armed with a new call
// and must stay alive.
bool Leaderboard_OnFindResult(LeaderboardFindResult_t* result, bool ioFailure, CLeaderboardFindHandler* record) {
  SteamState& s = Steam_State();
  LeaderboardSlot* slot = FindSlot(record->name);
  if (slot == nullptr) {
    Core_GeneralLog()->Output("ERROR: failed to find entry for leaderboard: %s\n", record->name);
    return true;
  }
  // Tested before the result is read, because after an I/O failure the answer holds nothing to
  // rely on. The slot and the queue stay as they are while the search is repeated.
  if (ioFailure) {
    Core_GeneralLog()->Output("IO Error finding leaderboard \"%s\" - retrying\n", record->name);
    ISteamUserStats* stats = Steam_UserStats();
    if (stats == nullptr) return true;
    record->Set(record->create ? stats->FindOrCreateLeaderboard(record->name, record->sortMethod, record->displayType)
                               : stats->FindLeaderboard(record->name));
    return false;
  }
  if (result->found == 0) {
    Core_GeneralLog()->Output("Failed to find leaderboard \"%s\"\n", record->name);
    DropQueued(record->name);
    // The last slot is moved into the gap to keep the live slots together: with 5 boards, removing
    // slot 1 copies slot 4 there and leaves 4. Slots are found by name, so their order is free,
    // but a slot pointer must not be kept across this. With the slot gone, a later request for the
    // name searches again.
    LeaderboardSlot* last = &s.boards[s.boardCount - 1];
    if (slot != last) *slot = *last;
    --s.boardCount;
    return true;
  }
  Core_GeneralLog()->Output("found leaderboard: %s\n", record->name);
  // Both fields must be set before FlushQueue, which sends only requests whose slot is marked
  // found and uses its handle.
  slot->found = true;
  slot->handle = result->board;
  FlushQueue();
  return true;
}

bool Leaderboard_OnScoreUploaded(LeaderboardScoreUploaded_t* result, bool ioFailure,
                                 CLeaderboardUploadHandler* record) {
  const char* name = BoardName(result->board);
  if (!ioFailure && result->success != 0) {
    Core_GeneralLog()->Output("uploaded score %d to lb %s\n", result->score, name);
    return true;
  }
  if (ioFailure)
    Core_GeneralLog()->Output("IO Error uploading score %d to \"%s\"\n", result->score, name);
  else
    Core_GeneralLog()->Output("Failed to upload score %d to \"%s\"\n", result->score, name);
  Core_GeneralLog()->Output("Retrying upload...\n");
  // UploadNow returns without arming the record when the interface is absent. Checking here lets
  // the record finish instead of waiting for an answer that would never come.
  if (Steam_UserStats() == nullptr) return true;
  UploadNow(result->board, result->score, record);
  return false;
}

void Leaderboard_OnScoresDownloaded(LeaderboardScoresDownloaded_t* result, bool ioFailure, int32_t requestId) {
  // Each path that finds the request ends in Steam_FinishDownload, with -1 for failure and 1 for
  // success.
  LeaderboardDownloadRequest* request = Steam_FindDownloadRequest(requestId);
  if (request == nullptr) {
    Core_GeneralLog()->Output("ERROR: failed to identify context for leaderboard download result\n");
    return;
  }
  if (ioFailure) {
    Core_GeneralLog()->Output("Download leaderboard scores: IO Failure\n");
    Steam_FinishDownload(request, -1);
    return;
  }
  LeaderboardDownloadBuffer& buffer = request->response;
  // The count limits the writes into buffer.entries below: a negative count becomes 0 and one
  // above kMaxDownloadEntries is cut to it.
  buffer.entryCount = std::clamp(result->entryCount, 0, kMaxDownloadEntries);
  buffer.board = result->board;
  CopyBoardName(buffer.name, BoardName(result->board));
  Core_GeneralLog()->Output("got scores for lb:%s %d entries\n", buffer.name, buffer.entryCount);
  ISteamUserStats* stats = Steam_UserStats();
  for (int32_t i = 0; i < buffer.entryCount; ++i) {
    // Cleared first, so an entry the library does not fill reads as zeros and not as leftovers.
    buffer.entries[i] = LeaderboardEntry_t{};
    if (stats != nullptr) stats->GetDownloadedLeaderboardEntry(result->entries, i, &buffer.entries[i], nullptr, 0);
  }
  // Comes last, once the count, board, name and entries are all in place.
  Steam_FinishDownload(request, 1);
}
