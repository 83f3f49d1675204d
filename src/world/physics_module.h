// Room physics as the rest of the runner sees it. The rigid-body code and the library under it
// (src/world/physics/) are a module of their own, "qv_physics.so", opened at the first physics
// built-in call or the first room that asks for a world: loading the C++ physics library and the
// shared C++ runtime it needs cost a program more than the whole of its own start-up, and most
// games never use physics.
//
// Until the module is open no world, body, fixture or joint can exist, so the world's hooks and
// the phy_ variables answer "nothing here" without opening it. A program linked with the module's
// units (the physics tests) uses them directly instead of opening the file.
#pragma once

#include <cstdint>

#include "core/builtin_table.h"
#include "core/script_value.h"

class CInstance;
struct WorldHooks;

// The physics built-ins ("Physics.." family) in their registration order: name, routine in the
// module, argument count. The runner registers the names at start-up with forwarders that open
// the module; the module lists its routines from the same table, so positions always agree.
#define QV_PHYSICS_BUILTINS(X)                                              \
  X("physics_world_create", F_PhysicsWorldCreate, 1)                        \
  X("physics_world_gravity", F_PhysicsWorldGravity, 2)                      \
  X("physics_world_update_speed", F_PhysicsWorldUpdateSpeed, 1)             \
  X("physics_world_update_iterations", F_PhysicsWorldUpdateIterations, 1)   \
  X("physics_world_draw_debug", F_PhysicsWorldDrawDebug, 1)                 \
  X("physics_pause_enable", F_PhysicsPauseEnable, 1)                        \
  X("physics_fixture_create", F_PhysicsFixtureCreate, 0)                    \
  X("physics_fixture_set_kinematic", F_PhysicsFixtureSetKinematic, 1)       \
  X("physics_fixture_set_awake", F_PhysicsFixtureSetAwake, 2)               \
  X("physics_fixture_set_density", F_PhysicsFixtureSetDensity, 2)           \
  X("physics_fixture_set_restitution", F_PhysicsFixtureSetRestitution, 2)   \
  X("physics_fixture_set_friction", F_PhysicsFixtureSetFriction, 2)         \
  X("physics_fixture_set_collision_group", F_PhysicsFixtureSetCollisionGroup, 2) \
  X("physics_fixture_set_sensor", F_PhysicsFixtureSetSensor, 2)             \
  X("physics_fixture_set_linear_damping", F_PhysicsFixtureSetLinearDamping, 2) \
  X("physics_fixture_set_angular_damping", F_PhysicsFixtureSetAngularDamping, 2) \
  X("physics_fixture_set_circle_shape", F_PhysicsFixtureSetCircleShape, 2)  \
  X("physics_fixture_set_box_shape", F_PhysicsFixtureSetBoxShape, 3)        \
  X("physics_fixture_set_polygon_shape", F_PhysicsFixtureSetPolygonShape, 1) \
  X("physics_fixture_set_edge_shape", F_PhysicsFixtureSetEdgeShape, 5)      \
  X("physics_fixture_add_point", F_PhysicsFixtureAddPoint, 3)               \
  X("physics_fixture_bind", F_PhysicsFixtureBind, 2)                        \
  X("physics_fixture_bind_ext", F_PhysicsFixtureBindExt, 4)                 \
  X("physics_fixture_delete", F_PhysicsFixtureDelete, 1)                    \
  X("physics_apply_force", F_PhysicsApplyForce, 4)                          \
  X("physics_apply_impulse", F_PhysicsApplyImpulse, 4)                      \
  X("physics_apply_local_force", F_PhysicsApplyLocalForce, 4)               \
  X("physics_apply_local_impulse", F_PhysicsApplyLocalImpulse, 4)           \
  X("physics_apply_torque", F_PhysicsApplyTorque, 1)                        \
  X("physics_mass_properties", F_PhysicsMassProperties, 4)                  \
  X("physics_draw_debug", F_PhysicsDrawDebug, 0)                            \
  X("physics_test_overlap", F_PhysicsTestOverlap, 4)                        \
  X("physics_remove_fixture", F_PhysicsRemoveFixture, 2)                    \
  X("physics_get_friction", F_PhysicsGetFriction, 1)                        \
  X("physics_get_density", F_PhysicsGetDensity, 1)                          \
  X("physics_get_restitution", F_PhysicsGetRestitution, 1)                  \
  X("physics_set_friction", F_PhysicsSetFriction, 2)                        \
  X("physics_set_density", F_PhysicsSetDensity, 2)                          \
  X("physics_set_restitution", F_PhysicsSetRestitution, 2)                  \
  X("physics_joint_distance_create", F_PhysicsJointDistanceCreate, 7)       \
  X("physics_joint_revolute_create", F_PhysicsJointRevoluteCreate, 11)     \
  X("physics_joint_prismatic_create", F_PhysicsJointPrismaticCreate, 13)   \
  X("physics_joint_pulley_create", F_PhysicsJointPulleyCreate, 14)         \
  X("physics_joint_gear_create", F_PhysicsJointGearCreate, 5)              \
  X("physics_joint_enable_motor", F_PhysicsJointEnableMotor, 2)            \
  X("physics_joint_get_value", F_PhysicsJointGetValue, 2)                  \
  X("physics_joint_set_value", F_PhysicsJointSetValue, 3)                  \
  X("physics_joint_delete", F_PhysicsJointDelete, 1)

#define QV_PHYSICS_COUNT_ONE(name, routine, argc) +1
constexpr int32_t PHYSICS_BUILTIN_COUNT = 0 QV_PHYSICS_BUILTINS(QV_PHYSICS_COUNT_ONE);
#undef QV_PHYSICS_COUNT_ONE

// The phy_ built-in variables (getter and setter by variable).
enum class PhysicsVar : int32_t {
  Rotation, PositionX, PositionY, AngularVelocity, LinearVelocityX, LinearVelocityY, SpeedX, SpeedY,
  AngularDamping, LinearDamping, Bullet, FixedRotation, Active, Mass, Inertia, ComX, ComY, Speed, Dynamic,
  Kinematic, Sleeping, PositionXPrevious, PositionYPrevious, CollisionPoints, CollisionX, CollisionY,
  NormalX, NormalY,
};

// What the module hands the runner. Only plain pointers cross: the module has its own copy of the
// C++ runtime, so no exception, standard container or allocation owned by one side reaches the other.
constexpr int32_t PHYSICS_MODULE_VERSION = 1;
struct PhysicsModule {
  int32_t version;        // PHYSICS_MODULE_VERSION of the build that made the module
  int32_t builtinCount;   // PHYSICS_BUILTIN_COUNT
  const BuiltinRoutine* builtins;  // in QV_PHYSICS_BUILTINS order
  void (*fillWorldHooks)(WorldHooks* hooks);
  bool (*variableGet)(PhysicsVar v, CInstance* inst, int32_t index, ScriptValue* out);
  bool (*variableSet)(PhysicsVar v, CInstance* inst, int32_t index, const ScriptValue* value);
  void (*freeAll)();
};

// The module's one exported entry. Weak here: a program linked with the module's units has it,
// and any other program finds it in the module file.
extern "C" const PhysicsModule* QvPhysicsModule() __attribute__((weak));

// Registers the physics built-ins (forwarders into the module).
void InitPhysicsFunctions();

// False when the instance has no body or, for those that convert pixels, the room has no world.
bool PhysicsVariable_Get(PhysicsVar v, CInstance* inst, int32_t index, ScriptValue* out);
bool PhysicsVariable_Set(PhysicsVar v, CInstance* inst, int32_t index, const ScriptValue* value);

template <PhysicsVar V>
bool PhysicsVar_Get(CInstance* inst, int32_t index, ScriptValue* out) {
  return PhysicsVariable_Get(V, inst, index, out);
}
template <PhysicsVar V>
bool PhysicsVar_Set(CInstance* inst, int32_t index, const ScriptValue* value) {
  return PhysicsVariable_Set(V, inst, index, value);
}

// Fills the physics entries of the world's hook table with forwarders: a room's world made or
// copied and freed, an instance's body made and freed, the step. Only a room that asks for a
// world (or copies one) opens the module.
void Physics_FillWorldHooks(WorldHooks* hooks);

// Frees the fixture definitions and joint records at exit (nothing when the module never opened).
void Physics_FreeAll();

// The module, opened on the first call; null (and one line in the log) when it cannot be opened.
const PhysicsModule* Physics_Module();
// Whether the module is open, without opening it.
bool Physics_ModuleOpen();
