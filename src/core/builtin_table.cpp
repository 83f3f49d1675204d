// The table of script-callable built-in functions.
#include "core/builtin_table.h"

#include <cstring>

#include "core/memory_manager.h"
#include "platform/platform_memory.h"

namespace {

constexpr int32_t kGrowBy = 500;
// Ids from FUNCTION_ID_SCRIPT_BASE up name scripts, so no built-in can sit past it.
constexpr size_t kStorageBytes = sizeof(BuiltinFunction) * FUNCTION_ID_SCRIPT_BASE;
// Names this long or longer are refused (see Code_Function_Register).
constexpr size_t kNameLimit = 64;

// The records live in one range of the system's zero pages, made at the first registration and
// never moved: the table grows by 500 records at a time, and growing a heap block would copy
// and zero it over again at each step of registering the built-ins at start-up; untouched
// pages of the range cost nothing. Each step's pages are backed in one request when the table
// reaches them, rather than by a fault per page as the records are written.

// The first record of that name, -1 when none. (The first letters are compared before the
// call: most names differ there.)
int32_t FindBuiltin(const char* name) {
  for (int32_t i = 0; i < Core_BuiltinTable().count; ++i) {
    const char* candidate = Core_BuiltinTable().records[i].name;
    if (candidate[0] == name[0] && std::strcmp(candidate, name) == 0) return i;
  }
  return -1;
}

}  // namespace

bool Code_Function_Register(const char* name, BuiltinRoutine routine, int32_t argCount,
                            uint32_t properties) {
  const size_t length = name ? std::strlen(name) : kNameLimit;
  if (length >= kNameLimit) return false;
  if (Core_BuiltinTable().count >= FUNCTION_ID_SCRIPT_BASE) return false;
  if (!Core_BuiltinTable().records) {
    Core_BuiltinTable().records = static_cast<BuiltinFunction*>(Platform_MapZeroedPages(kStorageBytes));
    if (!Core_BuiltinTable().records) OutOfMemoryHandler();
  }
  if (Core_BuiltinTable().count % kGrowBy == 0)
    Platform_PrefaultForWrite(&Core_BuiltinTable().records[Core_BuiltinTable().count], sizeof(BuiltinFunction) * kGrowBy);
  Core_BuiltinTable().records[Core_BuiltinTable().count++] = BuiltinFunction{
      .name = name,
      .routine = routine,
      .realForm = nullptr,
      .realCall = nullptr,
      .element = {},
      .textCall = nullptr,
      .argCount = argCount,
      .callCounter = -1,
      .borrowsArguments = (properties & BUILTIN_BORROWS_ARGUMENTS) != 0,
      .runsNoCode = (properties & BUILTIN_RUNS_NO_CODE) != 0,
  };
  ++Core_BuiltinTable().changes;
  return true;
}

void Builtin_RegisterAll(std::span<const BuiltinEntry> entries, uint32_t properties) {
  for (const BuiltinEntry& e : entries) Code_Function_Register(e.name, e.routine, e.argCount, properties);
}

void Code_Function_SetRoutine(const char* name, BuiltinRoutine routine) {
  const int32_t i = name ? FindBuiltin(name) : -1;
  if (i < 0) return;
  BuiltinFunction& f = Core_BuiltinTable().records[i];
  if (f.routine == routine) return;  // bound again (a mode switch): it keeps what it was registered with
  f.routine = routine;
  f.realForm = nullptr;  // they stood for the routine replaced
  f.realCall = nullptr;
  f.element = {};
  f.textCall = nullptr;
  f.borrowsArguments = false;
  f.runsNoCode = false;
  ++Core_BuiltinTable().changes;
}

void Code_Function_SetRealForm(const char* name, BuiltinRealForm form) {
  const int32_t i = name ? FindBuiltin(name) : -1;
  if (i < 0) return;
  Core_BuiltinTable().records[i].realForm = form;
  ++Core_BuiltinTable().changes;
}

void Code_Function_SetRealCall(const char* name, BuiltinRealCall call, BuiltinElementAccess element) {
  const int32_t i = name ? FindBuiltin(name) : -1;
  if (i < 0) return;
  Core_BuiltinTable().records[i].realCall = call;
  Core_BuiltinTable().records[i].element = call ? element : BuiltinElementAccess{};
  ++Core_BuiltinTable().changes;
}

void Code_Function_SetTextCall(const char* name, BuiltinTextCall call) {
  const int32_t i = name ? FindBuiltin(name) : -1;
  if (i < 0) return;
  Core_BuiltinTable().records[i].textCall = call;
  ++Core_BuiltinTable().changes;
}

bool Code_Function_Lookup(const char* name, int32_t* outId) {
  int32_t unused;
  if (!outId) outId = &unused;
  *outId = -1;
  if (!name || !*name) return false;
  if (Core_BuiltinTable().lookupHooks.findScript) {
    int32_t script = Core_BuiltinTable().lookupHooks.findScript(name);
    if (script >= 0) {
      *outId = FUNCTION_ID_SCRIPT_BASE + script;
      return true;
    }
  }
  if (Core_BuiltinTable().lookupHooks.findExtensionFunction) {
    int32_t ext = Core_BuiltinTable().lookupHooks.findExtensionFunction(name);
    if (ext >= 0) {
      *outId = FUNCTION_ID_EXTENSION_BASE + ext;
      return true;
    }
  }
  *outId = FindBuiltin(name);
  return *outId >= 0;
}

int32_t Code_Function_ArgCount(int32_t id) {
  if (id >= FUNCTION_ID_EXTENSION_BASE) {
    const auto argCount = Core_BuiltinTable().lookupHooks.extensionArgCount;
    return argCount ? argCount(id - FUNCTION_ID_EXTENSION_BASE) : -100;
  }
  if (id >= FUNCTION_ID_SCRIPT_BASE) return -1;
  if (id >= 0 && id < Core_BuiltinTable().count) return Core_BuiltinTable().records[id].argCount;
  return -100;
}

BuiltinFunction* Code_Function_GetMutable(int32_t id) {
  return const_cast<BuiltinFunction*>(Code_Function_Get(id));
}

int32_t Code_Function_Count() { return Core_BuiltinTable().count; }
// The table grows by kGrowBy records at a time: the capacity is the count rounded up.
int32_t Code_Function_Capacity() { return (Core_BuiltinTable().count + kGrowBy - 1) / kGrowBy * kGrowBy; }

void Code_Function_ReleaseAll() {
  Platform_UnmapPages(Core_BuiltinTable().records, kStorageBytes);
  Core_BuiltinTable().records = nullptr;
  Core_BuiltinTable().count = 0;
  ++Core_BuiltinTable().changes;
}

void Code_Function_SetLookupHooks(const FunctionLookupHooks* hooks) {
  Core_BuiltinTable().lookupHooks = hooks ? *hooks : FunctionLookupHooks{};
}
