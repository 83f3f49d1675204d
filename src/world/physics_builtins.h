// The physics built-ins ("Physics.." family): the world of the current room, fixture
// definitions, bindings, bodies and joints. Every argument is checked before it reaches the
// library; a refused one is a non-fatal run-time error and changes nothing.
#pragma once

#include <cstdint>

#include "core/script_value.h"

class CInstance;

void InitPhysicsFunctions();

// The phy_ built-in variables (getter and setter by variable); false when the instance has no
// body or, for those that convert pixels, the room has no world.
enum class PhysicsVar : int32_t {
  Rotation, PositionX, PositionY, AngularVelocity, LinearVelocityX, LinearVelocityY, SpeedX, SpeedY,
  AngularDamping, LinearDamping, Bullet, FixedRotation, Active, Mass, Inertia, ComX, ComY, Speed, Dynamic,
  Kinematic, Sleeping, PositionXPrevious, PositionYPrevious, CollisionPoints, CollisionX, CollisionY,
  NormalX, NormalY,
};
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
