// Script text reads and writes the built-in variables the same way on the virtual machine and
// on the tree interpreter.
// qv-test-link: lib
#include <gtest/gtest.h>

#include <string>

#include "core/builtin_table.h"
#include "core/error_report.h"
#include "core/run_globals.h"
#include "core/variables.h"
#include "core/world_interface.h"
#include "lib/misc_builtins.h"
#include "script/breakpoints.h"
#include "script/script_hooks.h"
#include "script/vm.h"
#include "support/script_runner.h"
#include "world/builtin_variables.h"
#include "world/instance.h"
#include "world/room.h"
#include "world/run_state.h"

namespace {

using qvtest::ScriptMode;

// Runs script text in either mode on one instance in one room. The variables, names, hooks and
// globals behind it are process-wide, so SetUp and TearDown build and clear them around each test.
class BuiltinVariablesInScripts : public ::testing::Test {
 protected:
  void SetUp() override {
    Error_ResetState();
    Core_ErrorState().dialogs = false;
    Run_InitGlobals();
    Variable_RegisterAllBuiltIns();
    // The lookup is only a test for whether the built-ins are already registered; the id it stores
    // is not needed.
    if (!Code_Function_Lookup("variable_local_get", &unused)) InitMiscFunctions();
    World_RegisterCoreInterface();
    Room_SetCurrent(&room);
    // Scripts that read `room` expect this 3.
    g_RunState.current_room_index = 3;
  }
  void TearDown() override {
    room.Reset();
    // This list is not part of the room, so it is emptied separately; entries left here would
    // spoil the count in a later test.
    InstanceList_Free(&DepthChangeList);
    Room_SetCurrent(nullptr);
    g_RunState = RunState{};
    World_RegisterInterface(nullptr);
    Variable_ReleaseAll();
    Code_Variable_ReleaseNames();
    Run_FreeGlobals();
    Error_ResetState();
  }
  // Runs the text on a fresh instance of a fresh room state.
  std::string Run(const std::string& text, ScriptMode mode) {
    room.Reset();
    // The expected outputs count on these values: x starts at 10, y at 20, and the id is 100001.
    auto* self = new CInstance(10, 20, 100001, 0);
    RoomInstanceList_Append(&room.active, self);
    qvtest::ScriptOptions o;
    o.mode = mode;
    o.self = self;
    qvtest::ScriptRun r = qvtest::RunScript(text, o);
    EXPECT_TRUE(r.compiled) << text << ": " << r.error;
    EXPECT_TRUE(r.ran) << text << ": " << r.error;
    return r.output;
  }
  CRoom room;
  int32_t unused = 0;
};

TEST_F(BuiltinVariablesInScripts, BothModesReadAndWriteAlike) {
  struct Case {
    const char* text;
    const char* output;
  };
  // Several cases pin down conversions. An index past the end falls back to element 0, as
  // alarm[12] does. A direction of -90 reads back as 270. Halves round to the even number, so
  // score 2.5 gives 2 and lives 3.5 gives 4. For visible and solid, -1 becomes 1 and 0.5 becomes
  // 0.
  const Case cases[] = {
      {"x = 12.5; y += 3; show_debug_message(x); show_debug_message(y)", "12.5\n23\n"},
      {"speed = 2; direction = -90; show_debug_message(direction); show_debug_message(vspeed)", "270\n2\n"},
      {"hspeed = -3; show_debug_message(direction); show_debug_message(speed)", "180\n3\n"},
      {"alarm[12] = 5; show_debug_message(alarm[0]); show_debug_message(alarm)", "5\n5\n"},
      {"show_debug_message(id); show_debug_message(room); show_debug_message(room_width)", "100001\n3\n640\n"},
      {"show_debug_message(instance_count); show_debug_message(instance_id[instance_count])", "1\n-4\n"},
      {"background_x[9] = 5; show_debug_message(background_x[0])", "5\n"},
      {"room_caption = \"Hall\"; show_debug_message(room_caption)", "Hall\n"},
      {"path_position = 1.5; show_debug_message(path_position)", "1\n"},
      {"score = 2.5; lives = 3.5; show_debug_message(score); show_debug_message(lives)", "2\n4\n"},
      {"visible = -1; show_debug_message(visible); solid = 0.5; show_debug_message(solid)", "1\n0\n"},
      {"show_debug_message(current_time >= 0); show_debug_message(current_month >= 1)", "1\n1\n"},
      {"image_single = 2; show_debug_message(image_index); show_debug_message(image_speed)", "2\n0\n"},
      {"variable_local_set(\"x\", 7); show_debug_message(x); show_debug_message(variable_local_get(\"y\"))", "7\n20\n"},
      {"show_debug_message(variable_local_exists(\"speed\")); show_debug_message(variable_global_exists(\"x\"))", "1\n0\n"},
  };
  for (const Case& c : cases) {
    std::string tree = Run(c.text, ScriptMode::Tree);
    std::string bytecode = Run(c.text, ScriptMode::Bytecode);
    // The tree's output is held against the table and the bytecode's against the tree, so a
    // failure shows which of the two strayed.
    EXPECT_EQ(tree, c.output) << c.text;
    EXPECT_EQ(bytecode, tree) << c.text;
  }
}

int g_exits = 0;
// Takes the place of the fatal exit, so a script error is counted and the test program lives on.
void CountExit(int) { ++g_exits; }

// Stores to self's built-in variables that build on their values (x += 1) run as one step on the
// machine; they do what the instructions one by one and the tree interpreter do: the setter's
// coupling and box, integer results, a branch or loop around them, and a read-only variable's
// error.
TEST_F(BuiltinVariablesInScripts, StoresBuiltOnABuiltinVariableRunAsTheirInstructions) {
  struct Case {
    const char* text;
    const char* output;
  };
  // In the second case x is kept as a float, so 11.1 reads back as 11.1000003814697 and no longer
  // equals the double. In the loop x goes 10, 11, 13, 16 while y goes 30, 41, 40, 39: the first
  // two rounds add x, the last two take 1 away.
  const Case cases[] = {
      {"x += 1; x -= 0.25; y = x * 2 - 1; show_debug_message(x); show_debug_message(y)", "10.75\n20.5\n"},
      {"x += 1.1; show_debug_message(x); show_debug_message(x == 11.1)", "11.1000003814697\n0\n"},
      {"x += 3; show_debug_message(bbox_left); show_debug_message(xprevious)", "13\n10\n"},
      {"hspeed += 2; vspeed = hspeed + 1; show_debug_message(speed); show_debug_message(direction)",
       "3.60555124282837\n303.690063476562\n"},
      {"image_angle = image_angle + 400; show_debug_message(image_angle)", "400\n"},
      {"x = y & 6; show_debug_message(x)", "4\n"},
      {"var i; for (i = 0; i < 4; i += 1) { x += i; if (x > 12) y -= 1; else y += x; } "
       "show_debug_message(x); show_debug_message(y)", "16\n39\n"},
  };
  Script_SetHook(&ScriptHooks::fatalExit, CountExit);
  for (const Case& c : cases) {
    g_exits = 0;
    const std::string tree = Run(c.text, ScriptMode::Tree);
    const int treeExits = g_exits;
    g_exits = 0;
    const std::string runs = Run(c.text, ScriptMode::Bytecode);
    const int runExits = g_exits;
    g_exits = 0;
    VM_Break().breakpointsSet = true;  // no runs: one instruction at a time
    const std::string oneByOne = Run(c.text, ScriptMode::Bytecode);
    // Cleared at once, or the next case would run one instruction at a time in both of its
    // bytecode passes.
    VM_Break().breakpointsSet = false;
    EXPECT_EQ(tree, c.output) << c.text;
    EXPECT_EQ(runs, oneByOne) << c.text;
    EXPECT_EQ(runs, tree) << c.text;
    // By now g_exits holds the count of the one-by-one pass.
    EXPECT_EQ(runExits, g_exits) << c.text;
    EXPECT_EQ(runExits, treeExits) << c.text;
  }
  // A value that is no real stops the code with the machine's error, one by one or not.
  const char* text = "var s; s = \"a\"; show_debug_message(1); x += s; show_debug_message(2)";
  for (bool oneByOne : {false, true}) {
    g_exits = 0;
    VM_Break().breakpointsSet = oneByOne;
    EXPECT_EQ(Run(text, ScriptMode::Bytecode), "1\n");
    VM_Break().breakpointsSet = false;
    EXPECT_EQ(g_exits, 1);
    // The room is reset only at the start of a run, so this is still the instance of the run just
    // made, and its x must be untouched.
    EXPECT_EQ(room.active.first->x, 10);
  }
  // The hook is process-wide; left in place, it would swallow fatal exits in later tests.
  Script_SetHook(&ScriptHooks::fatalExit, nullptr);
}

TEST_F(BuiltinVariablesInScripts, TwoDepthWritesInOneStageFileTheInstanceOnce) {
  Run("depth = 4; depth = 5; depth = 5", ScriptMode::Bytecode);
  EXPECT_EQ(DepthChangeList.count, 1);
  // The new depth can be read at once, although the instance is still waiting in the list.
  EXPECT_EQ(room.active.first->depth, 5);
}

}  // namespace
