// place_free over a room of N 16 x 16 instances (every instance asks at its own place, so N x N
// box tests), against a Lua 5.4 peer that runs the same inclusive box test over N tables.
// Prints nanoseconds per box test for both and their ratio (engine / Lua).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <string>

extern "C" {
#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>
}

#include "data/sprite.h"
#include "world/collision.h"
#include "world/instance.h"
#include "world/instance_hash.h"
#include "world/object.h"
#include "world/room.h"
#include "world/run_state.h"
#include "world/world_resources.h"

namespace {

constexpr int kInstances = 500;

struct Bench {
  CRoom room;
  lua_State* lua = nullptr;
};

Bench& B() {
  static Bench b;
  return b;
}

float X(int i) { return static_cast<float>((i * 37) % 2000); }
float Y(int i) { return static_cast<float>((i * 53) % 1500); }

void Prepare() {
  Object_Init();
  Sprite_Init();
  const int32_t s = Sprite_CreateEmpty();
  CSprite* sp = Sprite_Data(s);
  sp->width = sp->height = 16;
  sp->frameCount = 1;
  sp->bbox = SpriteBox{0, 0, 15, 15};
  sp->precise = false;
  static const WorldResourceQueries queries{
      [](int32_t i) { return Sprite_Exists(i) ? Sprite_Data(i)->frameCount : -1; },
      [](int32_t i, WorldSpriteBox* out) {
        if (!Sprite_Exists(i)) return false;
        const CSprite* p = Sprite_Data(i);
        *out = WorldSpriteBox{p->bbox.left, p->bbox.top, p->bbox.right, p->bbox.bottom, p->xOrigin, p->yOrigin,
                              p->precise};
        return true;
      },
      nullptr, nullptr};
  World_SetResourceQueries(&queries);
  auto* o = new CObject();
  o->sprite_index = s;
  o->flags |= OBJECT_FLAG_SOLID;
  Object_Insert(0, o);
  Object_SetCount(1);
  Room_SetCurrent(&B().room);
  for (int i = 0; i < kInstances; ++i) B().room.CreateInstance(X(i), Y(i), 0);

  lua_State* L = luaL_newstate();
  luaL_openlibs(L);
  const std::string program =
      "local objects = {} for i = 0, " + std::to_string(kInstances - 1) +
      " do local x, y = (i * 37) % 2000, (i * 53) % 1500 "
      "objects[#objects + 1] = {left = x, top = y, right = x + 15, bottom = y + 15} end "
      "local function meets(a, b) return a ~= b and not (b.left >= a.right + 1 or a.left >= b.right + 1 or "
      "b.top >= a.bottom + 1 or a.top >= b.bottom + 1) end "
      "function run() local free = 0 for i = 1, #objects do local a = objects[i] local hit = false "
      "for j = 1, #objects do if meets(a, objects[j]) then hit = true break end end "
      "if not hit then free = free + 1 end end return free end";
  luaL_dostring(L, program.c_str());
  B().lua = L;
}

int EnginePass() {
  int free = 0;
  for (CInstance* i = B().room.active.first; i; i = i->next) free += Instance_PlaceFree(i, i->x, i->y) ? 1 : 0;
  return free;
}

int LuaPass() {
  lua_getglobal(B().lua, "run");
  lua_call(B().lua, 0, 1);
  const int free = static_cast<int>(lua_tointeger(B().lua, -1));
  lua_pop(B().lua, 1);
  return free;
}

void BM_PlaceFree(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(EnginePass());
  state.SetItemsProcessed(state.iterations() * kInstances * kInstances);
}

void BM_LuaBoxes(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(LuaPass());
  state.SetItemsProcessed(state.iterations() * kInstances * kInstances);
}

double NanosPerTest(int (*pass)()) {
  constexpr int kPasses = 20;
  auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < kPasses; ++i) benchmark::DoNotOptimize(pass());
  std::chrono::duration<double, std::nano> d = std::chrono::steady_clock::now() - start;
  return d.count() / (kPasses * static_cast<double>(kInstances) * kInstances);
}

}  // namespace

BENCHMARK(BM_PlaceFree);
BENCHMARK(BM_LuaBoxes);

int main(int argc, char** argv) {
  Prepare();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  if (EnginePass() != LuaPass()) std::printf("warning: the engine and Lua disagree on free places\n");
  const double engine = NanosPerTest(EnginePass);
  const double lua = NanosPerTest(LuaPass);
  std::printf("\nplace_free: %.2f ns per box test, Lua 5.4: %.2f ns, ratio %.2f\n", engine, lua,
              lua > 0 ? engine / lua : 0.0);
  benchmark::Shutdown();
  Room_SetCurrent(nullptr);
  B().room.Reset();
  InstanceHash::Clear();
  World_SetResourceQueries(nullptr);
  Sprite_Init();
  Object_Free();
  lua_close(B().lua);
  return 0;
}
