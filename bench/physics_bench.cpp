// The pyramid of 55 one-metre boxes on a static ground, stepped at 30 steps a second with 10
// iterations: through the runner's room world (bodies bound to instances, sub-steps, the sync
// of instances and the dispatch of contacts) against bare Box2D stepping the same bodies.
// Prints microseconds per game step for both and their ratio (target: at most 1.3).
#include <benchmark/benchmark.h>

#include <box2d/box2d.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <initializer_list>
#include <vector>

#include "core/builtin_table.h"
#include "core/script_value.h"
#include "world/instance.h"
#include "world/instance_hash.h"
#include "world/object.h"
#include "world/physics/physics_body.h"
#include "world/physics_module.h"
#include "world/physics/physics_world.h"
#include "world/room.h"
#include "world/run_state.h"
#include "world/world_hooks.h"

namespace {

constexpr int kSteps = 300;  // 10 seconds of game time

double Call(const char* name, CInstance* self, std::initializer_list<double> args) {
  int32_t id = -1;
  Code_Function_Lookup(name, &id);
  std::vector<ScriptValue> raw;
  for (double d : args) raw.push_back(ScriptValue_Real(d));
  ScriptValue result{};
  Code_Function_Get(id)->routine(result, self, nullptr, static_cast<int>(raw.size()), raw.data());
  return result.real;
}

// Both sides build the same scene: the ground, then the rows bottom up (positions in metres).
template <typename AddBox>
void Pyramid(AddBox add) {
  add(40.0f, 41.0f, 40.0f, 1.0f, 0.0f);
  for (int row = 0; row < 10; ++row)
    for (int k = 0; k < 10 - row; ++k) add(20 + 0.5625f * row + 1.125f * k, 39.5f - row, 0.5f, 0.5f, 1.0f);
}

double RunnerMicrosPerStep() {
  int32_t id = -1;
  if (!Code_Function_Lookup("physics_world_create", &id)) InitPhysicsFunctions();
  WorldHooks hooks;
  Physics_FillWorldHooks(&hooks);
  World_SetHooks(hooks);
  Object_Init();
  Object_Insert(0, new CObject());
  Object_SetCount(1);
  CRoom room;
  room.speed = 30;
  room.physics_world = new CPhysicsWorld(0.1f, 30);
  room.physics_world->SetGravity(0, 10);
  Room_SetCurrent(&room);
  Pyramid([&](float x, float y, float hw, float hh, float density) {
    CInstance* i = room.CreateInstance(x * 10, y * 10, 0);
    const double f = Call("physics_fixture_create", nullptr, {});
    Call("physics_fixture_set_box_shape", nullptr, {f, hw * 10, hh * 10});
    Call("physics_fixture_set_density", nullptr, {f, density});
    Call("physics_fixture_set_collision_group", nullptr, {f, 1});  // all collide, no events needed
    Call("physics_fixture_bind", i, {f, -1});
  });
  const auto t0 = std::chrono::steady_clock::now();
  for (int s = 0; s < kSteps; ++s) room.physics_world->Step(room.speed, false);
  const auto t1 = std::chrono::steady_clock::now();
  room.Reset();
  Room_SetCurrent(nullptr);
  InstanceHash::Clear();
  Object_Free();
  Physics_FreeAll();
  World_SetHooks(WorldHooks{});
  return std::chrono::duration<double, std::micro>(t1 - t0).count() / kSteps;
}

double BareMicrosPerStep() {
  b2World world(b2Vec2(0, 10));
  Pyramid([&](float x, float y, float hw, float hh, float density) {
    b2BodyDef bd;
    bd.type = density > 0 ? b2_dynamicBody : b2_staticBody;
    bd.position.Set(x, y);
    b2PolygonShape shape;
    shape.SetAsBox(hw, hh);
    world.CreateBody(&bd)->CreateFixture(&shape, density);
  });
  const auto t0 = std::chrono::steady_clock::now();
  for (int s = 0; s < kSteps; ++s) world.Step(1.0f / 30, 10, 10);
  const auto t1 = std::chrono::steady_clock::now();
  return std::chrono::duration<double, std::micro>(t1 - t0).count() / kSteps;
}

void BM_PyramidRunner(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(RunnerMicrosPerStep());
}
void BM_PyramidBare(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(BareMicrosPerStep());
}
BENCHMARK(BM_PyramidRunner)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PyramidBare)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  double runner = 1e300, bare = 1e300;
  for (int k = 0; k < 5; ++k) {
    runner = std::min(runner, RunnerMicrosPerStep());
    bare = std::min(bare, BareMicrosPerStep());
  }
  std::printf("pyramid step: runner %.1f us, bare Box2D %.1f us, ratio %.2f (target <= 1.3)\n", runner, bare,
              runner / bare);
  return 0;
}
