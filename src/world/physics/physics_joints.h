// Joints between the bodies of two instances: the process-wide joint table (ids from 1, never
// reused), the five kinds the scripts make, the value table of physics_joint_get_value and
// physics_joint_set_value, and deletion (gear joints that use a joint go first).
//
// Arguments are metres and radians already. Where the library differs from the interface the
// scripts expect, the record keeps what the library lacks: a distance joint's frequency and
// damping ratio (turned into stiffness and damping, with the length limits opened while the
// frequency is above 0), and a pulley's maximum lengths (ropes to a hidden static body).
#pragma once

#include <cstdint>

#include <box2d/box2d.h>

class CPhysicsObject;
class CPhysicsWorld;

enum class JointKind : int32_t { Revolute = 1, Prismatic = 2, Distance = 3, Pulley = 4, Gear = 6 };

struct PhysicsJointRecord {
  b2Joint* joint = nullptr;
  int32_t id = 0;
  JointKind kind = JointKind::Distance;
  CPhysicsWorld* world = nullptr;
  float frequency = 0, damping_ratio = 0;  // distance
  float max_length_a = 0, max_length_b = 0;  // pulley
  b2Body* pulley_ground = nullptr;           // pulley: the hidden static body of its ropes
  b2Joint* rope_a = nullptr;
  b2Joint* rope_b = nullptr;
};

PhysicsJointRecord* PhysicsJoint_Find(int32_t id);
PhysicsJointRecord* PhysicsJoint_FindRecord(const b2Joint* joint);
// Deletes the joint (and first every gear joint that uses it); false when the id names none.
bool PhysicsJoint_Delete(int32_t id);
// Every joint attached to the body (pulley ropes with their pulley).
void PhysicsJoint_DeleteAttached(b2Body* body);
// Every joint of the world.
void PhysicsJoint_DeleteAllOf(const CPhysicsWorld* world);
// Forgets every record without touching the library (the worlds are gone).
void PhysicsJoint_FreeAll();

// Creation; the new id, or -1 when the arguments are refused (reported by the caller).
int32_t PhysicsJoint_CreateDistance(CPhysicsWorld* world, CPhysicsObject* a, CPhysicsObject* b, b2Vec2 anchorA,
                                    b2Vec2 anchorB, bool collide);
int32_t PhysicsJoint_CreateRevolute(CPhysicsWorld* world, CPhysicsObject* a, CPhysicsObject* b, b2Vec2 anchor,
                                    float lower, float upper, bool limit, float maxTorque, float speed, bool motor,
                                    bool collide);
int32_t PhysicsJoint_CreatePrismatic(CPhysicsWorld* world, CPhysicsObject* a, CPhysicsObject* b, b2Vec2 anchor,
                                     b2Vec2 axis, float lower, float upper, bool limit, float maxForce, float speed,
                                     bool motor, bool collide);
int32_t PhysicsJoint_CreatePulley(CPhysicsWorld* world, CPhysicsObject* a, CPhysicsObject* b, b2Vec2 groundA,
                                  b2Vec2 groundB, b2Vec2 localA, b2Vec2 localB, float ratio, float maxLengthA,
                                  float maxLengthB, bool collide);
int32_t PhysicsJoint_CreateGear(CPhysicsWorld* world, CPhysicsObject* a, CPhysicsObject* b, PhysicsJointRecord* j1,
                                PhysicsJointRecord* j2, float ratio);

void PhysicsJoint_EnableMotor(PhysicsJointRecord* record, bool on);
double PhysicsJoint_GetValue(PhysicsJointRecord* record, int32_t number);
// False when the value is refused (nothing changed).
bool PhysicsJoint_SetValue(PhysicsJointRecord* record, int32_t number, double value);
