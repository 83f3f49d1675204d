// The remote debugger's request handler fed arbitrary blocks over a small fixture state (an
// instance, a live array, a ds_list and ds_map, pending output): it never reads outside the
// block, and every reply it sends starts with the reply header.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "core/buffer.h"
#include "core/debug_records.h"
#include "core/run_globals.h"
#include "lib/ds_debug.h"
#include "lib/ds_tables.h"
#include "services/debugger.h"

namespace {

ScriptValue g_array{};

void Setup() {
  DebuggerHooks h;
  h.send = [](void*, const uint8_t* b, size_t n) {
    if (n < 8 || std::memcmp(b, "\xDE\xC0\x11\xBE", 4) != 0) __builtin_trap();
  };
  h.writeInstance = [](IBuffer* r, int32_t id) {
    if (id != 100000) return false;
    for (int i = 0; i < 64; ++i) r->WriteU32(static_cast<uint32_t>(i));
    VM_WriteDebugVariables(r, nullptr);
    return true;
  };
  h.writeCall = [](IBuffer* r) { r->WriteU32(0xFFFFFFFFu); };
  h.writeDs = VM_WriteDebugDs;
  h.evaluate = [](const char* text, ScriptValue* result) {
    if (std::strlen(text) % 2) return false;
    *result = ScriptValue_String(text);
    return true;
  };
  h.setBreakpoint = [](uint32_t, bool) { return false; };
  Debugger_SetHooks(h);
  Debugger_State().remoteOutput = true;
  ScriptArray_TrackLive(true);
  ScriptArray_ElementForWrite(&g_array, 3)->real = 1;
  auto* list = new CDS_List();
  ScriptValue v = ScriptValue_String("item");
  list->Add(&v);
  ScriptValue_Free(&v);
  Ds_ListTable.Add(list);
  auto* map = new CDS_Map();
  ScriptValue k = ScriptValue_Real(1);
  map->Add(&k, &g_array);
  Ds_MapTable.Add(map);
}

// Takes the fixture down at exit, so the leak check sees only what a request left behind.
struct Fixture {
  Fixture() { Setup(); }
  ~Fixture() {
    Ds_ListTable.DestroyAll();
    Ds_MapTable.DestroyAll();
    ScriptValue_Free(&g_array);
    ScriptArray_TrackLive(false);
    Debugger_Reset();
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Fixture fixture;
  (void)fixture;
  // The block is copied into a block of its exact size, so a read past it is caught.
  auto* block = new uint8_t[size > 0 ? size : 1];
  if (size > 0) std::memcpy(block, data, size);
  g_RunGlobals.debugPaused = size > 0 && (data[0] & 1);
  Debug_AppendOutput("output\n");
  Debug_HandleRequests(nullptr, block, size);
  delete[] block;
  return 0;
}
