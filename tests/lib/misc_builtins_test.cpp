/*
 * Calls the event, debug, variable and window built-ins through their table records, with a self
 * and an other taken from a small made-up world. The fixture replaces the world's dispatch and
 * parent lookup, so an event a built-in raises ends up in g_performed, where the tests read its
 * target, type and number. Variables, their names, the overlay flags and the error state are
 * shared by the process. The fixture therefore releases the variables and resets the errors after
 * each test, and a test that touches the overlay flags puts them back itself.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/console.h"
#include "core/error_report.h"
#include "core/run_globals.h"
#include "core/variables.h"
#include "lib/misc_builtins.h"
#include "support/builtin_call.h"
#include "support/capture_console.h"
#include "support/fake_world.h"

namespace {

using qvtest::Val;

struct Performed {
  CInstance* self;
  CInstance* other;
  int32_t object;  // -1: looked up from self's object
  int32_t type, number;
};
// File-wide because the recording lambdas capture nothing; emptied at the start of each test.
std::vector<Performed> g_performed;

class MiscBuiltins : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (qvtest::BuiltinId("event_user") < 0) InitMiscFunctions();
  }
  void SetUp() override {
    Error_ResetState();
    Core_ErrorState().dialogs = false;
    g_performed.clear();
    // Starts from a copy of the interface in force, so the entries not replaced below keep their
    // behaviour.
    WorldInterface w = World();
    w.performEvent = [](CInstance* self, CInstance* other, int32_t type, int32_t number) {
      g_performed.push_back({self, other, -1, type, number});
      return true;
    };
    w.performEventFrom = [](CInstance* self, CInstance* other, int32_t object, int32_t type, int32_t number) {
      g_performed.push_back({self, other, object, type, number});
      return true;
    };
    // Object 5's parent is 2; 2 has none.
    w.objectParent = [](int32_t object) { return object == 5 ? int32_t{2} : int32_t{-1}; };
    World_RegisterInterface(&w);
    // self is of object 5, the one that has a parent below; other is of object 1, which has none.
    self = FakeWorld::ToInstance(world.Add(100001, 5));
    other = FakeWorld::ToInstance(world.Add(100002, 1));
  }
  void TearDown() override {
    Variable_ReleaseAll();
    Code_Variable_ReleaseNames();
    Error_ResetState();
  }
  // Unlike the shared call helper, this one passes self and other, which the event and
  // local-variable built-ins work on. raw holds plain copies of the arguments' values; args lives
  // until the routine returns, so whatever the copies refer to does too.
  Val Call(const char* name, std::vector<Val> args = {}) {
    Val result;
    const BuiltinFunction* f = Code_Function_Get(qvtest::BuiltinId(name));
    EXPECT_NE(f, nullptr) << name;
    // EXPECT_NE does not leave the function, so an unknown name has to be caught here before the
    // record is used.
    if (f == nullptr) return result;
    std::vector<ScriptValue> raw;
    for (const Val& a : args) raw.push_back(a.v);
    f->routine(result.v, self, other, static_cast<int>(raw.size()), raw.data());
    return result;
  }

  FakeWorld world;
  CInstance* self = nullptr;
  CInstance* other = nullptr;
};

TEST_F(MiscBuiltins, RegisteredInTheirFixedOrderWithTheirArgumentCounts) {
  const std::vector<std::pair<const char*, int32_t>> order = {
      {"event_inherited", 0}, {"event_perform", 2}, {"event_user", 1}, {"event_perform_object", 3},
      // the external-library family sits between the event and the debug groups
      {"external_define", -1}, {"external_call", -1}, {"external_free", 1},
      {"external_define0", 3}, {"external_call0", 1}, {"external_define1", 4}, {"external_call1", 2},
      {"external_define2", 5}, {"external_call2", 3}, {"external_define3", 6}, {"external_call3", 4},
      {"external_define4", 7}, {"external_call4", 5}, {"external_define5", 3}, {"external_call5", 6},
      {"external_define6", 3}, {"external_call6", 7}, {"external_define7", 3}, {"external_call7", 8},
      {"external_define8", 3}, {"external_call8", 9},
      {"window_handle", 0}, {"show_debug_message", 1}, {"show_debug_overlay", 1},
      {"set_program_priority", 1}, {"set_application_title", 1}, {"variable_global_exists", 1},
      {"variable_global_get", 1}, {"variable_global_array_get", 2}, {"variable_global_array2_get", 3},
      {"variable_global_set", 2}, {"variable_global_array_set", 3}, {"variable_global_array2_set", 4},
      {"variable_local_exists", 1}, {"variable_local_get", 1}, {"variable_local_array_get", 2},
      {"variable_local_array2_get", 3}, {"variable_local_set", 2}, {"variable_local_array_set", 3},
      {"variable_local_array2_set", 4}, {"clipboard_has_text", 0}, {"clipboard_set_text", 1},
      {"clipboard_get_text", 0}};
  // Positions are relative to event_inherited. The counts are then read by position and not by
  // name, so a name registered twice cannot hide a wrong place.
  const int32_t first = qvtest::BuiltinId("event_inherited");
  for (size_t k = 0; k < order.size(); ++k) {
    EXPECT_EQ(qvtest::BuiltinId(order[k].first), first + static_cast<int32_t>(k)) << order[k].first;
    EXPECT_EQ(Code_Function_ArgCount(first + static_cast<int32_t>(k)), order[k].second) << order[k].first;
  }
}

TEST_F(MiscBuiltins, EventBuiltinsRaiseThroughTheWorldsDispatch) {
  // User events start at number 10 of type 7: user event 3 is raised as number 13.
  Call("event_user", {3});
  Call("event_perform", {2.5, 4.5});  // rounded, halves to even
  Call("event_perform_object", {9, 3, 1});
  // An ASSERT, because the lines below index the three records.
  ASSERT_EQ(g_performed.size(), 3u);
  EXPECT_EQ(g_performed[0].self, self);
  EXPECT_EQ(g_performed[0].other, other);
  EXPECT_EQ(g_performed[0].type, 7);
  EXPECT_EQ(g_performed[0].number, 13);
  EXPECT_EQ(g_performed[1].type, 2);
  EXPECT_EQ(g_performed[1].number, 4);
  EXPECT_EQ(g_performed[2].object, 9);
  EXPECT_EQ(g_performed[2].type, 3);
  EXPECT_EQ(g_performed[2].number, 1);
}

TEST_F(MiscBuiltins, EventInheritedRunsTheParentOfTheRunningHandlersObject) {
  // The parent of object 5 is 2, so the same type and number are raised again, now from object 2
  // and with other unchanged.
  world.event = WorldEventInfo{3, 0, 0, 5};  // a step handler found in object 5
  Call("event_inherited");
  ASSERT_EQ(g_performed.size(), 1u);
  EXPECT_EQ(g_performed[0].object, 2);
  EXPECT_EQ(g_performed[0].type, 3);
  EXPECT_EQ(g_performed[0].number, 0);
  EXPECT_EQ(g_performed[0].other, other);
  // self is still of object 5, whose parent exists. That nothing is raised shows that the running
  // handler's object decides, not the instance's own.
  world.event.objectIndex = 2;  // no parent: nothing
  Call("event_inherited");
  EXPECT_EQ(g_performed.size(), 1u);
}

TEST_F(MiscBuiltins, ShowDebugMessageWritesTextsAndTheTextOfRealsToTheErrorLog) {
  qvtest::CaptureConsole log(&Core_ErrorLog());
  Call("show_debug_message", {"hello"});
  Call("show_debug_message", {3});
  // Whole numbers are written without decimals, other reals with two.
  Call("show_debug_message", {2.5});
  Call("show_debug_message", {std::nan("")});
  Native_ShowDebugMessage("native");
  EXPECT_EQ(log.text, "hello\n3\n2.50\nNaN\nnative\n");
}

TEST_F(MiscBuiltins, ShowDebugOverlaySwitchesTheProfilerBarsOnlyForOneReal) {
  // Starts with an unrelated bit set to show that the overlay changes its own bit only: 1 becomes
  // 3 and goes back to 1. A real has to be above 0.5 to switch it on, so 0.5 itself switches it
  // off, and a text leaves it alone.
  g_RunGlobals.overlayFlags = 1;
  Call("show_debug_overlay", {0.51});
  EXPECT_EQ(g_RunGlobals.overlayFlags, 3u);
  Call("show_debug_overlay", {"0"});
  EXPECT_EQ(g_RunGlobals.overlayFlags, 3u);
  Call("show_debug_overlay", {0.5});
  EXPECT_EQ(g_RunGlobals.overlayFlags, 1u);
  // Not covered by the fixture's clean-up.
  g_RunGlobals.overlayFlags = 0;
}

TEST_F(MiscBuiltins, GlobalVariablesByName) {
  EXPECT_EQ(Call("variable_global_exists", {"lamp"}).real(), 0);
  Call("variable_global_set", {"lamp", "lit"});
  EXPECT_EQ(Call("variable_global_exists", {"lamp"}).real(), 1);
  EXPECT_EQ(Call("variable_global_get", {"lamp"}).text(), "lit");
  EXPECT_EQ(Call("variable_global_get", {"never_set"}).real(), 0);

  // 31999 is the last index a row accepts; the empty error text below confirms that it passes
  // without a report.
  Call("variable_global_array_set", {"grid", 31999, 7});
  EXPECT_EQ(Call("variable_global_array_get", {"grid", 31999}).real(), 7);
  EXPECT_EQ(qvtest::LastErrorText(), "");
  Call("variable_global_array2_set", {"grid", 2, 3, 9});
  EXPECT_EQ(Call("variable_global_array2_get", {"grid", 2, 3}).real(), 9);

  EXPECT_EQ(Call("variable_global_array_get", {"grid", 32000}).real(), 0);
  EXPECT_NE(qvtest::LastErrorText().find("Array index >= 32000"), std::string::npos);
  // Clears the report of the failed read, so the next check sees the one from the write.
  Error_ResetState();
  // Packed as row * 32000 + column, this would land on row 1, column 0; the column limit refuses
  // it before it can reach the next row.
  Call("variable_global_array2_set", {"grid", 0, 32000, 1});
  EXPECT_NE(qvtest::LastErrorText().find("Array index >= 32000"), std::string::npos);
  EXPECT_EQ(Call("variable_global_array2_get", {"grid", 1, 31999}).real(), 0);
}

TEST_F(MiscBuiltins, LocalVariablesByNameAndUnknownNamesGetRegistered) {
  EXPECT_EQ(Code_Variable_FindUser("door_state"), -1);
  // Asking is enough to register the name, although the answer is still 0: a registered name and
  // an instance that holds the variable are two different things.
  EXPECT_EQ(Call("variable_local_exists", {"door_state"}).real(), 0);
  EXPECT_GE(Code_Variable_FindUser("door_state"), 0);
  Call("variable_local_set", {"door_state", 4});
  EXPECT_EQ(Call("variable_local_exists", {"door_state"}).real(), 1);
  EXPECT_EQ(Call("variable_local_get", {"door_state"}).real(), 4);
  Call("variable_local_array_set", {"keys", 1, "red"});
  EXPECT_EQ(Call("variable_local_array_get", {"keys", 1}).text(), "red");
  // An empty name (or a real) names nothing and is not registered.
  const int32_t names = Code_Variable_UserCount();
  Call("variable_local_set", {"", 1});
  EXPECT_EQ(Call("variable_local_exists", {3}).real(), 0);
  EXPECT_EQ(Code_Variable_UserCount(), names);
  // The other instance has none of them.
  std::swap(self, other);
  EXPECT_EQ(Call("variable_local_exists", {"door_state"}).real(), 0);
}

TEST_F(MiscBuiltins, ProgramPriorityAndTitleWithoutAWindowDoNoHarm) {
  Call("set_program_priority", {5});  // normal
  Call("set_application_title", {"Traitor House"});
  // A title that is a real has to be taken without harm as well.
  Call("set_application_title", {3});
  EXPECT_EQ(Call("window_handle").real(), 0);
}

}  // namespace
