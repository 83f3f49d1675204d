// The game's real data and compiled code in this process, without a window: the runner's
// built-ins bound to the game's names, a room to put instances in, and the networking event
// raised as the runner raises it (Network_ConnectEvent, Network_DeliverPacket). Sockets are
// ids only: what the game sends to them goes nowhere, and its packet buffer shows what it
// wrote last. The objects' own event handlers are the game's, except the ones this world
// records instead: the player's user events and the traps' trigger (user event 10).
//
// Used by the game's handler tests and the packet fuzz targets. The file links the game's code
// (traitor_house_logic) and the runner's built-in families (qv_runner_builtins).
#pragma once

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "core/buffer.h"
#include "core/error_report.h"
#include "core/variables.h"
#include "data/game_data.h"
#include "game/logic/frame.h"
#include "game/logic/handlers.h"
#include "game/logic/network_shared.h"
#include "game/logic/start.h"
#include "lib/ds_builtins.h"
#include "lib/ds_tables.h"
#include "main/runner_wiring.h"
#include "net/net_manager.h"
#include "script/compiled_code.h"
#include "world/builtin_variables.h"
#include "world/event_context.h"
#include "world/event_dispatch.h"
#include "world/instance.h"
#include "world/instance_builtins.h"
#include "world/object.h"
#include "world/particles.h"
#include "world/resource_load.h"
#include "world/room.h"
#include "world/room_table.h"
#include "world/run_main.h"
#include "world/run_state.h"

namespace qvtest {

// Fake network ids (the table holds 0..63).
constexpr double kFakeServer = 60;
constexpr double kFakeOwnClient = 61;

class LanWorld {
 public:
  struct Raised {
    int32_t instance;
    int32_t subtype;  // 10 + the user event
  };

  // Loads the game data at `path` once per process; false (with the reason) when it cannot.
  bool Load(const std::string& path, std::string* error) {
    if (loaded_) return true;
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    file_.resize(in ? static_cast<size_t>(in.tellg()) : 0);
    in.seekg(0);
    in.read(reinterpret_cast<char*>(file_.data()), static_cast<std::streamsize>(file_.size()));
    if (file_.empty()) return Fail(error, "cannot read " + path);
    Run_EarlyInit();
    Core_ErrorState().dialogs = false;
    GameDataHooks hooks;
    hooks.registerBuiltins = InitQVSFunctions;
    hooks.createGlobalSlots = Code_CreateGlobalSlots;
    GameData_SetHooks(hooks);
    if (Variable_BuiltInCount() == 0) Variable_RegisterAllBuiltIns();
    GameData_RegisterChunkLoader(ChunkTag("OBJT"), Object_Load, Object_Free);
    GameData_RegisterChunkLoader(ChunkTag("ROOM"), Room_Load, Room_Free);
    game::RegisterWithRunner();
    Patch();
    Code_SetCompiledTable(table_.data(), game::kCompiledCodeCount);
    if (!Code_Load(file_.data(), static_cast<uint32_t>(file_.size())) || !LoadGameData())
      return Fail(error, "the game data did not load");
    if (!Object_Prepare() || !Room_Prepare()) return Fail(error, "the objects or rooms did not prepare");
    ObjectLists_Build();
    Room_SetCurrent(&room_);
    NetworkHooks net;
    net.raiseOtherEvent = [](int32_t subtype) { Run_ListedEvent(7, subtype); };
    // The bucket count the network asks for, as the runner's wiring does: a default map's
    // thousands of buckets would be refilled at every event.
    net.mapCreate = [](int32_t buckets) {
      ScriptValue result{}, arg = ScriptValue_Real(buckets);
      F_DsMapCreate(result, nullptr, nullptr, 1, &arg);
      return static_cast<int32_t>(result.real);
    };
    net.mapClear = [](int32_t map) {
      ScriptValue result{}, arg = ScriptValue_Real(map);
      F_DsMapClear(result, nullptr, nullptr, 1, &arg);
    };
    net.mapIdentity = [](int32_t map) -> const void* { return Ds_MapTable.Get(map); };
    net.mapAddReal = [](int32_t map, const char* key, double value) { DsMap_AddReal(map, key, value); };
    net.mapAddString = [](int32_t map, const char* key, const char* text) { DsMap_AddString(map, key, text); };
    Network_SetHooks(net);
    static BuiltinVariableSources sources{};
    sources = Variable_Sources();
    sources.asyncLoad = [] { return Network_AsyncLoad(); };
    Variable_SetSources(&sources);
    loaded_ = true;
    return true;
  }

  // Empties the room and the game's globals: a fresh copy of the game.
  void Reset() {
    g_RunState.new_room = ROOM_CHANGE_NONE;  // a pending room change would hold destroy events back
    for (CInstance* i = room_.active.first; i; i = i->next) Native_InstanceDestroy(i);
    Purge();
    for (int32_t s = 0; s < game::kGlobalSlotCount; ++s) game::G(static_cast<game::global::Slot>(s)) = 0;
    raised().clear();
  }

  // What one sequence of events could leave behind for the next: live instances, containers,
  // buffers and particle systems and types. Equal counts before and after a Reset show it left
  // nothing.
  struct Census {
    int32_t instances = 0, maps = 0, lists = 0, grids = 0, buffers = 0, particleSystems = 0, particleTypes = 0;
    bool operator==(const Census&) const = default;
  };
  Census Count() const {
    Census c;
    for (CInstance* i = room_.active.first; i; i = i->next) ++c.instances;
    c.maps = Live(Ds_MapTable);
    c.lists = Live(Ds_ListTable);
    c.grids = Live(Ds_GridTable);
    for (int32_t b = 0; b < Buffer_TableCapacity(); ++b) c.buffers += Buffer_Get(b) != nullptr;
    const ParticleState& particles = Particle_State();
    for (size_t s = 0; s < particles.systems.size(); ++s) c.particleSystems += ParticleSystem_Exists(static_cast<int32_t>(s));
    for (size_t t = 0; t < particles.types.size(); ++t) c.particleTypes += ParticleType_Exists(static_cast<int32_t>(t));
    return c;
  }

  // Frees everything the world loaded (the end of a test program).
  void Unload() {
    if (!loaded_) return;
    Reset();
    Room_SetCurrent(nullptr);
    room_.Reset();
    World_FreeAll();
    GameData_Release();
    Ds_FreeAll();
    Buffer_DeleteAll();
    loaded_ = false;
  }

  CInstance* Make(int32_t object, double x = 0, double y = 0) {
    return room_.CreateInstance(static_cast<float>(x), static_cast<float>(y), object);
  }

  // A controller as its create event leaves it, without sockets: the host's with its server and
  // own loop-back client at the fake ids, a client's with its socket at kFakeOwnClient.
  CInstance* MakeController(bool host) {
    using namespace game;
    G(global::haveServer) = host;
    ResetControllerState();  // a new controller starts a new lobby, as its create event does
    CInstance* c = Make(objNetworkController);
    I(c, inst::buff) = Call(c, c, fn::buffer_create, 2048, BUFFER_GROW, 1);
    for (int k = 0; k < 10; ++k) {
      I(c, inst::ready).SetAt(k, false);
      I(c, inst::name).SetAt(k, "");
    }
    I(c, inst::client) = kFakeOwnClient;
    G(global::client) = kFakeOwnClient;
    if (host) {
      I(c, inst::broadcast_buffer) = Call(c, c, fn::buffer_create, 32, BUFFER_GROW, 1);
      // Fewer buckets than the game's default: nothing walks this map in order, and refilling
      // thousands of buckets for each new controller would be most of a short fuzz input's time.
      I(c, inst::clients) = Call(c, c, fn::ds_map_create, 16);
      I(c, inst::socketlist) = Call(c, c, fn::ds_list_create);
      I(c, inst::server) = kFakeServer;
      G(global::MyNumber) = 0;
    } else {
      G(global::MyNumber) = -1;
    }
    return c;
  }

  // The networking events, as the runner raises them.
  void Connect(double socket) { Network_ConnectEvent(static_cast<int32_t>(kFakeServer), static_cast<int32_t>(socket), true); }
  void Disconnect(double socket) { Network_ConnectEvent(static_cast<int32_t>(kFakeServer), static_cast<int32_t>(socket), false); }
  void Receive(double from, std::span<const uint8_t> bytes) {
    Network_DeliverPacket(static_cast<int32_t>(from), "127.0.0.1", bytes.data(), bytes.size());
  }

  // One begin step of every instance, then the removal of the destroyed ones.
  void BeginStep() {
    Run_StepEvents(1);
    Purge();
  }
  void Purge() { room_.PurgeDestroyed(); }

  // The bytes the controller wrote last into its packet buffer (`size` of them).
  static std::vector<uint8_t> LastWritten(CInstance* controller, size_t size) {
    IBuffer* b = Buffer_Get(static_cast<int32_t>(game::I(controller, game::inst::buff).Real()));
    if (!b || static_cast<size_t>(b->Size()) < size) return {};
    return std::vector<uint8_t>(b->Data(), b->Data() + size);
  }

  static std::vector<Raised>& raised() {
    static std::vector<Raised> events;
    return events;
  }
  CRoom& room() { return room_; }

 private:
  static bool Fail(std::string* error, std::string why) {
    if (error) *error = std::move(why);
    return false;
  }
  template <typename T>
  static int32_t Live(const DsTable<T>& table) {
    int32_t n = 0;
    for (int32_t id = 0; id < table.Length(); ++id) n += table.Get(id) != nullptr;
    return n;
  }
  static void Record(CInstance* self, CInstance*) { raised().push_back({self->id, g_EventContext.number}); }

  // The game's table with the recorded events in place of theirs.
  void Patch() {
    const CompiledCodeEntry* real = game::CompiledCodeTable();
    table_.assign(real, real + game::kCompiledCodeCount);
    for (CompiledCodeEntry& e : table_) {
      const std::string name = e.name;
      const bool userEvent = name.rfind("qvs_Object_objPlayer_Other_", 0) == 0;
      const bool trap = name == "qvs_Object_objChandTrap_Other_20" || name == "qvs_Object_objFireAxe_Other_20";
      if (userEvent || trap) e = CompiledCodeEntry(e.name, &LanWorld::Record);
    }
  }

  bool loaded_ = false;
  std::vector<uint8_t> file_;
  std::vector<CompiledCodeEntry> table_;
  CRoom room_;
};

// The one world of a program.
inline LanWorld& TheLanWorld() {
  static LanWorld world;
  return world;
}

// The bytes a protocol writer puts into a fresh grow buffer.
template <typename Write>
std::vector<uint8_t> Written(Write write) {
  Buffer_Standard buff(64, BUFFER_GROW, 1);
  const int32_t size = write(&buff);
  return std::vector<uint8_t>(buff.Data(), buff.Data() + size);
}

}  // namespace qvtest
