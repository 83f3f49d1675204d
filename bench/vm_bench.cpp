// The virtual machine against Lua 5.4 on the same algorithms: integer and real loops, recursive
// fib(27), string building, a 2-D array fill and sum, and calls to a built-in. Each program runs
// under Google Benchmark on both, and a table of time ratios (machine / Lua) is printed at the end.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

extern "C" {
#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>
}

#include "core/builtin_table.h"
#include "core/error_report.h"
#include "core/variables.h"
#include "script/code_object.h"
#include "script/code_run.h"
#include "script/script_table.h"
#include "script/vm.h"

namespace {

struct Program {
  const char* name;
  const char* qvs;  // script text for the machine; leaves its answer in `r`
  const char* lua;  // the same algorithm for Lua; returns its answer
};

const Program kPrograms[] = {
    {"int_loop", "var i, s; s = 0; for (i = 0; i < 1000000; i += 1) s += i; return s;",
     "local s = 0; for i = 0, 999999 do s = s + i end; return s"},
    {"real_loop", "var i, s; s = 0; for (i = 0; i < 1000000; i += 1) s += i * 0.5; return s;",
     "local s = 0.0; for i = 0, 999999 do s = s + i * 0.5 end; return s"},
    {"fib27", "return fib(27);",
     "local function fib(n) if n < 2 then return n end return fib(n - 1) + fib(n - 2) end; "
     "return fib(27)"},
    {"string_build", "var i, s; s = \"\"; for (i = 0; i < 20000; i += 1) s += \"x\"; return string_length(s);",
     "local s = ''; for i = 0, 19999 do s = s .. 'x' end; return #s"},
    {"array_2d",
     "var a, i, j, s; for (i = 0; i < 300; i += 1) for (j = 0; j < 300; j += 1) a[i, j] = i + j;"
     " s = 0; for (i = 0; i < 300; i += 1) for (j = 0; j < 300; j += 1) s += a[i, j]; return s;",
     "local a = {}; for i = 0, 299 do local r = {}; a[i] = r; for j = 0, 299 do r[j] = i + j end end; "
     "local s = 0; for i = 0, 299 do local r = a[i]; for j = 0, 299 do s = s + r[j] end end; return s"},
    {"builtin_calls", "var i, s; s = 0; for (i = 0; i < 300000; i += 1) s += bench_abs(-i); return s;",
     "local abs = math.abs; local s = 0; for i = 0, 299999 do s = s + abs(-i) end; return s"},
};

void BenchAbs(ScriptValue& result, CInstance*, CInstance*, int argc, ScriptValue* args) {
  result = ScriptValue_Real(argc > 0 ? std::fabs(args[0].real) : 0);
}

void StringLength(ScriptValue& result, CInstance*, CInstance*, int argc, ScriptValue* args) {
  result = ScriptValue_Real(argc > 0 ? static_cast<double>(std::strlen(ScriptValue_Text(args[0]))) : 0);
}

bool GetArgument0(CInstance*, int32_t, ScriptValue* out) {
  ScriptValue_Copy(out, &g_ScriptArguments[0]);
  return true;
}

// One script, fib, in a script table built from a SCPT image.
void MakeFibScript() {
  const char* name = "fib";
  const char* text = "if (argument0 < 2) return argument0; return fib(argument0 - 1) + fib(argument0 - 2);";
  std::vector<uint8_t> form;
  auto u32 = [&](uint32_t v) {
    for (int i = 0; i < 4; ++i) form.push_back(static_cast<uint8_t>(v >> (8 * i)));
  };
  auto str = [&](const char* s) {
    u32(static_cast<uint32_t>(std::strlen(s)));
    uint32_t at = static_cast<uint32_t>(form.size());
    form.insert(form.end(), s, s + std::strlen(s) + 1);
    return at;
  };
  u32(1);
  u32(8);
  u32(0);  // name, patched
  u32(0);  // text, patched
  uint32_t n = str(name);
  uint32_t t = str(text);
  std::memcpy(&form[8], &n, 4);
  std::memcpy(&form[12], &t, 4);
  // The name must resolve to the script while compiling.
  FunctionLookupHooks hooks{};
  hooks.findScript = [](const char* s) { return std::strcmp(s, "fib") == 0 ? 0 : -1; };
  Code_Function_SetLookupHooks(&hooks);
  if (!Script_Load(form.data(), form.size(), 0, form.size(), false) || !Script_Prepare())
    std::fprintf(stderr, "fib did not compile: %s\n", Error_LastCompile() ? Error_LastCompile() : "");
}

struct Engines {
  std::vector<CCode*> code;
  std::vector<lua_State*> lua;
  std::vector<int> luaRef;
};

Engines& E() {
  static Engines e;
  return e;
}

void Prepare() {
  Code_Function_Register("bench_abs", BenchAbs, 1);
  Code_Function_Register("string_length", StringLength, 1);
  if (Variable_LookupBuiltIn("argument0") < 0)
    Variable_RegisterBuiltIn("argument0", GetArgument0, nullptr);
  Variable_CreateGlobals();
  Code_SetBytecodeMode(true);
  VM_Init();
  MakeFibScript();
  for (const Program& p : kPrograms) {
    auto* c = new CCode(p.qvs, false);
    if (!c->Compile(p.name))
      std::fprintf(stderr, "%s did not compile: %s\n", p.name, Error_LastCompile() ? Error_LastCompile() : "");
    E().code.push_back(c);
    lua_State* L = luaL_newstate();
    luaL_openlibs(L);
    if (luaL_loadstring(L, p.lua) != LUA_OK) std::fprintf(stderr, "lua %s: %s\n", p.name, lua_tostring(L, -1));
    E().luaRef.push_back(luaL_ref(L, LUA_REGISTRYINDEX));
    E().lua.push_back(L);
  }
}

double RunVM(size_t i) {
  ScriptValue r{};
  VM_Execute(kPrograms[i].name, nullptr, nullptr, E().code[i]->m_pVM, &r, nullptr, nullptr);
  double v = r.real;
  ScriptValue_Free(&r);
  return v;
}

double RunLua(size_t i) {
  lua_State* L = E().lua[i];
  lua_rawgeti(L, LUA_REGISTRYINDEX, E().luaRef[i]);
  lua_call(L, 0, 1);
  double v = lua_tonumber(L, -1);
  lua_pop(L, 1);
  return v;
}

void BM_VM(benchmark::State& state) {
  const size_t i = static_cast<size_t>(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(RunVM(i));
  state.SetLabel(kPrograms[i].name);
}

void BM_Lua(benchmark::State& state) {
  const size_t i = static_cast<size_t>(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(RunLua(i));
  state.SetLabel(kPrograms[i].name);
}

double BestSeconds(double (*run)(size_t), size_t i, double* answer) {
  double best = 1e30;
  for (int k = 0; k < 5; ++k) {
    auto t0 = std::chrono::steady_clock::now();
    *answer = run(i);
    auto t1 = std::chrono::steady_clock::now();
    best = std::min(best, std::chrono::duration<double>(t1 - t0).count());
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  // --no_table skips the closing ratio table (for profiling one benchmark).
  bool table = true;
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], "--no_table") == 0) {
      table = false;
      argv[i] = argv[argc - 1];
      --argc;
    }
  Prepare();
  const int64_t n = static_cast<int64_t>(sizeof kPrograms / sizeof kPrograms[0]);
  benchmark::RegisterBenchmark("VM", BM_VM)->DenseRange(0, n - 1)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("Lua", BM_Lua)->DenseRange(0, n - 1)->Unit(benchmark::kMillisecond);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  if (!table) return 0;

  std::printf("\n%-14s %12s %12s %8s  %s\n", "program", "vm ms", "lua ms", "ratio", "answers");
  for (size_t i = 0; i < static_cast<size_t>(n); ++i) {
    double a = 0, b = 0;
    const double vm = BestSeconds(RunVM, i, &a);
    const double lua = BestSeconds(RunLua, i, &b);
    std::printf("%-14s %12.3f %12.3f %8.2f  %.0f %.0f%s\n", kPrograms[i].name, vm * 1e3, lua * 1e3,
                vm / lua, a, b, a == b ? "" : "  (answers differ)");
  }
  benchmark::Shutdown();
  return 0;
}
