// The table of script-callable built-in functions.
#include "core/builtin_table.h"

#include <cstring>

#include "core/memory_manager.h"
#include "platform/platform_memory.h"

namespace {

constexpr int32_t kGrowBy = 500;
// Ids from FUNCTION_ID_SCRIPT_BASE up name scripts, so no built-in can sit past it.
constexpr size_t kStorageBytes = sizeof(BuiltinFunction) * FUNCTION_ID_SCRIPT_BASE;

// The records live in one range of the system's zero pages, made at the first registration and
// never moved: the table grows by 500 records at a time, and growing a heap block would copy
// and zero it over again at each step of registering the built-ins at start-up; untouched
// pages of the range cost nothing.
FunctionLookupHooks g_Hooks{};

}  // namespace

bool Code_Function_Register(const char* name, BuiltinRoutine routine, int32_t argCount,
                            uint32_t properties) {
  // A name that does not fit the record is refused rather than cut: a cut name would bind to
  // calls of another function.
  if (!name || std::strlen(name) >= sizeof(BuiltinFunction::name)) return false;
  if (g_builtinTable.count >= FUNCTION_ID_SCRIPT_BASE) return false;
  if (!g_builtinTable.records) {
    g_builtinTable.records = static_cast<BuiltinFunction*>(Platform_MapZeroedPages(kStorageBytes));
    if (!g_builtinTable.records) OutOfMemoryHandler();
  }
  BuiltinFunction& f = g_builtinTable.records[g_builtinTable.count++];
  std::memset(&f, 0, sizeof f);
  std::strcpy(f.name, name);
  f.routine = routine;
  f.argCount = argCount;
  f.callCounter = -1;
  f.borrowsArguments = (properties & BUILTIN_BORROWS_ARGUMENTS) != 0;
  f.runsNoCode = (properties & BUILTIN_RUNS_NO_CODE) != 0;
  return true;
}

void Code_Function_SetRoutine(const char* name, BuiltinRoutine routine) {
  if (!name) return;
  for (int32_t i = 0; i < g_builtinTable.count; ++i) {
    if (std::strcmp(g_builtinTable.records[i].name, name) == 0) {
      g_builtinTable.records[i].routine = routine;
      g_builtinTable.records[i].realForm = nullptr;  // it stood for the routine replaced
      g_builtinTable.records[i].borrowsArguments = false;
      g_builtinTable.records[i].runsNoCode = false;
      return;
    }
  }
}

void Code_Function_SetRealForm(const char* name, BuiltinRealForm form) {
  if (!name) return;
  for (int32_t i = 0; i < g_builtinTable.count; ++i) {
    if (std::strcmp(g_builtinTable.records[i].name, name) == 0) {
      g_builtinTable.records[i].realForm = form;
      return;
    }
  }
}

bool Code_Function_Lookup(const char* name, int32_t* outId) {
  int32_t unused;
  if (!outId) outId = &unused;
  *outId = -1;
  if (!name || !*name) return false;
  if (g_Hooks.findScript) {
    int32_t script = g_Hooks.findScript(name);
    if (script >= 0) {
      *outId = FUNCTION_ID_SCRIPT_BASE + script;
      return true;
    }
  }
  if (g_Hooks.findExtensionFunction) {
    int32_t ext = g_Hooks.findExtensionFunction(name);
    if (ext >= 0) {
      *outId = FUNCTION_ID_EXTENSION_BASE + ext;
      return true;
    }
  }
  for (int32_t i = 0; i < g_builtinTable.count; ++i) {
    if (std::strcmp(g_builtinTable.records[i].name, name) == 0) {
      *outId = i;
      return true;
    }
  }
  return false;
}

int32_t Code_Function_ArgCount(int32_t id) {
  if (id >= FUNCTION_ID_EXTENSION_BASE)
    return g_Hooks.extensionArgCount ? g_Hooks.extensionArgCount(id - FUNCTION_ID_EXTENSION_BASE)
                                     : -100;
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
}

void Code_Function_SetLookupHooks(const FunctionLookupHooks* hooks) {
  g_Hooks = hooks ? *hooks : FunctionLookupHooks{};
}
