#include "data/dll_table.h"

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/text_block.h"
#include "data/file_sandbox.h"
#include "platform/dynamic_library.h"

namespace {

struct ForeignCallDeleter {
  void operator()(ForeignCall* call) const { ForeignCall_Free(call); }
};

struct DLLEntry {
  std::string path;         // the resolved name the library was loaded under
  void* library = nullptr;  // null once freed
  std::string functionName;
  std::unique_ptr<ForeignCall, ForeignCallDeleter> call;
  int32_t callType = DLL_CALL_CDECL;
  int32_t argc = 0;
  bool argIsString[DLL_MAX_ARGUMENTS] = {};
  bool resultIsString = false;
};

struct DllState {
  std::vector<DLLEntry> entries;
  bool callsDisabled = false;
};

DllState& State() {
  static DllState state;
  return state;
}

bool HasSeparator(const char* name) { return std::strpbrk(name, "/\\") != nullptr; }

bool EndsWith(const std::string& s, const char* tail) {
  size_t n = std::strlen(tail);
  return s.size() >= n && s.compare(s.size() - n, n, tail) == 0;
}

bool InSaveArea(const std::string& path) {
  const char* save = LoadSave_SaveDirectory();
  return save != nullptr && *save != '\0' &&
         LoadSave_PathUnder(LoadSave_FullPath(path.c_str()), LoadSave_FullPath(save), nullptr);
}

// The file in the game folder for `name` (a path already inside it is kept), or "" when there
// is none or it lies in the save area (as when the game folder is inside it).
std::string GameFolderFile(const std::string& name) {
  std::string path;
  const std::string full = LoadSave_FullPath(name.c_str());
  if (LoadSave_PathUnder(full, LoadSave_FullPath(LoadSave_GameDirectory()), nullptr)) {
    path = full;
  } else {
    char buf[1024];
    if (!LoadSave_ResolveBundlePath(buf, sizeof buf, name.c_str())) return std::string();
    path = buf;
  }
  uint8_t head = 0;
  if (LoadSave_ReadFileHead(path.c_str(), &head, 1) < 0 || InSaveArea(path)) return std::string();
  return path;
}

// The game folder's file, else its ".so" twin of a ".dll" name, else a bare name as given
// (the system's search); "" when nothing may be loaded.
std::string ResolveLibrary(const char* dllName) {
  if (dllName == nullptr || *dllName == '\0') return std::string();
  std::string name = dllName;
  std::string found = GameFolderFile(name);
  if (found.empty() && EndsWith(name, ".dll")) {
    name.replace(name.size() - 4, 4, ".so");
    found = GameFolderFile(name);
  }
  if (!found.empty()) return found;
  return HasSeparator(dllName) ? std::string() : std::string(dllName);
}

void* LoadedLibrary(const std::string& path) {
  void* library = nullptr;
  for (const DLLEntry& e : State().entries)
    if (e.path == path) library = e.library;  // the last one wins: earlier ones may be freed
  return library;
}

// Exported name, else the decorated form.
void* FindProcedure(void* library, const char* name, int32_t argc, const bool* argIsString) {
  void* proc = DynamicLibrary_Symbol(library, name);
  if (proc != nullptr) return proc;
  return DynamicLibrary_Symbol(library, DLL_DecoratedName(name, argc, argIsString).c_str());
}

}  // namespace

int32_t DLL_Define(const char* dllName, const char* functionName, int32_t callType,
                   int32_t argc, const bool* argIsString, bool resultIsString) {
  if (functionName == nullptr || argc < 0 || argc > DLL_MAX_ARGUMENTS) return -1;
  bool strings[DLL_MAX_ARGUMENTS] = {};
  for (int32_t i = 0; i < argc; ++i) {
    strings[i] = argIsString != nullptr && argIsString[i];
    if (strings[i] && argc > 4) return -1;
  }
  std::string path = ResolveLibrary(dllName);
  if (path.empty()) return -1;
  void* library = LoadedLibrary(path);
  if (library == nullptr) library = DynamicLibrary_Open(path.c_str());
  if (library == nullptr) return -1;
  void* proc = FindProcedure(library, functionName, argc, strings);
  ForeignCall* call = ForeignCall_Prepare(proc, argc, strings, resultIsString);
  if (call == nullptr) return -1;  // the library stays loaded, as a found one would
  DLLEntry e;
  e.path = path;
  e.library = library;
  e.functionName = functionName;
  e.call.reset(call);
  e.callType = callType;
  e.argc = argc;
  std::memcpy(e.argIsString, strings, sizeof strings);
  e.resultIsString = resultIsString;
  State().entries.push_back(std::move(e));
  return static_cast<int32_t>(State().entries.size()) - 1;
}

void DLL_Call(int32_t index, int32_t argc, const ScriptValue* args, ScriptValue* result) {
  if (result == nullptr) return;
  ScriptValue_Free(result);
  *result = ScriptValue_Real(0);
  DllState& s = State();
  if (index < 0 || index >= static_cast<int32_t>(s.entries.size())) return;
  const DLLEntry& e = s.entries[static_cast<size_t>(index)];
  if (argc != e.argc || e.library == nullptr || s.callsDisabled) return;
  if (argc > 0 && args == nullptr) return;
  double reals[DLL_MAX_ARGUMENTS] = {};
  const char* texts[DLL_MAX_ARGUMENTS] = {};
  for (int32_t i = 0; i < argc; ++i) {
    reals[i] = args[i].real;
    // A value that is not a string passes as "" where text is declared: the callee may read it.
    texts[i] = ScriptValue_Text(args[i]);
  }
  double real = 0;
  const char* text = nullptr;
  ForeignCall_Invoke(e.call.get(), reals, texts, &real, &text);
  if (e.resultIsString) {
    result->kind = VALUE_STRING;
    result->str = Text_Share(text);
  } else {
    result->real = real;
  }
}

void DLL_Free(const char* dllName) {
  std::string path = ResolveLibrary(dllName);
  if (path.empty()) return;
  bool closed = false;
  for (DLLEntry& e : State().entries) {
    if (e.path != path || e.library == nullptr) continue;
    if (!closed) DynamicLibrary_Close(e.library);
    closed = true;
    e.library = nullptr;
  }
}

void DLL_SetCallsDisabled(bool disabled) { State().callsDisabled = disabled; }

void DLL_ReleaseAll() {
  State().entries.clear();
}

const void* DLL_EntryLibrary(int32_t index) {
  const auto& entries = State().entries;
  if (index < 0 || index >= static_cast<int32_t>(entries.size())) return nullptr;
  return entries[static_cast<size_t>(index)].library;
}

std::string DLL_DecoratedName(const char* name, int32_t argc, const bool* argIsString) {
  int32_t bytes = 0;
  for (int32_t i = 0; i < argc; ++i) bytes += argIsString != nullptr && argIsString[i] ? 4 : 8;
  return "_" + std::string(name != nullptr ? name : "") + "@" + std::to_string(bytes);
}
