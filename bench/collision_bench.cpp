// place_free over a room of N 16 x 16 instances (every instance asks at its own place, so N x N
// box tests), against a Lua 5.4 peer that runs the same inclusive box test over N tables.
// Prints nanoseconds per box test for both and their ratio (engine / Lua).
// Then 200 movers among 2,000 solid walls, none touching: place_free of every mover and the
// collision stage (movers have a collision event with walls), in nanoseconds per candidate; every
// candidate is turned away by its box (target: under 5 ns).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

extern "C" {
#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>
}

#include "data/sprite.h"
#include "script/code_object.h"
#include "script/code_run.h"
#include "script/vm.h"
#include "world/collision.h"
#include "world/event_dispatch.h"
#include "world/instance.h"
#include "world/instance_hash.h"
#include "world/object.h"
#include "world/room.h"
#include "world/run_state.h"
#include "world/world_hooks.h"
#include "world/world_resources.h"

namespace {

// The Lua program takes its object count from this constant too, and the per-test figures divide
// by its square: 500 * 500 = 250,000 tests a pass.
constexpr int kInstances = 500;
constexpr int kMovers = 200;
constexpr int kWalls = 2000;

// State shared by the passes, filled once by Prepare and emptied by hand at the end of main.
struct Bench {
  CRoom room;
  CRoom field;  // the movers and walls
  std::vector<CInstance*> movers;
  lua_State* lua = nullptr;
};

// A function-local static is built on the first call, so the rooms are not constructed during
// static initialisation, before main has started.
Bench& B() {
  static Bench b;
  return b;
}

// Scatters the instances without a random source, so that the Lua program can rebuild the same
// places from the same formulas; a change here must be made there too. Instance 60 lands at x =
// 2220 % 2000 = 220 and y = 3180 % 1500 = 180.
float X(int i) { return static_cast<float>((i * 37) % 2000); }
float Y(int i) { return static_cast<float>((i * 53) % 1500); }

// Builds both worlds and the Lua peer. Sprite, objects and event come first, then the object
// lists, then the instances made from them. It leaves the room of N instances current, which
// EnginePass counts on.
void Prepare() {
  Code_SetBytecodeMode(true);
  VM_Init();
  Object_Init();
  Sprite_Init();
  const int32_t s = Sprite_CreateEmpty();
  CSprite* sp = Sprite_Data(s);
  sp->width = sp->height = 16;
  sp->frameCount = 1;
  // The edges are inclusive: 0 to 15 is the full 16 pixels, and the Lua boxes use the same x + 15
  // and y + 15.
  sp->bbox = SpriteBox{0, 0, 15, 15};
  sp->precise = false;
  // Static, so the table outlives this function; main takes it out again with a null pointer. A
  // sprite that does not exist answers -1 frames, or false with the output box left untouched.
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
  // Object 0 fills the first room. It is solid so that its instances block one another in
  // place_free.
  auto* o = new CObject();
  o->sprite_index = s;
  o->flags |= OBJECT_FLAG_SOLID;
  Object_Insert(0, o);
  auto* wall = new CObject();
  wall->sprite_index = s;
  wall->flags |= OBJECT_FLAG_SOLID;
  Object_Insert(1, wall);
  auto* mover = new CObject();
  mover->SetName("mover");
  mover->sprite_index = s;
  // The second argument is the index of the wall object, inserted at 1 above. The event's code is
  // empty, so the stage is timed for finding candidates and not for running script.
  CEvent* meet = mover->AddEvent(4, 1);
  meet->code = new CCode("", false);
  meet->code->Compile("Object.mover.Collision.1");
  Object_Insert(2, mover);
  Object_SetCount(3);
  // Comes after all three objects and the mover's collision event are in place.
  ObjectLists_Build();
  // Walls on a 40-pixel lattice, movers in the gaps between them.
  Room_SetCurrent(&B().field);
  // 50 columns by 40 rows: wall 51 stands at (40, 40) and covers 40 to 55 on both axes.
  for (int i = 0; i < kWalls; ++i)
    B().field.CreateInstance(static_cast<float>(i % 50 * 40), static_cast<float>(i / 50 * 40), 1);
  // The offset of 20 keeps four clear pixels on each side. Mover 51 stands at (60, 60) and covers
  // 60 to 75, between walls that end at 55 and begin at 80. The 200 movers fill the first four
  // rows.
  for (int i = 0; i < kMovers; ++i)
    B().movers.push_back(
        B().field.CreateInstance(static_cast<float>(i % 50 * 40 + 20), static_cast<float>(i / 50 * 40 + 20), 2));
  Room_SetCurrent(&B().room);
  for (int i = 0; i < kInstances; ++i) B().room.CreateInstance(X(i), Y(i), 0);

  lua_State* L = luaL_newstate();
  luaL_openlibs(L);
  // The + 1 makes the edges inclusive: a box at 0 ends at 15, so one starting at 15 meets it (15
  // >= 16 fails) and one starting at 16 does not. An object never meets itself, and the inner loop
  // ends at the first hit. The result is the number of free objects, the same count EnginePass
  // returns.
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

// Walks the active list of the first room, which must be the current one, and returns how many
// instances are free where they stand.
int EnginePass() {
  int free = 0;
  for (CInstance* i = B().room.active.first; i; i = i->next) free += Instance_PlaceFree(i, i->x, i->y) ? 1 : 0;
  return free;
}

// Popping the result leaves the Lua stack as it was, so repeated passes do not grow it.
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

// Visits the movers only; with the layout from Prepare the answer should be kMovers, which main
// checks.
int MoverPlaceFreePass() {
  int free = 0;
  for (CInstance* m : B().movers) free += Instance_PlaceFree(m, m->x, m->y) ? 1 : 0;
  return free;
}

// The result means nothing; it is there so that the function fits the pass signature that InField
// and the timers take.
int CollisionStagePass() {
  Run_CollisionEvents();
  return 0;
}

// Runs a pass over the field room, with the field current.
template <int (*Pass)()>
int InField() {
  Room_SetCurrent(&B().field);
  const int r = Pass();
  // EnginePass needs the first room current again. Both switches fall inside the timed span, but
  // only once for each pass of hundreds of thousands of candidates.
  Room_SetCurrent(&B().room);
  return r;
}

void BM_MoversPlaceFree(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(InField<MoverPlaceFreePass>());
  // Movers count as candidates for each other here: 200 * 2200 = 440,000 a pass.
  state.SetItemsProcessed(state.iterations() * kMovers * (kMovers + kWalls));
}

void BM_CollisionStage(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(InField<CollisionStagePass>());
  // The collision event names the wall object alone, so movers are not counted against each other:
  // 200 * 2000 = 400,000 a pass.
  state.SetItemsProcessed(state.iterations() * kMovers * kWalls);
}

// Wall-clock time over 20 passes, or 5,000,000 counted tests; 10 ms in all would give 2.00 ns. The
// divisor is fixed to the first room, so passes over the field go through NanosPerCandidate
// instead.
double NanosPerTest(int (*pass)()) {
  constexpr int kPasses = 20;
  auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < kPasses; ++i) benchmark::DoNotOptimize(pass());
  std::chrono::duration<double, std::nano> d = std::chrono::steady_clock::now() - start;
  return d.count() / (kPasses * static_cast<double>(kInstances) * kInstances);
}

// In this thread's processor time: on a shared, busy machine the wall clock mostly measures the
// other processes.
double NanosPerCandidate(int (*pass)(), double candidates) {
  // With 440,000 candidates a pass, 50 passes make 22,000,000; 44 ms of processor time would then
  // be 2 ns each.
  constexpr int kPasses = 50;
  auto now = [] {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e9 + static_cast<double>(t.tv_nsec);
  };
  const double start = now();
  for (int i = 0; i < kPasses; ++i) benchmark::DoNotOptimize(pass());
  return (now() - start) / (kPasses * candidates);
}

}  // namespace

BENCHMARK(BM_PlaceFree);
BENCHMARK(BM_LuaBoxes);
BENCHMARK(BM_MoversPlaceFree);
BENCHMARK(BM_CollisionStage);

int main(int argc, char** argv) {
  Prepare();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  // The ratio compares like with like only if both sides find the same free places.
  if (EnginePass() != LuaPass()) std::printf("warning: the engine and Lua disagree on free places\n");
  const double engine = NanosPerTest(EnginePass);
  const double lua = NanosPerTest(LuaPass);
  std::printf("\nplace_free: %.2f ns per box test, Lua 5.4: %.2f ns, ratio %.2f\n", engine, lua,
              lua > 0 ? engine / lua : 0.0);
  // A mover that touched something would mean that not every candidate is turned away by its box,
  // which the per-candidate figures assume.
  if (InField<MoverPlaceFreePass>() != kMovers) std::printf("warning: a mover is not free\n");
  const double placeFree = NanosPerCandidate(InField<MoverPlaceFreePass>, double(kMovers) * (kMovers + kWalls));
  const double stage = NanosPerCandidate(InField<CollisionStagePass>, double(kMovers) * kWalls);
  std::printf("%d movers, %d walls: place_free %.2f ns per candidate, collision stage %.2f ns per candidate "
              "(processor time; target under 5)\n",
              kMovers, kWalls, placeFree, stage);
  benchmark::Shutdown();
  // The current room is cleared before the rooms are reset, so it does not point at one being
  // emptied. The rooms live in a static that outlasts main, so they are emptied here, while the
  // object and sprite tables are still up.
  Room_SetCurrent(nullptr);
  B().room.Reset();
  B().field.Reset();
  InstanceHash::Clear();
  World_SetHooks(WorldHooks{});
  ObjectLists_Free();
  World_SetResourceQueries(nullptr);
  Sprite_Init();
  Object_Free();
  lua_close(B().lua);
  return 0;
}
