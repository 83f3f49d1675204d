// The phy_ built-in variables over an instance's body and the contact being dispatched.
#include <cmath>

#include "world/builtin_variables_convert.h"
#include "world/instance.h"
#include "world/physics/physics_body.h"
#include "world/physics_module.h"
#include "world/physics/physics_checks.h"
#include "world/physics/physics_world.h"
#include "world/room.h"
#include "world/run_state.h"

namespace pc = physics_checks;
using builtin_vars::Real;

namespace {

// Radians to degrees: a body angle of b2_pi / 2 reads as 90.
constexpr float kDegrees = 180.0f / b2_pi;

// Steps per second of the current room. It falls back to 1 with no room or a speed of zero or
// below, so the per-step reads in PhysicsVar_Read cannot divide by zero.
double RoomSpeed() {
  CRoom* room = Room_Current();
  return room && room->speed > 0 ? room->speed : 1;
}

// Answers from the contact being dispatched. Outside a dispatch, or for an instance that is not in
// the pair, the point count reads as 0 while a coordinate or a normal returns false.
bool Collision(PhysicsVar v, CInstance* inst, int32_t index, ScriptValue* out) {
  const CPhysicsWorld* w = Physics_CurrentWorld();
  if (!w) return false;
  if (v == PhysicsVar::CollisionPoints) return Real(out, w->GetCollisionPointCount(inst));
  float x = 0, y = 0;
  const bool point = v == PhysicsVar::CollisionX || v == PhysicsVar::CollisionY;
  if (!(point ? w->GetCollisionPoint(inst, index, &x, &y) : w->GetCollisionNormal(inst, index, &x, &y))) return false;
  return Real(out, (v == PhysicsVar::CollisionX || v == PhysicsVar::NormalX) ? x : y);
}

}  // namespace

// CollisionPoints and the enumerators after it must stay last in PhysicsVar, because the first
// comparison sends them to Collision before a body is required. The rest is split over two
// switches: values that need no pixel scale can be read without a current world, the others return
// false there.
bool PhysicsVar_Read(PhysicsVar v, CInstance* inst, int32_t index, ScriptValue* out) {
  if (v >= PhysicsVar::CollisionPoints) return Collision(v, inst, index, out);
  const CPhysicsObject* o = inst ? inst->physics_object : nullptr;
  if (!o || !o->body) return false;
  const b2Body* b = o->body;
  const CPhysicsWorld* w = Physics_CurrentWorld();
  const double k = w ? 1.0 / static_cast<double>(w->pixels_to_metres) : 0;
  switch (v) {
    // The sign is kept here, unlike in SyncInstances: a body angle of b2_pi / 2 reads as 90 while
    // image_angle becomes -90.
    case PhysicsVar::Rotation: return Real(out, static_cast<float>(b->GetAngle() * kDegrees));
    case PhysicsVar::AngularVelocity: return Real(out, static_cast<float>(b->GetAngularVelocity() * kDegrees));
    case PhysicsVar::AngularDamping: return Real(out, b->GetAngularDamping());
    case PhysicsVar::LinearDamping: return Real(out, b->GetLinearDamping());
    case PhysicsVar::Bullet: return Real(out, b->IsBullet() ? 1 : 0);
    case PhysicsVar::FixedRotation: return Real(out, b->IsFixedRotation() ? 1 : 0);
    case PhysicsVar::Active: return Real(out, b->IsEnabled() ? 1 : 0);
    case PhysicsVar::Mass: return Real(out, b->GetMass());
    case PhysicsVar::Inertia: return Real(out, b->GetInertia());
    case PhysicsVar::Dynamic: return Real(out, b->GetType() == b2_dynamicBody ? 1 : 0);
    case PhysicsVar::Kinematic: return Real(out, b->GetType() == b2_kinematicBody ? 1 : 0);
    case PhysicsVar::Sleeping: return Real(out, b->IsAwake() ? 0 : 1);
    default: break;
  }
  if (!w) return false;
  switch (v) {
    case PhysicsVar::PositionX: return Real(out, b->GetPosition().x * k);
    case PhysicsVar::PositionY: return Real(out, b->GetPosition().y * k);
    case PhysicsVar::LinearVelocityX: return Real(out, b->GetLinearVelocity().x * k);
    case PhysicsVar::LinearVelocityY: return Real(out, b->GetLinearVelocity().y * k);
    // Metres per second become pixels per game step: at scale 0.1 and room speed 30, a velocity of
    // 3 gives 3 x 10 / 30 = 1.
    case PhysicsVar::SpeedX: return Real(out, b->GetLinearVelocity().x * k / RoomSpeed());
    case PhysicsVar::SpeedY: return Real(out, b->GetLinearVelocity().y * k / RoomSpeed());
    case PhysicsVar::Speed: return Real(out, b->GetLinearVelocity().Length() * k / RoomSpeed());
    case PhysicsVar::ComX: return Real(out, b->GetWorldCenter().x * k);
    case PhysicsVar::ComY: return Real(out, b->GetWorldCenter().y * k);
    // Kept in metres by StorePreviousPositions before the first sub-step, hence the same scaling
    // as the live position.
    case PhysicsVar::PositionXPrevious: return Real(out, o->previous_x * k);
    case PhysicsVar::PositionYPrevious: return Real(out, o->previous_y * k);
    default: return false;
  }
}

// Variables that can only be read, such as Mass or ComX, have no case in either switch and end in
// false.
bool PhysicsVar_Write(PhysicsVar v, CInstance* inst, int32_t, const ScriptValue* value) {
  CPhysicsObject* o = inst ? inst->physics_object : nullptr;
  if (!o || !o->body) return false;
  b2Body* b = o->body;
  const double d = value->real;
  // A value the library cannot take changes nothing.
  if (!pc::Real(d)) return false;
  const float f = static_cast<float>(d);
  switch (v) {
    case PhysicsVar::Rotation: o->SetRotation(f); return true;
    case PhysicsVar::AngularVelocity: o->SetAngularVelocity(f); return true;
    case PhysicsVar::AngularDamping:
      // A negative damping would make the body gain speed in each library step, so the old value
      // stays.
      if (f < 0) return false;
      b->SetAngularDamping(f);
      return true;
    case PhysicsVar::LinearDamping:
      if (f < 0) return false;
      b->SetLinearDamping(f);
      return true;
    case PhysicsVar::Bullet: b->SetBullet(d > 0.5); return true;
    case PhysicsVar::FixedRotation: b->SetFixedRotation(d > 0.5); return true;
    case PhysicsVar::Active: b->SetEnabled(d > 0.5); return true;
    default: break;
  }
  const CPhysicsWorld* w = Physics_CurrentWorld();
  if (!w) return false;
  const double scaled = static_cast<double>(f) * w->pixels_to_metres;
  // The inverse of the SpeedX read: 1 pixel per step x 0.1 x 30 gives 3 metres per second.
  const double perStep = scaled * RoomSpeed();
  // The setters take both axes, so the axis not being written is handed back as it was.
  const b2Vec2 p = b->GetPosition(), vel = b->GetLinearVelocity();
  switch (v) {
    case PhysicsVar::PositionX:
      // The check on d covered the raw number only; scaling gives a new value that has to pass as
      // well.
      if (!pc::Real(scaled)) return false;
      o->SetPosition(static_cast<float>(scaled), p.y);
      return true;
    case PhysicsVar::PositionY:
      if (!pc::Real(scaled)) return false;
      o->SetPosition(p.x, static_cast<float>(scaled));
      return true;
    case PhysicsVar::LinearVelocityX:
      if (!pc::Real(scaled)) return false;
      o->SetLinearVelocity(static_cast<float>(scaled), vel.y);
      return true;
    case PhysicsVar::LinearVelocityY:
      if (!pc::Real(scaled)) return false;
      o->SetLinearVelocity(vel.x, static_cast<float>(scaled));
      return true;
    case PhysicsVar::SpeedX:
      if (!pc::Real(perStep)) return false;
      o->SetLinearVelocity(static_cast<float>(perStep), vel.y);
      return true;
    case PhysicsVar::SpeedY:
      if (!pc::Real(perStep)) return false;
      o->SetLinearVelocity(vel.x, static_cast<float>(perStep));
      return true;
    default: return false;
  }
}
