// Events raised by the built-in variables (lives, health) and by the event built-ins, through
// the world's own dispatch with handlers compiled from text.
// qv-test-link: lib
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/error_report.h"
#include "core/run_globals.h"
#include "core/variables.h"
#include "core/world_interface.h"
#include "lib/misc_builtins.h"
#include "script/code_object.h"
#include "script/code_run.h"
#include "support/builtin_call.h"
#include "world/builtin_variables.h"
#include "world/event_context.h"
#include "world/event_dispatch.h"
#include "world/instance.h"
#include "world/object.h"
#include "world/room.h"
#include "world/run_state.h"

namespace {

// Gives each test a room of its own, an empty object table and fresh run globals. Nearly all of
// this is process-wide state, so what SetUp installs TearDown must take away again. Handlers are
// compiled from source text, which is why bytecode mode is off.
class BuiltinEvents : public ::testing::Test {
 protected:
  void SetUp() override {
    Error_ResetState();
    Core_ErrorState().dialogs = false;
    savedMode = Code_BytecodeMode();
    Code_SetBytecodeMode(false);
    Run_InitGlobals();
    // The function table outlives a test, so the built-ins are registered only if no earlier test
    // has done it.
    if (qvtest::BuiltinId("event_user") < 0) InitMiscFunctions();
    Variable_RegisterAllBuiltIns();
    Object_Init();
    World_RegisterCoreInterface();
      Room_SetCurrent(&room);
  }
  void TearDown() override {
    room.Reset();
    // The room is a member of the fixture and dies with it, so the world must not keep pointing at
    // it.
    Room_SetCurrent(nullptr);
    g_RunState = RunState{};
    g_EventContext = EventContext{};
    Object_Free();
    World_RegisterInterface(nullptr);
    Variable_ReleaseAll();
    Code_Variable_ReleaseNames();
    Run_FreeGlobals();
    Code_SetBytecodeMode(savedMode);
    Error_ResetState();
  }
  CObject* AddObject(int32_t index, int32_t parent) {
    auto* o = new CObject();
    o->index = index;
    o->parent_index = parent;
    Object_Insert(index, o);
    // Relinked after every insert, so a parent has to be added before the child that names it.
    Object_LinkParents();
    return o;
  }
  void Handler(CObject* o, int32_t type, int32_t subtype, const char* text) {
    CEvent* e = o->AddEvent(type, subtype);
    e->code = new CCode(text, false);
    // A failed ASSERT leaves only this helper; the test that called it goes on.
    ASSERT_TRUE(e->code->Compile("handler")) << text;
  }
  CInstance* Make(int32_t id, int32_t object) {
    auto* i = new CInstance(0, 0, id, object, true);
    RoomInstanceList_Append(&room.active, i);
    return i;
  }
  void Set(const char* name, double value) {
    // Calls the variable's setter directly, with no instance and with -1 as the index.
    ScriptValue v = ScriptValue_Real(value);
    Variable_BuiltIn(Variable_LookupBuiltIn(name))->setter(nullptr, -1, &v);
  }
  std::string LastError() { return Error_LastText() ? Error_LastText() : ""; }

  CRoom room;
  bool savedMode = true;
};

TEST_F(BuiltinEvents, LivesRaiseNoMoreLivesOnceWhenTheyRunOut) {
  Handler(AddObject(0, -1), 7, 6, "score += 1");
  Make(100001, 0);
  Make(100002, 0);
  g_RunGlobals.lives = 3;
  Set("lives", 0);
  EXPECT_EQ(g_RunGlobals.score, 2);  // every live instance once
  Set("lives", -2);                  // not from above 0: nothing
  EXPECT_EQ(g_RunGlobals.score, 2);
}

TEST_F(BuiltinEvents, HealthRaisesNoMoreHealthOnlyAtZeroOrBelow) {
  Handler(AddObject(0, -1), 7, 9, "score += 1");
  Make(100001, 0);
  g_RunGlobals.health = 100;
  Set("health", 0.5);
  EXPECT_EQ(g_RunGlobals.score, 0);
  Set("health", 0);
  EXPECT_EQ(g_RunGlobals.score, 1);
}

TEST_F(BuiltinEvents, EventUserRunsTheUserEventThroughTheParent) {
  AddObject(0, -1);
  AddObject(1, 0);
  // User event 3 is subtype 10 + 3 = 13, and event_number is that subtype. A score of 13 therefore
  // shows both that the parent's handler ran and under which number.
  Handler(Object_Data(0), 7, 13, "score += event_number");
  Handler(Object_Data(1), 7, 0, "event_user(3)");
  CInstance* child = Make(100001, 1);
  Instance_PerformEvent(child, child, 7, 0);
  EXPECT_EQ(g_RunGlobals.score, 13);
}

TEST_F(BuiltinEvents, EventInheritedClimbsToTheGrandparent) {
  AddObject(0, -1);
  AddObject(1, 0);
  AddObject(2, 1);
  Handler(Object_Data(0), 3, 0, "score += 10; event_inherited()");  // no parent: nothing more
  // Object 1 has no handler for this event, so the call must pass over it to object 0: 1 + 10 =
  // 11.
  Handler(Object_Data(2), 3, 0, "score += 1; event_inherited()");
  CInstance* i = Make(100001, 2);
  Instance_PerformEvent(i, i, 3, 0);
  EXPECT_EQ(g_RunGlobals.score, 11);
}

TEST_F(BuiltinEvents, EventPerformObjectStartsAtTheGivenObject) {
  AddObject(0, -1);
  AddObject(5, -1);
  // Object 5 has no instance, so the id stored can only be that of the instance that made the
  // call.
  Handler(Object_Data(5), 7, 10, "score = id");
  Handler(Object_Data(0), 3, 0, "event_perform_object(5, 7, 10)");
  CInstance* i = Make(100007, 0);
  Instance_PerformEvent(i, i, 3, 0);
  EXPECT_EQ(g_RunGlobals.score, 100007);  // run on self
}

TEST_F(BuiltinEvents, ThirtyThreeNestedEventsAreFatal) {
  // event_user(0) raises subtype 10, the very event this handler serves, so it calls itself
  // without end.
  Handler(AddObject(0, -1), 7, 10, "score += 1; event_user(0)");
  CInstance* i = Make(100001, 0);
  Instance_PerformEvent(i, i, 7, 10);
  // Each level adds 1 before it nests: 32 handlers ran, and the 33rd event was refused before its
  // handler started.
  EXPECT_EQ(g_RunGlobals.score, 32);
  EXPECT_NE(LastError().find("PerformEvent recursion depth failure"), std::string::npos);
  EXPECT_EQ(g_RunState.new_room, ROOM_CHANGE_FATAL);
}

}  // namespace
