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
  for (int32_t i = 0; i < g_builtinTable.count; ++i) {
    const char* candidate = g_builtinTable.records[i].name;
    if (candidate[0] == name[0] && std::strcmp(candidate, name) == 0) return i;
  }
  return -1;
}

}  // namespace

bool Code_Function_Register(const char* name, BuiltinRoutine routine, int32_t argCount,
                            uint32_t properties) {
  const size_t length = name ? std::strlen(name) : kNameLimit;
  if (length >= kNameLimit) return false;
  if (g_builtinTable.count >= FUNCTION_ID_SCRIPT_BASE) return false;
  if (!g_builtinTable.records) {
    g_builtinTable.records = static_cast<BuiltinFunction*>(Platform_MapZeroedPages(kStorageBytes));
    if (!g_builtinTable.records) OutOfMemoryHandler();
  }
  if (g_builtinTable.count % kGrowBy == 0)
    Platform_PrefaultForWrite(&g_builtinTable.records[g_builtinTable.count], sizeof(BuiltinFunction) * kGrowBy);
  g_builtinTable.records[g_builtinTable.count++] = BuiltinFunction{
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
  ++g_builtinTable.changes;
  return true;
}

void Builtin_RegisterAll(std::span<const BuiltinEntry> entries, uint32_t properties) {
  for (const BuiltinEntry& e : entries) Code_Function_Register(e.name, e.routine, e.argCount, properties);
}

void Code_Function_SetRoutine(const char* name, BuiltinRoutine routine) {
  const int32_t i = name ? FindBuiltin(name) : -1;
  if (i < 0) return;
  BuiltinFunction& f = g_builtinTable.records[i];
  if (f.routine == routine) return;  // bound again (a mode switch): it keeps what it was registered with
  f.routine = routine;
  f.realForm = nullptr;  // they stood for the routine replaced
  f.realCall = nullptr;
  f.element = {};
  f.textCall = nullptr;
  f.borrowsArguments = false;
  f.runsNoCode = false;
  ++g_builtinTable.changes;
}

void Code_Function_SetRealForm(const char* name, BuiltinRealForm form) {
  const int32_t i = name ? FindBuiltin(name) : -1;
  if (i < 0) return;
  g_builtinTable.records[i].realForm = form;
  ++g_builtinTable.changes;
}

void Code_Function_SetRealCall(const char* name, BuiltinRealCall call, BuiltinElementAccess element) {
  const int32_t i = name ? FindBuiltin(name) : -1;
  if (i < 0) return;
  g_builtinTable.records[i].realCall = call;
  g_builtinTable.records[i].element = call ? element : BuiltinElementAccess{};
  ++g_builtinTable.changes;
}

void Code_Function_SetTextCall(const char* name, BuiltinTextCall call) {
  const int32_t i = name ? FindBuiltin(name) : -1;
  if (i < 0) return;
  g_builtinTable.records[i].textCall = call;
  ++g_builtinTable.changes;
}

bool Code_Function_Lookup(const char* name, int32_t* outId) {
  int32_t unused;
  if (!outId) outId = &unused;
  *outId = -1;
  if (!name || !*name) return false;
  if (g_builtinTable.lookupHooks.findScript) {
    int32_t script = g_builtinTable.lookupHooks.findScript(name);
    if (script >= 0) {
      *outId = FUNCTION_ID_SCRIPT_BASE + script;
      return true;
    }
  }
  if (g_builtinTable.lookupHooks.findExtensionFunction) {
    int32_t ext = g_builtinTable.lookupHooks.findExtensionFunction(name);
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
    const auto argCount = g_builtinTable.lookupHooks.extensionArgCount;
    return argCount ? argCount(id - FUNCTION_ID_EXTENSION_BASE) : -100;
  }
  if (id >= FUNCTION_ID_SCRIPT_BASE) return -1;
  if (id >= 0 && id < g_builtinTable.count) return g_builtinTable.records[id].argCount;
  return -100;
}

BuiltinFunction* Code_Function_GetMutable(int32_t id) {
  return const_cast<BuiltinFunction*>(Code_Function_Get(id));
}

int32_t Code_Function_Count() { return g_builtinTable.count; }
// The table grows by kGrowBy records at a time: the capacity is the count rounded up.
int32_t Code_Function_Capacity() { return (g_builtinTable.count + kGrowBy - 1) / kGrowBy * kGrowBy; }

void Code_Function_ReleaseAll() {
  Platform_UnmapPages(g_builtinTable.records, kStorageBytes);
  g_builtinTable.records = nullptr;
  g_builtinTable.count = 0;
  ++g_builtinTable.changes;
}

void Code_Function_SetLookupHooks(const FunctionLookupHooks* hooks) {
  g_builtinTable.lookupHooks = hooks ? *hooks : FunctionLookupHooks{};
}
