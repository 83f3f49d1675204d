/*
 * Turns the extension records of the game data into packages, files and functions, and routes
 * calls made by function id. Extension_Load fills the package list; Extension_Prepare has to
 * follow it, since it defines the library functions in the DLL table and builds the id map that
 * calls go through. Lookups by name or argument count walk the packages instead and do not need
 * the map. Everything shares one static state, in which the hooks outlive both a reload and
 * Extension_Free.
 */
#include "data/extensions.h"
#include "data/data_hook_fields.h"

#include <map>
#include <memory>
#include <vector>

#include "core/error_report.h"
#include "data/dll_table.h"
#include "data/file_sandbox.h"

namespace {

// Types beyond the sixteenth are checked to lie in the file but not kept. argCount still holds the
// full number, which lets DLL_Define refuse the function.
constexpr int32_t kStoredArgumentTypes = 16;
// Every other stored code is defined as stdcall.
constexpr uint32_t kCdeclCode = 12;
constexpr uint32_t kStringType = 1;
// The label of a package the runner keeps for itself; nothing of it is ever seen.
constexpr const char* kReservedLabel = "NimbicGames";

// A function whose offset in the file is 0 keeps these defaults, so positions in the list still
// match the data.
struct ExtensionFunction {
  std::string name, externalName;
  int32_t id = 0;
  uint32_t callConvention = 0;
  uint32_t returnType = 2;
  int32_t argCount = -1;
  uint32_t argTypes[kStoredArgumentTypes] = {2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2};
};

struct ExtensionFile {
  std::string fileName, initName, finalName;
  int32_t kind = 0;
  std::vector<ExtensionFunction> functions;
};

struct ExtensionPackage {
  std::string label, name;
  std::vector<ExtensionFile> files;
};

enum class CallKind { Dll, Code, Noop };

// What one id calls. An id no function defines calls nothing and yields real 0.
struct IdSlot {
  // The default pair, a library call on entry -1, is a bad index to DLL_Call, which answers it
  // with real 0.
  int32_t dllEntry = -1;
  CallKind kind = CallKind::Dll;
};

struct ExtensionState {
  std::vector<std::unique_ptr<ExtensionPackage>> packages;  // null: absent or dropped
  // Sparse: one corrupt id in the data must not size a table.
  std::map<int32_t, IdSlot> ids;
  // Highest id found by Extension_Prepare, 0 without functions. An id above it fails the call,
  // while a gap below it succeeds.
  int32_t maxId = 0;
  ExtensionHooks hooks;
};

ExtensionState& S() {
  static ExtensionState state;
  return state;
}

// The field at `at` holds a reference, not the text itself; a reference that resolves to a null
// text gives an empty string.
bool ReadText(const GameDataView& file, uint32_t at, std::string* out) {
  uint32_t ref = 0;
  const char* text = nullptr;
  if (!file.U32(at, &ref) || !file.String(ref, &text)) return false;
  *out = text != nullptr ? text : "";
  return true;
}

// Offsets of `count` records at `at`, checked to lie in the file before anything is sized.
bool ReadOffsets(const GameDataView& file, uint32_t at, std::vector<uint32_t>* out) {
  uint32_t count = 0;
  // Multiplied in 64 bits: a corrupt count of 0x40000000 times 4 would wrap to 0 in 32 bits, pass
  // the check and then size the vector.
  if (!file.U32(at, &count) || !file.Contains(at + 4, uint64_t{count} * 4)) return false;
  out->resize(count);
  for (uint32_t i = 0; i < count; ++i) file.U32(at + 4 + 4 * i, &(*out)[i]);
  return true;
}

// The fixed part takes 24 bytes, ending with the argument count at +20; the types follow as 32-bit
// values.
bool LoadFunction(const GameDataView& file, uint32_t at, ExtensionFunction* f) {
  uint32_t argCount = 0;
  if (!ReadText(file, at, &f->name) || !file.I32(at + 4, &f->id) ||
      !file.U32(at + 8, &f->callConvention) || !file.U32(at + 12, &f->returnType) ||
      !ReadText(file, at + 16, &f->externalName) || !file.U32(at + 20, &argCount) ||
      !file.Contains(at + 24, uint64_t{argCount} * 4))
    return false;
  f->argCount = static_cast<int32_t>(argCount);
  // With a count of 20 the first 16 types are stored and argCount stays 20. The reads need no
  // test, as Contains has covered the whole list.
  for (uint32_t i = 0; i < argCount && i < kStoredArgumentTypes; ++i)
    file.U32(at + 24 + 4 * i, &f->argTypes[i]);
  return true;
}

// The finalisation name comes before the initialisation name in the data, the reverse of their
// order in the struct.
bool LoadFile(const GameDataView& file, uint32_t at, ExtensionFile* out) {
  std::vector<uint32_t> functions;
  if (!ReadText(file, at, &out->fileName) || !ReadText(file, at + 4, &out->finalName) ||
      !ReadText(file, at + 8, &out->initName) || !file.I32(at + 12, &out->kind) ||
      !ReadOffsets(file, at + 16, &functions))
    return false;
  out->functions.resize(functions.size());
  for (size_t i = 0; i < functions.size(); ++i)
    if (functions[i] != 0 && !LoadFunction(file, functions[i], &out->functions[i])) return false;
  return true;
}

bool LoadPackage(const GameDataView& file, uint32_t at, ExtensionPackage* out) {
  std::vector<uint32_t> files;
  if (!ReadText(file, at, &out->label) || !ReadText(file, at + 4, &out->name) ||
      !ReadOffsets(file, at + 8, &files))
    return false;
  out->files.resize(files.size());
  for (size_t i = 0; i < files.size(); ++i)
    if (files[i] != 0 && !LoadFile(file, files[i], &out->files[i])) return false;
  return true;
}

// Every function of the remaining packages in search order; stops when visit answers true.
template <typename Visit>
void ForEachFunction(Visit visit) {
  for (const auto& p : S().packages) {
    if (!p) continue;
    for (const ExtensionFile& file : p->files)
      for (const ExtensionFunction& f : file.functions)
        if (visit(*p, file, f)) return;
  }
}

// The slot may already be filled: when two functions share an id, the later library or no-op
// definition wins, while a code file leaves the earlier target in place.
void DefineFunction(const ExtensionFile& file, const ExtensionFunction& f, IdSlot* slot) {
  switch (file.kind) {
    case EXTENSION_FILE_DLL: {
      std::string path = std::string(LoadSave_GameDirectory()) + file.fileName;
      bool strings[DLL_MAX_ARGUMENTS] = {};
      // Indexes two arrays, so DLL_MAX_ARGUMENTS must not grow beyond kStoredArgumentTypes; both
      // are 16.
      for (int32_t i = 0; i < f.argCount && i < DLL_MAX_ARGUMENTS; ++i)
        strings[i] = f.argTypes[i] == kStringType;
      // A failed definition stays silent: the id then yields real 0.
      slot->dllEntry = path.size() < 1024
                           ? DLL_Define(path.c_str(), f.externalName.c_str(),
                                        f.callConvention == kCdeclCode ? DLL_CALL_CDECL : DLL_CALL_STDCALL,
                                        f.argCount, strings, f.returnType == kStringType)
                           : -1;
      slot->kind = CallKind::Dll;
      break;
    }
    // The game data carries no code text for code files, so their functions keep the slot as it
    // is: a library call without a library, real 0.
    case EXTENSION_FILE_CODE: break;
    case EXTENSION_FILE_NOOP: slot->kind = CallKind::Noop; break;
    default: break;
  }
}

// A gap in the ids and a no-op function succeed without touching result, so the caller gets back
// whatever it held on entry.
bool CallDllSlot(int32_t id, int32_t argc, const ScriptValue* args, ScriptValue* result) {
  ExtensionState& s = S();
  if (id < 0 || id > s.maxId) return false;
  auto it = s.ids.find(id);
  if (it == s.ids.end()) return true;
  if (it->second.kind == CallKind::Dll) {
    DLL_Call(it->second.dllEntry, argc, args, result);
    return true;
  }
  return it->second.kind == CallKind::Noop;
}

// The init or final walk: a script of the name, else a function of the file's own package.
bool CallLifecycle(bool init) {
  ExtensionState& s = S();
  for (const auto& p : s.packages) {
    if (!p) continue;
    for (const ExtensionFile& file : p->files) {
      const std::string& name = init ? file.initName : file.finalName;
      if (name.empty()) continue;
      int32_t script = s.hooks.findScript ? s.hooks.findScript(name.c_str()) : -1;
      if (script >= 0) {
        // A script that fails ends the whole walk; the files after it are not visited.
        if (!s.hooks.runScript || !s.hooks.runScript(script)) return false;
        continue;
      }
      const ExtensionFunction* found = nullptr;
      for (const ExtensionFile& f : p->files) {
        // Only this package is searched, and the first function of the name wins. Unnamed
        // functions cannot match, since an empty name was skipped above.
        for (const ExtensionFunction& fn : f.functions) {
          if (fn.name == name) {
            found = &fn;
            break;
          }
        }
        if (found) break;
      }
      if (found == nullptr) {
        std::string text = (init ? "Could not locate initialization function "
                                 : "Could not locate finalization function ") + name;
        Error_Display(text.c_str(), true);
        return false;
      }
      ScriptValue result = ScriptValue_Real(0);
      auto it = s.ids.find(found->id);
      if (found->id >= 0 && found->id <= s.maxId && it != s.ids.end() &&
          it->second.kind == CallKind::Dll)
        DLL_Call(it->second.dllEntry, 0, nullptr, &result);
      // The value is not used, but a function that returns text leaves one that has to be
      // released.
      ScriptValue_Free(&result);
    }
  }
  return true;
}

}  // namespace

bool Extension_Load(const GameDataView& file, const GameDataChunk& chunk) {
  // The old packages go first and the new ones are built aside, moving in only when every record
  // has loaded. A failure in the third of five therefore leaves none, not two.
  Extension_Free();
  std::vector<uint32_t> list;
  if (!GameData_ReadList(file, chunk, &list)) return false;
  std::vector<std::unique_ptr<ExtensionPackage>> packages(list.size());
  for (size_t i = 0; i < list.size(); ++i) {
    if (list[i] == 0) continue;
    packages[i] = std::make_unique<ExtensionPackage>();
    if (!LoadPackage(file, list[i], packages[i].get())) return false;
  }
  S().packages = std::move(packages);
  return true;
}

void Extension_Free() {
  ExtensionState& s = S();
  s.packages.clear();
  s.ids.clear();
  s.maxId = 0;
}

bool Extension_Prepare() {
  ExtensionState& s = S();
  // Resets the pointer instead of erasing the element, so the other packages keep their positions;
  // the walks skip null ones.
  for (auto& p : s.packages)
    if (p && p->label == kReservedLabel) p.reset();
  s.ids.clear();
  s.maxId = 0;
  ForEachFunction([&](const ExtensionPackage&, const ExtensionFile&, const ExtensionFunction& f) {
    if (f.id > s.maxId) s.maxId = f.id;
    return false;
  });
  ForEachFunction([&](const ExtensionPackage&, const ExtensionFile& file, const ExtensionFunction& f) {
    // A negative id gets no slot, and CallDllSlot refuses it before looking at the map.
    if (f.id >= 0) DefineFunction(file, f, &s.ids[f.id]);
    return false;
  });
  return true;
}

// The first match in package, file and function order wins.
int32_t Extension_FindFunction(const char* name) {
  int32_t id = -1;
  if (name == nullptr) return id;
  ForEachFunction([&](const ExtensionPackage&, const ExtensionFile&, const ExtensionFunction& f) {
    if (f.name != name) return false;
    id = f.id;
    return true;
  });
  return id;
}

int32_t Extension_FunctionArgCount(int32_t id) {
  // A function record can itself hold -1 as its count, so "not found" needs a different value.
  int32_t count = -100;
  ForEachFunction([&](const ExtensionPackage&, const ExtensionFile&, const ExtensionFunction& f) {
    if (f.id != id) return false;
    count = f.argCount;
    return true;
  });
  return count;
}

std::string Extension_FunctionName(int32_t id) {
  std::string name;
  ForEachFunction([&](const ExtensionPackage&, const ExtensionFile&, const ExtensionFunction& f) {
    // An unnamed function is passed over, so a later one with the same id can still supply the
    // name.
    if (f.id != id || f.name.empty()) return false;
    name = f.name;
    return true;
  });
  return name;
}

bool Extension_CallDLL(int32_t id, int32_t argc, const ScriptValue* args, ScriptValue* result) {
  return CallDllSlot(id, argc, args, result);
}

// Both instances are ignored, because a library call takes nothing but the argument values.
bool Extension_CallFunction(int32_t id, CInstance*, CInstance*, int32_t argc, ScriptValue* args,
                            ScriptValue* result) {
  return CallDllSlot(id, argc, args, result);
}

void Extension_SetHooks(const ExtensionHooks& hooks) { S().hooks = hooks; }
// The reference is to the live state: a later Extension_SetHooks changes what it shows.
const ExtensionHooks& Extension_Hooks() { return S().hooks; }
bool Extension_CallInitFunctions() { return CallLifecycle(true); }
bool Extension_CallFinalFunctions() { return CallLifecycle(false); }
