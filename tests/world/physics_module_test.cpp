// The physics module seen from the runner, in a program not linked with it: nothing opens it
// until physics is used, and then the module file built beside the runner is opened and serves
// the built-ins and the rooms' worlds.
#include <gtest/gtest.h>

#include "core/builtin_table.h"
#include "core/error_report.h"
#include "core/script_value.h"
#include "world/physics_module.h"
#include "world/room.h"
#include "world/world_hooks.h"

namespace {

double Call(const char* name, std::initializer_list<double> args) {
  int32_t id = -1;
  EXPECT_TRUE(Code_Function_Lookup(name, &id)) << name;
  ScriptValue argv[4];
  int n = 0;
  for (double a : args) argv[n++] = ScriptValue_Real(a);
  ScriptValue result = ScriptValue_Real(-1);
  Code_Function_Get(id)->routine(result, nullptr, nullptr, n, argv);
  return result.real;
}

// One test: the module, once open, stays open for the process.
TEST(PhysicsModule, OpensAtTheFirstUseOfPhysicsAndServesIt) {
  Error_ResetState();
  Core_ErrorState().dialogs = false;
  ASSERT_TRUE(QvPhysicsModule == nullptr) << "this program must not be linked with the module";
  InitPhysicsFunctions();
  WorldHooks hooks;
  Physics_FillWorldHooks(&hooks);

  // Rooms without physics, bodies, variables and the exit free leave it closed.
  CRoom plain;
  hooks.physicsRoomMade(&plain, nullptr);
  EXPECT_EQ(plain.physics_world, nullptr);
  hooks.physicsBodyMade(nullptr, &plain);
  ScriptValue v = ScriptValue_Real(7);
  EXPECT_FALSE(PhysicsVariable_Get(PhysicsVar::Mass, nullptr, -1, &v));
  EXPECT_FALSE(hooks.physicsStep(false));
  Physics_FreeAll();
  EXPECT_FALSE(Physics_ModuleOpen());

  // A built-in opens it and runs in it.
  EXPECT_EQ(Call("physics_fixture_create", {}), 1);
  EXPECT_TRUE(Physics_ModuleOpen());
  EXPECT_EQ(Call("physics_fixture_create", {}), 2);

  // A room that asks for a world gets one from the module, and gives it back.
  CRoom physical;
  physical.physics = true;
  physical.pixels_to_metres = 0.1f;
  hooks.physicsRoomMade(&physical, nullptr);
  EXPECT_NE(physical.physics_world, nullptr);
  hooks.physicsRoomFreed(&physical);
  EXPECT_EQ(physical.physics_world, nullptr);
  Physics_FreeAll();
  Error_ResetState();
}

}  // namespace
