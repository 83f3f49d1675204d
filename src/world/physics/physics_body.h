// Fixture definitions (what scripts build up before binding) and the physics object of an
// instance: its library body, the fixtures bound to it by index, and the operations on it that
// the physics built-ins and the phy_ variables use. Lengths here are metres, angles radians
// unless a name says degrees; the callers convert pixels with their world's scale.
#pragma once

#include <cstdint>
#include <map>

#include <box2d/box2d.h>

class CInstance;
class CPhysicsWorld;

enum class FixtureShape : int32_t { None, Circle, Box, Polygon, Edge };

constexpr int32_t PHYSICS_POLYGON_POINTS = 8;

class CPhysicsFixture {
 public:
  int32_t id = 0;
  FixtureShape shape = FixtureShape::None;
  float radius = 0;                   // circle
  float half_width = 0, half_height = 0;  // box
  b2Vec2 points[PHYSICS_POLYGON_POINTS];  // polygon (count 0..8) or edge (count 2)
  int32_t point_count = 0;
  float friction = 0.2f, restitution = 0, density = 0;
  bool sensor = false;
  int32_t group = 0;  // kept as 16 bits signed in the fixtures made
  float linear_damping = 0, angular_damping = 0;
  bool awake = true;
  bool kinematic = false;

  void SetCircleShape(float r);
  void SetBoxShape(float hw, float hh);
  void SetPolygonShape();
  void SetEdgeShape(float x1, float y1, float x2, float y2);
  // False for a shape that is not a polygon or a full one; else the convexity check's answer.
  bool AddPoint(float x, float y);
  // Clockwise on screen (y down) and convex; reports the concave message when not.
  bool CheckConvex() const;
};

// The fixture definitions, by id from 1 (never reused).
CPhysicsFixture* PhysicsFixture_Create();
CPhysicsFixture* PhysicsFixture_Find(int32_t id);
bool PhysicsFixture_Delete(int32_t id);

class CPhysicsObject {
 public:
  b2Body* body = nullptr;
  CPhysicsWorld* world = nullptr;  // the world the body lives in
  float offset_x = 0, offset_y = 0;  // pixels, in the body's rotated frame
  float previous_x = 0, previous_y = 0;  // metres
  int32_t category = -1;
  int32_t fixture_count = 0;
  std::map<int32_t, b2Fixture*> fixtures;

  int32_t AddFixture(b2Fixture* fixture);
  void SetPosition(float x, float y);
  void SetRotation(float degrees);
  void SetLinearVelocity(float vx, float vy);
  void SetAngularVelocity(float degreesPerSecond);
  void ApplyForce(float px, float py, float fx, float fy);
  void ApplyImpulse(float px, float py, float jx, float jy);
  void ApplyLocalForce(float px, float py, float fx, float fy);
  void ApplyLocalImpulse(float px, float py, float jx, float jy);
  void ApplyTorque(float t);
  // False (nothing changed) for mass data the library would refuse.
  bool SetMassData(float mass, float cx, float cy, float inertia);
  b2Fixture* Fixture(int32_t index) const;
  bool RemoveFixture(int32_t index);
  // Joints attached to the body, then the body; the object is empty afterwards.
  void Destroy();
  void DebugDraw(float scale) const;
};

// Whether any fixture of the instance's body, placed at (x, y) metres and rotated by angle,
// overlaps any fixture of the other's body where it is.
bool Physics_TestOverlap(CInstance* inst, CInstance* other, float x, float y, float angle);

// Bytes of the group index and the category slot, carried in a fixture's user data.
uintptr_t PhysicsFixture_PackFilter(int32_t group, int32_t category);
int16_t PhysicsFixture_Group(const b2Fixture* fixture);
int32_t PhysicsFixture_Category(const b2Fixture* fixture);

// A fixture definition becomes the library's shape; false when it has no usable shape.
bool PhysicsFixture_BuildShape(const CPhysicsFixture& f, b2CircleShape* circle, b2PolygonShape* polygon,
                               b2EdgeShape* edge, const b2Shape** out);

struct PhysicsJointRecord;

// The state of the fixture definitions and joints (one per process); ids count from 1 and are
// never reused during a run.
struct PhysicsState {
  ~PhysicsState();  // what is left at exit is freed (records only: the worlds are gone)
  std::map<int32_t, CPhysicsFixture*> fixtures;
  int32_t last_fixture_id = 0;
  std::map<int32_t, PhysicsJointRecord*> joints;
  int32_t last_joint_id = 0;
};
PhysicsState& Physics_State();
