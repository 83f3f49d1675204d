/*
 * Turns shape descriptions built up by scripts into Box2D shapes, then moves, pushes, tests and
 * draws the bodies that carry them. A definition sits in one process-wide table under its id, gets
 * its shape from the setters, and is checked again when the Box2D shape is built from it. A
 * physics object wraps one body and numbers the fixtures bound to it, so later calls can find or
 * remove one by index. Joints and world-side notes about a fixture are dropped before Box2D frees
 * what they refer to, which fixes the order of steps in removal and destruction.
 */
#include "world/physics/physics_body.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "core/error_report.h"
#include "gfx/draw_primitives.h"
#include "world/instance.h"
#include "world/physics/physics_checks.h"
#include "world/physics/physics_joints.h"
#include "world/physics/physics_world.h"

PhysicsState::~PhysicsState() {
  for (auto& [id, f] : fixtures) delete f;
  for (auto& [id, j] : joints) delete j;
}

PhysicsState& Physics_State() {
  // Built on the first call, so code that runs during start-up does not depend on the order in
  // which globals are initialised.
  static PhysicsState state;
  return state;
}

// ---- checks ----

bool physics_checks::PolygonUsable(const b2Vec2* points, int32_t count) {
  if (count < 3 || count > PHYSICS_POLYGON_POINTS) return false;
  const double slop = b2_linearSlop;
  // Each pair of points must be more than the slop apart. A NaN in a later point makes the
  // distance test false rather than true, but that point is still refused when i reaches it.
  for (int32_t i = 0; i < count; ++i) {
    if (!Real(points[i].x) || !Real(points[i].y)) return false;
    for (int32_t j = i + 1; j < count; ++j) {
      const double dx = static_cast<double>(points[i].x) - points[j].x;
      const double dy = static_cast<double>(points[i].y) - points[j].y;
      if (dx * dx + dy * dy <= slop * slop) return false;
    }
  }
  // Convex hull (monotone chain) in double precision, then its area and centroid.
  std::vector<std::pair<double, double>> p;
  for (int32_t i = 0; i < count; ++i) p.emplace_back(points[i].x, points[i].y);
  // The chain needs the points in x order, then y. This sorts the copy, so the caller's winding is
  // untouched and plays no part in the result.
  std::sort(p.begin(), p.end());
  auto cross = [](const auto& o, const auto& a, const auto& b) {
    return (a.first - o.first) * (b.second - o.second) - (a.second - o.second) * (b.first - o.first);
  };
  // Each of the two passes pushes a point at most once, so twice the point count is enough room.
  std::vector<std::pair<double, double>> hull(2 * p.size());
  size_t k = 0;
  // First half of the hull. A point that makes a straight line or a wrong turn pops the one before
  // it, so collinear points drop out and three points in a row leave fewer than three corners.
  for (size_t i = 0; i < p.size(); ++i) {
    while (k >= 2 && cross(hull[k - 2], hull[k - 1], p[i]) <= 0) --k;
    hull[k++] = p[i];
  }
  // Second half, walking back. The limit t keeps this pass from popping the corners found by the
  // first. At least three points are present here, so the size minus one cannot wrap.
  for (size_t i = p.size() - 1, t = k + 1; i > 0; --i) {
    while (k >= t && cross(hull[k - 2], hull[k - 1], p[i - 1]) <= 0) --k;
    hull[k++] = p[i - 1];
  }
  // The walk back ends on the starting point, which is then stored twice; the last copy is
  // dropped.
  hull.resize(k > 0 ? k - 1 : 0);
  if (hull.size() < 3) return false;
  double area = 0, cx = 0, cy = 0;
  // Shoelace sums. For the unit square with a corner at the origin the d values are 0, 1, 1, 0, so
  // area ends as 1, and cx sums to 3, which divided by 6 gives 0.5.
  for (size_t i = 0; i < hull.size(); ++i) {
    const auto& a = hull[i];
    const auto& b = hull[(i + 1) % hull.size()];
    const double d = a.first * b.second - b.first * a.second;
    area += d;
    cx += (a.first + b.first) * d;
    cy += (a.second + b.second) * d;
  }
  area *= 0.5;
  // Written as a negated comparison so that a NaN area is refused too.
  if (!(area >= kMinArea)) return false;
  cx /= 6 * area;
  cy /= 6 * area;
  // Limits how far the centroid may lie from the body origin relative to the shape's size:
  // distance squared against area, which spares a square root.
  return cx * cx + cy * cy <= kMaxCentroidReach * kMaxCentroidReach * area;
}

// ---- fixture definitions ----

void CPhysicsFixture::SetCircleShape(float r) {
  shape = FixtureShape::Circle;
  radius = r;
  point_count = 0;
}

void CPhysicsFixture::SetBoxShape(float hw, float hh) {
  shape = FixtureShape::Box;
  half_width = hw;
  half_height = hh;
  point_count = 0;
}

void CPhysicsFixture::SetPolygonShape() {
  shape = FixtureShape::Polygon;
  // Starts an empty polygon, also when the fixture already was one, so calling this again discards
  // the points added before.
  point_count = 0;
}

void CPhysicsFixture::SetEdgeShape(float x1, float y1, float x2, float y2) {
  shape = FixtureShape::Edge;
  points[0].Set(x1, y1);
  points[1].Set(x2, y2);
  point_count = 2;
}

bool CPhysicsFixture::AddPoint(float x, float y) {
  // An edge holds exactly its two points: refused like a full polygon.
  if (shape != FixtureShape::Polygon || point_count >= PHYSICS_POLYGON_POINTS) return false;
  points[point_count++].Set(x, y);
  // The new point is stored before the check and stays counted whatever the answer.
  return CheckConvex();
}

bool CPhysicsFixture::CheckConvex() const {
  // One or two points have no winding yet, so the check starts with the third.
  if (point_count <= 2) return true;
  for (int32_t k = 0; k < point_count; ++k) {
    const b2Vec2 a = points[k], b = points[(k + 1) % point_count];
    for (int32_t j = 0; j < point_count; ++j) {
      if (j == k || j == (k + 1) % point_count) continue;
      // Positive when point j lies on the inner side of the edge from a to b. With a (0,0) and b
      // (1,0), the point (1,1) gives 1 and passes, (1,-1) gives -1 and fails, and (2,0) gives 0,
      // so collinear points fail as well.
      const double cross = (static_cast<double>(points[j].y) - a.y) * (static_cast<double>(b.x) - a.x) -
                           (static_cast<double>(points[j].x) - a.x) * (static_cast<double>(b.y) - a.y);
      if (cross <= 0) {
        char text[128];
        std::snprintf(text, sizeof text, "ERROR: The polygon shape for fixture %d is concave or ordered anti-clockwise", id);
        Error_ReportRuntime(text, false);
        return false;
      }
    }
  }
  return true;
}

CPhysicsFixture* PhysicsFixture_Create() {
  PhysicsState& st = Physics_State();
  auto* f = new CPhysicsFixture();
  // Incremented before use, so the first id is 1 and 0 never names a definition.
  f->id = ++st.last_fixture_id;
  st.fixtures[f->id] = f;
  return f;
}

CPhysicsFixture* PhysicsFixture_Find(int32_t id) {
  auto& table = Physics_State().fixtures;
  auto it = table.find(id);
  return it == table.end() ? nullptr : it->second;
}

bool PhysicsFixture_Delete(int32_t id) {
  auto& table = Physics_State().fixtures;
  auto it = table.find(id);
  if (it == table.end()) return false;
  delete it->second;
  table.erase(it);
  return true;
}

bool PhysicsFixture_BuildShape(const CPhysicsFixture& f, b2CircleShape* circle, b2PolygonShape* polygon,
                               b2EdgeShape* edge, const b2Shape** out) {
  namespace pc = physics_checks;
  // The caller supplies the three shape objects and out is pointed at the one filled in, so they
  // must outlive its use. On false, out is left unset. The checks come first because Box2D asserts
  // on degenerate shapes instead of returning an error.
  switch (f.shape) {
    case FixtureShape::Circle:
      if (!pc::Positive(f.radius)) return false;
      circle->m_radius = f.radius;
      circle->m_p.SetZero();
      *out = circle;
      return true;
    case FixtureShape::Box:
      if (!pc::BoxUsable(f.half_width, f.half_height)) return false;
      polygon->SetAsBox(f.half_width, f.half_height);
      *out = polygon;
      return true;
    case FixtureShape::Polygon:
      if (!pc::PolygonUsable(f.points, f.point_count)) return false;
      polygon->Set(f.points, f.point_count);
      *out = polygon;
      return true;
    case FixtureShape::Edge:
      if (f.point_count != 2 || !pc::EdgeUsable(f.points[0], f.points[1])) return false;
      edge->SetTwoSided(f.points[0], f.points[1]);
      *out = edge;
      return true;
    case FixtureShape::None: break;
  }
  return false;
}

uintptr_t PhysicsFixture_PackFilter(int32_t group, int32_t category) {
  // The low 16 bits hold the group and the bits above hold category plus one. Group -1 with
  // category 0 packs to 0x1FFFF. The cast through uint16_t stops a negative group from spreading
  // its sign over the category.
  return static_cast<uintptr_t>(static_cast<uint16_t>(static_cast<int16_t>(group))) |
         (static_cast<uintptr_t>(category + 1) << 16);
}

int16_t PhysicsFixture_Group(const b2Fixture* fixture) {
  return static_cast<int16_t>(static_cast<uint16_t>(const_cast<b2Fixture*>(fixture)->GetUserData().pointer & 0xFFFFu));
}

int32_t PhysicsFixture_Category(const b2Fixture* fixture) {
  // Undoes the plus one, so user data of zero reads back as category -1 and group 0.
  return static_cast<int32_t>(const_cast<b2Fixture*>(fixture)->GetUserData().pointer >> 16) - 1;
}

// ---- physics objects ----

int32_t CPhysicsObject::AddFixture(b2Fixture* fixture) {
  // The index is used up even when the fixture is null or belongs to another body. Lookups for
  // that index then find nothing, and later fixtures keep their own numbers.
  const int32_t index = fixture_count++;
  if (fixture && fixture->GetBody() == body) fixtures[index] = fixture;
  return index;
}

void CPhysicsObject::SetPosition(float x, float y) {
  body->SetTransform(b2Vec2(x, y), body->GetAngle());
  body->SetAwake(true);
}

void CPhysicsObject::SetRotation(float degrees) {
  // SetTransform takes position and angle together, so the current position is passed back in. 90
  // degrees becomes about 1.571 radians.
  body->SetTransform(body->GetPosition(), degrees * b2_pi / 180.0f);
  body->SetAwake(true);
}

void CPhysicsObject::SetLinearVelocity(float vx, float vy) {
  // Box2D ignores velocity on a static body, so a non-zero one first makes the body kinematic, and
  // it stays so afterwards. A zero velocity leaves a static body static.
  if (vx * vx + vy * vy > 0 && body->GetType() == b2_staticBody) body->SetType(b2_kinematicBody);
  if (body->GetType() != b2_staticBody) body->SetLinearVelocity(b2Vec2(vx, vy));
  body->SetAwake(true);
}

void CPhysicsObject::SetAngularVelocity(float degreesPerSecond) {
  if (body->GetType() != b2_staticBody) body->SetAngularVelocity(degreesPerSecond * b2_pi / 180.0f);
  body->SetAwake(true);
}

void CPhysicsObject::ApplyForce(float px, float py, float fx, float fy) {
  if (body->GetType() == b2_dynamicBody) body->ApplyForce(b2Vec2(fx, fy), b2Vec2(px, py), true);
}

void CPhysicsObject::ApplyImpulse(float px, float py, float jx, float jy) {
  if (body->GetType() == b2_dynamicBody) body->ApplyLinearImpulse(b2Vec2(jx, jy), b2Vec2(px, py), true);
}

void CPhysicsObject::ApplyLocalForce(float px, float py, float fx, float fy) {
  if (body->GetType() != b2_dynamicBody) return;
  // Force and point are given in the body's frame. For a body at (3,0) turned by 90 degrees, the
  // local point (1,0) is (3,1) in the world and the force (1,0) becomes (0,1).
  body->ApplyForce(body->GetWorldVector(b2Vec2(fx, fy)), body->GetWorldPoint(b2Vec2(px, py)), true);
}

void CPhysicsObject::ApplyLocalImpulse(float px, float py, float jx, float jy) {
  if (body->GetType() != b2_dynamicBody) return;
  body->ApplyLinearImpulse(body->GetWorldVector(b2Vec2(jx, jy)), body->GetWorldPoint(b2Vec2(px, py)), true);
}

void CPhysicsObject::ApplyTorque(float t) {
  if (body->GetType() == b2_dynamicBody) body->ApplyTorque(t, true);
}

bool CPhysicsObject::SetMassData(float mass, float cx, float cy, float inertia) {
  // Checked before anything is handed over, since Box2D asserts when the inertia, taken about the
  // body origin, is too small for the mass and centre.
  if (!physics_checks::MassDataUsable(mass, cx, cy, inertia)) return false;
  b2MassData data;
  data.mass = mass;
  data.center.Set(cx, cy);
  data.I = inertia;
  body->SetMassData(&data);
  return true;
}

b2Fixture* CPhysicsObject::Fixture(int32_t index) const {
  auto it = fixtures.find(index);
  return it == fixtures.end() ? nullptr : it->second;
}

bool CPhysicsObject::RemoveFixture(int32_t index) {
  auto it = fixtures.find(index);
  if (it == fixtures.end()) return false;
  // The world must forget the fixture while its pointer is still valid; DestroyFixture frees it.
  // fixture_count is not lowered, so a removed index is not given out again.
  world->ForgetFixture(it->second);
  body->DestroyFixture(it->second);
  fixtures.erase(it);
  return true;
}

void CPhysicsObject::Destroy() {
  if (body) {
    // Joints go first, because Box2D destroys a body's joints along with the body and the joint
    // table would still refer to them. The body pointer stays set until the world has destroyed
    // it.
    PhysicsJoint_DeleteAttached(body);
    for (b2Fixture* f = body->GetFixtureList(); f; f = f->GetNext()) world->ForgetFixture(f);
    world->DestroyBody(this);
  }
  body = nullptr;
  fixtures.clear();
}

void CPhysicsObject::DebugDraw(float k) const {
  const b2Vec2 p = body->GetPosition();
  const float a = body->GetAngle(), c = std::cos(a), s = std::sin(a);
  for (const b2Fixture* f = body->GetFixtureList(); f; f = f->GetNext()) {
    const b2Shape* shape = f->GetShape();
    if (shape->GetType() == b2Shape::e_circle) {
      const float r = shape->m_radius;
      // Drawn around the body position itself, as the circle shapes built above have their centre
      // at the origin. Here k is pixels per metre.
      GR_Draw_Ellipse((p.x - r) * k, (p.y - r) * k, (p.x + r) * k, (p.y + r) * k, true);
      continue;
    }
    const b2Vec2* v = nullptr;
    int32_t n = 0;
    if (shape->GetType() == b2Shape::e_polygon) {
      const auto* poly = static_cast<const b2PolygonShape*>(shape);
      v = poly->m_vertices;
      n = poly->m_count;
    } else if (shape->GetType() == b2Shape::e_edge) {
      v = &static_cast<const b2EdgeShape*>(shape)->m_vertex1;
      n = 2;
    }
    // Rotates a local point by the body's angle, then moves it to the body's position, still in
    // metres.
    auto at = [&](const b2Vec2& q) { return b2Vec2(q.x * c - q.y * s + p.x, q.y * c + q.x * s + p.y); };
    for (int32_t i = 0; i < n; ++i) {
      const b2Vec2 u = at(v[i]);
      const b2Vec2 w = at(shape->GetType() == b2Shape::e_edge ? static_cast<const b2EdgeShape*>(shape)->m_vertex2
                                                              : v[(i + 1) % n]);
      GR_Draw_Line(u.x * k, u.y * k, w.x * k, w.y * k);
      // An edge is one segment; a second round would read past m_vertex1 through v.
      if (shape->GetType() == b2Shape::e_edge) break;
    }
  }
  // A body's joint list holds the joints in which it is either end, so a joint between two bodies
  // is drawn once for each body that is drawn.
  for (const b2JointEdge* e = body->GetJointList(); e; e = e->next) {
    b2Joint* j = e->joint;
    const b2Vec2 aa = j->GetAnchorA(), ab = j->GetAnchorB();
    switch (j->GetType()) {
      case e_revoluteJoint:
        GR_Draw_Line(aa.x * k - 2, aa.y * k - 2, aa.x * k + 2, aa.y * k + 2);
        GR_Draw_Line(aa.x * k - 2, aa.y * k + 2, aa.x * k + 2, aa.y * k - 2);
        break;
      case e_prismaticJoint: GR_Draw_Line(aa.x * k, aa.y * k, p.x * k, p.y * k); break;
      case e_distanceJoint: GR_Draw_Line(aa.x * k, aa.y * k, ab.x * k, ab.y * k); break;
      case e_pulleyJoint: {
        const auto* pj = static_cast<b2PulleyJoint*>(j);
        // The body may be either end of the pulley, so its rope is drawn to the ground anchor of
        // its own side, followed by the beam between both ground anchors.
        const bool isA = j->GetBodyA() == body;
        const b2Vec2 own = isA ? aa : ab;
        const b2Vec2 ground = isA ? pj->GetGroundAnchorA() : pj->GetGroundAnchorB();
        GR_Draw_Line(own.x * k, own.y * k, ground.x * k, ground.y * k);
        const b2Vec2 ga = pj->GetGroundAnchorA(), gb = pj->GetGroundAnchorB();
        GR_Draw_Line(ga.x * k, ga.y * k, gb.x * k, gb.y * k);
        break;
      }
      default: break;
    }
  }
}

bool Physics_TestOverlap(CInstance* inst, CInstance* other, float x, float y, float angle) {
  if (!inst || !other || !inst->physics_object || !other->physics_object) return false;
  const b2Body* a = inst->physics_object->body;
  const b2Body* b = other->physics_object->body;
  if (!a || !b) return false;
  // A trial transform only: the body is not moved, and angle is in radians. Circle, polygon and
  // edge shapes have a single child, hence the child index 0 in the test below.
  const b2Transform at(b2Vec2(x, y), b2Rot(angle));
  for (const b2Fixture* fa = a->GetFixtureList(); fa; fa = fa->GetNext())
    for (const b2Fixture* fb = b->GetFixtureList(); fb; fb = fb->GetNext())
      if (b2TestOverlap(fa->GetShape(), 0, fb->GetShape(), 0, at, b->GetTransform())) return true;
  return false;
}
