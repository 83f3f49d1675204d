/*
 * Wraps Steam's friends, utils, user, screenshot and remote storage interfaces as plain functions
 * that return 0, -1, false or a default text when an interface is absent. Cloud operations that
 * take a name go through StorageFor, which refuses bad names before the library sees them, and
 * both kinds of write end in Steam_FileWrite. Publishing to the workshop is a chain of
 * asynchronous steps: Workshop_Publish starts the file shares, Workshop_OnFileShared counts their
 * answers and issues the publish, and Workshop_OnPublished ends it. The shared publish state
 * carries the names, texts and counters between these steps and admits one publish at a time.
 */
#include "services/store_remote_storage.h"

#include <cstring>

#include "core/console.h"
#include "core/memory_manager.h"
#include "data/file_sandbox.h"
#include "services/store_binding.h"
#include "services/store_callbacks.h"

namespace {

constexpr const char* kOverlayDialogs[] = {"Friends", "Community", "Players", "Settings", "OfficialGameGroup",
                                           "Achievements"};

// A local file from the save area first, then the game folder; false when neither holds it.
bool ResolveLocalFile(const char* name, char* path, size_t size) {
  // The first place that holds the file decides: if the save area has it but its path cannot be
  // resolved, the result is false and the game folder is not tried.
  if (LoadSave_SaveFileExists(name)) return LoadSave_ResolveSavePath(path, size, name);
  if (LoadSave_BundleFileExists(name)) return LoadSave_ResolveBundlePath(path, size, name);
  return false;
}

// Cloud names stay names: nothing absolute and no component that climbs out.
bool CloudNameAllowed(const char* name) {
  bool allowed = name[0] != '/' && name[0] != '\\';
  // Walks the name one component at a time, splitting on both slash kinds. For "a/../b" the
  // lengths are 1, 2 and 1, and the middle one is refused; "..a" has length 3 and passes. An empty
  // name never enters the loop and is allowed.
  for (const char* part = name; allowed && *part != '\0';) {
    const size_t length = std::strcspn(part, "/\\");
    if (length == 2 && part[0] == '.' && part[1] == '.') allowed = false;
    part += length;
    if (*part != '\0') ++part;
  }
  if (!allowed) Core_GeneralLog()->Output("Cloud file name refused: %s\n", name);
  return allowed;
}

ISteamRemoteStorage* Storage() { return Steam_RemoteStorage(); }

// The storage interface for a permitted cloud name, else null.
ISteamRemoteStorage* StorageFor(const char* name) { return CloudNameAllowed(name) ? Storage() : nullptr; }

bool LoggedOn() {
  // The interface can exist while the user is offline, so both conditions are needed.
  ISteamUser* user = Steam_User();
  return user != nullptr && user->BLoggedOn();
}

}  // namespace

// --- Overlay and user ---------------------------------------------------------------------------

void CSteamFriendsCallbacks::OnOverlayActivated(GameOverlayActivated_t* p) {
  overlayActive = p->active != 0;
  Core_GeneralLog()->Output(overlayActive ? "Steam overlay now active\n" : "Steam overlay now inactive\n");
}

int32_t Overlay_Activate(int32_t index) {
  ISteamFriends* friends = Steam_Friends();
  // The unsigned cast folds both range checks into one: -1 becomes 4294967295 and fails like 6
  // does. The 5 is the last index of kOverlayDialogs, so it must change together with that list.
  if (friends == nullptr || static_cast<uint32_t>(index) > 5) return 0;
  friends->ActivateGameOverlay(kOverlayDialogs[index]);
  return 1;
}

int32_t Overlay_IsEnabled() {
  ISteamUtils* utils = Steam_Utils();
  return utils != nullptr && utils->IsOverlayEnabled() ? 1 : 0;
}

int32_t Overlay_IsActive() {
  // Reads the flag kept by OnOverlayActivated instead of asking the library; before the callback
  // object exists the overlay counts as inactive.
  const CSteamFriendsCallbacks* f = Steam_State().friends;
  return f != nullptr && f->overlayActive ? 1 : 0;
}

std::string User_PersonaName() {
  ISteamFriends* friends = Steam_Friends();
  // The two fallbacks differ: "Unknown" means there is no friends interface, an empty string means
  // the interface gave no name.
  if (friends == nullptr) return "Unknown";
  const char* name = friends->GetPersonaName();
  return name != nullptr ? name : "";
}

int32_t User_IsLoggedOn() { return LoggedOn() ? 1 : 0; }

double User_SteamId() {
  ISteamUser* user = Steam_User();
  return user != nullptr ? static_cast<double>(user->GetSteamID().bits) : 0;
}

// --- Screenshots --------------------------------------------------------------------------------

ScreenshotCallbacks::ScreenshotCallbacks() : requested_(this, &ScreenshotCallbacks::OnScreenshotRequested) {
  // Hooking makes the game responsible for taking screenshots: Steam then sends a request callback
  // instead of capturing the picture itself.
  if (ISteamScreenshots* shots = Steam_Screenshots()) shots->HookScreenshots(true);
}

// Reading a request consumes it: the flag is cleared here, so the next call returns 0 until
// another request sets it. Requests that arrive between two calls count as one.
int32_t Screenshot_TakeRequest() {
  ScreenshotCallbacks* s = Steam_State().screenshots;
  if (s == nullptr || !s->screenshotRequested) return 0;
  s->screenshotRequested = false;
  return 1;
}

// Returns the library's screenshot handle, or -1 when the file is not found or the interface is
// absent. The null argument means that no separate thumbnail is supplied.
double Screenshot_Send(const char* fileName, int32_t width, int32_t height) {
  char path[1024];
  if (!ResolveLocalFile(fileName, path, sizeof path)) {
    Core_GeneralLog()->Output("steam_send_screenshot: failed to find file %s\n", fileName);
    return -1;
  }
  ISteamScreenshots* shots = Steam_Screenshots();
  if (shots == nullptr) return -1;
  return shots->AddScreenshotToLibrary(path, nullptr, width, height);
}

// --- Cloud files --------------------------------------------------------------------------------

int32_t Cloud_IsEnabledForApp() {
  ISteamRemoteStorage* s = Storage();
  return s != nullptr && s->IsCloudEnabledForApp() ? 1 : 0;
}

int32_t Cloud_IsEnabledForAccount() {
  ISteamRemoteStorage* s = Storage();
  return s != nullptr && s->IsCloudEnabledForAccount() ? 1 : 0;
}

int32_t Cloud_FilePersisted(const char* name) {
  ISteamRemoteStorage* s = StorageFor(name);
  return s != nullptr && s->FilePersisted(name) ? 1 : 0;
}

namespace {

// Both outputs are zeroed first, so the callers have defined values to convert even without a
// storage interface.
void Quota(uint64_t* total, uint64_t* available) {
  *total = 0;
  *available = 0;
  if (ISteamRemoteStorage* s = Storage()) s->GetQuota(total, available);
}

}  // namespace

double Cloud_QuotaTotal() {
  uint64_t total, available;
  Quota(&total, &available);
  return static_cast<double>(total);
}

double Cloud_QuotaFree() {
  uint64_t total, available;
  Quota(&total, &available);
  return static_cast<double>(available);
}

int32_t Steam_FileWrite(const char* name, const void* bytes, int32_t size) {
  ISteamRemoteStorage* s = StorageFor(name);
  if (s == nullptr) return 0;
  // The old cloud copy is forgotten before the write is tried, so this has already happened when
  // the write fails. The platform setting follows a successful write, and its own result does not
  // affect the return value.
  s->FileForget(name);
  if (!s->FileWrite(name, bytes, size)) return 0;
  s->SetSyncPlatforms(name, kRemoteStoragePlatformAll);
  return 1;
}

// Only the text's own bytes are written: a larger size is cut to them, a negative one is 0.
int32_t Cloud_WriteText(const char* name, const char* text, int32_t size) {
  // With the text "hello", a size of 10 is cut to 5, a size of 3 writes "hel" and a size of -3
  // writes nothing but still makes the call with 0 bytes. The text must end in a NUL, because
  // strlen sets the upper limit.
  const auto length = static_cast<int32_t>(std::strlen(text));
  if (size < 0) size = 0;
  if (size > length) size = length;
  return Steam_FileWrite(name, text, size);
}

int32_t Cloud_WriteLocalFile(const char* name, const char* localName) {
  char path[1024];
  if (!ResolveLocalFile(localName, path, sizeof path)) {
    Core_GeneralLog()->Output("Failed to find local file %s\n", localName);
    return 0;
  }
  int32_t size = 0;
  // The block belongs to this function from here on. It is released after Steam_FileWrite whether
  // or not the write succeeded, so the result is kept in a variable first.
  uint8_t* block = LoadSave_ReadWholeFile(path, &size);
  if (block == nullptr) {
    Core_GeneralLog()->Output("ERROR!!! :: Failed to open file: %s\n", path);
    return 0;
  }
  const int32_t written = Steam_FileWrite(name, block, size);
  QV_FREE(block);
  return written;
}

// The output string is assigned only on success; each failing path leaves the caller's content as
// it was.
bool Steam_FileRead(const char* name, std::string* content) {
  ISteamRemoteStorage* s = StorageFor(name);
  if (s == nullptr) return false;
  if (!s->FileExists(name)) {
    Core_GeneralLog()->Output("File read failed: file does not exist\n");
    return false;
  }
  const int32_t size = s->GetFileSize(name);
  if (size <= 0) return false;
  std::string data(static_cast<size_t>(size), '\0');
  // A short read counts as a failure, so partial content never reaches the caller. After a full
  // read the bytes "ab", NUL, "cd" give "ab", and a file that starts with a NUL gives true with an
  // empty string.
  if (s->FileRead(name, data.data(), size) != size) return false;
  // A script string ends at its first NUL.
  data.resize(std::strlen(data.c_str()));
  *content = std::move(data);
  return true;
}

int32_t Cloud_FileDelete(const char* name) {
  ISteamRemoteStorage* s = StorageFor(name);
  return s != nullptr && s->FileDelete(name) ? 1 : 0;
}

int32_t Cloud_FileExists(const char* name) {
  ISteamRemoteStorage* s = StorageFor(name);
  return s != nullptr && s->FileExists(name) ? 1 : 0;
}

int32_t Cloud_FileSize(const char* name) {
  ISteamRemoteStorage* s = StorageFor(name);
  return s != nullptr ? s->GetFileSize(name) : 0;
}

int32_t Cloud_FileShare(const char* name) {
  if (!LoggedOn()) {
    Core_GeneralLog()->Output("File share failed: must be logged on\n");
    return 0;
  }
  ISteamRemoteStorage* s = StorageFor(name);
  if (s == nullptr) return 0;
  if (!s->FileExists(name)) {
    Core_GeneralLog()->Output("File share failed: \"%s\" does not exist, must write first\n", name);
    return 0;
  }
  Core_GeneralLog()->Output("Uploading %s to cloud...\n", name);
  // The handler receives the pending call and no pointer to it is kept here. The false marks a
  // plain share, where Workshop_Publish passes true. The 1 returned means the share was started,
  // not that it succeeded.
  new CFileShareResultHandler(s->FileShare(name), false);
  return 1;
}

// Ends a plain share: the outcome is only logged, and the publish state is not touched.
void Steam_OnFileShared(RemoteStorageFileShareResult_t* result, bool ioFailure) {
  if (ioFailure)
    Core_GeneralLog()->Output("File share failed : IO Failure\n");
  else if (result->result != 1)
    Core_GeneralLog()->Output("File share failed with error: %d\n", result->result);
  else
    Core_GeneralLog()->Output("File share success\n");
}

// --- Workshop -----------------------------------------------------------------------------------

RemoteStorageCallbacks::RemoteStorageCallbacks() { Steam_State().publish.inProgress = false; }

void RemoteStorageCallbacks::OnPublished(RemoteStoragePublishFileResult_t* p, bool ioFailure) {
  Workshop_OnPublished(p, ioFailure);
}

// All checks come before the state is changed, so a refused call cannot disturb a publish that is
// still running. An empty preview means none and skips its checks; a 1 only says that the shares
// were started.
int32_t Workshop_Publish(const char* file, const char* preview, const char* title, const char* description) {
  WorkshopPublishState& w = Steam_State().publish;
  if (w.inProgress) {
    Core_GeneralLog()->Output("Workshop publish already in progress...\n");
    return 0;
  }
  ISteamRemoteStorage* s = StorageFor(file);
  if (s == nullptr || (preview[0] != '\0' && !CloudNameAllowed(preview))) return 0;
  if (!s->FileExists(file)) {
    Core_GeneralLog()->Output("Write file \"%s\" to remote storage first\n", file);
    return 0;
  }
  if (preview[0] != '\0' && !s->FileExists(preview)) {
    Core_GeneralLog()->Output("Write file \"%s\" to remote storage first\n", preview);
    return 0;
  }
  if (!LoggedOn()) {
    Core_GeneralLog()->Output("Workshop publish error - user must be logged on\n");
    return 0;
  }
  Core_GeneralLog()->Output("workshop publish - uploading to cloud...\n");
  // The state is set before the shares: no answer can arrive before the next tick anyway.
  w.inProgress = true;
  w.shareFailed = false;
  // One answer is expected per share: 2 with a preview, 1 without. The names and texts are stored
  // because the publish call is made later, in Workshop_OnFileShared.
  w.pendingShares = preview[0] != '\0' ? 2 : 1;
  w.file = file;
  w.preview = preview;
  w.title = title;
  w.description = description;
  new CFileShareResultHandler(s->FileShare(file), true);
  if (preview[0] != '\0') new CFileShareResultHandler(s->FileShare(preview), true);
  return 1;
}

// Runs once for each share of the current publish, in whatever order the answers come; the last
// one decides what happens next.
void Workshop_OnFileShared(RemoteStorageFileShareResult_t* result, bool ioFailure) {
  WorkshopPublishState& w = Steam_State().publish;
  if (!ioFailure && result->result == 1) {
    Core_GeneralLog()->Output("File share success\n");
  } else if (ioFailure) {
    Core_GeneralLog()->Output("File share failed: IO Failure\n");
    w.shareFailed = true;
  } else {
    Core_GeneralLog()->Output("File share failed with error: %d\n", result->result);
    w.shareFailed = true;
  }
  // With two shares the first answer takes the count from 2 to 1 and returns, even after a
  // failure. Waiting for both before clearing inProgress keeps a late answer from being counted
  // against the next publish.
  if (--w.pendingShares > 0) return;
  if (w.shareFailed) {
    w.inProgress = false;
    return;
  }
  ISteamRemoteStorage* s = Storage();
  ISteamUtils* utils = Steam_Utils();
  RemoteStorageCallbacks* callbacks = Steam_State().remoteStorage;
  // No publish can be sent or answered without these objects, so the state is released here;
  // otherwise later calls would be refused as already in progress.
  if (s == nullptr || callbacks == nullptr) {
    w.inProgress = false;
    return;
  }
  const SteamAPICall_t call =
      s->PublishWorkshopFile(w.file.c_str(), w.preview.c_str(), utils != nullptr ? utils->GetAppID() : 0,
                             w.title.c_str(), w.description.c_str(), 0, nullptr, 0);
  // A publish the library refused never answers: accept the next one.
  if (call == 0) w.inProgress = false;
  // Ties the answer to OnPublished, which hands it to Workshop_OnPublished.
  callbacks->published.Set(call, callbacks, &RemoteStorageCallbacks::OnPublished);
}

void Workshop_OnPublished(RemoteStoragePublishFileResult_t* result, bool ioFailure) {
  if (!ioFailure && result->result == 1)
    Core_GeneralLog()->Output("workshop publish success\n");
  else
    Core_GeneralLog()->Output("Error publishing to workshop - error code %d\n", result->result);
  // Cleared after success and failure alike, since this is the last step of the chain.
  Steam_State().publish.inProgress = false;
}
