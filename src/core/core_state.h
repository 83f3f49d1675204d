// The core's mutable state in one struct with one accessor: the allocator's tables, the two log
// consoles, the random generator, the error report's state, the variables and the built-in
// function table, the script arguments, the run-time globals, the clock's start, the buffer table
// and its address handles, the start-up guard, the event-name buffers of error reports and the
// variable stores' pool of free nodes. Each part's type sits in a header beside the file that
// works on it; that file reaches its part through Core_State(), and other areas through the
// functions of the core's headers (the accessors below for what the script machine reads on
// every instruction or call).
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <unordered_set>

#include "core/buffer.h"
#include "core/builtin_table_state.h"
#include "core/clock.h"
#include "core/console.h"
#include "core/constants.h"
#include "core/core_hooks.h"
#include "core/error_state.h"
#include "core/memory_state.h"
#include "core/name_pool.h"
#include "core/random.h"
#include "core/run_globals.h"
#include "core/script_value.h"
#include "core/variables_state.h"
#include "core/world_interface_table.h"

struct ScriptArray;
struct VariableNode;
struct BufferHandleIndex;  // published data ranges by handle and by address (buffer_table.cpp)

struct CoreClockState {
  std::atomic<uint64_t> start{0};
  std::atomic<bool> started{false};
};

struct BufferTableState {
  IBuffer** table = nullptr;
  int32_t capacity = 0;
  BufferHandleIndex* handles = nullptr;  // made when the first address is published
  BufferFileHooks fileHooks{};
};

// The constants' names and values side by side, in definition order (the names' text in one
// pool).
struct ConstantTable {
  const char** names = nullptr;
  ScriptValue* values = nullptr;
  int32_t count = 0;
  int32_t capacity = 0;  // entries both arrays hold
  NamePool nameText;
};

// The general log ("-debugoutput" file) and the error log ("-output" file), and where each
// message goes instead while a tool or test has pointed the log elsewhere.
struct ConsoleState {
  TConsole general{1};
  TConsole errors{0};
  tagIConsole* generalLog = &general;
  tagIConsole* errorLog = &errors;
};

struct CoreState {
  AllocatorState allocator;
  ConsoleState consoles;
  RandomState random = RandomState::Seeded(0);
  ErrorState errors;
  VariablesState variables;
  BuiltinTableState builtins;
  ScriptValue arguments[SCRIPT_ARGUMENT_COUNT] = {};
  int32_t argumentCount = 0;
  ArrayOutOfRange arrayOutOfRange{};
  bool variableUnsetIsError = false;
  RunGlobals runGlobals{};
  WorldInterface world{};  // the table in force; all null until the first World() (the empty world's)
  ConstantTable constants{};
  CoreHooks hooks{};
  CoreClockState clock{};
  BufferTableState buffers{};
  std::mutex startupLock;
  bool started = false;
  // Event names of error reports are formatted here; the part buffer holds the names they
  // build on, so that no format reads the buffer it writes.
  char eventName[512] = {};
  char eventPart[512] = {};
  VariableNode* freeVariableNodes = nullptr;  // chained through allNext
  int32_t freeVariableCount = 0;
  // Live array blocks while the registry is on (null: off).
  std::unordered_set<const ScriptArray*>* liveArrays = nullptr;
};

// Made before any code runs (constant initialisation: no guard on the machine's paths, and the
// allocator works for code running before main) and never destroyed, so that code running at
// exit still finds it.
inline CoreState& Core_State() {
  static constinit CoreState state [[clang::no_destroy]];
  return state;
}

// The parts other areas read and write directly.
inline ErrorState& Core_ErrorState() { return Core_State().errors; }
inline BuiltinTableState& Core_BuiltinTable() { return Core_State().builtins; }
inline ScriptValue (&Core_ScriptArguments())[SCRIPT_ARGUMENT_COUNT] { return Core_State().arguments; }
inline int32_t& Core_ScriptArgumentCount() { return Core_State().argumentCount; }
inline ArrayOutOfRange& Core_ArrayOutOfRange() { return Core_State().arrayOutOfRange; }
inline bool& Core_VariableUnsetIsError() { return Core_State().variableUnsetIsError; }
