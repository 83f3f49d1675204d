/*
 * Runs a room's Box2D world and ties its bodies to game instances. Step moves path followers,
 * advances the library in capped sub-steps, copies the results to the instances and then runs
 * collision events from a stack that the listener filled during the sub-steps. CreateBody makes
 * bodies and fixtures and gives them categories, which the filter consults through ShouldCollide.
 * A body finds its instance through its user data and the instance finds the body through
 * physics_object, so both links must end together. The hooks at the end let rooms and instances
 * create, step and free all this.
 */
#include "world/physics/physics_world.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "core/console.h"
#include "core/error_report.h"
#include "gfx/draw_primitives.h"
#include "world/event_dispatch.h"
#include "world/instance.h"
#include "world/object.h"
#include "world/physics/physics_body.h"
#include "world/physics/physics_checks.h"
#include "world/physics/physics_joints.h"
#include "world/room.h"
#include "world/run_state.h"
#include "world/world_hooks.h"
#include "world/world_resources.h"

namespace pc = physics_checks;

namespace {

// Reads back the address CreateBody stored in the user data. The const_cast is needed because the
// library's GetUserData is not const; the body is not changed.
CInstance* InstanceOf(const b2Body* body) {
  return reinterpret_cast<CInstance*>(const_cast<b2Body*>(body)->GetUserData().pointer);
}

bool Finite(b2Vec2 v) { return std::isfinite(v.x) && std::isfinite(v.y); }

}  // namespace

// ---- library callbacks ----

class CPhysicsWorld::Listener : public b2ContactListener {
 public:
  explicit Listener(CPhysicsWorld* w) : world_(w) {}
  // Sensors are never solved: their begin is the only record they get.
  void BeginContact(b2Contact* c) override {
    if (c->GetFixtureA()->IsSensor() || c->GetFixtureB()->IsSensor()) world_->RecordContact(c);
  }
  // Runs for a solved contact in each sub-step, so a pair that touches through three sub-steps
  // collects three manifolds in one entry.
  void PostSolve(b2Contact* c, const b2ContactImpulse*) override { world_->RecordContact(c); }

 private:
  CPhysicsWorld* world_;
};

// Replaces the library's default filter, so its own category, mask and group fields decide nothing
// here; ShouldCollide works from the value packed in the fixture's user data.
class CPhysicsWorld::Filter : public b2ContactFilter {
 public:
  explicit Filter(const CPhysicsWorld* w) : world_(w) {}
  bool ShouldCollide(b2Fixture* a, b2Fixture* b) override { return world_->ShouldCollide(a, b); }

 private:
  const CPhysicsWorld* world_;
};

// Turns the library's debug shapes, given in metres, into drawing calls in pixels.
class CPhysicsWorld::Renderer : public b2Draw {
 public:
  explicit Renderer(const CPhysicsWorld* w) : world_(w) {}
  void DrawPolygon(const b2Vec2* v, int32 n, const b2Color& c) override {
    Colour(c);
    // The modulo closes the outline: with four vertices, i = 3 joins v[3] to v[0].
    for (int32 i = 0; i < n; ++i) Line(v[i], v[(i + 1) % n]);
  }
  void DrawSolidPolygon(const b2Vec2* v, int32 n, const b2Color& c) override {
    if (n < 3) return;
    Colour(c);
    const float k = Scale();
    // A fan around v[0], which fits because the library's polygons are convex. Five vertices give
    // three triangles: 0-1-2, 0-2-3 and 0-3-4.
    for (int32 i = 1; i + 1 < n; ++i)
      GR_Draw_Triangle(v[0].x * k, v[0].y * k, v[i].x * k, v[i].y * k, v[i + 1].x * k, v[i + 1].y * k, false);
  }
  void DrawCircle(const b2Vec2& p, float r, const b2Color& c) override { Ellipse(p, r, c, true); }
  void DrawSolidCircle(const b2Vec2& p, float r, const b2Vec2&, const b2Color& c) override { Ellipse(p, r, c, false); }
  void DrawSegment(const b2Vec2& a, const b2Vec2& b, const b2Color& c) override {
    Colour(c);
    Line(a, b);
  }
  void DrawTransform(const b2Transform& xf) override {
    // Red sits in the low byte, as Colour packs it, so the x axis is red and the y axis blue. Each
    // arm is 0.4 metres long before scaling.
    GR_SetDrawColour(0x0000FF);
    Line(xf.p, xf.p + 0.4f * xf.q.GetXAxis());
    GR_SetDrawColour(0xFF0000);
    Line(xf.p, xf.p + 0.4f * xf.q.GetYAxis());
  }
  void DrawPoint(const b2Vec2& p, float, const b2Color& c) override {
    Colour(c);
    GR_Draw_Point(p.x * Scale(), p.y * Scale());
  }

 private:
  float Scale() const { return 1.0f / world_->pixels_to_metres; }
  static uint32_t Channel(float v) { return static_cast<uint32_t>(static_cast<int32_t>(v * 256.0f)) & 0xFFu; }
  static void Colour(const b2Color& c) { GR_SetDrawColour(Channel(c.r) | Channel(c.g) << 8 | Channel(c.b) << 16); }
  void Line(b2Vec2 a, b2Vec2 b) const {
    const float k = Scale();
    GR_Draw_Line(a.x * k, a.y * k, b.x * k, b.y * k);
  }
  void Ellipse(b2Vec2 p, float r, const b2Color& c, bool outline) const {
    Colour(c);
    const float k = Scale();
    GR_Draw_Ellipse((p.x - r) * k, (p.y - r) * k, (p.x + r) * k, (p.y + r) * k, outline);
  }
  const CPhysicsWorld* world_;
};

// ---- construction ----

CPhysicsWorld::CPhysicsWorld(float pixelsToMetres, int32_t updateSpeed)
    : pixels_to_metres(pixelsToMetres), update_speed(updateSpeed) {
  // A starting gravity only: the copy constructor and MakeRoomWorld both replace it.
  world = new b2World(b2Vec2(0.0f, 10.0f));
  world->SetAllowSleeping(true);
  listener_ = new Listener(this);
  filter_ = new Filter(this);
  renderer_ = new Renderer(this);
  world->SetContactListener(listener_);
  world->SetContactFilter(filter_);
  world->SetDebugDraw(renderer_);
  contacts.reserve(10);
}

// Delegates so that the copy gets its own library world, listener, filter and renderer. Bodies,
// joints, contacts, categories and the paused flag are not carried over.
CPhysicsWorld::CPhysicsWorld(const CPhysicsWorld& other) : CPhysicsWorld(other.pixels_to_metres, other.update_speed) {
  iterations = other.iterations;
  world->SetGravity(other.world->GetGravity());
}

CPhysicsWorld::~CPhysicsWorld() {
  // Destroying bodies ends their contacts, and the library would report that to the listener
  // during the teardown.
  world->SetContactListener(nullptr);
  // A body belongs to its own world: this world detaches the instances of its own bodies, in
  // whichever room they are kept.
  PhysicsJoint_DeleteAllOf(this);
  for (b2Body* b = world->GetBodyList(); b;) {
    // Read before Destroy, after which b may no longer exist.
    b2Body* next = b->GetNext();
    if (CInstance* inst = InstanceOf(b); inst && inst->physics_object && inst->physics_object->body == b) {
      CPhysicsObject* o = inst->physics_object;
      o->Destroy();
      delete o;
      inst->physics_object = nullptr;
    }
    b = next;
  }
  // The library world goes before the callback objects it still points to.
  delete world;
  delete listener_;
  delete filter_;
  delete renderer_;
}

// ---- the step ----

void CPhysicsWorld::Step(int32_t roomSpeed, bool anyPath) {
  // The room speed is the divisor for the sub-step count below.
  if (roomSpeed <= 0) return;
  // Comes before the paused test, so instances keep moving along their paths while the physics is
  // paused.
  if (anyPath) SyncPathBodies();
  if (paused) return;
  // Has to run before the first sub-step, since RepairBodies puts a broken body back at these
  // positions.
  StorePreviousPositions();
  const float u = static_cast<float>(update_speed);
  // The number of library steps in this game step, with a fraction. An update_speed of 60 in a
  // room at 40 gives 1.5: one step of 1/60 s and one of 1/120 s, together 1/40 s. A zero or
  // negative update_speed skips the block, so r is never a division by zero.
  float c = u / static_cast<float>(roomSpeed);
  if (c > 0) {
    const float r = static_cast<float>(1.0 / static_cast<double>(u));
    const int32_t its = std::clamp(iterations, 1, PHYSICS_MAX_ITERATIONS);
    // A cap on sub-steps per game step, so one step cannot hang.
    for (int32_t n = 0; c > 0 && n < PHYSICS_MAX_SUBSTEPS; ++n) {
      // The last sub-step is shortened to the fraction left. Time beyond the cap is dropped: with
      // c = 100, 64 sub-steps run and the other 36 are not made up later.
      world->Step(c > 1 ? r : c * r, its, its);
      RepairBodies();
      c -= 1;
    }
  }
  // Also reached when no sub-step ran, so forces do not pile up from one game step to the next.
  world->ClearForces();
  // Instances are moved before the events run, so event code sees the new positions. The events
  // also come after the library step, because Box2D does not allow bodies to be created or
  // destroyed inside it.
  SyncInstances();
  DispatchContacts();
}

void CPhysicsWorld::SyncPathBodies() {
  CRoom* room = Room_Current();
  if (!room) return;
  for (CInstance* i = room->active.first; i;) {
    // Taken before the event, whose code may remove i from the list.
    CInstance* next = i->next;
    if (i->path_index >= 0) {
      if (i->AdvancePath()) Instance_PerformEvent(i, i, 7, 8);
      // Fetched after the event, which may have replaced or freed the body.
      CPhysicsObject* o = i->physics_object;
      // A dynamic body is left to the solver, and SyncInstances later writes its position over the
      // one the path gave.
      if (o && o->world == this && o->body && o->body->GetType() != b2_dynamicBody &&
          pc::Real(i->x * pixels_to_metres) && pc::Real(i->y * pixels_to_metres))
        o->SetPosition(i->x * pixels_to_metres, i->y * pixels_to_metres);
    }
    i = next;
  }
}

// Keeps body positions in metres, once per game step and not per sub-step. They serve RepairBodies
// and the previous-position variables.
void CPhysicsWorld::StorePreviousPositions() {
  for (b2Body* b = world->GetBodyList(); b; b = b->GetNext()) {
    CInstance* inst = InstanceOf(b);
    if (!inst || !inst->physics_object) continue;
    inst->physics_object->previous_x = b->GetPosition().x;
    inst->physics_object->previous_y = b->GetPosition().y;
  }
}

// A body whose state overflowed (forces far beyond its mass) goes back to where the step
// began, at rest, so no non-finite value travels on through the library.
void CPhysicsWorld::RepairBodies() {
  for (b2Body* b = world->GetBodyList(); b; b = b->GetNext()) {
    if (Finite(b->GetPosition()) && std::isfinite(b->GetAngle()) && Finite(b->GetLinearVelocity()) &&
        std::isfinite(b->GetAngularVelocity()))
      continue;
    CInstance* inst = InstanceOf(b);
    // The stored position predates all sub-steps, so the movement of earlier ones is undone too. A
    // body without an instance goes to the origin.
    const b2Vec2 back = inst && inst->physics_object
                            ? b2Vec2(inst->physics_object->previous_x, inst->physics_object->previous_y)
                            : b2Vec2(0, 0);
    b->SetLinearVelocity(b2Vec2(0, 0));
    b->SetAngularVelocity(0);
    // No previous angle is kept, so the body restarts at angle 0.
    b->SetTransform(back, 0);
  }
}

void CPhysicsWorld::SyncInstances() {
  const float inverse = 1.0f / pixels_to_metres;
  for (b2Body* b = world->GetBodyList(); b; b = b->GetNext()) {
    CInstance* inst = InstanceOf(b);
    if (!inst || !inst->physics_object) continue;
    const CPhysicsObject* o = inst->physics_object;
    const float a = b->GetAngle();
    float ox = o->offset_x, oy = o->offset_y;
    // The offset is in pixels and turns with the body, undoing what CreateBody subtracted. With
    // the body at (5, 5) metres, scale 0.1, offset (10, 0) and a quarter turn, the offset becomes
    // (0, 10) and the instance lands at (50, 60).
    if (ox != 0 || oy != 0) {
      const float c = std::cos(a), s = std::sin(a);
      const float rx = ox * c - oy * s, ry = ox * s + oy * c;
      ox = rx;
      oy = ry;
    }
    inst->x = b->GetPosition().x * inverse + ox;
    inst->y = b->GetPosition().y * inverse + oy;
    inst->SetImageAngle(-a * 180.0f / b2_pi);
    inst->bbox_dirty = true;
  }
}

// Takes the newest entry first and gives each instance of the pair an event with the other one as
// its partner. Entries are per fixture pair, so two instances touching with several fixtures get
// the events more than once in a step.
void CPhysicsWorld::DispatchContacts() {
  while (!contacts.empty()) {
    // Copied out of the vector so that the entry outlives the pop and ForgetFixture can still
    // reach it while the events run.
    current_entry_ = contacts.back();
    contacts.pop_back();
    const PhysicsContactEntry& e = current_entry_;
    // An earlier event in this loop may have removed the fixture.
    if (!e.fixtureA || !e.fixtureB) continue;
    CInstance* a = InstanceOf(e.fixtureA->GetBody());
    CInstance* b = InstanceOf(e.fixtureB->GetBody());
    if (!a || !b) continue;
    // The three collision queries answer only between this point and the reset after both events.
    current_contact = &current_entry_;
    current_a_ = a;
    current_b_ = b;
    Instance_PerformEvent(a, b, 4, b->object_index);
    Instance_PerformEvent(b, a, 4, a->object_index);
    current_contact = nullptr;
    current_a_ = current_b_ = nullptr;
  }
}

void CPhysicsWorld::SetGravity(float x, float y) {
  world->SetGravity(b2Vec2(x, y));
  // The library does not integrate sleeping bodies, so they must be woken to feel a new gravity.
  // Zero gravity gives them no reason to move and leaves them asleep.
  if (x == 0 && y == 0) return;
  for (b2Body* b = world->GetBodyList(); b; b = b->GetNext())
    if (b->GetType() == b2_dynamicBody && !b->IsAwake()) b->SetAwake(true);
}

void CPhysicsWorld::DebugDraw(int32_t flags) {
  uint32 bits = 0;
  if (flags & 1) bits |= b2Draw::e_shapeBit;
  if (flags & 2) bits |= b2Draw::e_jointBit;
  if (flags & 4) bits |= b2Draw::e_centerOfMassBit;
  if (flags & 8) bits |= b2Draw::e_aabbBit;
  // Bits 16 and 32 have no effect; flags of 3 draw shapes and joints.
  if (flags & 64) bits |= b2Draw::e_pairBit;
  renderer_->SetFlags(bits);
  world->DebugDraw();
  // The renderer draws only what its flags ask for, so they are cleared until the next request.
  renderer_->SetFlags(0);
}

// ---- contacts ----

void CPhysicsWorld::RecordContact(b2Contact* contact) {
  // Computed now because the bodies move on in later sub-steps; the saved points show where they
  // were at this contact.
  b2WorldManifold wm;
  contact->GetWorldManifold(&wm);
  b2Fixture* a = contact->GetFixtureA();
  b2Fixture* b = contact->GetFixtureB();
  for (PhysicsContactEntry& e : contacts) {
    // The library may report the same pair in either order, and both must land in one entry.
    if (!((e.fixtureA == a && e.fixtureB == b) || (e.fixtureA == b && e.fixtureB == a))) continue;
    // The arrays of an entry are full; further manifolds of this pair are dropped with a warning.
    if (e.count >= PHYSICS_MAX_MANIFOLDS) {
      if (Core_GeneralLog()) Core_GeneralLog()->Output("WARNING: Too many manifolds in collision\n");
      return;
    }
    e.manifolds[e.count] = *contact->GetManifold();
    e.world[e.count] = wm;
    ++e.count;
    return;
  }
  if (contacts.size() == contacts.capacity()) contacts.reserve(contacts.capacity() + 10);
  PhysicsContactEntry& e = contacts.emplace_back();
  e.count = 1;
  e.fixtureA = a;
  e.fixtureB = b;
  e.manifolds[0] = *contact->GetManifold();
  e.world[0] = wm;
}

// Entries are blanked, not erased, so the stack keeps its shape while DispatchContacts works on
// it. Without this, dispatch would follow a pointer to a freed fixture. The manifolds remain, so a
// running event can still read its points.
void CPhysicsWorld::ForgetFixture(const b2Fixture* fixture) {
  for (PhysicsContactEntry& e : contacts) {
    if (e.fixtureA == fixture) e.fixtureA = nullptr;
    if (e.fixtureB == fixture) e.fixtureB = nullptr;
  }
  if (current_entry_.fixtureA == fixture) current_entry_.fixtureA = nullptr;
  if (current_entry_.fixtureB == fixture) current_entry_.fixtureB = nullptr;
}

namespace {

// The manifold holding point n, and n within it; false past the last point.
bool FindPoint(const PhysicsContactEntry& e, int32_t n, int32_t* manifold, int32_t* point) {
  if (n < 0) n = 0;
  int32_t before = 0;
  for (int32_t i = 0; i < e.count; ++i) {
    // Points are numbered across all manifolds. With counts 2, 1 and 2, n = 2 gives manifold 1,
    // point 0, and n = 5 is past the end. A negative n has been turned into 0.
    const int32_t total = before + e.manifolds[i].pointCount;
    if (total > n) {
      *manifold = i;
      *point = n - before;
      return true;
    }
    before = total;
  }
  return false;
}

}  // namespace

int32_t CPhysicsWorld::GetCollisionPointCount(const CInstance* inst) const {
  // Only the two instances of the contact under dispatch get an answer; for others the count is 0.
  if (!current_contact || !inst || (inst != current_a_ && inst != current_b_)) return 0;
  int32_t n = 0;
  for (int32_t i = 0; i < current_contact->count; ++i) n += current_contact->manifolds[i].pointCount;
  return n;
}

bool CPhysicsWorld::GetCollisionPoint(const CInstance* inst, int32_t n, float* x, float* y) const {
  if (!current_contact || !inst || (inst != current_a_ && inst != current_b_)) return false;
  int32_t m = 0, p = 0;
  if (!FindPoint(*current_contact, n, &m, &p)) return false;
  // Points were saved in metres: at scale 0.1, an x of 3.2 comes out as 32 pixels.
  const float inverse = 1.0f / pixels_to_metres;
  *x = current_contact->world[m].points[p].x * inverse;
  *y = current_contact->world[m].points[p].y * inverse;
  return true;
}

// The normal is a direction of unit length, so it is not scaled. It runs from fixtureA to fixtureB
// whichever instance asks, and points of one manifold share it.
bool CPhysicsWorld::GetCollisionNormal(const CInstance* inst, int32_t n, float* x, float* y) const {
  if (!current_contact || !inst || (inst != current_a_ && inst != current_b_)) return false;
  int32_t m = 0, p = 0;
  if (!FindPoint(*current_contact, n, &m, &p)) return false;
  *x = current_contact->world[m].normal.x;
  *y = current_contact->world[m].normal.y;
  return true;
}

// ---- categories ----

bool CPhysicsWorld::ShouldCollide(const b2Fixture* a, const b2Fixture* b) const {
  const int16_t ga = PhysicsFixture_Group(a), gb = PhysicsFixture_Group(b);
  // A shared non-zero group overrides the categories: 3 and 3 collide, -2 and -2 do not. Different
  // groups, or 0, fall through to the masks.
  if (ga == gb && ga != 0) return ga > 0;
  const int32_t ca = PhysicsFixture_Category(a), cb = PhysicsFixture_Category(b);
  const CollisionCategory none{};
  // A fixture without a valid category gets empty bits and mask, so it can collide only through a
  // shared positive group.
  const CollisionCategory& A = ca >= 0 && ca < PHYSICS_CATEGORY_COUNT ? categories[ca] : none;
  const CollisionCategory& B = cb >= 0 && cb < PHYSICS_CATEGORY_COUNT ? categories[cb] : none;
  // Both sides must accept the other: bits 4 with mask 8 against bits 8 with mask 4 collide, but
  // clearing either mask stops it.
  return (A.mask & B.bits) != 0 && (B.mask & A.bits) != 0;
}

namespace {

// Lists the objects paired with o, whichever side of the pair it is on: pairs (3, 5) and (7, 3)
// give 5 and 7 for object 3.
std::vector<int32_t> Partners(int32_t o) {
  std::vector<int32_t> out;
  int32_t count = 0;
  const ObjectPair* pairs = ObjectLists_Pairs(&count);
  for (int32_t i = 0; i < count; ++i) {
    int32_t p = -1;
    if (pairs[i].first == o) p = pairs[i].second;
    else if (pairs[i].second == o) p = pairs[i].first;
    if (p != -1) out.push_back(p);
  }
  return out;
}

}  // namespace

// Finds or claims the category of an object and links it with its partners' categories. An object
// with no partners uses up no slot and gets -1.
int32_t CPhysicsWorld::CategoryForObject(int32_t o) {
  const std::vector<int32_t> partners = Partners(o);
  if (partners.empty()) return -1;
  // Ancestors with as many partners as the object own its category.
  int32_t owner = o;
  // Climbs while the parent has the same number of partners, so that relatives share one of the 32
  // slots. The guard ends the walk if the parent links form a loop.
  for (int32_t guard = 0; guard < 100000; ++guard) {
    const CObject* cur = Object_Data(owner);
    if (!cur || !cur->parent) break;
    if (Partners(cur->parent->index).size() != partners.size()) break;
    owner = cur->parent->index;
  }
  const int32_t s = AssignCategory(owner, o);
  if (s < 0) return -1;
  for (int32_t p : partners)
    for (int32_t k = 0; k < PHYSICS_CATEGORY_COUNT; ++k)
      if (categories[k].object == p) {
        // Both masks are widened because ShouldCollide tests both directions. A partner that owns
        // no slot yet is skipped.
        categories[s].mask |= categories[k].bits;
        categories[k].mask |= categories[s].bits;
      }
  return s;
}

// Returns the owner's slot if it has one, else claims the first free one. With all of them taken
// it reports an error and returns -1; objectIndex serves only that message.
int32_t CPhysicsWorld::AssignCategory(int32_t owner, int32_t objectIndex) {
  for (int32_t k = 0; k < PHYSICS_CATEGORY_COUNT; ++k)
    if (categories[k].object == owner) return k;
  for (int32_t k = 0; k < PHYSICS_CATEGORY_COUNT; ++k)
    if (categories[k].object == -1) {
      // Each slot has one bit of its own: slot 3 gets 8. The empty mask collides with nothing
      // until CategoryForObject links partners.
      categories[k] = CollisionCategory{owner, 1u << k, 0};
      return k;
    }
  char text[512];
  std::snprintf(text, sizeof text,
                "Unable to assign a collision category for object %s.\nConsider using parenting to reduce collision "
                "overheads where possible.",
                Object_Name(objectIndex));
  Error_ReportRuntime(text, false);
  return -1;
}

void CPhysicsWorld::RefreshFilters() {
  for (b2Body* b = world->GetBodyList(); b; b = b->GetNext()) {
    CInstance* inst = InstanceOf(b);
    if (!inst || !inst->physics_object || inst->physics_object->category < 0) continue;
    for (b2Fixture* f = b->GetFixtureList(); f; f = f->GetNext()) {
      // The group is kept and only the category is written anew.
      f->GetUserData().pointer = PhysicsFixture_PackFilter(PhysicsFixture_Group(f), inst->physics_object->category);
      // Existing contacts were judged under the old masks; this makes the library ask the filter
      // again.
      f->Refilter();
    }
  }
}

// ---- bodies ----

namespace {

bool MaterialUsable(const CPhysicsFixture& f) {
  return pc::NonNegative(f.density) && pc::NonNegative(f.friction) && pc::NonNegative(f.restitution) &&
         pc::NonNegative(f.linear_damping) && pc::NonNegative(f.angular_damping);
}

// The format must hold exactly one %s, which takes the object's name. The display flag picks the
// function that shows the message.
void ReportWithName(const char* format, const CInstance* inst, bool fatal, bool display) {
  char text[512];
  std::snprintf(text, sizeof text, format, Object_Name(inst->object_index));
  if (display)
    Error_Display(text, fatal);
  else
    Error_ReportRuntime(text, fatal);
}

}  // namespace

// The checks come before CategoryForObject and the library calls, so a refused fixture claims no
// slot and leaves the instance as it was.
int32_t CPhysicsWorld::CreateBody(CPhysicsFixture* f, CInstance* inst, float ox, float oy) {
  if (!f || !inst) return -1;
  if (f->shape == FixtureShape::Polygon && f->point_count < 2) {
    ReportWithName("Too few vertices in polygon shape fixture for %s", inst, true, false);
    return -1;
  }
  if (f->shape == FixtureShape::None) {
    ReportWithName("No fixture shape data present for %s\n", inst, true, true);
    return -1;
  }
  b2CircleShape circle;
  b2PolygonShape polygon;
  b2EdgeShape edge;
  const b2Shape* shape = nullptr;
  // A 2-point polygon definition is refused rather than bound as an edge or an empty polygon.
  if (!PhysicsFixture_BuildShape(*f, &circle, &polygon, &edge, &shape) || !MaterialUsable(*f)) {
    ReportWithName("The fixture's shape or material cannot be bound to %s", inst, false, false);
    return -1;
  }
  CPhysicsObject* existing = inst->physics_object;
  // A fixture can only be added through the world that owns the body.
  if (existing && existing->world != this) return -1;
  // The offset is turned by the body's angle and taken off the instance position. An instance at
  // (60, 60) with image_angle -90 and offset (0, 10) gives (-10, 0) after the turn, so the body
  // origin is at (70, 60) pixels.
  const double b = -static_cast<double>(inst->image_angle) * b2_pi / 180.0;
  double rx = ox, ry = oy;
  if (ox != 0 || oy != 0) {
    rx = ox * std::cos(b) - oy * std::sin(b);
    ry = oy * std::cos(b) + ox * std::sin(b);
  }
  const double px = (inst->x - rx) * pixels_to_metres, py = (inst->y - ry) * pixels_to_metres;
  // Only a new body uses these values; an added fixture takes the position of the body already
  // there.
  if (!existing && (!pc::Real(px) || !pc::Real(py) || !pc::Real(b) || !pc::Real(ox) || !pc::Real(oy))) {
    ReportWithName("The position of %s cannot be given to the physics world", inst, false, false);
    return -1;
  }

  const int32_t s = CategoryForObject(inst->object_index);
  b2FixtureDef def;
  // The library copies the shape when it makes the fixture, so pointing at a local is enough.
  def.shape = shape;
  def.friction = f->friction;
  def.restitution = f->restitution;
  def.density = f->density;
  def.isSensor = f->sensor;
  def.userData.pointer = PhysicsFixture_PackFilter(f->group, s);
  // Later fixtures bring their own material and shape, while the body keeps its type, damping and
  // offset.
  if (existing) return existing->AddFixture(existing->body->CreateFixture(&def));

  b2BodyDef bd;
  // Density decides first: a positive one gives a dynamic body even if kinematic is set. Only at
  // zero does kinematic choose between a kinematic and a static body.
  bd.type = f->density > 0 ? b2_dynamicBody : f->kinematic ? b2_kinematicBody : b2_staticBody;
  bd.angle = static_cast<float>(b);
  bd.position.Set(static_cast<float>(px), static_cast<float>(py));
  bd.linearDamping = f->linear_damping;
  bd.angularDamping = f->angular_damping;
  bd.allowSleep = true;
  bd.awake = f->awake;
  bd.userData.pointer = reinterpret_cast<uintptr_t>(inst);
  auto* o = new CPhysicsObject();
  o->body = world->CreateBody(&bd);
  o->world = this;
  o->offset_x = ox;
  o->offset_y = oy;
  o->category = s;
  // Gives RepairBodies and the previous-position variables a valid start before the first step.
  o->previous_x = o->body->GetPosition().x;
  o->previous_y = o->body->GetPosition().y;
  // Must be set before RefreshFilters, which skips bodies whose instance has no physics_object.
  inst->physics_object = o;
  const int32_t index = o->AddFixture(o->body->CreateFixture(&def));
  // This body may have added bits to the masks of others, whose fixtures need testing again.
  RefreshFilters();
  return index;
}

// Destroys the library body with its fixtures but leaves the CPhysicsObject to its owner. The null
// body makes a second call do nothing.
void CPhysicsWorld::DestroyBody(CPhysicsObject* object) {
  if (!object || !object->body || object->world != this) return;
  world->DestroyBody(object->body);
  object->body = nullptr;
}

// ---- the room's side ----

CPhysicsWorld* Physics_CurrentWorld() {
  CRoom* room = Room_Current();
  return room ? room->physics_world : nullptr;
}

namespace {

void FreeBody(CInstance* inst) {
  CPhysicsObject* o = inst->physics_object;
  if (!o) return;
  o->Destroy();
  delete o;
  inst->physics_object = nullptr;
}

// The body of an instance of an object that uses physics, from the object's shape.
void MakeBody(CInstance* inst, CRoom* room) {
  // Freed before the tests, so an instance that no longer qualifies ends up without a body.
  FreeBody(inst);
  const CObject* obj = inst->object;
  if (!obj || !obj->uses_physics || !room || !room->physics_world || !World_SpriteExists(inst->sprite_index)) return;
  CPhysicsWorld* w = room->physics_world;
  CPhysicsFixture f;
  const float k = w->pixels_to_metres;
  if (obj->shape == 0) {
    if (obj->shape_point_count < 2) {
      ReportWithName("Corrupt shape data for %s\n", inst, false, true);
      return;
    }
    // A circle keeps its radius in the x of its second point. A radius of 16 pixels at scale 0.1,
    // with both image scales 2, becomes 3.2 metres; uneven scales are reported and the radius
    // stays unscaled.
    float r = obj->shape_points[1].x * k;
    if (std::fabs(inst->image_xscale - inst->image_yscale) < 0.0001f)
      r *= std::fabs(inst->image_xscale);
    else
      ReportWithName("Image scale for physics object using circle collision should not vary across axes: %s\n", inst,
                     false, true);
    f.SetCircleShape(r);
  } else {
    f.SetPolygonShape();
    // Mirroring on one axis reverses the winding, so the points are read backwards to restore it.
    // Mirroring on both is a half turn and keeps the order.
    const bool flip = inst->image_xscale * inst->image_yscale < 0;
    const int32_t n = obj->shape_point_count;
    // Checked before the loop, which writes n entries into f.points.
    if (n > PHYSICS_POLYGON_POINTS) {
      ReportWithName("Corrupt shape data for %s\n", inst, false, true);
      return;
    }
    for (int32_t i = 0; i < n; ++i) {
      const ObjectShapePoint& p = obj->shape_points[flip ? n - 1 - i : i];
      f.points[f.point_count++].Set(p.x * k * inst->image_xscale, p.y * k * inst->image_yscale);
    }
  }
  f.density = obj->density;
  f.restitution = obj->restitution;
  f.friction = obj->friction;
  f.group = obj->group;
  f.sensor = obj->sensor;
  f.linear_damping = obj->linear_damping;
  f.angular_damping = obj->angular_damping;
  f.awake = obj->awake;
  f.kinematic = obj->kinematic;
  w->CreateBody(&f, inst, 0, 0);
}

void MakeRoomWorld(CRoom* room, const CRoom* source) {
  delete room->physics_world;
  room->physics_world = nullptr;
  // A source world wins over the room's own settings.
  if (source && source->physics_world) {
    room->physics_world = new CPhysicsWorld(*source->physics_world);
    return;
  }
  if (!room->physics) return;
  // The scale is also used as a divisor, so an unusable one means no world at all.
  if (!pc::Scale(room->pixels_to_metres)) {
    if (Core_GeneralLog()) Core_GeneralLog()->Output("Room %s: its physics scale is not usable; no physics world\n", room->name ? room->name : "");
    return;
  }
  // With update_speed equal to the room speed, Step takes one library step per game step until
  // either changes.
  room->physics_world = new CPhysicsWorld(room->pixels_to_metres, room->speed);
  room->physics_world->SetGravity(static_cast<float>(room->gravity_x), static_cast<float>(room->gravity_y));
}

void FreeRoomWorld(CRoom* room) {
  delete room->physics_world;
  room->physics_world = nullptr;
}

// Returns true whenever the room has a world, even if Step left early because it was paused.
bool StepCurrent(bool anyPath) {
  CRoom* room = Room_Current();
  if (!room || !room->physics_world) return false;
  room->physics_world->Step(room->speed, anyPath);
  return true;
}

}  // namespace

// The functions above are local to this file and are reached through this table.
void PhysicsWorld_FillHooks(WorldHooks* hooks) {
  WorldHooks_SetPhysics(hooks, StepCurrent, MakeRoomWorld, FreeRoomWorld, MakeBody, FreeBody);
}

void PhysicsWorld_FreeAll() {
  PhysicsJoint_FreeAll();
  for (auto& [id, f] : Physics_State().fixtures) delete f;
  Physics_State().fixtures.clear();
}
