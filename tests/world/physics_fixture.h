// A current room with a physics world (0.1 metres per pixel, room and update speed 30, gravity
// (0, 10)), objects whose handlers are compiled from text, and calls of the physics built-ins.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/builtin_table.h"
#include "core/error_report.h"
#include "core/run_globals.h"
#include "core/script_value.h"
#include "core/variables.h"
#include "core/world_interface.h"
#include "script/code_object.h"
#include "script/code_run.h"
#include "world/builtin_variables.h"
#include "world/event_context.h"
#include "world/instance.h"
#include "world/instance_hash.h"
#include "world/object.h"
#include "world/physics/physics_body.h"
#include "world/physics_module.h"
#include "world/physics/physics_joints.h"
#include "world/physics/physics_world.h"
#include "world/room.h"
#include "world/run_state.h"
#include "world/world_hooks.h"

// Each test gets a complete small runner: SetUp fills the function and variable tables, installs
// the physics hooks and makes a room with a world, and TearDown releases the global state again. A
// test adds objects and handlers, builds the collision pairs if it needs events, then makes
// instances and binds fixtures to them. Built-ins and variables are reached by name through the
// same tables that scripts use, and Steps advances the world alone.
class PhysicsFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    Error_ResetState();
    Core_ErrorState().dialogs = false;
    // The mode is global, so the old value is kept for TearDown to put back.
    savedMode = Code_BytecodeMode();
    Code_SetBytecodeMode(false);
    Run_InitGlobals();
    int32_t id = -1;
    // The function table outlives a single test, so the lookup keeps the physics functions from
    // being registered twice in one process.
    if (!Code_Function_Lookup("physics_world_create", &id)) InitPhysicsFunctions();
    ASSERT_NE(Physics_Module(), nullptr);  // a world made here needs the module open
    Variable_RegisterAllBuiltIns();
    Object_Init();
    World_RegisterCoreInterface();
    WorldHooks hooks;
    Physics_FillWorldHooks(&hooks);
    World_SetHooks(hooks);
    room.speed = 30;
    // Room speed and update speed are both 30, so one call of Step is one physics step of 1/30
    // second.
    room.physics_world = new CPhysicsWorld(0.1f, 30);
    room.physics_world->SetGravity(0, 10);
    Room_SetCurrent(&room);
  }
  void TearDown() override {
    // The room is emptied first, while the hooks, the physics data and the objects behind its
    // instances are still in place.
    room.Reset();
    Room_SetCurrent(nullptr);
    InstanceHash::Clear();
    InstanceList_Free(&ObjectChangeList);
    InstanceList_Free(&DepthChangeList);
    InstanceList_Free(&ActivationChangeList);
    World_SetHooks(WorldHooks{});
    Physics_FreeAll();
    g_RunState = RunState{};
    g_EventContext = EventContext{};
    ObjectLists_Free();
    Object_Free();
    World_RegisterInterface(nullptr);
    Variable_ReleaseAll();
    Code_Variable_ReleaseNames();
    Run_FreeGlobals();
    Code_SetBytecodeMode(savedMode);
    Error_ResetState();
  }

  CObject* AddObject(int32_t index, int32_t parent = -1) {
    auto* o = new CObject();
    o->index = index;
    o->parent_index = parent;
    Object_Insert(index, o);
    // The count only grows: index 1 raises it to 2, and adding index 0 afterwards leaves it there.
    if (Object_Count() <= index) Object_SetCount(index + 1);
    Object_LinkParents();
    return o;
  }
  void Handler(CObject* o, int32_t type, int32_t subtype, const char* text) {
    CEvent* e = o->AddEvent(type, subtype);
    e->code = new CCode(text, false);
    // A failed ASSERT in a helper returns from the helper only, so the test itself carries on
    // after a compile error.
    ASSERT_TRUE(e->code->Compile("handler")) << text;
  }
  // Collision handlers between the objects (each way), counted in global variables.
  CInstance* Make(int32_t object, float x, float y) { return room.CreateInstance(x, y, object); }

  double Call(const char* name, CInstance* self, std::vector<double> args, CInstance* other = nullptr) {
    int32_t id = -1;
    EXPECT_TRUE(Code_Function_Lookup(name, &id)) << name;
    const BuiltinFunction* f = Code_Function_Get(id);
    // An unknown name has already failed the test; -999 avoids a null call and stands apart from
    // the -1 of a refusal.
    if (!f) return -999;
    std::vector<ScriptValue> raw;
    for (double d : args) raw.push_back(ScriptValue_Real(d));
    ScriptValue result{};
    f->routine(result, self, other, static_cast<int>(raw.size()), raw.data());
    const double r = result.real;
    ScriptValue_Free(&result);
    return r;
  }
  // A box fixture of half extents in pixels with a density, bound to the instance.
  int32_t BindBox(CInstance* inst, double hw, double hh, double density) {
    const double f = Call("physics_fixture_create", nullptr, {});
    Call("physics_fixture_set_box_shape", nullptr, {f, hw, hh});
    Call("physics_fixture_set_density", nullptr, {f, density});
    // The fixture's id is not handed back, only its index on the body, or -1 on refusal. A test
    // that needs other settings has to build its own fixture.
    return static_cast<int32_t>(Call("physics_fixture_bind", inst, {f, -1}));
  }
  bool Var(const char* name, CInstance* inst, double* out, int32_t index = -1) {
    ScriptValue v{};
    // The name must be a registered variable, as its entry is used directly. A false result means
    // the value cannot be read now, as with contact data outside a collision event.
    const bool ok = Variable_BuiltIn(Variable_LookupBuiltIn(name))->getter(inst, index, &v);
    *out = v.real;
    ScriptValue_Free(&v);
    return ok;
  }
  bool SetVar(const char* name, CInstance* inst, double value) {
    ScriptValue v = ScriptValue_Real(value);
    return Variable_BuiltIn(Variable_LookupBuiltIn(name))->setter(inst, -1, &v);
  }
  void Steps(int32_t n, bool anyPath = false) {
    for (int32_t i = 0; i < n; ++i) room.physics_world->Step(room.speed, anyPath);
  }
  // A std::string must not be built from a null pointer, so no error becomes an empty text.
  std::string LastError() { return Error_LastText() ? Error_LastText() : ""; }

  CRoom room;
  bool savedMode = true;
};
