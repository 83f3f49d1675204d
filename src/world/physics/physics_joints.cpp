/*
 * Creates, finds, adjusts and destroys Box2D joints, pairing each with a heap record in one
 * id-keyed map that all worlds share. A creation function checks its arguments, fills a library
 * definition and hands it to Register, which makes the joint and its record; a refusal returns -1
 * before anything is changed. Deletion by id, by body or by world ends in Destroy, which needs the
 * library world to be still alive, while PhysicsJoint_FreeAll drops only the records. The numbered
 * getters and setters work on a record and pick the library joint type from its kind.
 */
#include "world/physics/physics_joints.h"

#include <cfloat>
#include <cmath>
#include <vector>

#include "world/physics/physics_body.h"
#include "world/physics/physics_checks.h"
#include "world/physics/physics_world.h"

namespace pc = physics_checks;

namespace {

std::map<int32_t, PhysicsJointRecord*>& Table() { return Physics_State().joints; }

bool Vec(b2Vec2 v) { return pc::Real(v.x) && pc::Real(v.y); }

// Two distinct bodies of one world.
bool Pair(CPhysicsWorld* world, CPhysicsObject* a, CPhysicsObject* b) {
  // The pointers are tested before they are followed, so an object without a body is refused too.
  // The library asserts on a joint whose two bodies are the same, hence the inequality.
  return world && a && b && a->body && b->body && a->body != b->body && a->world == world && b->world == world;
}

// Common last step of the creation functions. The table owns the new record until Destroy or
// PhysicsJoint_FreeAll deletes it. Callers that must fill in kind-specific fields, such as the
// pulley's ropes, get the record through out.
int32_t Register(CPhysicsWorld* world, const b2JointDef& def, JointKind kind, PhysicsJointRecord** out = nullptr) {
  def.bodyA->SetAwake(true);
  def.bodyB->SetAwake(true);
  auto* r = new PhysicsJointRecord();
  r->joint = world->world->CreateJoint(&def);
  r->id = ++Physics_State().last_joint_id;
  r->kind = kind;
  r->world = world;
  Table()[r->id] = r;
  if (out) *out = r;
  return r->id;
}

// A distance joint's spring: rigid at frequency 0; else stiffness and damping from the
// frequency and ratio, with the length limits opened.
void ApplySpring(PhysicsJointRecord* r) {
  // The cast is valid only for records of kind Distance; both callers make sure of that.
  auto* j = static_cast<b2DistanceJoint*>(r->joint);
  if (r->frequency > 0) {
    float stiffness = 0, damping = 0;
    // The library derives both values from the masses the bodies have now, so a later mass change
    // has no effect until the spring is applied again. For two 2 kg bodies the effective mass is 1
    // kg; at 1 Hz and ratio 0.5, stiffness is (2 pi)^2, about 39.5, and damping is 2 x 0.5 x 2 pi,
    // about 6.28.
    b2LinearStiffness(stiffness, damping, r->frequency, r->damping_ratio, j->GetBodyA(), j->GetBodyB());
    // Equal limits would make the library treat the joint as a rigid rod and ignore the stiffness,
    // so the range is opened here.
    j->SetMinLength(0);
    j->SetMaxLength(FLT_MAX);
    j->SetStiffness(stiffness);
    j->SetDamping(damping);
  } else {
    j->SetMinLength(j->GetLength());
    j->SetMaxLength(j->GetLength());
    j->SetStiffness(0);
    j->SetDamping(0);
  }
}

// A rope from a body anchor to a ground point: a distance joint that only holds a maximum.
b2Joint* Rope(b2World* w, b2Body* ground, b2Body* body, b2Vec2 groundPoint, b2Vec2 localAnchor, float maxLength) {
  b2DistanceJointDef def;
  def.bodyA = ground;
  def.bodyB = body;
  // The ground body sits unrotated at the world origin, so a world point serves unchanged as its
  // local anchor.
  def.localAnchorA = groundPoint;
  def.localAnchorB = localAnchor;
  def.length = maxLength;
  // A minimum below the maximum, with the definition's default stiffness of 0, leaves the joint
  // slack at shorter distances: it pulls only once maxLength is reached.
  def.minLength = 0;
  def.maxLength = maxLength;
  def.collideConnected = true;
  return w->CreateJoint(&def);
}

// Removes one record with everything it holds in the library. It does not look for gears over the
// joint; PhysicsJoint_Delete does that first. It also erases from the table, so callers must not
// be iterating over the table at that moment.
void Destroy(PhysicsJointRecord* r) {
  b2World* w = r->world->world;
  // The ropes go before their ground body: destroying a body also frees the joints still attached
  // to it, which would leave rope_a and rope_b dangling.
  if (r->rope_a) w->DestroyJoint(r->rope_a);
  if (r->rope_b) w->DestroyJoint(r->rope_b);
  w->DestroyJoint(r->joint);
  if (r->pulley_ground) w->DestroyBody(r->pulley_ground);
  Table().erase(r->id);
  delete r;
}

}  // namespace

PhysicsJointRecord* PhysicsJoint_Find(int32_t id) {
  auto it = Table().find(id);
  return it == Table().end() ? nullptr : it->second;
}

// Linear scan over the main joints only; a pulley's rope is not matched and gives null.
PhysicsJointRecord* PhysicsJoint_FindRecord(const b2Joint* joint) {
  for (auto& [id, r] : Table())
    if (r->joint == joint) return r;
  return nullptr;
}

bool PhysicsJoint_Delete(int32_t id) {
  PhysicsJointRecord* r = PhysicsJoint_Find(id);
  if (!r) return false;
  if (r->kind == JointKind::Revolute || r->kind == JointKind::Prismatic) {
    // A gear over this joint would keep pointing at it: it goes first.
    std::vector<int32_t> gears;
    // Ids are collected first because Destroy erases from the map being walked. One pass is
    // enough: a gear can only be built over revolute and prismatic joints, so no gear depends on
    // another gear.
    for (auto& [gid, g] : Table()) {
      if (g->kind != JointKind::Gear) continue;
      auto* gear = static_cast<b2GearJoint*>(g->joint);
      if (gear->GetJoint1() == r->joint || gear->GetJoint2() == r->joint) gears.push_back(gid);
    }
    for (int32_t gid : gears) Destroy(PhysicsJoint_Find(gid));
  }
  Destroy(r);
  return true;
}

void PhysicsJoint_DeleteAttached(b2Body* body) {
  // Deleting unlinks entries from the body's joint list and from the table, so both are walked to
  // the end before anything is destroyed. A body on pulley 7 meets that id twice, once for the
  // pulley and once for its rope; the second delete finds nothing and returns false.
  std::vector<int32_t> ids;
  for (b2JointEdge* e = body->GetJointList(); e; e = e->next)
    for (auto& [id, r] : Table())
      if (r->joint == e->joint || r->rope_a == e->joint || r->rope_b == e->joint) ids.push_back(id);
  for (int32_t id : ids) PhysicsJoint_Delete(id);  // an id may already be gone with a joint before it
}

void PhysicsJoint_DeleteAllOf(const CPhysicsWorld* world) {
  std::vector<int32_t> ids;
  for (auto& [id, r] : Table())
    if (r->world == world) ids.push_back(id);
  // A gear in the list may already have gone with one of its joints; its id is then simply not
  // found.
  for (int32_t id : ids) PhysicsJoint_Delete(id);
}

void PhysicsJoint_FreeAll() {
  // The library pointers in the records are not followed here. The id counter is left as it is, so
  // numbering continues afterwards.
  for (auto& [id, r] : Table()) delete r;
  Table().clear();
}

int32_t PhysicsJoint_CreateDistance(CPhysicsWorld* world, CPhysicsObject* a, CPhysicsObject* b, b2Vec2 anchorA,
                                    b2Vec2 anchorB, bool collide) {
  if (!Pair(world, a, b) || !Vec(anchorA) || !Vec(anchorB)) return -1;
  b2DistanceJointDef def;
  // Anchors are world points, and their present distance becomes the joint's length: (0,0) and
  // (3,4) give 5.
  def.Initialize(a->body, b->body, anchorA, anchorB);
  def.collideConnected = collide;
  PhysicsJointRecord* r = nullptr;
  const int32_t id = Register(world, def, JointKind::Distance, &r);
  // A new record has frequency 0, so the joint starts rigid.
  ApplySpring(r);
  return id;
}

int32_t PhysicsJoint_CreateRevolute(CPhysicsWorld* world, CPhysicsObject* a, CPhysicsObject* b, b2Vec2 anchor,
                                    float lower, float upper, bool limit, float maxTorque, float speed, bool motor,
                                    bool collide) {
  // The limits must be ordered even when limit is false, because they are stored and value 21 can
  // switch them on later.
  if (!Pair(world, a, b) || !Vec(anchor) || !pc::Real(lower) || !pc::Real(upper) || lower > upper ||
      !pc::NonNegative(maxTorque) || !pc::Real(speed))
    return -1;
  b2RevoluteJointDef def;
  // The present relative angle of the bodies becomes joint angle 0, so the limits are measured
  // from the pose at creation.
  def.Initialize(a->body, b->body, anchor);
  def.lowerAngle = lower;
  def.upperAngle = upper;
  def.enableLimit = limit;
  def.enableMotor = motor;
  def.motorSpeed = speed;
  def.maxMotorTorque = maxTorque;
  def.collideConnected = collide;
  return Register(world, def, JointKind::Revolute);
}

int32_t PhysicsJoint_CreatePrismatic(CPhysicsWorld* world, CPhysicsObject* a, CPhysicsObject* b, b2Vec2 anchor,
                                     b2Vec2 axis, float lower, float upper, bool limit, float maxForce, float speed,
                                     bool motor, bool collide) {
  // An axis shorter than b2_epsilon has no usable direction and could not be normalized below. Any
  // other length will do: (3,4) becomes (0.6,0.8).
  if (!Pair(world, a, b) || !Vec(anchor) || !Vec(axis) || axis.Length() < b2_epsilon || !pc::Real(lower) ||
      !pc::Real(upper) || lower > upper || !pc::NonNegative(maxForce) || !pc::Real(speed))
    return -1;
  b2PrismaticJointDef def;
  b2Vec2 unit = axis;
  unit.Normalize();
  def.Initialize(a->body, b->body, anchor, unit);
  def.lowerTranslation = lower;
  def.upperTranslation = upper;
  def.enableLimit = limit;
  def.enableMotor = motor;
  def.maxMotorForce = maxForce;
  def.motorSpeed = speed;
  def.collideConnected = collide;
  return Register(world, def, JointKind::Prismatic);
}

int32_t PhysicsJoint_CreatePulley(CPhysicsWorld* world, CPhysicsObject* a, CPhysicsObject* b, b2Vec2 groundA,
                                  b2Vec2 groundB, b2Vec2 localA, b2Vec2 localB, float ratio, float maxLengthA,
                                  float maxLengthB, bool collide) {
  if (!Pair(world, a, b) || !Vec(groundA) || !Vec(groundB) || !Vec(localA) || !Vec(localB) || !pc::Real(ratio) ||
      ratio <= 10 * b2_epsilon || !pc::Positive(maxLengthA) || !pc::Positive(maxLengthB))
    return -1;
  // Initialize wants world anchors and takes the current rope lengths from them. The pulley then
  // keeps lengthA + ratio x lengthB constant: with lengths 3 and 2 and ratio 2 the sum is 7, so
  // shortening A to 1 lets B reach 3.
  const b2Vec2 anchorA = a->body->GetWorldPoint(localA), anchorB = b->body->GetWorldPoint(localB);
  b2PulleyJointDef def;
  def.Initialize(a->body, b->body, groundA, groundB, anchorA, anchorB, ratio);
  def.collideConnected = collide;
  PhysicsJointRecord* r = nullptr;
  const int32_t id = Register(world, def, JointKind::Pulley, &r);
  // The library's pulley has no maximum lengths: a rope from each ground anchor holds them.
  b2BodyDef ground;
  // A default body definition is static, at the origin and unrotated, which is what Rope relies
  // on. The ropes get no table entry of their own and are reached only through this record.
  r->pulley_ground = world->world->CreateBody(&ground);
  r->max_length_a = maxLengthA;
  r->max_length_b = maxLengthB;
  r->rope_a = Rope(world->world, r->pulley_ground, a->body, groundA, localA, maxLengthA);
  r->rope_b = Rope(world->world, r->pulley_ground, b->body, groundB, localB, maxLengthB);
  return id;
}

// The objects a and b are only validated and woken; the bodies the gear acts on come from the two
// joints. It keeps coordinate1 + ratio x coordinate2 constant, so between two revolute joints at
// ratio 2, turning the second by 0.5 rad turns the first by -1 rad.
int32_t PhysicsJoint_CreateGear(CPhysicsWorld* world, CPhysicsObject* a, CPhysicsObject* b, PhysicsJointRecord* j1,
                                PhysicsJointRecord* j2, float ratio) {
  auto geared = [](const PhysicsJointRecord* j) {
    return j && (j->kind == JointKind::Revolute || j->kind == JointKind::Prismatic);
  };
  if (!Pair(world, a, b) || !geared(j1) || !geared(j2) || j1 == j2 || j1->world != world || j2->world != world ||
      !pc::Real(ratio))
    return -1;
  b2GearJointDef def;
  // The library takes the gear's bodies from the two joints.
  def.bodyA = j1->joint->GetBodyB();
  def.bodyB = j2->joint->GetBodyB();
  // Two joints may share their second body, and the library asserts on a joint between a body and
  // itself.
  if (def.bodyA == def.bodyB) return -1;
  def.joint1 = j1->joint;
  def.joint2 = j2->joint;
  def.ratio = ratio;
  a->body->SetAwake(true);
  b->body->SetAwake(true);
  return Register(world, def, JointKind::Gear);
}

// Kinds without a motor are silently ignored. The bodies are woken so that a sleeping pair
// responds to the change.
void PhysicsJoint_EnableMotor(PhysicsJointRecord* r, bool on) {
  if (r->kind != JointKind::Revolute && r->kind != JointKind::Prismatic) return;
  r->joint->GetBodyA()->SetAwake(true);
  r->joint->GetBodyB()->SetAwake(true);
  if (r->kind == JointKind::Revolute)
    static_cast<b2RevoluteJoint*>(r->joint)->EnableMotor(on);
  else
    static_cast<b2PrismaticJoint*>(r->joint)->EnableMotor(on);
}

namespace {

constexpr double kRadToDeg = 180.0 / static_cast<double>(b2_pi);

// The inverse time step the reaction values are asked with: the world's update speed.
float InverseStep(const PhysicsJointRecord* r) {
  // The library multiplies the last step's impulse by this value: at speed 60, an impulse of 0.5
  // reads as a force of 30. With a speed of 0 or less the reactions read as 0.
  const int32_t speed = r->world->update_speed;
  return speed > 0 ? static_cast<float>(speed) : 0.0f;
}

}  // namespace

double PhysicsJoint_GetValue(PhysicsJointRecord* r, int32_t number) {
  b2Joint* j = r->joint;
  // At most one of these four pointers is set, and a number that does not apply to the joint's
  // kind falls through to 0.
  auto* rev = r->kind == JointKind::Revolute ? static_cast<b2RevoluteJoint*>(j) : nullptr;
  auto* pri = r->kind == JointKind::Prismatic ? static_cast<b2PrismaticJoint*>(j) : nullptr;
  auto* dis = r->kind == JointKind::Distance ? static_cast<b2DistanceJoint*>(j) : nullptr;
  auto* pul = r->kind == JointKind::Pulley ? static_cast<b2PulleyJoint*>(j) : nullptr;
  switch (number) {
    case 0: return j->GetAnchorA().x;
    case 1: return j->GetAnchorA().y;
    case 2: return j->GetAnchorB().x;
    case 3: return j->GetAnchorB().y;
    case 4: return j->GetReactionForce(InverseStep(r)).x;
    case 5: return j->GetReactionForce(InverseStep(r)).y;
    case 6: return j->GetReactionTorque(InverseStep(r));
    case 7: return rev ? rev->GetMotorSpeed() : pri ? pri->GetMotorSpeed() : 0;
    case 8: return rev ? rev->GetJointAngle() : 0;
    case 9: return rev ? rev->GetMotorTorque(InverseStep(r)) : 0;
    case 11: return pri ? pri->GetJointTranslation() : 0;
    // For a distance joint this is the set length, not the present distance between the anchors;
    // for a pulley it is the current length on side A.
    case 12: return pri ? pri->GetJointSpeed() : 0;
    case 13: return pri ? pri->GetMotorForce(InverseStep(r)) : 0;
    case 15: return dis ? dis->GetLength() : pul ? pul->GetCurrentLengthA() : 0;
    case 16: return pul ? pul->GetCurrentLengthB() : 0;
    // Damping ratio and frequency come from the record, since the library holds only the stiffness
    // and damping computed from them.
    case 17: return dis ? r->damping_ratio : 0;
    case 18: return dis ? r->frequency : 0;
    // Limits are stored in radians and reported in degrees, so about 1.5708 reads as 90.
    case 19: return rev ? static_cast<float>(rev->GetLowerLimit() * kRadToDeg) : 0;
    case 20: return rev ? static_cast<float>(rev->GetUpperLimit() * kRadToDeg) : 0;
    case 21: return rev ? (rev->IsLimitEnabled() ? 1 : 0) : 0;
    default: return 0;
  }
}

// A number that does not apply to the joint's kind is ignored and still returns true; false is
// kept for values that are refused.
bool PhysicsJoint_SetValue(PhysicsJointRecord* r, int32_t number, double value) {
  if (!pc::Real(value)) return false;
  const float v = static_cast<float>(value);
  b2Joint* j = r->joint;
  auto* rev = r->kind == JointKind::Revolute ? static_cast<b2RevoluteJoint*>(j) : nullptr;
  auto* pri = r->kind == JointKind::Prismatic ? static_cast<b2PrismaticJoint*>(j) : nullptr;
  auto* dis = r->kind == JointKind::Distance ? static_cast<b2DistanceJoint*>(j) : nullptr;
  const float radians = static_cast<float>(value * static_cast<double>(b2_pi) / 180.0);
  switch (number) {
    case 7:
      if (!rev && !pri) return true;
      j->GetBodyA()->SetAwake(true);
      j->GetBodyB()->SetAwake(true);
      if (rev) rev->SetMotorSpeed(v);
      if (pri) pri->SetMotorSpeed(v);
      return true;
    case 10:
      if (!rev) return true;
      if (v < 0) return false;
      rev->SetMaxMotorTorque(v);
      return true;
    case 14:
      if (!pri) return true;
      if (v < 0) return false;
      pri->SetMaxMotorForce(v);
      return true;
    case 15:
      if (!dis) return true;
      if (v < 0) return false;
      dis->SetLength(v);
      ApplySpring(r);
      return true;
    case 17:
    // Both numbers store their value and recompute the spring. A damping ratio set while the
    // frequency is 0 is kept but takes effect only once a frequency above 0 is set.
    case 18:
      if (!dis) return true;
      if (v < 0) return false;
      (number == 17 ? r->damping_ratio : r->frequency) = v;
      ApplySpring(r);
      return true;
    case 19:
      if (!rev) return true;
      // The library asserts that the lower limit does not exceed the upper, so the order of two
      // writes matters. Going from 0..90 to 100..180 degrees, setting 100 first is refused;
      // setting the upper limit to 180 first lets both through.
      if (radians > rev->GetUpperLimit()) return false;
      rev->SetLimits(radians, rev->GetUpperLimit());
      return true;
    case 20:
      if (!rev) return true;
      if (radians < rev->GetLowerLimit()) return false;
      rev->SetLimits(rev->GetLowerLimit(), radians);
      return true;
    case 21:
      // Any value above 0.5 counts as on.
      if (rev) rev->EnableLimit(value > 0.5);
      return true;
    default: return true;
  }
}
