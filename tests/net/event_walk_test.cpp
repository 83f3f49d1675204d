// qv-test-link: lib
// Without a hook from the world, the networking event reaches every active instance of the room
// through the world's performEvent, with async_load set while it runs.
#include <vector>

#include "net/net_fixture.h"
#include "support/fake_world.h"

namespace {

// One record per performEvent call. The asyncLoad value is sampled inside the call, because
// Network_AsyncLoad() is back at -1 once the event has ended.
struct Performed {
  int32_t self, other, type, number, asyncLoad;
};
// The performEvent lambda captures nothing, so its records go to this namespace-scope vector,
// which the test clears just before raising its event.
std::vector<Performed> g_performed;

TEST_F(NetTest, DefaultWalkRaisesOnActiveRoomInstances) {
  FakeWorld world;
  world.Add(100001, 3);
  // The destroyed instance sits between two live ones, so a walk that stopped at it instead of
  // skipping it would miss 100003.
  world.Add(100002, 4)->markedDestroyed = true;
  world.Add(100003, 5);
  WorldInterface table = World();
  table.performEvent = [](CInstance* self, CInstance* other, int32_t type, int32_t number) {
    g_performed.push_back({World().instanceId(self), World().instanceId(other), type, number, Network_AsyncLoad()});
    return true;
  };
  World_RegisterInterface(&table);
  NetworkHooks hooks = Network_State().hooks;
  // Clearing only this hook selects the default walk; the other hooks keep what the fixture
  // installed.
  hooks.raiseOtherEvent = nullptr;
  Network_SetHooks(hooks);
  g_performed.clear();

  Network_ConnectEvent(1, 2, true);

  ASSERT_EQ(g_performed.size(), 2u);
  EXPECT_EQ(g_performed[0].self, 100001);
  EXPECT_EQ(g_performed[0].other, 100001);
  EXPECT_EQ(g_performed[0].type, 7);
  EXPECT_EQ(g_performed[0].number, 68);
  EXPECT_GE(g_performed[0].asyncLoad, 0);
  EXPECT_EQ(g_performed[1].self, 100003);
  EXPECT_EQ(Network_AsyncLoad(), -1);
}

TEST_F(NetTest, SocketErrorTexts) {
  qvtest::CaptureConsole log(&Core_GeneralLog());
  struct Case {
    int err;
    int32_t windows;
    const char* logged;
  };
  const Case cases[] = {
      {ECONNREFUSED, 10061, "Error (WSAECONNREFUSED): Connection refused.\r\n"},
      {ETIMEDOUT, 10060, "Error (WSAETIMEDOUT): Connection timed out.\r\n"},
      {EINTR, 10004, "Error (WSAEINTR): interrupted system call\r\n"},
      {EADDRINUSE, 10048, ""},  // not in the table: nothing logged
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Platform_SocketMapErrno(c.err), c.windows);
    const char* name = nullptr;
    const char* description = nullptr;
    bool listed = Network_SocketErrorText(c.windows, &name, &description);
    // An empty logged text doubles as the mark for a number that the table does not list.
    EXPECT_EQ(listed, c.logged[0] != '\0');
    if (listed) EXPECT_EQ(std::string("Error (") + name + "): " + description + "\r\n", c.logged);
  }
  // A refused connect leaves its number as the last socket error.
  PlatformSocket probe = Platform_SocketOpen(false);
  // Binding to port 0 lets the system pick a free port, and closing the probe leaves that port
  // without a listener.
  Platform_SocketBindAny(probe, 0);
  int port = Platform_SocketLocalPort(probe);
  Platform_SocketClose(probe);
  PlatformSocket s = Platform_SocketOpen(false);
  EXPECT_EQ(Platform_SocketConnect(s, 0x7F000001, port, 1000), -1);
  Platform_SocketClose(s);
  Network_ReportSocketError();
  // The whole log is compared, so the lookups in the loop above must not have logged anything
  // themselves.
  EXPECT_EQ(log.text, "Error (WSAECONNREFUSED): Connection refused.\r\n");
}

}  // namespace
