// The game step over N instances whose object has an empty step handler (bytecode compiled from
// text), against a Lua 5.4 peer that walks N tables and calls an empty step function on each.
// Prints nanoseconds per instance per step for both and their ratio (step / Lua).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <string>

extern "C" {
#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>
}

#include "script/code_object.h"
#include "script/code_run.h"
#include "script/vm.h"
#include "world/instance.h"
#include "world/object.h"
#include "world/room.h"
#include "world/run_main.h"
#include "world/run_state.h"
#include "world/run_step.h"

namespace {

constexpr int kInstances = 2000;

struct World {
  CRoom room;
  lua_State* lua = nullptr;
};

World& W() {
  static World w;
  return w;
}

void Prepare() {
  Code_SetBytecodeMode(true);
  VM_Init();
  Run_EarlyInit();
  Object_Init();
  auto* o = new CObject();
  o->SetName("mover");
  CEvent* step = o->AddEvent(3, 0);
  step->code = new CCode("", false);
  step->code->Compile("Object.mover.Step.0");
  Object_Insert(0, o);
  Object_SetCount(1);
  ObjectLists_Build();
  Room_SetCurrent(&W().room);
  for (int i = 0; i < kInstances; ++i) W().room.CreateInstance(static_cast<float>(i % 640), 0, 0);

  lua_State* L = luaL_newstate();
  luaL_openlibs(L);
  const std::string program = "local objects = {} for i = 1, " + std::to_string(kInstances) +
                              " do objects[i] = {x = i % 640, y = 0, step = function(self) end} end "
                              "function run_step() for i = 1, #objects do local o = objects[i]; o.step(o) end end";
  luaL_dostring(L, program.c_str());
  W().lua = L;
}

void BM_WorldStep(benchmark::State& state) {
  for (auto _ : state) Run_Step();
  state.SetItemsProcessed(state.iterations() * kInstances);
}

void BM_LuaStep(benchmark::State& state) {
  lua_State* L = W().lua;
  for (auto _ : state) {
    lua_getglobal(L, "run_step");
    lua_call(L, 0, 0);
  }
  state.SetItemsProcessed(state.iterations() * kInstances);
}

double NanosPerInstance(void (*step)()) {
  constexpr int kSteps = 200;
  auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < kSteps; ++i) step();
  std::chrono::duration<double, std::nano> d = std::chrono::steady_clock::now() - start;
  return d.count() / (kSteps * static_cast<double>(kInstances));
}

}  // namespace

BENCHMARK(BM_WorldStep);
BENCHMARK(BM_LuaStep);

int main(int argc, char** argv) {
  Prepare();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  const double world = NanosPerInstance(Run_Step);
  const double lua = NanosPerInstance([] {
    lua_getglobal(W().lua, "run_step");
    lua_call(W().lua, 0, 0);
  });
  std::printf("\nworld step: %.1f ns per instance per step, Lua 5.4: %.1f ns, ratio %.2f\n", world, lua,
              lua > 0 ? world / lua : 0.0);
  benchmark::Shutdown();
  Room_SetCurrent(nullptr);
  W().room.Reset();
  World_FreeAll();
  lua_close(W().lua);
  return 0;
}
