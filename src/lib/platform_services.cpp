// The state and hooks of the platform services, the achievements cache and the built-ins that
// reach the virtual keys, achievements, the cloud and URLs.
#include "lib/platform_services.h"
#include "lib/lib_hook_fields.h"

#include <cstdio>
#include <cstring>
#include <list>
#include <string>
#include <strings.h>
#include <vector>

#include "core/builtin_args.h"
#include "core/console.h"
#include "core/error_report.h"
#include "core/memory_manager.h"
#include "core/script_value.h"
#include "core/text_helpers.h"
#include "data/async_request.h"
#include "data/file_sandbox.h"
#include "lib/ds_tables.h"
#include "lib/platform_builtins_internal.h"
#include "lib/platform_layer.h"
#include "script/script_table.h"

namespace {

constexpr int32_t kCacheLimit = 2048;  // an addition while the count is above this is dropped
// Counted in calls of PostCachedAchievements. After a failure, 600 calls count down to 0, the next
// one returns to idle, and the one after that posts again.
constexpr int32_t kBackOffSteps = 600;
constexpr int32_t kCloudSubtype = 67;

// A tick moves idle to waiting. PlatformServices_SetPostAnswer moves waiting to posted or failed,
// and later ticks lead posted back to idle, or failed through backing off to idle.
enum PostState : int32_t { kIdle = 0, kWaiting = 1, kPosted = 2, kFailed = 3, kBackingOff = 4 };

struct CacheRecord {
  uint32_t kind;
  std::string id;
  uint32_t value;  // float bits for kinds 2, 3 and 5
};

// Everything here runs on the main thread, so the cache and the callback queue need no lock.
struct PlatformServicesState {
  // A list, because the current iterator must stay valid while other records are appended or
  // moved.
  std::list<CacheRecord> cache;  // oldest first
  bool achievementsEnabled = false;
  int32_t postState = kIdle;
  // Says whether current may be used. It must be cleared whenever the record behind current is
  // erased.
  bool haveCurrent = false;
  std::list<CacheRecord>::iterator current;
  int32_t backOff = 0;
  // Raised at any time between ticks; UpdatePauseEvent turns it into paused, which is what scripts
  // see for a whole step.
  bool pauseRaised = false;
  bool paused = false;
  int32_t callbackQueue = -1;
  int32_t guiWidth = -1, guiHeight = -1;
  // Owns the text that Nimbic_AchievementCacheName returns, so that pointer lasts only until the
  // next call or a reset.
  std::string cacheName;
  bool started = false;  // the cache was loaded: only then is it written back at the end
  PlatformServiceHooks hooks;
};

// Built on first use, so the state exists even when another unit reaches it during static
// initialisation.
PlatformServicesState& S() {
  static PlatformServicesState s;
  return s;
}

bool KindIsFloat(uint32_t kind) { return kind == 2 || kind == 3 || kind == 5; }

// Appends without writing the file (loading must not rewrite what it is reading).
bool AppendRecord(uint32_t kind, const char* id, uint32_t value) {
  PlatformServicesState& s = S();
  // The test comes before the append: a count of 2048 still passes and grows to 2049, after which
  // additions are refused.
  if (static_cast<int32_t>(s.cache.size()) > kCacheLimit) return false;
  s.cache.push_back(CacheRecord{kind, id != nullptr ? id : "", value});
  return true;
}

// Saves straight after erasing so a removed record does not return from the file at the next
// start. The iterator is invalid afterwards.
void RemoveRecord(std::list<CacheRecord>::iterator it) {
  S().cache.erase(it);
  Nimbic_SaveAchievementCache();
}

// The platform's posting operations: nothing here can post, so both refuse.
bool PlatformPostValue(uint32_t, const char*, uint32_t) { return false; }
bool PlatformPostReal(uint32_t, const char*, float) { return false; }

// Advances the posting of the oldest record by one state per call, so at most one record is in
// flight.
void PostCachedAchievements() {
  PlatformServicesState& s = S();
  // With achievements off or the cache empty the whole machine stands still, including the
  // back-off countdown.
  if (!s.achievementsEnabled || s.cache.empty()) return;
  switch (s.postState) {
    case kIdle: {
      auto it = s.cache.begin();
      // The current record and the waiting state are set before the platform call, because an
      // answer is accepted only while waiting.
      s.current = it;
      s.haveCurrent = true;
      s.postState = kWaiting;
      if (it->kind == 1 || it->kind == 4) {
        // The returned bool is not used; the outcome is taken from PlatformServices_SetPostAnswer.
        PlatformPostValue(it->kind, it->id.c_str(), it->value);
      } else if (KindIsFloat(it->kind)) {
        float f;
        // Copies the bits instead of converting the number: 0x3F800000 becomes 1.0f, not
        // 1065353216.
        std::memcpy(&f, &it->value, sizeof f);
        PlatformPostReal(it->kind, it->id.c_str(), f);
      } else {
        // A kind outside 1 to 5 cannot be posted, so it is dropped instead of blocking the records
        // behind it. The flag is cleared because the erase invalidates current.
        s.haveCurrent = false;
        RemoveRecord(it);
        s.backOff = kBackOffSteps;
        s.postState = kBackingOff;
      }
      break;
    }
    case kWaiting:
      break;
    case kPosted:
      // A record leaves the cache and its file only once it is reported posted, so one still
      // waiting at shutdown is tried again in the next run.
      if (s.haveCurrent) RemoveRecord(s.current);
      s.haveCurrent = false;
      s.postState = kIdle;
      break;
    case kFailed:
      s.backOff = kBackOffSteps;
      s.postState = kBackingOff;
      if (s.haveCurrent) {
        // Moves the failed record to the back without copying it, so A, B, C becomes B, C, A and
        // the others get their turn. The save keeps the new order across runs.
        s.cache.splice(s.cache.end(), s.cache, s.current);
        Nimbic_SaveAchievementCache();
      }
      s.haveCurrent = false;
      break;
    case kBackingOff:
      if (s.backOff <= 0) s.postState = kIdle;
      else --s.backOff;
      break;
  }
}

void UpdatePauseEvent() {
  PlatformServicesState& s = S();
  // One raise gives one paused tick: the first tick sets paused, and the next clears it unless the
  // event was raised again in between.
  if (s.pauseRaised) {
    Core_GeneralLog()->Output("Pause event has been registered for this frame\n");
    s.paused = true;
    s.pauseRaised = false;
  } else if (s.paused) {
    Core_GeneralLog()->Output("Pause event has been unregistered\n");
    s.paused = false;
  }
}

}  // namespace

// ---- hooks and state ------------------------------------------------------------------------------

void PlatformServices_SetHooks(const PlatformServiceHooks& hooks) { S().hooks = hooks; }
const PlatformServiceHooks& PlatformServices_Hooks() { return S().hooks; }
void PlatformServices_SetAchievementsEnabled(bool enabled) { S().achievementsEnabled = enabled; }
bool PlatformServices_AchievementsEnabled() { return S().achievementsEnabled; }
void PlatformServices_SetCallbackQueue(int32_t queueId) { S().callbackQueue = queueId; }
bool PlatformServices_Paused() { return S().paused; }

void PlatformServices_SetPostAnswer(bool posted) {
  // An answer that arrives in any other state is ignored. Only the state changes here; the record
  // is removed or moved by the next tick.
  if (S().postState == kWaiting) S().postState = posted ? kPosted : kFailed;
}
int32_t PlatformServices_PostState() { return S().postState; }

void PlatformServices_SetGuiSize(int32_t width, int32_t height) {
  S().guiWidth = width;
  S().guiHeight = height;
}

void PlatformServices_GuiSize(int32_t* width, int32_t* height) {
  *width = S().guiWidth;
  *height = S().guiHeight;
}

void PlatformServices_Reset() {
  // The hooks are copied out first because the assignment below replaces the entire state; they
  // describe the surrounding program and outlive a reset.
  PlatformServiceHooks hooks = S().hooks;
  S() = PlatformServicesState{};
  S().hooks = hooks;
}

// ---- lifecycle ------------------------------------------------------------------------------------

void Nimbic_Tick() {
  PostCachedAchievements();
  UpdatePauseEvent();
}

void Nimbic_RaisePauseEvent() {
  Core_GeneralLog()->Output("OS has raised a pause event\n");
  S().pauseRaised = true;
}

void Nimbic_End() {
  if (S().started) Nimbic_SaveAchievementCache();
}

// Reads the queue as runs of script index, argument count, then the arguments. The entries 12, 2,
// "a", 5 run script 12 with "a" and 5.
void Nimbic_RunScriptCallbacks() {
  const int32_t queue = S().callbackQueue;
  if (queue == -1) return;
  // The size is asked again each round, so calls that a script adds to this queue while running
  // are handled in the same pass.
  while (Ds_QueueSizeById(queue) >= 1) {
    ScriptValue head{};
    Ds_QueueDequeueById(queue, &head);
    // A head that is not a non-negative number is discarded alone, so reading resumes at the next
    // entry that can be a script index. The index is taken out before the value is freed.
    const bool isScript = ScriptValue_Kind(head) == VALUE_REAL && head.real >= 0;
    const int32_t script = isScript ? static_cast<int32_t>(head.real) : -1;
    ScriptValue_Free(&head);
    if (!isScript) continue;
    ScriptValue countValue{};
    Ds_QueueDequeueById(queue, &countValue);
    int32_t count = ScriptValue_Kind(countValue) == VALUE_REAL ? static_cast<int32_t>(countValue.real) : 0;
    ScriptValue_Free(&countValue);
    // Without this clamp a negative count would turn into a huge size_t when the vector is sized.
    if (count < 0) count = 0;
    std::vector<ScriptValue> args(static_cast<size_t>(count));
    for (ScriptValue& a : args) {
      // Each value starts in a defined state, so the later ScriptValue_Free has something valid to
      // work on whatever the dequeue writes.
      a = ScriptValue{};
      Ds_QueueDequeueById(queue, &a);
    }
    ScriptValue result{};
    // The block only borrows the vector's storage, so the arguments are freed after the run and
    // after any error report.
    ScriptArgs block{count, args.data()};
    if (!Script_Run(script, nullptr, nullptr, count, &result, block)) {
      const char* error = Script_LastRunError();
      if (error != nullptr && error[0] != '\0') Error_ReportRuntime(error, false);
    }
    ScriptValue_Free(&result);
    for (ScriptValue& a : args) ScriptValue_Free(&a);
  }
}

int32_t Cloud_RequestDone(const CloudRequestRecord& request, int32_t* mapOut) {
  const int32_t size = request.size > 0 ? request.size : 0;
  // The two extra zero bytes keep both strings terminated. With size 3 and "abc", the first string
  // ends at index 3 and the second starts at index 4, an empty string inside the buffer.
  std::vector<char> text(static_cast<size_t>(size) + 2, '\0');
  if (size > 0 && request.data != nullptr) std::memcpy(text.data(), request.data, static_cast<size_t>(size));
  const char* whole = text.data();
  const char* afterFirstNul = whole + std::strlen(whole) + 1;
  // The sign of the status decides what the text means. Negative: all of it is the error.
  // Positive: all of it is the result. Zero: two strings in a row, so "ok", a zero byte and "data"
  // give description "ok" and result "data". Strings that do not apply stay null.
  const char* error = request.status < 0 ? whole : nullptr;
  const char* result = request.status > 0 ? whole : request.status == 0 ? afterFirstNul : nullptr;
  const char* description = request.status == 0 ? whole : nullptr;
  *mapOut = CreateDsMap(5, "id", static_cast<double>(request.id), nullptr, "errorString", 0.0, error,
                        "resultString", 0.0, result, "status", static_cast<double>(request.status), nullptr,
                        "description", 0.0, description);
  return kCloudSubtype;
}

// ---- achievements cache ---------------------------------------------------------------------------

const char* Nimbic_AchievementCacheName() {
  char name[512];
  std::snprintf(name, sizeof name, "%s%s", Platform_GetPlayerId(), "achievementcache.dat");
  S().cacheName = name;
  return S().cacheName.c_str();
}

int32_t Nimbic_CachedAchievementCount() { return static_cast<int32_t>(S().cache.size()); }

void Nimbic_AddCachedAchievement(uint32_t kind, const char* id, uint32_t value) {
  // Each accepted addition rewrites the file at once, so it does not depend on an orderly
  // shutdown; a refused one leaves the file alone.
  if (AppendRecord(kind, id, value)) Nimbic_SaveAchievementCache();
}

void Nimbic_LoadAchievementCache() {
  // Set before the early returns, so Nimbic_End writes the cache even when there was no file to
  // read.
  S().started = true;
  // Loading into a filled cache would append the file's records a second time.
  if (!S().cache.empty() || Platform_GetPlayerId() == nullptr) return;
  int32_t size = 0;
  uint8_t* data = LoadSave_ReadSaveFile(Nimbic_AchievementCacheName(), &size);
  if (data == nullptr) return;
  int32_t pos = 0;
  // Each record is a 4-byte kind, the id with its terminating zero, and a 4-byte value, in the
  // machine's byte order. A record cut short ends the loop, and those read before it are kept.
  while (pos < size) {
    if (size - pos < 4) break;
    uint32_t kind;
    // Copied byte by byte because ids of varying length leave later records unaligned.
    std::memcpy(&kind, data + pos, 4);
    const uint8_t* idStart = data + pos + 4;
    // The search is limited to the bytes left, so an id without a terminator is noticed instead of
    // read past the end of the block.
    const void* nul = std::memchr(idStart, 0, static_cast<size_t>(size - pos - 4));
    if (nul == nullptr) break;
    const int32_t idLength = static_cast<int32_t>(static_cast<const uint8_t*>(nul) - idStart);
    // For a record at 0 with id "ab", the value starts at 0 + 4 + 2 + 1 = 7 and the next record at
    // 11.
    const int32_t valueAt = pos + 4 + idLength + 1;
    if (size - valueAt < 4) break;
    uint32_t value;
    std::memcpy(&value, data + valueAt, 4);
    AppendRecord(kind, reinterpret_cast<const char*>(idStart), value);
    pos = valueAt + 4;
  }
  QV_FREE(data);
}

// Rebuilds the whole file in the layout the loader reads; any change here must be matched there.
// An empty cache writes an empty block, which replaces the old records.
bool Nimbic_SaveAchievementCache() {
  // Without a player id there is no file name, and having nothing to write counts as success.
  if (Platform_GetPlayerId() == nullptr) return true;
  std::vector<uint8_t> block;
  for (const CacheRecord& r : S().cache) {
    const uint8_t* k = reinterpret_cast<const uint8_t*>(&r.kind);
    const uint8_t* v = reinterpret_cast<const uint8_t*>(&r.value);
    block.insert(block.end(), k, k + 4);
    block.insert(block.end(), r.id.begin(), r.id.end());
    block.push_back(0);
    block.insert(block.end(), v, v + 4);
  }
  const char* name = Nimbic_AchievementCacheName();
  if (LoadSave_WriteFile(name, block.data(), static_cast<int32_t>(block.size()))) return true;
  Core_GeneralLog()->Output("Failed to write the achievements cache %s\n", name);
  return false;
}

// ---- URLs -----------------------------------------------------------------------------------------

bool PlatformServices_UrlAllowed(const char* url) {
  static const char* const kSchemes[] = {"http://", "https://", "mailto:"};
  for (const char* scheme : kSchemes)
    if (strncasecmp(url, scheme, std::strlen(scheme)) == 0) return true;
  return false;
}

namespace {

void OpenUrl(const ScriptValue& arg) {
  const char* url = ScriptValue_Text(arg);
  if (!PlatformServices_UrlAllowed(url)) {
    // The address comes from the script, so control characters are escaped before it reaches the
    // log.
    Core_GeneralLog()->Output("url_open: refused \"%s\": only http, https and mailto addresses are opened\n",
                         Text_EscapeControls(url).c_str());
    return;
  }
  Platform_OpenURL(url);
}

}  // namespace

void F_UrlOpen(ScriptValue&, CInstance*, CInstance*, int argc, ScriptValue* args) {
  if (!CheckArgumentKinds(argc, args, {VALUE_STRING})) return;
  OpenUrl(args[0]);
}

void F_UrlOpenExt(ScriptValue&, CInstance*, CInstance*, int argc, ScriptValue* args) {
  // The count is tested first so that args[0] exists. Arguments after the first are accepted and
  // left unread.
  if (argc <= 0) return Error_ReportRuntime("Illegal argument count", false);
  if (ScriptValue_Kind(args[0]) != VALUE_STRING) return Error_ReportRuntime("Illegal argument type", false);
  OpenUrl(args[0]);
}

void F_UrlGetDomain(ScriptValue& result, CInstance*, CInstance*, int, ScriptValue*) {
  SetText(result, "localhost");
}

// ---- virtual keys ---------------------------------------------------------------------------------

void F_VirtualKeyAdd(ScriptValue& result, CInstance*, CInstance*, int argc, ScriptValue* args) {
  // Set first so that every early return answers 0, which is never a valid handle.
  SetReal(result, 0);
  if (!CheckArgumentKinds(argc, args, {VALUE_REAL, VALUE_REAL, VALUE_REAL, VALUE_REAL, VALUE_REAL})) return;
  const PlatformServiceHooks& h = S().hooks;
  const int32_t slot = h.virtualKeyFindFree ? h.virtualKeyFindFree() : -1;
  if (slot < 0 || h.virtualKeySet == nullptr) return;
  // Fractions are cut towards zero, so 12.7 becomes 12.
  auto i = [&](int n) { return static_cast<int32_t>(args[n].real); };
  h.virtualKeySet(slot, i(0), i(1), i(2), i(3), i(4));
  // Handles start at 1: slot 0 is handed out as 1, and VirtualKeySlotOf subtracts it again.
  SetReal(result, slot + 1);
}

namespace {

// The slot of a virtual-key handle, -1 after a report.
int32_t VirtualKeySlotOf(int argc, const ScriptValue* args) {
  if (argc != 1) {
    Error_ReportRuntime("Illegal argument count", false);
    return -1;
  }
  if (ScriptValue_Kind(args[0]) != VALUE_REAL) {
    Error_ReportRuntime("Illegal argument", false);
    return -1;
  }
  // Handle 3 gives slot 2. Handle 0 gives -1, which the range test below rejects.
  const int32_t slot = static_cast<int32_t>(args[0].real) - 1;
  // Without the hook the table counts as empty, so every handle is reported as illegal.
  const int32_t slots = S().hooks.virtualKeySlots ? S().hooks.virtualKeySlots() : 0;
  if (slot < 0 || slot >= slots) {
    Error_ReportRuntime("Illegal virtual key handle", false);
    return -1;
  }
  return slot;
}

}  // namespace

void F_VirtualKeyDelete(ScriptValue&, CInstance*, CInstance*, int argc, ScriptValue* args) {
  const int32_t slot = VirtualKeySlotOf(argc, args);
  // A slot of -1 has already been reported by VirtualKeySlotOf, so nothing more is said here.
  if (slot >= 0 && S().hooks.virtualKeyDelete) S().hooks.virtualKeyDelete(slot);
}

void F_VirtualKeyShow(ScriptValue&, CInstance*, CInstance*, int argc, ScriptValue* args) {
  const int32_t slot = VirtualKeySlotOf(argc, args);
  if (slot >= 0 && S().hooks.virtualKeyShow) S().hooks.virtualKeyShow(slot, true);
}

void F_VirtualKeyHide(ScriptValue&, CInstance*, CInstance*, int argc, ScriptValue* args) {
  const int32_t slot = VirtualKeySlotOf(argc, args);
  if (slot >= 0 && S().hooks.virtualKeyShow) S().hooks.virtualKeyShow(slot, false);
}

// ---- achievements ---------------------------------------------------------------------------------

void F_AchievementAvailable(ScriptValue& result, CInstance*, CInstance*, int argc, ScriptValue*) {
  if (argc != 0) return Error_ReportRuntime("Illegal argument count", false);
  SetReal(result, S().achievementsEnabled ? 1 : 0);
}

// Posting, incrementing and scores: only while achievements are available, which they never
// are here; the platform's operations would take the value as a float or a 64-bit integer.
void F_AchievementPost(ScriptValue&, CInstance*, CInstance*, int argc, ScriptValue* args) {
  if (!CheckArgumentKinds(argc, args, {VALUE_STRING, VALUE_REAL})) return;
}

void F_AchievementEvent(ScriptValue&, CInstance*, CInstance*, int, ScriptValue*) {
  Core_ErrorLog()->Output("Calling F_Nimbic_AchievementEvent\n");
}

void F_AchievementMapLeaderboard(ScriptValue&, CInstance*, CInstance*, int argc, ScriptValue*) {
  if (argc != 2 && argc != 3) return Error_ReportRuntime("Illegal argument count", false);
}

void F_OpenfeintAcceptChallenge(ScriptValue& result, CInstance*, CInstance*, int argc, ScriptValue*) {
  if (argc != 0) return Error_ReportRuntime("Illegal argument count", false);
  SetText(result, "");
}

// ---- cloud ----------------------------------------------------------------------------------------

namespace {

// The cloud built-ins answer with the id the next asynchronous request will take.
void AnswerRequestId(ScriptValue& result) { SetReal(result, AsyncRequest_PeekNextId()); }

}  // namespace

void F_CloudFileSave(ScriptValue& result, CInstance*, CInstance*, int argc, ScriptValue* args) {
  // The answer stays 0 through each failure below; a request id replaces it only after the file
  // has been read.
  SetReal(result, 0);
  if (!CheckArgumentKinds(argc, args, {VALUE_STRING, VALUE_STRING})) return;
  const char* name = ScriptValue_Text(args[0]);
  char path[1024];
  bool found = false;
  // The save area is tried first, so a saved file hides a bundled one of the same name. A path
  // that cannot be resolved leaves found false and is logged like a missing file.
  if (LoadSave_SaveFileExists(name)) found = LoadSave_ResolveSavePath(path, sizeof path, name);
  else if (LoadSave_BundleFileExists(name)) found = LoadSave_ResolveBundlePath(path, sizeof path, name);
  if (!found) {
    Core_GeneralLog()->Output("ERROR!!! :: Failed to open file: %s\n", name);
    return;
  }
  int32_t size = 0;
  // The contents are not used further; reading them decides whether the script gets a request id
  // or 0.
  uint8_t* data = LoadSave_ReadWholeFile(path, &size);
  if (data == nullptr) {
    Core_GeneralLog()->Output("ERROR!!! :: Failed to open file: %s\n", path);
    return;
  }
  // The platform's cloud save accepts the block and never completes here.
  QV_FREE(data);
  AnswerRequestId(result);
}

void F_CloudStringSave(ScriptValue& result, CInstance*, CInstance*, int argc, ScriptValue* args) {
  SetReal(result, 0);
  if (!CheckArgumentKinds(argc, args, {VALUE_STRING, VALUE_STRING})) return;
  AnswerRequestId(result);
}

void F_CloudSynchronise(ScriptValue& result, CInstance*, CInstance*, int argc, ScriptValue*) {
  SetReal(result, 0);
  if (argc != 0) return Error_ReportRuntime("Illegal argument count", false);
  AnswerRequestId(result);
}
