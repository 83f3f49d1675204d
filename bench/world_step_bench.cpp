// The game step over N instances whose object has an empty step handler, against a Lua 5.4 peer
// that does the same work per instance as the step does for them: the animation pass (previous
// position, image advance and wrap), the step handler call, the motion pass (friction and gravity
// checks, position += speed, box marked stale) and the purge of destroyed instances (a walk only
// when something was destroyed, on both sides).
//
// The handler runs in two forms: bytecode (text compiled for the virtual machine; an empty text
// makes no bytecode, so the machine is not entered, as for an empty handler in the game data)
// and native (a compiled-code table entry calling an empty function). A third line, for
// information, times a one-statement handler that does enter the virtual machine, and a Lua loop
// that only calls the handlers (no animation, motion or purge).
//
// The three forms and Lua are timed side by side: each round times a batch of steps of each in
// turn, and the median round of each is reported, so a load change on the machine hits all of
// them alike; batches are timed in the thread's processor time. Prints nanoseconds per instance
// per step and the ratios to Lua.
// Options: --rounds=N (default 15), --steps=N steps per batch (default 40).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

extern "C" {
#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>
}

#include "script/code_object.h"
#include "script/code_run.h"
#include "script/compiled_code.h"
#include "script/vm.h"
#include "world/instance.h"
#include "world/object.h"
#include "world/room.h"
#include "world/run_main.h"
#include "world/run_state.h"
#include "world/run_step.h"

namespace {

constexpr int kInstances = 2000;

void EmptyStep(CInstance*, CInstance*) {}
const CompiledCodeEntry kNativeTable[] = {{"bench_native_step", EmptyStep}};

struct World {
  CRoom room;
  CEvent* step = nullptr;  // the object's step handler; its code is swapped per form
  CCode* bytecode = nullptr;
  CCode* vmEntered = nullptr;
  CCode* native = nullptr;
  lua_State* lua = nullptr;
};

World& W() {
  static World w;
  return w;
}

CCode* CompileText(const char* text) {
  auto* code = new CCode(text, false);
  if (!code->Compile("Object.mover.Step.0")) {
    std::fprintf(stderr, "handler did not compile: %s\n", text);
    std::exit(1);
  }
  return code;
}

// The peer: a Lua table per instance with the fields the step reads and writes, and the same
// passes over them in the same order.
const char* kLuaPeer = R"(
local objects, pending_destroy = {}, 0
for i = 1, N do
  objects[i] = {x = i % 640, y = 0, xprevious = 0, yprevious = 0, path_position = 0,
                path_positionprevious = 0, image_index = 0, image_speed = 1, image_number = 0,
                timeline_running = false, path_index = -1, friction = 0, gravity = 0,
                gravity_direction = 270, hspeed = 0, vspeed = 0, speed = 0, bbox_dirty = true,
                marked_destroyed = false, step = function(self) end}
end
function run_step()
  local n = #objects
  local any_timeline, any_path = false, false
  for i = 1, n do
    local o = objects[i]
    o.xprevious = o.x; o.yprevious = o.y; o.path_positionprevious = o.path_position
    local index = o.image_index + o.image_speed
    local frames = o.image_number
    local whole = index >= 0 and index // 1 or -((-index) // 1)
    if whole >= frames then index = index - frames elseif index < 0 then index = index + frames end
    o.image_index = index
    any_timeline = any_timeline or o.timeline_running
    any_path = any_path or o.path_index >= 0
  end
  for i = 1, n do local o = objects[i]; o.step(o) end
  for i = 1, n do
    local o = objects[i]
    if o.friction ~= 0 then o.speed = o.speed - o.friction end
    if o.gravity ~= 0 then o.vspeed = o.vspeed + o.gravity end
    local nx, ny = o.x + o.hspeed, o.y + o.vspeed
    if nx ~= o.x or ny ~= o.y then o.x = nx; o.y = ny; o.bbox_dirty = true end
  end
  if pending_destroy > 0 then
    for i = n, 1, -1 do if objects[i].marked_destroyed then table.remove(objects, i) end end
    pending_destroy = 0
  end
end
-- The earlier peer, for comparison: the step handler calls alone.
function run_calls()
  for i = 1, #objects do local o = objects[i]; o.step(o) end
end
)";

void Prepare() {
  Code_SetBytecodeMode(true);
  VM_Init();
  Run_EarlyInit();
  Object_Init();
  World& w = W();
  w.bytecode = CompileText("");
  w.vmEntered = CompileText("exit");
  Code_SetCompiledTable(kNativeTable, 1);
  w.native = new CCode(0, false);
  Code_SetCompiledTable(nullptr, 0);

  auto* o = new CObject();
  o->SetName("mover");
  w.step = o->AddEvent(3, 0);
  w.step->code = w.bytecode;
  Object_Insert(0, o);
  Object_SetCount(1);
  ObjectLists_Build();
  Room_SetCurrent(&w.room);
  for (int i = 0; i < kInstances; ++i) w.room.CreateInstance(static_cast<float>(i % 640), 0, 0);

  lua_State* L = luaL_newstate();
  luaL_openlibs(L);
  lua_pushinteger(L, kInstances);
  lua_setglobal(L, "N");
  if (luaL_dostring(L, kLuaPeer) != LUA_OK) {
    std::fprintf(stderr, "Lua peer: %s\n", lua_tostring(L, -1));
    std::exit(1);
  }
  w.lua = L;
}

void StepWith(CCode* code) {
  W().step->code = code;
  Run_Step();
}

void BytecodeStep() { StepWith(W().bytecode); }
void NativeStep() { StepWith(W().native); }
void VmEnteredStep() { StepWith(W().vmEntered); }
void LuaStep() {
  lua_getglobal(W().lua, "run_step");
  lua_call(W().lua, 0, 0);
}
void LuaCallsOnly() {
  lua_getglobal(W().lua, "run_calls");
  lua_call(W().lua, 0, 0);
}

void BM_WorldStepBytecode(benchmark::State& state) {
  W().step->code = W().bytecode;
  for (auto _ : state) Run_Step();
  state.SetItemsProcessed(state.iterations() * kInstances);
}

void BM_WorldStepNative(benchmark::State& state) {
  W().step->code = W().native;
  for (auto _ : state) Run_Step();
  state.SetItemsProcessed(state.iterations() * kInstances);
}

void BM_LuaStep(benchmark::State& state) {
  for (auto _ : state) LuaStep();
  state.SetItemsProcessed(state.iterations() * kInstances);
}

// The thread's processor time: on a shared machine a batch that waits for a processor is not
// charged for the wait.
double ThreadNanos() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e9 + static_cast<double>(t.tv_nsec);
}

double NanosPerInstance(void (*step)(), int steps) {
  const double start = ThreadNanos();
  for (int i = 0; i < steps; ++i) step();
  return (ThreadNanos() - start) / (steps * static_cast<double>(kInstances));
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0.0 : v[v.size() / 2];
}

int IntOption(int argc, char** argv, const char* name, int fallback) {
  const size_t n = std::strlen(name);
  for (int i = 1; i < argc; ++i)
    if (std::strncmp(argv[i], name, n) == 0 && argv[i][n] == '=') return std::max(1, std::atoi(argv[i] + n + 1));
  return fallback;
}

// Each round runs every form once; the medians are compared.
void SideBySide(int rounds, int steps) {
  struct Form {
    const char* name;
    void (*step)();
    std::vector<double> samples;
  };
  Form forms[] = {{"lua 5.4 peer", LuaStep, {}},
                  {"bytecode (empty handler)", BytecodeStep, {}},
                  {"native (empty handler)", NativeStep, {}},
                  {"bytecode entering the VM", VmEnteredStep, {}},
                  {"lua, handler calls only", LuaCallsOnly, {}}};
  for (Form& f : forms) NanosPerInstance(f.step, steps);  // warm up
  for (int r = 0; r < rounds; ++r)
    for (Form& f : forms) f.samples.push_back(NanosPerInstance(f.step, steps));
  const double lua = Median(forms[0].samples);
  std::printf("\n%d instances, %d rounds of %d steps each, medians of processor time, ns per instance per step:\n", kInstances,
              rounds, steps);
  for (Form& f : forms)
    std::printf("  %-26s %7.1f ns   %.2f x Lua\n", f.name, Median(f.samples), lua > 0 ? Median(f.samples) / lua : 0.0);
}

}  // namespace

BENCHMARK(BM_WorldStepBytecode);
BENCHMARK(BM_WorldStepNative);
BENCHMARK(BM_LuaStep);

int main(int argc, char** argv) {
  Prepare();
  benchmark::Initialize(&argc, argv);
  const int rounds = IntOption(argc, argv, "--rounds", 15);
  const int steps = IntOption(argc, argv, "--steps", 40);
  benchmark::RunSpecifiedBenchmarks();
  SideBySide(rounds, steps);
  benchmark::Shutdown();
  World& w = W();
  w.step->code = w.bytecode;
  Room_SetCurrent(nullptr);
  w.room.Reset();
  delete w.vmEntered;
  delete w.native;
  World_FreeAll();
  lua_close(w.lua);
  return 0;
}
