// Saved games over a small world: any bytes are either loaded whole or change nothing. The first
// byte chooses the input's form: even, the bytes themselves are the stream; odd, they edit the
// world's own saved stream (pairs of a 16-bit offset and a byte, the last two bytes a length to
// cut it to), which reaches the records behind the format tag.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "core/buffer.h"
#include "core/console.h"
#include "core/memory_manager.h"
#include "core/run_globals.h"
#include "core/variable_list.h"
#include "core/variables.h"
#include "world/game_save.h"
#include "world/instance.h"
#include "world/instance_hash.h"
#include "world/object.h"
#include "world/room.h"
#include "world/room_flow.h"
#include "world/room_table.h"
#include "world/run_main.h"
#include "world/run_state.h"

namespace {

using Bytes = std::vector<uint8_t>;

class Quiet : public tagIConsole {
 public:
  void Output(const char*, ...) override {}
};

Bytes Snapshot() {
  Buffer_Standard b(16, BUFFER_GROW, 1);
  if (!Game_WriteStream(&b)) std::abort();
  return Bytes(b.Data(), b.Data() + b.Tell());
}

bool Load(const Bytes& bytes) {
  Buffer_Standard b(bytes.empty() ? 1 : static_cast<int32_t>(bytes.size()), BUFFER_FIXED, 1);
  if (bytes.empty())
    b.Seek(BUFFER_SEEK_END, 0);
  else
    std::memcpy(b.Data(), bytes.data(), bytes.size());
  return Game_LoadStream(&b);
}

// Objects 0 and 1; rooms 0 (two instances), 1 (persistent, one), 2 (none). The world visits
// room 1, returns to 0 and takes some variables and a tile.
const Bytes& World() {
  static const Bytes saved = [] {
    static Quiet quiet;
    Core_GeneralLog() = &quiet;
    Core_ErrorLog() = &quiet;
    Run_EarlyInit();
    Run_InitGlobals();
    Variable_CreateGlobals();
    Object_Init();
    Object_Insert(0, new CObject());
    Object_Insert(1, new CObject());
    Object_SetCount(2);
    for (int32_t r = 0; r < 3; ++r) {
      auto* t = new CRoom();
      auto* d = new RoomData();
      t->data = d;
      t->persistent = r == 1;
      const int32_t n = r == 0 ? 2 : r == 1 ? 1 : 0;
      if (n > 0) {
        d->instance_count = n;
        d->instances = static_cast<RoomStoredInstance*>(QV_ALLOC(sizeof(RoomStoredInstance) * static_cast<size_t>(n)));
        for (int32_t k = 0; k < n; ++k) {
          new (&d->instances[k]) RoomStoredInstance{};
          d->instances[k].id = 100001 + r * 10 + k;
          d->instances[k].object = k;
        }
      }
      Room_Insert(r, t);
    }
    const int32_t order[] = {0, 1, 2};
    Room_SetOrder(order, 3);
    LastInstanceId = 100100;
    StartGame();
    Run_GotoRoom(1);
    Run_GotoRoom(0);
    CInstance* a = InstanceHash::Find(100001);
    ScriptValue text = ScriptValue_String("x");
    a->Variables()->Set(Code_Variable_FindOrAdd("name"), -1, &text);
    ScriptValue_Free(&text);
    ScriptValue g = ScriptValue_Real(3);
    Variable_SetGlobal(Code_Variable_FindOrAdd("gold"), -1, &g);
    RoomTile tile;
    Room_Current()->AddTile(tile);
    // Freed before the tables that hold it are destroyed at exit.
    std::atexit([] {
      World_FreeAll();
      Run_FreeGlobals();
      Variable_ReleaseAll();
    });
    return Snapshot();
  }();
  return saved;
}

// What a load accepts is fit to draw and to collide: its coordinates and depths are numbers.
bool FiniteRoom(const CRoom* room) {
  if (room == nullptr) return true;
  for (const CInstance* i = room->active.first; i; i = i->next)
    if (!std::isfinite(i->x) || !std::isfinite(i->y) || !std::isfinite(i->depth)) return false;
  for (int32_t k = 0; room->tiles != nullptr && k < room->tile_count; ++k)
    if (!std::isfinite(room->tiles[k].depth) || !std::isfinite(room->tiles[k].x)) return false;
  return true;
}

bool FiniteWorld() {
  for (int32_t r = 0; r < RoomFlow_KeptSlots(); ++r)
    if (!FiniteRoom(Room_Kept(r))) return false;
  return FiniteRoom(Room_Current());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const Bytes& world = World();
  if (size == 0) return 0;
  Bytes stream;
  if ((data[0] & 1) == 0) {
    stream.assign(data + 1, data + size);
  } else {
    stream = world;
    size_t i = 1;
    for (; i + 3 <= size - (size > 3 ? 2 : 0); i += 3) {
      const size_t at = (static_cast<size_t>(data[i]) | static_cast<size_t>(data[i + 1]) << 8) % stream.size();
      stream[at] = data[i + 2];
    }
    if (size > 3) {
      const size_t keep = static_cast<size_t>(data[size - 2]) | static_cast<size_t>(data[size - 1]) << 8;
      if (keep < stream.size()) stream.resize(keep);
    }
  }
  if (Load(stream)) {
    if (!FiniteWorld()) std::abort();
    // Applied whole: the world goes back to its own state for the next input.
    if (!Load(world) || Snapshot() != world) std::abort();
  } else if (Snapshot() != world) {
    std::abort();  // a refused load changed the game
  }
  return 0;
}
