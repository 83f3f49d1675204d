// external_call from bytecode against Lua 5.4 calling the same C function of the same library:
// 300000 calls of a two-double sum. The test library is the one the tests build
// (tests/fixtures/ext_fixture.so beside this program). Prints the time ratio (machine / Lua).
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>

extern "C" {
#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>
}

#include "core/error_report.h"
#include "core/variables.h"
#include "data/dll_table.h"
#include "data/file_sandbox.h"
#include "lib/external_builtins.h"
#include "script/code_object.h"
#include "script/code_run.h"
#include "script/vm.h"

namespace {

// Both loops add i + 1 for i from 0 to 299,999, so each should answer 45,000,150,000, which a
// double holds exactly.
constexpr int kCalls = 300000;

using Add2 = double (*)(double, double);
// What the benchmark functions share: set up once, before the first of them runs.
struct BenchState {
  // Taken straight from the library and called by LuaAdd2, so the Lua side runs the same machine
  // code as external_call.
  Add2 add2 = nullptr;
  CCode* code = nullptr;
  lua_State* lua = nullptr;
  // Registry reference to the compiled Lua loop, which also keeps it from being collected between
  // runs.
  int luaRef = 0;
};
BenchState g_bench;

// Works from the program's own path, so the current directory does not matter: /opt/b/bench gives
// /opt/b/tests/fixtures/. The length comes from readlink, which writes no terminating zero.
// Returns an empty string if the link cannot be read.
std::string FixtureFolder() {
  char buf[4096];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return std::string();
  std::string path(buf, static_cast<size_t>(n));
  return path.substr(0, path.find_last_of('/') + 1) + "tests/fixtures/";
}

// The Lua binding: checks both arguments, raising a Lua error for one that is not a number, and
// returns one result.
int LuaAdd2(lua_State* L) {
  lua_pushnumber(L, g_bench.add2(luaL_checknumber(L, 1), luaL_checknumber(L, 2)));
  return 1;
}

// Sets up both sides and returns false, after a message, if the library or the script is not
// usable. The function is defined before the script text is written, because its id goes into that
// text, and the machine is initialised before the script is compiled.
bool Prepare() {
  const std::string folder = FixtureFolder();
  // Set before DLL_Define, which is given only the bare library name.
  LoadSave_SetGameDataPath((folder + "bench.win").c_str());
  InitExternalFunctions();
  const bool reals[2] = {false, false};
  const int32_t id = DLL_Define("ext_fixture.so", "ext_add2", DLL_CALL_CDECL, 2, reals, false);
  // The handle is not closed, because add2 points into the library for the rest of the run.
  void* lib = dlopen((folder + "ext_fixture.so").c_str(), RTLD_NOW);
  g_bench.add2 = lib ? reinterpret_cast<Add2>(dlsym(lib, "ext_add2")) : nullptr;
  if (id < 0 || g_bench.add2 == nullptr) {
    std::fprintf(stderr, "build the tests first: %sext_fixture.so is needed\n", folder.c_str());
    return false;
  }
  Variable_CreateGlobals();
  Code_SetBytecodeMode(true);
  VM_Init();
  char text[256];
  // The id is written in as a literal, so the loop does not read it from a variable: with id 0 the
  // body is s += external_call(0, i, 1).
  std::snprintf(text, sizeof text,
                "var i, s; s = 0; for (i = 0; i < %d; i += 1) s += external_call(%d, i, 1); return s;",
                kCalls, id);
  g_bench.code = new CCode(text, false);
  if (!g_bench.code->Compile("external_calls")) {
    std::fprintf(stderr, "did not compile: %s\n", Error_LastCompile() ? Error_LastCompile() : "");
    return false;
  }
  g_bench.lua = luaL_newstate();
  luaL_openlibs(g_bench.lua);
  lua_register(g_bench.lua, "add2", LuaAdd2);
  char lua[256];
  // Lua's for includes its upper bound, hence kCalls - 1 where the script compares with <. The
  // local copy of add2 spares a global lookup on every call.
  std::snprintf(lua, sizeof lua,
                "local add2 = add2; local s = 0; for i = 0, %d do s = s + add2(i, 1) end; return s",
                kCalls - 1);
  // Loading compiles the chunk and leaves it on the stack; luaL_ref pops it into the registry, so
  // compiling is not part of the timing.
  luaL_loadstring(g_bench.lua, lua);
  g_bench.luaRef = luaL_ref(g_bench.lua, LUA_REGISTRYINDEX);
  return true;
}

double RunVM() {
  ScriptValue r{};
  VM_Execute("external_calls", nullptr, nullptr, g_bench.code->m_pVM, &r, nullptr, nullptr);
  // The number is read out before the value is freed.
  double v = r.real;
  ScriptValue_Free(&r);
  return v;
}

double RunLua() {
  lua_rawgeti(g_bench.lua, LUA_REGISTRYINDEX, g_bench.luaRef);
  lua_call(g_bench.lua, 0, 1);
  double v = lua_tonumber(g_bench.lua, -1);
  lua_pop(g_bench.lua, 1);
  return v;
}

void BM_VM(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(RunVM());
}
void BM_Lua(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(RunLua());
}

// Returns the fastest of five runs, since interference from other processes can only lengthen a
// run. The answer kept is that of the last run.
double BestSeconds(double (*run)(), double* answer) {
  double best = 1e30;
  for (int k = 0; k < 5; ++k) {
    auto t0 = std::chrono::steady_clock::now();
    *answer = run();
    best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  // Must succeed first: the benchmark functions use the shared state without checking it.
  if (!Prepare()) return 1;
  benchmark::RegisterBenchmark("VM/external_call", BM_VM)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("Lua/add2", BM_Lua)->Unit(benchmark::kMillisecond);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  double a = 0, b = 0;
  // Timed again here, apart from the Google Benchmark runs, to get the ratio: 30 ms against 15 ms
  // prints 2.00. The two sums are printed beside it and flagged if they differ.
  const double vm = BestSeconds(RunVM, &a), lua = BestSeconds(RunLua, &b);
  std::printf("\nexternal_call %9.3f ms   lua %9.3f ms   ratio %.2f   %.0f %.0f%s\n", vm * 1e3,
              lua * 1e3, vm / lua, a, b, a == b ? "" : "  (answers differ)");
  benchmark::Shutdown();
  return 0;
}
