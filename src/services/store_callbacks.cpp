/*
 * Receives the store library's answers to single calls and turns leaderboard downloads into script
 * events. Each handler is a record that links itself into the state's outstanding list, waits for
 * one call result, passes it on and deletes itself when done; Steam_FreeOutstandingRecords clears
 * those still waiting at shutdown. A download also has a request on the shared asynchronous list:
 * Steam_FinishDownload marks it done, and its completion, Steam_LeaderboardDownloaded, builds the
 * event's map from the stored entries.
 */
#include "services/store_callbacks.h"

#include <cstdio>
#include <cstring>

#include "core/console.h"
#include "services/store_remote_storage.h"
#include "services/store_userstats.h"

// --- Per-request records ------------------------------------------------------------------------

SteamRequestRecord::SteamRequestRecord() {
  // New records go in at the head, so a null prevRecord marks the first one.
  SteamState& s = Steam_State();
  nextRecord = s.outstanding;
  if (nextRecord != nullptr) nextRecord->prevRecord = this;
  s.outstanding = this;
}

SteamRequestRecord::~SteamRequestRecord() {
  SteamState& s = Steam_State();
  // With records C, B, A in the list, deleting B points C forward to A and A back to C. Deleting
  // the head moves the list's start instead.
  if (prevRecord != nullptr)
    prevRecord->nextRecord = nextRecord;
  else if (s.outstanding == this)
    s.outstanding = nextRecord;
  if (nextRecord != nullptr) nextRecord->prevRecord = prevRecord;
}

void Steam_FreeOutstandingRecords() {
  SteamState& s = Steam_State();
  // The loop ends because each delete unlinks the head. Abandon has to come first: it zeroes the
  // call handle, so the destructor does not call into a library that has shut down.
  while (SteamRequestRecord* r = s.outstanding) {
    r->Abandon();
    delete r;
  }
}

CFileShareResultHandler::CFileShareResultHandler(SteamAPICall_t call, bool workshop) : workshop_(workshop) {
  result_.Set(call, this, &CFileShareResultHandler::OnShared);
}

void CFileShareResultHandler::OnShared(RemoteStorageFileShareResult_t* p, bool ioFailure) {
  if (workshop_)
    Workshop_OnFileShared(p, ioFailure);
  else
    Steam_OnFileShared(p, ioFailure);
  // The record must come from new, and nothing may touch it after this line.
  delete this;
}

CLeaderboardFindHandler::CLeaderboardFindHandler(const char* boardName, bool create_, int32_t sortMethod_,
                                                 int32_t displayType_)
    : create(create_), sortMethod(sortMethod_), displayType(displayType_) {
  // Copies at most 127 bytes; the array starts zeroed, so the last byte stays NUL even for a
  // longer name.
  std::strncpy(name, boardName, kBoardNameSize - 1);
}

void CLeaderboardFindHandler::OnFound(LeaderboardFindResult_t* p, bool ioFailure) {
  // A false return keeps the record alive and still listed as outstanding.
  if (Leaderboard_OnFindResult(p, ioFailure, this)) delete this;
}

void CLeaderboardUploadHandler::OnUploaded(LeaderboardScoreUploaded_t* p, bool ioFailure) {
  if (Leaderboard_OnScoreUploaded(p, ioFailure, this)) delete this;
}

void CLeaderboardDownloadHandler::OnDownloaded(LeaderboardScoresDownloaded_t* p, bool ioFailure) {
  Leaderboard_OnScoresDownloaded(p, ioFailure, requestId);
  delete this;
}

// --- Downloads ----------------------------------------------------------------------------------

LeaderboardDownloadRequest::LeaderboardDownloadRequest()
    : HTTP_REQ_CONTEXT(Steam_LeaderboardDownloaded, nullptr, nullptr, nullptr) {
  // The fill makes entryCount -1 and leaves the name without a NUL until real data is written.
  std::memset(&response, 0xFF, sizeof response);
}

LeaderboardDownloadRequest* Steam_NewDownloadRequest() { return new LeaderboardDownloadRequest(); }

LeaderboardDownloadRequest* Steam_FindDownloadRequest(int32_t id) {
  for (HTTP_REQ_CONTEXT* r = AsyncRequest_Head(); r != nullptr; r = r->next)
    if (r->id == id && r->completion == Steam_LeaderboardDownloaded)
      return static_cast<LeaderboardDownloadRequest*>(r);
  return nullptr;
}

void Steam_FinishDownload(LeaderboardDownloadRequest* request, int32_t status) {
  request->httpStatus = status;
  request->state = ASYNC_DONE;
}

std::string Leaderboard_EscapeJson(const char* source) {
  std::string out;
  for (const char* c = source; *c != '\0'; ++c) {
    const auto byte = static_cast<unsigned char>(*c);
    if (byte == '"' || byte == '\\') {
      out += '\\';
      out += *c;
    } else if (byte < 0x20 || byte == 0x7F) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04x", byte);
      out += escape;
    } else {
      out += *c;
    }
  }
  return out;
}

namespace {

// A persona name cut to 127 bytes, at a character boundary so the text stays UTF-8.
std::string CutName(const char* name) {
  std::string cut(name != nullptr ? name : "");
  if (cut.size() <= 127) return cut;
  // Steps back while the first byte to be dropped is a continuation byte. A three-byte character
  // at 126 to 128 moves the cut from 127 to 126, so it is dropped whole.
  size_t end = 127;
  while (end > 0 && (static_cast<unsigned char>(cut[end]) & 0xC0) == 0x80) --end;
  cut.resize(end);
  return cut;
}

}  // namespace

std::string Leaderboard_EntriesText(const LeaderboardDownloadBuffer& buffer) {
  std::string text = "{\n\"entries\": [\n";
  ISteamFriends* friends = Steam_IsInitialised() ? Steam_Friends() : nullptr;
  // entryCount must not exceed kMaxDownloadEntries; zero or less gives an empty list.
  for (int32_t i = 0; i < buffer.entryCount; ++i) {
    const LeaderboardEntry_t& e = buffer.entries[i];
    const char* persona = friends != nullptr ? friends->GetFriendPersonaName(e.user) : nullptr;
    char line[96];
    // Begins with the quote that closes the name. The name itself has no fixed length once
    // escaped, so it stays out of this buffer; the rest needs at most 46 characters.
    std::snprintf(line, sizeof line, "\" , \"score\":%d , \"rank\":%d }", e.score, e.globalRank);
    text += "{ \"name\":\"" + Leaderboard_EscapeJson(CutName(persona).c_str()) + line;
    text += i + 1 < buffer.entryCount ? ",\n" : "\n";
  }
  text += "]}";
  return text;
}

int32_t Steam_LeaderboardDownloaded(HTTP_REQ_CONTEXT* context, IBuffer*, int32_t* asyncMap) {
  auto* request = static_cast<LeaderboardDownloadRequest*>(context);
  const SteamHooks& hooks = Steam_Hooks();
  // Without hooks no map is made and asyncMap is left as it was.
  if (hooks.mapCreate == nullptr) return 69;
  const int32_t map = hooks.mapCreate();
  const bool ok = request->httpStatus >= 0;
  hooks.mapAddReal(map, "id", request->id);
  hooks.mapAddReal(map, "status", ok ? 0 : -1);
  if (ok) {
    const LeaderboardDownloadBuffer& b = request->response;
    char name[kBoardNameSize];
    std::memcpy(name, b.name, sizeof name);
    // The buffer's name may lack a NUL, so the copy is closed by force.
    name[kBoardNameSize - 1] = '\0';
    hooks.mapAddString(map, "lb_name", name);
    hooks.mapAddReal(map, "num_entries", b.entryCount);
    hooks.mapAddString(map, "entries", Leaderboard_EntriesText(b).c_str());
  } else {
    // A failed download fills the same five keys as a good one, with 0 in place of the texts.
    hooks.mapAddReal(map, "lb_name", 0);
    hooks.mapAddReal(map, "num_entries", 0);
    hooks.mapAddReal(map, "entries", 0);
  }
  *asyncMap = map;
  return 69;
}
