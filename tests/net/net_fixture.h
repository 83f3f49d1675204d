// Fixture of the network tests: the buffer, ds and network families registered once, the
// networking map made through the ds built-ins, and every networking event recorded (with its
// map and packet) before an optional handler runs as the game's event code would.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/buffer.h"
#include "core/error_report.h"
#include "lib/buffer_builtins.h"
#include "lib/ds_builtins.h"
#include "lib/ds_tables.h"
#include "net/net_builtins.h"
#include "net/net_manager.h"
#include "net/net_server.h"
#include "net/net_socket.h"
#include "platform/platform_clock.h"
#include "platform/platform_socket.h"
#include "platform/test_seams.h"
#include "support/builtin_call.h"
#include "support/capture_console.h"

// One networking event as the handler sees it. The -1 defaults mark what an event did not carry: a
// type 3 event leaves socket at -1, and other types leave buffer and size at -1 and data empty.
struct NetEvent {
  int type = 0, id = -1, socket = -1, buffer = -1, size = -1;
  std::string ip;
  std::string data;  // the packet's bytes
  int asyncLoad = -1;
};

class NetTest : public ::testing::Test {
 protected:
  using Val = qvtest::Val;

  // gtest runs this once for each suite built on the fixture, so a second suite in the same
  // process finds the built-in's id and skips the registration.
  static void SetUpTestSuite() {
    if (qvtest::BuiltinId("network_create_socket") < 0) {
      InitDsFunctions();
      InitBufferFunctions();
      InitNetworkFunctions();
    }
  }

  void SetUp() override {
    Error_ResetState();
    Core_ErrorState().dialogs = false;
    Network_DestroyAll();
    NetworkHooks hooks;
    hooks.raiseOtherEvent = RaiseEvent;
    hooks.mapCreate = [](int32_t buckets) { return static_cast<int32_t>(Call("ds_map_create", {buckets}).real()); };
    hooks.mapClear = [](int32_t map) { Call("ds_map_clear", {map}); };
    hooks.mapIdentity = [](int32_t map) -> const void* { return Ds_MapTable.Get(map); };
    hooks.mapAddReal = [](int32_t map, const char* key, double v) { DsMap_AddReal(map, key, v); };
    hooks.mapAddString = [](int32_t map, const char* key, const char* t) { DsMap_AddString(map, key, t); };
    Network_SetHooks(hooks);
    // Set at the end because RaiseEvent uses this pointer without a check: no event may be raised
    // outside the span between here and TearDown's last line.
    Current() = this;
  }

  void TearDown() override {
    // Sockets go first, while the hooks and the maps and buffers behind them still exist; only
    // then are the hooks emptied and the buffers and ds structures freed.
    Network_DestroyAll();
    Network_SetHooks(NetworkHooks{});
    Buffer_DeleteAll();
    Ds_FreeAll();
    Error_ResetState();
    TestSeams_ForTest().broadcastAddress.clear();
    TestSeams_ForTest().virtualClock = false;
    Current() = nullptr;
  }

  static Val Call(const char* name, std::vector<Val> args = {}) { return qvtest::CallBuiltin(name, std::move(args)); }

  // A buffer holding the text's bytes.
  static int Buf(const std::string& text) {
    // Empty text still gets a one-byte buffer, so Buf("") has size 1 and Buf("abc") size 3.
    int id = Buffer_Create(static_cast<int32_t>(text.size() > 0 ? text.size() : 1), BUFFER_FIXED, 1);
    std::copy(text.begin(), text.end(), Buffer_Get(id)->Data());
    return id;
  }
  static int Port(int serverId) { return Network_SlotServer(serverId)->Port(); }

  // Ticks (on real time) until `done` or about two seconds passed.
  static bool TickUntil(const std::function<bool()>& done) {
    // The condition is asked before and after a tick and once more on return, so it must be cheap
    // and free of side effects. The sleep is a real one because a test may have turned the virtual
    // clock on, under which sleeping takes no time.
    for (int i = 0; i < 2000 && !done(); ++i) {
      Network_Tick();
      if (!done()) Platform_SleepMillisecondsReal(1);
    }
    return done();
  }
  // The count is the total since the test began, not the number of new events: with two recorded,
  // waiting for one more means passing 3.
  bool TickForEvents(size_t count) { return TickUntil([&] { return events.size() >= count; }); }

  std::vector<NetEvent> events;
  std::function<void(const NetEvent&)> handler;

 private:
  // The hook is a static function that receives only the subtype, so the running test is found
  // through this one shared pointer.
  static NetTest*& Current() {
    static NetTest* current = nullptr;
    return current;
  }

  static void RaiseEvent(int32_t subtype) {
    EXPECT_EQ(subtype, kNetworkingEvent);
    NetTest* t = Current();
    int map = Network_AsyncLoad();
    auto real = [&](const char* key) { return static_cast<int>(Call("ds_map_find_value", {map, key}).real()); };
    NetEvent e;
    e.asyncLoad = map;
    e.type = real("type");
    e.id = real("id");
    e.ip = Call("ds_map_find_value", {map, "ip"}).text();
    if (e.type == 3) {
      e.buffer = real("buffer");
      e.size = real("size");
      // The bytes are copied during the event so that a test can compare them later, whatever
      // becomes of the buffer. The length is the buffer's own size, kept apart from the reported
      // one in size.
      if (IBuffer* b = Buffer_Get(e.buffer)) e.data.assign(reinterpret_cast<const char*>(b->Data()), b->Size());
    } else {
      e.socket = real("socket");
    }
    t->events.push_back(e);
    // The handler gets the local copy, not the element in the vector, so events raised from inside
    // it may grow the vector without invalidating its argument.
    if (t->handler) t->handler(e);
  }
};
