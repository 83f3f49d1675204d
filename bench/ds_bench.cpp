// ds_map and ds_list operations through the built-in call interface, against the same operations
// on Lua 5.4 tables run by the Lua interpreter. Each workload runs under Google Benchmark on both
// sides, and a table of time ratios (ds / Lua) is printed at the end.
#include <benchmark/benchmark.h>

#include <lua.hpp>

#include <map>
#include <cstdio>
#include <string>
#include <vector>

#include "core/builtin_table.h"
#include "core/error_report.h"
#include "lib/ds_builtins.h"
#include "lib/ds_tables.h"
#include "lib/maths_builtins.h"

namespace {

constexpr int kCount = 10000;

// A built-in called by id, as compiled code calls it.
struct Builtin {
  BuiltinRoutine routine;
  explicit Builtin(const char* name) {
    int32_t id = -1;
    Code_Function_Lookup(name, &id);
    routine = Code_Function_Get(id)->routine;
  }
  ScriptValue operator()(std::initializer_list<ScriptValue> args) const {
    ScriptValue result{};
    routine(result, nullptr, nullptr, static_cast<int>(args.size()), const_cast<ScriptValue*>(args.begin()));
    return result;
  }
  // The call given copies of its own, as the machine gives its arguments, for a routine that may
  // take an argument's text.
  ScriptValue Giving(std::initializer_list<ScriptValue> args) const {
    ScriptValue own[4] = {};
    int n = 0;
    for (const ScriptValue& a : args) ScriptValue_Copy(&own[n++], &a);
    ScriptValue result{};
    routine(result, nullptr, nullptr, n, own);
    for (int i = 0; i < n; ++i) ScriptValue_Free(&own[i]);
    return result;
  }
};

void EnsureRegistered() {
  int32_t id;
  if (!Code_Function_Lookup("ds_map_create", &id)) {
    InitMathFunctions();
    InitDsFunctions();
  }
}

std::vector<ScriptValue>& Keys() {
  static std::vector<ScriptValue> keys = [] {
    std::vector<ScriptValue> k;
    for (int i = 0; i < kCount; ++i) k.push_back(ScriptValue_String(("key" + std::to_string(i)).c_str()));
    return k;
  }();
  return keys;
}

// Map: add every key, find every key, delete every key.
void DsMapWork(benchmark::State& state) {
  EnsureRegistered();
  Builtin create("ds_map_create"), add("ds_map_add"), find("ds_map_find_value"), del("ds_map_delete"),
      destroy("ds_map_destroy");
  std::vector<ScriptValue>& keys = Keys();
  for (auto _ : state) {
    ScriptValue map = create({});
    double sum = 0;
    for (int i = 0; i < kCount; ++i) add.Giving({map, keys[i], ScriptValue_Real(i)});
    for (int i = 0; i < kCount; ++i) sum += find({map, keys[i]}).real;
    for (int i = 0; i < kCount; ++i) del({map, keys[i]});
    destroy({map});
    benchmark::DoNotOptimize(sum);
  }
}

// List: append, then read every position.
void DsListWork(benchmark::State& state) {
  EnsureRegistered();
  Builtin create("ds_list_create"), add("ds_list_add"), get("ds_list_find_value"), size("ds_list_size"),
      destroy("ds_list_destroy");
  for (auto _ : state) {
    ScriptValue list = create({});
    double sum = 0;
    for (int i = 0; i < kCount; ++i) add({list, ScriptValue_Real(i)});
    int n = static_cast<int>(size({list}).real);
    for (int i = 0; i < n; ++i) sum += get({list, ScriptValue_Real(i)}).real;
    destroy({list});
    benchmark::DoNotOptimize(sum);
  }
}

const char kLuaMap[] = R"(
local keys, n = ...
local m = {}
for i = 1, n do m[keys[i]] = i - 1 end
local sum = 0
for i = 1, n do sum = sum + m[keys[i]] end
for i = 1, n do m[keys[i]] = nil end
return sum
)";

const char kLuaList[] = R"(
local _, n = ...
local l = {}
for i = 1, n do l[#l + 1] = i - 1 end
local sum = 0
for i = 1, #l do sum = sum + l[i] end
return sum
)";

void LuaWork(benchmark::State& state, const char* chunk) {
  lua_State* L = luaL_newstate();
  luaL_openlibs(L);
  lua_createtable(L, kCount, 0);
  for (int i = 0; i < kCount; ++i) {
    lua_pushstring(L, ("key" + std::to_string(i)).c_str());
    lua_rawseti(L, -2, i + 1);
  }
  int keys = luaL_ref(L, LUA_REGISTRYINDEX);
  if (luaL_loadstring(L, chunk) != LUA_OK) state.SkipWithError(lua_tostring(L, -1));
  int function = luaL_ref(L, LUA_REGISTRYINDEX);
  for (auto _ : state) {
    lua_rawgeti(L, LUA_REGISTRYINDEX, function);
    lua_rawgeti(L, LUA_REGISTRYINDEX, keys);
    lua_pushinteger(L, kCount);
    lua_call(L, 2, 1);
    benchmark::DoNotOptimize(lua_tonumber(L, -1));
    lua_pop(L, 1);
  }
  lua_close(L);
}

void LuaMapWork(benchmark::State& state) { LuaWork(state, kLuaMap); }
void LuaListWork(benchmark::State& state) { LuaWork(state, kLuaList); }

BENCHMARK(DsMapWork);
BENCHMARK(LuaMapWork);
BENCHMARK(DsListWork);
BENCHMARK(LuaListWork);

// Remembers the time per iteration of every run.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) times_[r.benchmark_name()] = r.GetAdjustedRealTime();
    ConsoleReporter::ReportRuns(runs);
  }
  double Time(const std::string& name) const {
    auto it = times_.find(name);
    return it == times_.end() ? 0 : it->second;
  }

 private:
  std::map<std::string, double> times_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\n%-10s %12s %12s %8s\n", "workload", "ds", "lua", "ratio");
  for (const char* w : {"Map", "List"}) {
    double ds = reporter.Time(std::string("Ds") + w + "Work"), lua = reporter.Time(std::string("Lua") + w + "Work");
    std::printf("%-10s %12.1f %12.1f %8.2f\n", w, ds, lua, lua > 0 ? ds / lua : 0.0);
  }
  benchmark::Shutdown();
  return 0;
}
