// Sequences of networking events into the game's real handlers, as a host and as a client: a
// connection coming or going, any bytes from any socket, the host's begin step, a round starting
// or ending. No sequence may end the game with a fatal error, the host's sockets and numbers
// always agree (position = number, 0..n-1), a client's round numbers stay those of a valid start
// packet, and only placed traps are ever fired.
//
// The world is loaded once; each input starts from an empty room and zeroed globals, and after it
// the world must hold no more instances, containers, buffers or particles than before (nothing
// leaks from one input into the next). An input is read for at most kMaxEvents events: a full
// lobby and a round fit in far fewer, and longer inputs would only make each run slower.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <vector>

#include "tests/support/lan_world.h"
#include "lib/ds_tables.h"
#include "script/script_hooks.h"
#include "script/compiled_code.h"

using namespace game;

namespace {

constexpr int kMaxEvents = 200;

qvtest::LanWorld& World() {
  static qvtest::LanWorld world;
  static bool ready = [] {
    std::string error;
    if (!world.Load(QV_BINARY_DIR "/game/traitor-house.win", &error)) std::abort();
    Script_SetHook(&ScriptHooks::fatalExit, [](int) { __builtin_trap(); });
    std::atexit([] { world.Unload(); });  // before the leak check at exit
    return true;
  }();
  (void)ready;
  return world;
}

// The world's holdings between inputs, counted once the network's event map (made at its first
// event and kept) exists.
const qvtest::LanWorld::Census& Baseline() {
  static const qvtest::LanWorld::Census baseline = [] {
    const uint8_t byte = 0;
    World().Receive(qvtest::kFakeServer, {&byte, 1});
    World().Reset();
    return World().Count();
  }();
  return baseline;
}

struct Input {
  const uint8_t* data;
  size_t size, at = 0;
  int events = 0;
  bool More() { return at < size && events++ < kMaxEvents; }
  uint8_t Byte() { return at < size ? data[at++] : 0; }
  std::span<const uint8_t> Bytes() {
    size_t n = Byte() % 48;
    if (n > size - at) n = size - at;
    at += n;
    return {data + at - n, n};
  }
};

// The host's sockets and numbers, read straight from the containers: this check runs after
// every event, and through the built-ins it would cost as much as the event.
CDS_List& Sockets(CInstance* c) {
  CDS_List* list = Ds_ListTable.Get(static_cast<int64_t>(I(c, inst::socketlist).Real()));
  if (!list) __builtin_trap();
  return *list;
}
double ListSize(CInstance* c) { return Sockets(c).Size(); }

void CheckNumbers(CInstance* c) {
  CDS_List& list = Sockets(c);
  CDS_Map* numbers = Ds_MapTable.Get(static_cast<int64_t>(I(c, inst::clients).Real()));
  if (!numbers || numbers->Size() != list.Size()) __builtin_trap();
  for (int32_t k = 0; k < list.Size(); ++k) {
    const DsMapEntry* e = numbers->Find(list.Get(k));
    if (!e || e->value.kind != VALUE_REAL || e->value.real != k) __builtin_trap();
  }
}

void Host(Input& in) {
  CInstance* c = World().MakeController(true);
  std::vector<CInstance*> players;
  double roundSize = -1;
  while (in.More()) {
    const uint8_t op = in.Byte();
    const double socket = 10 + in.Byte() % 12;
    switch (op % 5) {
      case 0: World().Connect(socket); break;
      case 1: World().Disconnect(socket); break;
      case 2: World().Receive(socket, in.Bytes()); break;
      case 3: World().BeginStep(); break;
      default:
        if (Eq(G(global::gameState), CMD_GAME)) {
          G(global::gameState) = CMD_LOBBY;
          for (CInstance* p : players) Native_InstanceDestroy(p);
          players.clear();
          roundSize = -1;
          World().Purge();
        } else {
          // The game room: one player and one Keys row per connection.
          roundSize = ListSize(c);
          G(global::Keys) = 0;
          for (double n = 0; n < roundSize; ++n) {
            CInstance* p = World().Make(objPlayer);
            I(p, inst::mHealth) = 1 + in.Byte() % 4;
            I(p, inst::mAmITheTraitor) = n == 0;
            for (int k = 0; k <= KEY_SHIFT; ++k) G(global::Keys).SetAt(n, k, 0);
            players.push_back(p);
          }
          G(global::gameState) = CMD_GAME;
          g_RunState.new_room = ROOM_CHANGE_NONE;
        }
    }
    CheckNumbers(c);
    if (Eq(G(global::gameState), CMD_GAME) && ListSize(c) != roundSize) __builtin_trap();
    if (Eq(G(global::gameState), CMD_LOBBY)) roundSize = -1;
  }
}

void Client(Input& in) {
  CInstance* c = World().MakeController(false);
  std::vector<int32_t> traps;
  while (in.More()) {
    const uint8_t op = in.Byte();
    switch (op % 4) {
      case 0: World().Receive(qvtest::kFakeOwnClient, in.Bytes()); break;
      case 1: World().Receive(50, in.Bytes()); break;
      case 2:
        // The game room after a start packet: the own player and one other per other number.
        if (g_RunState.new_room == rmGame) {
          g_RunState.new_room = ROOM_CHANGE_NONE;
          World().Make(objPlayer);
          for (double n = 1; n < G(global::playerTotal).Real(); ++n) World().Make(objOtherPlayer);
          World().Make(objBlood);
        }
        break;
      default: traps.push_back(World().Make(op & 4 ? objChandTrap : objFireAxe)->id);
    }
    if (Eq(G(global::gameState), CMD_GAME)) {
      const double total = G(global::playerTotal).Real(), me = G(global::MyNumber).Real();
      if (total < 1 || total > 10 || me < 0 || me >= total) __builtin_trap();
    }
    (void)c;
  }
  for (const qvtest::LanWorld::Raised& r : qvtest::LanWorld::raised()) {
    bool isTrap = false;
    for (int32_t id : traps) isTrap = isTrap || id == r.instance;
    if (!isTrap) __builtin_trap();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const qvtest::LanWorld::Census& before = Baseline();
  Input in{data + 1, size - 1};
  if (data[0] & 1)
    Client(in);
  else
    Host(in);
  World().Reset();
  const qvtest::LanWorld::Census after = World().Count();
  if (!(after == before)) {
    std::fprintf(stderr,
                 "left behind (before -> after): instances %d -> %d, maps %d -> %d, lists %d -> %d, grids %d -> %d, "
                 "buffers %d -> %d, particle systems %d -> %d, particle types %d -> %d\n",
                 before.instances, after.instances, before.maps, after.maps, before.lists, after.lists, before.grids,
                 after.grids, before.buffers, after.buffers, before.particleSystems, after.particleSystems,
                 before.particleTypes, after.particleTypes);
    __builtin_trap();
  }
  return 0;
}
