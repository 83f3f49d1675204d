// The rigid-body world of a room (over Box2D): units, the step with its sub-steps, the sync of
// bodies and instances, the contact stack that becomes collision events, the 32 collision
// categories and the debug drawing of the whole world.
//
// Units: lengths reach the library as pixels x pixels_to_metres and come back x 1/that; the
// library's y axis points down like the room's. A body angle a (radians) is an image_angle of
// -a x 180/pi. Every value handed to the library has been checked first (physics_checks.h): the
// library's assertions are on, so one bad value would end the process.
#pragma once

#include <cstdint>
#include <vector>

#include <box2d/box2d.h>

#include "world/physics_module.h"

class CInstance;
class CRoom;
class CPhysicsObject;
class CPhysicsFixture;
struct WorldHooks;

constexpr int32_t PHYSICS_CATEGORY_COUNT = 32;
constexpr int32_t PHYSICS_MAX_MANIFOLDS = 8;
// One game step never takes more library steps than this, nor more iterations per step.
constexpr int32_t PHYSICS_MAX_SUBSTEPS = 64;
constexpr int32_t PHYSICS_MAX_ITERATIONS = 1000;

struct PhysicsContactEntry {
  int32_t count = 0;
  b2Fixture* fixtureA = nullptr;  // null once the fixture was removed
  b2Fixture* fixtureB = nullptr;
  b2Manifold manifolds[PHYSICS_MAX_MANIFOLDS];
  b2WorldManifold world[PHYSICS_MAX_MANIFOLDS];
};

struct CollisionCategory {
  int32_t object = -1;  // owner object index, -1 free
  uint32_t bits = 0;
  uint32_t mask = 0;
};

class CPhysicsWorld {
 public:
  CPhysicsWorld(float pixelsToMetres, int32_t updateSpeed);
  // A fresh world with the other's settings (scale, update speed, iterations, gravity).
  explicit CPhysicsWorld(const CPhysicsWorld& other);
  // Detaches the instances whose bodies live here, deletes the joints, then the library world.
  ~CPhysicsWorld();
  CPhysicsWorld& operator=(const CPhysicsWorld&) = delete;

  // One game step at room speed s (Algorithms: paths, sub-steps, sync, contacts).
  void Step(int32_t roomSpeed, bool anyPath);
  void SetGravity(float x, float y);
  void DebugDraw(int32_t flags);

  // Binds a fixture definition to an instance (body made on the first); the fixture index or -1.
  int32_t CreateBody(CPhysicsFixture* fixture, CInstance* inst, float offsetX, float offsetY);
  void DestroyBody(CPhysicsObject* object);

  int32_t CategoryForObject(int32_t objectIndex);
  void RefreshFilters();
  void RecordContact(b2Contact* contact);
  void ForgetFixture(const b2Fixture* fixture);

  // The contact being dispatched, seen from an instance of its pair; false outside.
  int32_t GetCollisionPointCount(const CInstance* inst) const;
  bool GetCollisionPoint(const CInstance* inst, int32_t n, float* x, float* y) const;
  bool GetCollisionNormal(const CInstance* inst, int32_t n, float* x, float* y) const;

  // Whether two fixtures collide by the 32-bit category rule (the contact filter).
  bool ShouldCollide(const b2Fixture* a, const b2Fixture* b) const;

  b2World* world = nullptr;
  float pixels_to_metres = 0.1f;
  int32_t update_speed = 30;
  int32_t iterations = 10;
  bool paused = false;
  std::vector<PhysicsContactEntry> contacts;  // kept between steps, emptied by each
  const PhysicsContactEntry* current_contact = nullptr;
  CollisionCategory categories[PHYSICS_CATEGORY_COUNT];

 private:
  class Listener;
  class Filter;
  class Renderer;
  void SyncPathBodies();
  void StorePreviousPositions();
  void RepairBodies();
  void SyncInstances();
  void DispatchContacts();
  int32_t AssignCategory(int32_t owner, int32_t objectIndex);
  PhysicsContactEntry current_entry_;  // the entry being dispatched (current_contact points here)
  CInstance* current_a_ = nullptr;
  CInstance* current_b_ = nullptr;
  Listener* listener_ = nullptr;
  Filter* filter_ = nullptr;
  Renderer* renderer_ = nullptr;
};

// The current room's world, or null.
CPhysicsWorld* Physics_CurrentWorld();

// Fills the physics entries of the world's hook table: the step, a room's world made or copied
// and freed, an instance's body made from its object and freed.
void PhysicsWorld_FillHooks(WorldHooks* hooks);

// Frees the fixture definitions and joint records at exit.
void PhysicsWorld_FreeAll();

// The phy_ variables of an instance (see PhysicsVariable_Get in world/physics_module.h).
bool PhysicsVar_Read(PhysicsVar v, CInstance* inst, int32_t index, ScriptValue* out);
bool PhysicsVar_Write(PhysicsVar v, CInstance* inst, int32_t index, const ScriptValue* value);
