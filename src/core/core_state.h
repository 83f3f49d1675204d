// The core's mutable state in one struct with one accessor: the run-time globals, the clock's
// start, the buffer table and its address handles, the start-up guard, the event-name buffers
// of error reports and the variable stores' pool of free nodes. Each file reaches its part
// through Core_State(); other areas call the core's functions, and g_RunGlobals is a reference
// into the struct.
//
// What stays apart: the allocator, the two log consoles and the random generator, which are
// constant-initialised so that code running before and after main can use them; the error
// state, the variable table, the built-in function table and the script arguments, which the
// script machine reads on every call.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <unordered_map>
#include <unordered_set>

#include "core/buffer.h"
#include "core/clock.h"
#include "core/constants.h"
#include "core/name_pool.h"
#include "core/run_globals.h"
#include "core/script_value.h"
#include "core/world_interface.h"

struct ScriptArray;
struct VariableNode;

struct CoreClockState {
  std::atomic<uint64_t> start{0};
  std::atomic<bool> started{false};
  ClockMessagePump pump = nullptr;
};

// A published range of buffer data, by its first 32-bit handle.
struct BufferHandleRange {
  uint8_t* data;
  uint32_t length;
};

struct BufferTableState {
  IBuffer** table = nullptr;
  int32_t capacity = 0;
  std::map<uint32_t, BufferHandleRange> ranges;           // by first handle
  std::unordered_map<const void*, uint32_t> byData;  // data address -> first handle
  BufferFileHooks fileHooks{};
};

// The constants' names and values side by side, in definition order (the names' text in one
// pool), and the hooks the built-in constants reach other parts through.
struct ConstantTable {
  const char** names = nullptr;
  ScriptValue* values = nullptr;
  int32_t count = 0;
  int32_t capacity = 0;  // entries both arrays hold
  NamePool nameText;
  ConstantResourceFinder findResource = nullptr;
  MessageBoxPresenter presenter = nullptr;
};

struct CoreState {
  RunGlobals runGlobals{};
  WorldInterface world{};  // the table in force (the empty world's until one registers)
  ConstantTable constants{};
  ScriptValueErrorHook indexErrorHook = nullptr;  // null: a fatal run-time error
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

CoreState* CoreState_Make();
inline CoreState& Core_State() {
  static CoreState* state = CoreState_Make();
  return *state;
}
