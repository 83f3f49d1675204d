// Path resolution into the game folder and the save area, and whole-file reads and writes.
#include "data/file_sandbox.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <vector>

#include "core/console.h"
#include "core/memory_manager.h"
#include "data/file_system.h"
#include "platform/file_system.h"
#include "platform/platform_command_line.h"

namespace {

// One set serves the whole process. The save directory is worked out on first request:
// saveComputed tells that this has happened, haveSave whether a base folder was found.
struct Places {
  std::string gameDataPath;
  std::string gameDirectory;  // with trailing '/'; empty: the current folder
  std::string gameName;
  bool roaming = false;
  bool saveComputed = false;
  bool haveSave = false;
  std::string saveDirectory;  // with trailing '/'
  bool haveWorking = false;
  std::string workingDirectory;
  std::vector<std::string> openList;  // newest last; order does not matter for exact matching
  std::vector<std::string> saveList;
};

Places& places() {
  static Places p;
  return p;
}

std::string CurrentDirectory() {
  std::string cwd = platform::Path_CurrentFolder();
  return cwd.empty() ? "/" : cwd;
}

std::string WithSlash(std::string s) {
  if (s.empty() || s.back() != '/') s.push_back('/');
  return s;
}

// Joins a folder (any form) and a relative rest lexically.
std::string Join(const std::string& folder, const std::string& rest) {
  std::string f = LoadSave_FullPath(folder.c_str());
  // An empty rest means the folder itself, returned without a trailing '/'.
  if (rest.empty()) return f;
  return WithSlash(f) + rest;
}

// The real form of a path: realpath of its deepest existing ancestor followed by the components
// that do not exist yet. Those cannot be links, so the result tells where an open would land.
std::string RealForm(const std::string& full) {
  std::string head = full;
  std::string tail;
  // For "/save/new/a.txt" with only "/save" existing, the tail grows from "a.txt" to "new/a.txt"
  // and is then appended to the real form of "/save".
  for (;;) {
    platform::PathInfo info;
    // Links are not followed here, so a dangling link counts as existing and ends in the refusal
    // below. If it looked missing, its name would pass for a new component although an open goes
    // through the link.
    if (platform::Path_Info(head.c_str(), false, &info)) {
      std::string real;
      if (!platform::Path_Real(head.c_str(), &real)) return std::string();  // a dangling link
      return tail.empty() ? real : WithSlash(real) + tail;
    }
    if (head == "/") return std::string();
    size_t cut = head.find_last_of('/');
    std::string name = head.substr(cut + 1);
    tail = tail.empty() ? name : name + "/" + tail;
    head = cut == 0 ? "/" : head.substr(0, cut);
  }
}

// Re-roots `rest` into `root`, refusing a result whose real form leaves the root's real form.
bool Reroot(const std::string& root, const std::string& rest, std::string* result) {
  std::string full = Join(root, rest);
  std::string realRoot = RealForm(LoadSave_FullPath(root.c_str()));
  std::string realFull = RealForm(full);
  if (realRoot.empty() || realFull.empty()) return false;
  // Real form is compared with real form, so a root that is itself reached through a link still
  // matches, while a link inside it that points elsewhere is refused. The caller gets the lexical
  // path, not the real one.
  if (!LoadSave_PathUnder(realFull, realRoot, nullptr)) return false;
  *result = full;
  return true;
}

bool CopyOut(char* out, size_t outSize, const std::string& s) {
  // Fails instead of cutting, since a shortened path would name another file. A 2048-byte buffer
  // takes 2047 characters and the final zero.
  if (s.size() + 1 > outSize) return false;
  std::memcpy(out, s.c_str(), s.size() + 1);
  return true;
}

// Whole strings are compared, both made by LoadSave_FullPath; listing a folder does not admit the
// files in it.
bool Listed(const std::vector<std::string>& list, const std::string& full) {
  for (const std::string& entry : list)
    if (entry == full) return true;
  return false;
}

// Empty when neither the XDG variable nor HOME holds an absolute path, and then there is no save
// area.
std::string BaseFolder(bool roaming) {
  std::string var, home;
  // Relative values are invalid by the XDG rules and are ignored.
  if (Platform_GetEnvironment(roaming ? "XDG_CONFIG_HOME" : "XDG_DATA_HOME", &var) && !var.empty() && var[0] == '/')
    return var;
  if (!Platform_GetEnvironment("HOME", &home) || home.empty() || home[0] != '/') return std::string();
  return home + (roaming ? "/.config" : "/.local/share");
}

enum class Root { None, Current, Working };

// Which of the current folder and `working_directory` holds the path; when both do, the deeper
// one, so that a relative game-data path such as "game/data.win" maps onto the game folder
// rather than twice into it.
Root UnderGameRoots(const std::string& full, std::string* rest) {
  Places& p = places();
  std::string restCwd, restWork;
  bool inCwd = LoadSave_PathUnder(full, CurrentDirectory(), &restCwd);
  bool inWork = p.haveWorking && LoadSave_PathUnder(full, LoadSave_FullPath(p.workingDirectory.c_str()), &restWork);
  // The shorter rest marks the deeper folder. With current folder "/g" and working folder
  // "/g/game", "/g/game/data.win" leaves "game/data.win" and "data.win", so the working folder is
  // chosen; on a tie the current one is.
  if (inWork && (!inCwd || restWork.size() < restCwd.size())) {
    *rest = restWork;
    return Root::Working;
  }
  if (inCwd) {
    *rest = restCwd;
    return Root::Current;
  }
  return Root::None;
}

void LogGeneral(const char* fmt, const char* text) {
  if (Core_GeneralLog() != nullptr) Core_GeneralLog()->Output(fmt, text);
}

}  // namespace

// --- Places ---------------------------------------------------------------------------------

void LoadSave_SetGameDataPath(const char* path) {
  Places& p = places();
  p.gameDataPath = path != nullptr ? path : "";
  std::string full = LoadSave_FullPath(p.gameDataPath.c_str());
  // "/games/x/data.win" gives "/games/x/"; "/data.win" leaves an empty string, which WithSlash
  // turns into "/".
  size_t cut = full.find_last_of('/');
  p.gameDirectory = WithSlash(cut == std::string::npos ? std::string("/") : full.substr(0, cut));
}

const char* LoadSave_GameDataPath() { return places().gameDataPath.c_str(); }

const char* LoadSave_GameDirectory() {
  Places& p = places();
  // Without a game data path the current folder of the first request is kept, and a later change
  // of folder does not move it.
  if (p.gameDirectory.empty()) return (p.gameDirectory = WithSlash(CurrentDirectory())).c_str();
  return p.gameDirectory.c_str();
}

std::string LoadSave_FolderNameFor(const char* gameName) {
  std::string name = gameName != nullptr ? gameName : "";
  // The cast matters where char is signed: the bytes of non-ASCII UTF-8 letters would be negative
  // there, fall below 0x20 and turn into '_'.
  for (char& c : name)
    if (c == '/' || c == '\\' || static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '_';
  // Any of these three would make the save area the base folder itself or its parent; they become
  // "_", "_." and "_..".
  if (name.empty() || name == "." || name == "..") name.insert(0, "_");
  return name;
}

void LoadSave_SetGameName(const char* gameName, bool roaming) {
  Places& p = places();
  p.gameName = gameName != nullptr ? gameName : "";
  p.roaming = roaming;
  // The save directory depends on both values, so it is worked out again at the next request.
  p.saveComputed = false;
}

const char* LoadSave_SaveDirectory() {
  Places& p = places();
  if (!p.saveComputed) {
    // Set even when no base folder is found. A change of the environment therefore shows only
    // after LoadSave_SetGameName or LoadSave_ResetPlaces.
    p.saveComputed = true;
    std::string base = BaseFolder(p.roaming);
    p.haveSave = !base.empty();
    if (p.haveSave)
      p.saveDirectory = WithSlash(LoadSave_FullPath(base.c_str())) + LoadSave_FolderNameFor(p.gameName.c_str()) + "/";
  }
  return p.haveSave ? p.saveDirectory.c_str() : nullptr;
}

// Null removes the folder, while an empty string counts as set and resolves to the current folder.
// A relative name is stored as given and follows later changes of the current folder.
void LoadSave_SetWorkingDirectory(const char* folder) {
  Places& p = places();
  p.haveWorking = folder != nullptr;
  p.workingDirectory = folder != nullptr ? folder : "";
}

const char* LoadSave_WorkingDirectory() {
  return places().haveWorking ? places().workingDirectory.c_str() : nullptr;
}

void LoadSave_AddToOpenList(const char* path) {
  // Made absolute now, so the entry keeps its meaning when the current folder changes.
  if (path != nullptr) places().openList.push_back(LoadSave_FullPath(path));
}

void LoadSave_AddToSaveList(const char* path) {
  if (path != nullptr) places().saveList.push_back(LoadSave_FullPath(path));
}

void LoadSave_ResetPlaces() { places() = Places(); }

// --- Resolvers ------------------------------------------------------------------------------

std::string LoadSave_FullPath(const char* name) {
  std::string text = name != nullptr ? name : "";
  for (char& c : text)
    if (c == '\\') c = '/';
  if (text.empty() || text[0] != '/') text = CurrentDirectory() + "/" + text;
  std::vector<std::string> parts;
  size_t i = 0;
  while (i <= text.size()) {
    size_t j = text.find('/', i);
    if (j == std::string::npos) j = text.size();
    std::string part = text.substr(i, j - i);
    if (part == "..") {
      // At the top there is nothing to remove, so "/../a" is "/a".
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    i = j + 1;
  }
  std::string out;
  for (const std::string& part : parts) out += "/" + part;
  return out.empty() ? "/" : out;
}

// Expects both paths in the form LoadSave_FullPath gives, as ".." is not interpreted here.
bool LoadSave_PathUnder(const std::string& path, const std::string& folder, std::string* rest) {
  std::string f = folder;
  while (f.size() > 1 && f.back() == '/') f.pop_back();
  // The root needs its own branch: the test further down wants a '/' right after the folder, and
  // "/a" has 'a' there.
  if (f == "/") {
    if (path.empty() || path[0] != '/') return false;
    if (rest != nullptr) *rest = path.substr(1);
    return true;
  }
  if (path.compare(0, f.size(), f) != 0) return false;
  if (path.size() == f.size()) {
    if (rest != nullptr) rest->clear();
    return true;
  }
  if (path[f.size()] != '/') return false;  // a sibling whose name extends the folder's
  if (rest != nullptr) *rest = path.substr(f.size() + 1);
  return true;
}

bool LoadSave_ResolveBundlePath(char* out, size_t outSize, const char* name) {
  if (out == nullptr || outSize == 0) return false;
  // Cleared first because LoadSave_ReadBundleFile and LoadSave_BundleFileExists ignore the result
  // and go on to open the buffer.
  out[0] = '\0';
  if (name == nullptr) return false;
  Places& p = places();
  std::string full = LoadSave_FullPath(name);
  std::string rest, result;
  bool ok = false;
  // The rest is applied to the game folder, so "pic.png" is found there even when the current
  // folder is another one. A path that Reroot refuses here gets no second chance through the open
  // list.
  if (UnderGameRoots(full, &rest) != Root::None) {
    ok = Reroot(LoadSave_GameDirectory(), rest, &result);
  } else if (Listed(p.openList, full)) {
    ok = true;
    result = full;
  }
  return ok && CopyOut(out, outSize, result);
}

bool LoadSave_ResolveSavePath(char* out, size_t outSize, const char* name) {
  if (out == nullptr || outSize == 0) return false;
  out[0] = '\0';
  if (name == nullptr) return false;
  Places& p = places();
  std::string full = LoadSave_FullPath(name);
  const char* save = LoadSave_SaveDirectory();
  std::string rest, result;
  bool ok = false;
  const char* redirected = nullptr;
  // The save area is tested before the game roots because it can lie inside the current folder.
  // Started from "/home/u", a path in "/home/u/.local/share/g/" would otherwise be redirected to a
  // second copy of that path within the save area.
  if (save != nullptr && LoadSave_PathUnder(full, save, &rest)) {
    ok = Reroot(save, rest, &result);
  } else if (Root root = UnderGameRoots(full, &rest); root != Root::None) {
    // The same rest moves from the game roots into the save area; without a save area the path is
    // refused.
    ok = save != nullptr && Reroot(save, rest, &result);
    redirected = root == Root::Current ? "Invalid Save location(currdir) - redirected to: '%s'\n"
                                       : "Invalid Save location(workdir) - redirected to: '%s'\n";
  } else if (Listed(p.saveList, full)) {
    ok = true;
    result = full;
  }
  if (!ok || !CopyOut(out, outSize, result)) {
    out[0] = '\0';
    return false;
  }
  if (redirected != nullptr) LogGeneral(redirected, out);
  return true;
}

// --- Whole files ----------------------------------------------------------------------------

uint8_t* LoadSave_ReadWholeFile(const char* path, int32_t* sizeOut) {
  if (sizeOut != nullptr) *sizeOut = 0;
  platform::FileReader file;
  // The size is reported as int32_t, so a file of INT32_MAX bytes or more is not read.
  if (!file.Open(path) || file.Size() >= INT32_MAX) return nullptr;
  size_t size = static_cast<size_t>(file.Size());
  // One byte is allocated for an empty file, so null means failure alone. The block passes to the
  // caller, who has to release it.
  auto* block = static_cast<uint8_t*>(QV_ALLOC(size > 0 ? size : 1));
  if (block == nullptr) return nullptr;
  // A file that shrank while being read keeps what is there.
  size_t got = file.Read(block, size);
  if (sizeOut != nullptr) *sizeOut = static_cast<int32_t>(got);
  return block;
}

// Returns the size of the whole file, not the bytes read. A 3-byte file read with length 8 fills
// three bytes, zeroes five and returns 3; when the file does not open, head is left as it was.
int64_t LoadSave_ReadFileHead(const char* path, void* head, int32_t length) {
  platform::FileReader file;
  if (!file.Open(path)) return -1;
  size_t want = length > 0 ? static_cast<size_t>(length) : 0;
  size_t got = file.Read(head, want);
  if (got < want) std::memset(static_cast<char*>(head) + got, 0, want - got);
  return file.Size();
}

uint8_t* LoadSave_ReadBundleFile(const char* name, int32_t* sizeOut) {
  char path[2048];
  LoadSave_ResolveBundlePath(path, sizeof path, name);
  return LoadSave_ReadWholeFile(path, sizeOut);
}

uint8_t* LoadSave_ReadSaveFile(const char* name, int32_t* sizeOut) {
  char path[2048];
  LoadSave_ResolveSavePath(path, sizeof path, name);
  return LoadSave_ReadWholeFile(path, sizeOut);
}

// A file that exists but cannot be opened for reading counts as missing.
static bool OpensForReading(const char* path) {
  platform::FileReader file;
  return file.Open(path);
}

bool LoadSave_BundleFileExists(const char* name) {
  char path[2048];
  LoadSave_ResolveBundlePath(path, sizeof path, name);
  return OpensForReading(path);
}

bool LoadSave_SaveFileExists(const char* name) {
  char path[2048];
  LoadSave_ResolveSavePath(path, sizeof path, name);
  return OpensForReading(path);
}

bool LoadSave_WriteFile(const char* name, const void* data, int32_t length) {
  char path[2048];
  if (!LoadSave_ResolveSavePath(path, sizeof path, name)) return false;
  // Folders are created only once the resolver has accepted the path, so a refused name leaves
  // nothing behind. The returned string is owned here and freed below.
  char* folder = File_GetDirectory(path);
  if (folder != nullptr && folder[0] != '\0') File_CreateDirectoryPath(folder);
  QV_FREE(folder);
  // A negative length writes an empty file; converted directly, -1 would become the largest
  // size_t.
  return platform::File_WriteWhole(path, data, length > 0 ? static_cast<size_t>(length) : 0);
}

int LoadSave_RemoveStaleTemporaries() {
  const char* area = LoadSave_SaveDirectory();
  const int removed = area != nullptr ? platform::File_RemoveStaleTemporariesUnder(area) : 0;
  if (removed > 0 && Core_GeneralLog() != nullptr)
    Core_GeneralLog()->Output("Removed %d unfinished temporary file(s) of killed writes from the save area\n", removed);
  return removed;
}

// Takes the path as it is, without a resolver, so the caller decides where the write lands.
bool LoadSave_WriteWholeFile(const char* path, const void* data, int32_t length) {
  if (platform::File_WriteWhole(path, data, length > 0 ? static_cast<size_t>(length) : 0)) return true;
  // Reads the errno of the failed write; a call placed between the two could overwrite it.
  platform::Console_Error("_WriteFile: %s\n", std::strerror(errno));
  return false;
}
