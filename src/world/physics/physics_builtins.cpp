// The physics built-ins ("Physics.." family): the world of the current room, fixture
// definitions, bindings, bodies and joints, and the module's entry. Every argument is checked before
// it reaches the library; a refused one is a non-fatal run-time error and changes nothing.
#include "world/physics_module.h"

#include <cmath>
#include <cstdio>
#include <vector>

#include "core/builtin_table.h"
#include "core/error_report.h"
#include "core/real_convert.h"
#include "world/instance.h"
#include "world/instance_hash.h"
#include "world/object.h"
#include "world/physics/physics_body.h"
#include "world/physics/physics_checks.h"
#include "world/physics/physics_joints.h"
#include "world/physics/physics_world.h"
#include "world/room.h"
#include "world/run_state.h"

namespace pc = physics_checks;

namespace {

constexpr const char* kNoRoom = "No room is available to create a physics world for";
constexpr const char* kNoWorld = "The current room does not have a physics world representation";
constexpr const char* kNoFixture = "The physics fixture does not exist";
constexpr const char* kNoBody = "The instance does not have an associated physics representation";
constexpr const char* kNoJoint = "A joint does not exist";
constexpr const char* kNoBindWorld = "Cannot bind a fixture if no physics world exists for the current room";
constexpr const char* kNotValid = "  is not valid.";
// Angles are converted in double and narrowed to float only when they are handed on.
constexpr double kPi = static_cast<double>(b2_pi);

void Report(const char* text) { Error_ReportRuntime(text, false); }

// A refused argument: the routine's name and the argument's position.
void Refuse(const char* name, int32_t arg) {
  // Positions count from 1 while Args counts from 0, so a bad in.R(2) is reported as argument 3.
  char text[160];
  std::snprintf(text, sizeof text, "%s: argument %d is not a usable value", name, arg);
  Report(text);
}

// A bounds-checked view of the script arguments. An argument that was not passed reads as 0, so
// routines may ask for a position beyond argc.
struct Args {
  int argc;
  const ScriptValue* a;
  double R(int i) const { return i < argc ? a[i].real : 0.0; }
  int32_t I(int i) const { return qv::RoundToInt32(R(i)); }
  // The number is rounded first: 0.6 becomes 1 and is true, 0.4 becomes 0 and is false, and
  // negative numbers are false.
  bool B(int i) const { return I(i) > 0.5; }
};

// Gives each built-in the one signature that the routine table at the end needs. The casts in ARGS
// keep unused parameters from raising warnings.
#define ROUTINE(fn) void fn(ScriptValue& result, CInstance* self, CInstance* other, int argc, ScriptValue* argv)
#define ARGS        \
  (void)self;       \
  (void)other;      \
  const Args in{argc, argv}
// Routines set their failure value with this first, so each early return already leaves a defined
// result.
#define RESULT(v) result = ScriptValue_Real(static_cast<double>(v))

CPhysicsWorld* WorldOrReport(const char* message = kNoWorld) {
  // Reports and returns null when there is no world, so callers just stop on null.
  CPhysicsWorld* w = Physics_CurrentWorld();
  if (!w) Report(message);
  return w;
}

// ---- world ----

ROUTINE(F_PhysicsWorldCreate) {
  ARGS;
  RESULT(0);
  CRoom* room = Room_Current();
  if (!room) return Report(kNoRoom);
  if (!pc::Scale(in.R(0))) return Refuse("physics_world_create", 1);
  const float scale = static_cast<float>(in.R(0));
  // An existing world is retuned rather than replaced, so its bodies and joints stay. Only the
  // scale and speed fields are written, and lengths converted earlier are not converted again
  // here.
  if (room->physics_world) {
    room->physics_world->pixels_to_metres = scale;
    room->physics_world->update_speed = room->speed;
  } else {
    room->physics_world = new CPhysicsWorld(scale, room->speed);
  }
}

ROUTINE(F_PhysicsWorldGravity) {
  ARGS;
  RESULT(0);
  if (!Room_Current()) return Report(kNoRoom);
  CPhysicsWorld* w = WorldOrReport();
  if (!w) return;
  // Names the first bad component: argument 2 only when the first one is usable. Gravity is passed
  // on as given, without the pixel scale.
  if (!pc::Real(in.R(0)) || !pc::Real(in.R(1))) return Refuse("physics_world_gravity", pc::Real(in.R(0)) ? 2 : 1);
  w->SetGravity(static_cast<float>(in.R(0)), static_cast<float>(in.R(1)));
}

ROUTINE(F_PhysicsWorldUpdateSpeed) {
  ARGS;
  RESULT(0);
  if (!Room_Current()) return Report(kNoRoom);
  if (CPhysicsWorld* w = WorldOrReport()) w->update_speed = in.I(0);
}

ROUTINE(F_PhysicsWorldUpdateIterations) {
  ARGS;
  RESULT(0);
  if (!Room_Current()) return Report(kNoRoom);
  if (CPhysicsWorld* w = WorldOrReport()) w->iterations = in.I(0);
}

ROUTINE(F_PhysicsWorldDrawDebug) {
  ARGS;
  RESULT(0);
  // Truncated where other integer arguments are rounded, so 3.9 gives 3.
  if (CPhysicsWorld* w = WorldOrReport()) w->DebugDraw(qv::TruncToInt32(in.R(0)));
}

ROUTINE(F_PhysicsPauseEnable) {
  ARGS;
  RESULT(0);
  CPhysicsWorld* w = Physics_CurrentWorld();
  if (!w) return Report("physics_pause_enable() The current room does not have a physics world representation");
  w->paused = in.B(0);
}

// ---- fixture definitions ----

CPhysicsFixture* FixtureOrReport(const Args& in) {
  // The fixture id is the first argument of each routine that calls this, which is why no position
  // is passed in.
  CPhysicsFixture* f = PhysicsFixture_Find(in.I(0));
  if (!f) Report(kNoFixture);
  return f;
}

ROUTINE(F_PhysicsFixtureCreate) {
  ARGS;
  (void)in;
  RESULT(PhysicsFixture_Create()->id);
}

ROUTINE(F_PhysicsFixtureSetKinematic) {
  ARGS;
  RESULT(0);
  // There is no flag argument: a definition made kinematic cannot be switched back through this
  // routine.
  if (CPhysicsFixture* f = FixtureOrReport(in)) f->kinematic = true;
}

ROUTINE(F_PhysicsFixtureSetAwake) {
  ARGS;
  RESULT(0);
  if (CPhysicsFixture* f = FixtureOrReport(in)) f->awake = in.B(1);
}

// Density, restitution, friction and the dampings: numbers of 0 or more.
template <float CPhysicsFixture::*Field>
void SetMaterial(ScriptValue& result, const Args& in, const char* name) {
  RESULT(0);
  CPhysicsFixture* f = FixtureOrReport(in);
  if (!f) return;
  // The fixture is looked up before the value is checked, so a call with both wrong reports only
  // the missing fixture.
  if (!pc::NonNegative(in.R(1))) return Refuse(name, 2);
  // The field is a template argument, so the five setters below share one check and differ only in
  // the member they write and the name they report.
  f->*Field = static_cast<float>(in.R(1));
}

ROUTINE(F_PhysicsFixtureSetDensity) {
  ARGS;
  SetMaterial<&CPhysicsFixture::density>(result, in, "physics_fixture_set_density");
}
ROUTINE(F_PhysicsFixtureSetRestitution) {
  ARGS;
  SetMaterial<&CPhysicsFixture::restitution>(result, in, "physics_fixture_set_restitution");
}
ROUTINE(F_PhysicsFixtureSetFriction) {
  ARGS;
  SetMaterial<&CPhysicsFixture::friction>(result, in, "physics_fixture_set_friction");
}
ROUTINE(F_PhysicsFixtureSetLinearDamping) {
  ARGS;
  SetMaterial<&CPhysicsFixture::linear_damping>(result, in, "physics_fixture_set_linear_damping");
}
ROUTINE(F_PhysicsFixtureSetAngularDamping) {
  ARGS;
  SetMaterial<&CPhysicsFixture::angular_damping>(result, in, "physics_fixture_set_angular_damping");
}

ROUTINE(F_PhysicsFixtureSetCollisionGroup) {
  ARGS;
  RESULT(0);
  // Stored at full width here. PhysicsFixture_PackFilter keeps 16 bits, so a group of 40000 would
  // read back as -25536.
  if (CPhysicsFixture* f = FixtureOrReport(in)) f->group = in.I(1);
}

ROUTINE(F_PhysicsFixtureSetSensor) {
  ARGS;
  RESULT(0);
  if (CPhysicsFixture* f = FixtureOrReport(in)) f->sensor = in.B(1);
}

// Lengths in pixels, scaled to metres and checked; false (reported) when one is refused.
bool Scaled(const Args& in, const CPhysicsWorld* w, int first, int count, double* out, const char* name) {
  for (int k = 0; k < count; ++k) {
    // With a scale of 0.5, 64 pixels become 32 metres. Both the input and the product are checked,
    // because a usable pixel value can still leave the range once scaled.
    out[k] = in.R(first + k) * w->pixels_to_metres;
    if (!pc::Real(in.R(first + k)) || !pc::Real(out[k])) {
      // Turns the offset into a script position: first 1 and k 1 is argument 3. Entries before the
      // refused one are already written to out, so callers must not use out after false.
      Refuse(name, first + k + 1);
      return false;
    }
  }
  return true;
}

ROUTINE(F_PhysicsFixtureSetCircleShape) {
  ARGS;
  RESULT(0);
  CPhysicsFixture* f = FixtureOrReport(in);
  // The world is looked up only when the fixture exists, so one call gives at most one of these
  // two errors. The scale needed for the lengths comes from that world.
  CPhysicsWorld* w = f ? WorldOrReport() : nullptr;
  double r = 0;
  if (!w || !Scaled(in, w, 1, 1, &r, "physics_fixture_set_circle_shape")) return;
  // Scaled accepts zero and negative lengths, so the sign is tested here. Argument 1 is the
  // fixture and argument 2 the radius.
  if (!pc::Positive(r)) return Refuse("physics_fixture_set_circle_shape", 2);
  f->SetCircleShape(static_cast<float>(r));
}

ROUTINE(F_PhysicsFixtureSetBoxShape) {
  ARGS;
  RESULT(0);
  CPhysicsFixture* f = FixtureOrReport(in);
  CPhysicsWorld* w = f ? WorldOrReport() : nullptr;
  double h[2];
  if (!w || !Scaled(in, w, 1, 2, h, "physics_fixture_set_box_shape")) return;
  // When the first half size is positive, the second is named as the refused one.
  if (!pc::BoxUsable(h[0], h[1])) return Refuse("physics_fixture_set_box_shape", pc::Positive(h[0]) ? 3 : 2);
  f->SetBoxShape(static_cast<float>(h[0]), static_cast<float>(h[1]));
}

ROUTINE(F_PhysicsFixtureSetPolygonShape) {
  ARGS;
  RESULT(0);
  if (CPhysicsFixture* f = FixtureOrReport(in)) f->SetPolygonShape();
}

ROUTINE(F_PhysicsFixtureSetEdgeShape) {
  ARGS;
  RESULT(0);
  CPhysicsFixture* f = FixtureOrReport(in);
  CPhysicsWorld* w = f ? WorldOrReport() : nullptr;
  double p[4];
  if (!w || !Scaled(in, w, 1, 4, p, "physics_fixture_set_edge_shape")) return;
  // Narrowed to float before the check, since two ends that differ as doubles can become the same
  // float, and the floats are what gets stored.
  const b2Vec2 a(static_cast<float>(p[0]), static_cast<float>(p[1])), b(static_cast<float>(p[2]), static_cast<float>(p[3]));
  if (!pc::EdgeUsable(a, b)) return Refuse("physics_fixture_set_edge_shape", 4);
  f->SetEdgeShape(a.x, a.y, b.x, b.y);
}

ROUTINE(F_PhysicsFixtureAddPoint) {
  ARGS;
  RESULT(0);
  CPhysicsFixture* f = FixtureOrReport(in);
  CPhysicsWorld* w = f ? WorldOrReport() : nullptr;
  double p[2];
  if (!w || !Scaled(in, w, 1, 2, p, "physics_fixture_add_point")) return;
  // A point that breaks convexity gives two messages, one from CheckConvex naming the fixture and
  // then this one. A full fixture or one of another shape gives this one alone.
  if (!f->AddPoint(static_cast<float>(p[0]), static_cast<float>(p[1])))
    Report("The fixture must be a polygon shape, convex, ordered clockwise and have no more than 8 points");
}

ROUTINE(F_PhysicsFixtureDelete) {
  ARGS;
  RESULT(0);
  // An unknown id is ignored without a message, unlike in the other fixture routines.
  PhysicsFixture_Delete(in.I(0));
}

// ---- targets ----

bool Usable(const CInstance* i) { return i && !i->IsMarkedDestroyed() && !i->deactivated; }

// -1 self, -3 every instance of the room, an id, or an object's instances; `valid` false when
// an id names no instance (the caller reports it).
std::vector<CInstance*> Targets(int32_t target, CInstance* self, bool* valid) {
  // The pointers are collected before the caller acts on them, so changes made per instance do not
  // disturb the walk over the room's or object's list.
  std::vector<CInstance*> out;
  *valid = true;
  CRoom* room = Room_Current();
  if (target == -1) target = self ? self->id : 0;
  if (target == -3) {
    if (room)
      for (CInstance* i = room->active.first; i; i = i->next)
        if (Usable(i)) out.push_back(i);
  } else if (target >= 100000) {
    // Numbers from 100000 up are instance ids and smaller ones object indices. An instance found
    // by id is taken as it is, without the Usable test that the other two branches apply.
    CInstance* i = InstanceHash::Find(target);
    if (i)
      out.push_back(i);
    else
      *valid = false;
  } else if (const CObject* o = Object_Data(target)) {
    // An object with no usable instance gives an empty list and leaves valid true, so callers do
    // nothing and report nothing.
    for (const ObjectInstanceNode* n = o->instances.head; n; n = n->next)
      if (Usable(n->instance)) out.push_back(n->instance);
  }
  return out;
}

void Bind(ScriptValue& result, CInstance* self, const Args& in, float ox, float oy) {
  // This value stays for a missing fixture, world or instance, and for a target that matches
  // nobody.
  RESULT(-1);
  CPhysicsFixture* f = FixtureOrReport(in);
  if (!f) return;
  CPhysicsWorld* w = WorldOrReport(kNoBindWorld);
  if (!w) return;
  bool valid = true;
  const std::vector<CInstance*> targets = Targets(in.I(1), self, &valid);
  if (!valid) return Report(kNotValid);
  int32_t index = -1;
  // The same definition is bound to each target in turn, and the index returned is that of the
  // last one. The offsets are passed on in pixels.
  for (CInstance* i : targets) index = w->CreateBody(f, i, ox, oy);
  RESULT(index);
}

ROUTINE(F_PhysicsFixtureBind) {
  ARGS;
  Bind(result, self, in, 0, 0);
}

ROUTINE(F_PhysicsFixtureBindExt) {
  ARGS;
  RESULT(-1);
  // The offsets are checked before the fixture and world are looked up, so a bad offset is the
  // error reported when several things are wrong.
  if (!pc::Real(in.R(2)) || !pc::Real(in.R(3))) return Refuse("physics_fixture_bind_ext", pc::Real(in.R(2)) ? 4 : 3);
  Bind(result, self, in, static_cast<float>(in.R(2)), static_cast<float>(in.R(3)));
}

// ---- bodies ----

CPhysicsObject* BodyOrReport(CInstance* self) {
  CPhysicsObject* o = self ? self->physics_object : nullptr;
  // Both tests are needed: after CPhysicsObject::Destroy the object can still be there with a null
  // body.
  if (!o || !o->body) {
    Report(kNoBody);
    return nullptr;
  }
  return o;
}

using ApplyOp = void (CPhysicsObject::*)(float, float, float, float);

// Shared by the four force and impulse routines; op selects the method to call on the body's
// object. The order is body, world, point, then vector, and the first failure ends the call.
void Apply(ScriptValue& result, CInstance* self, const Args& in, ApplyOp op, const char* name) {
  RESULT(0);
  CPhysicsObject* o = BodyOrReport(self);
  CPhysicsWorld* w = o ? WorldOrReport() : nullptr;
  double p[2];
  // Only the point of application is a length and gets scaled. The force or impulse in arguments 3
  // and 4 is passed on as given.
  if (!w || !Scaled(in, w, 0, 2, p, name)) return;
  for (int k = 2; k < 4; ++k)
    if (!pc::Real(in.R(k))) return Refuse(name, k + 1);
  (o->*op)(static_cast<float>(p[0]), static_cast<float>(p[1]), static_cast<float>(in.R(2)), static_cast<float>(in.R(3)));
}

ROUTINE(F_PhysicsApplyForce) {
  ARGS;
  Apply(result, self, in, &CPhysicsObject::ApplyForce, "physics_apply_force");
}
ROUTINE(F_PhysicsApplyImpulse) {
  ARGS;
  Apply(result, self, in, &CPhysicsObject::ApplyImpulse, "physics_apply_impulse");
}
ROUTINE(F_PhysicsApplyLocalForce) {
  ARGS;
  Apply(result, self, in, &CPhysicsObject::ApplyLocalForce, "physics_apply_local_force");
}
ROUTINE(F_PhysicsApplyLocalImpulse) {
  ARGS;
  Apply(result, self, in, &CPhysicsObject::ApplyLocalImpulse, "physics_apply_local_impulse");
}

ROUTINE(F_PhysicsApplyTorque) {
  ARGS;
  RESULT(0);
  CPhysicsObject* o = BodyOrReport(self);
  if (!o) return;
  if (!pc::Real(in.R(0))) return Refuse("physics_apply_torque", 1);
  o->ApplyTorque(static_cast<float>(in.R(0)));
}

ROUTINE(F_PhysicsMassProperties) {
  ARGS;
  RESULT(0);
  CPhysicsObject* o = BodyOrReport(self);
  CPhysicsWorld* w = o ? WorldOrReport() : nullptr;
  double c[2];
  if (!w || !Scaled(in, w, 1, 2, c, "physics_mass_properties")) return;
  // The method runs only once mass and inertia have passed, and its refusal covers the four values
  // together, so argument 4 is named whichever of them was at fault. Only the centre is scaled to
  // metres.
  if (!pc::Real(in.R(0)) || !pc::Real(in.R(3)) ||
      !o->SetMassData(static_cast<float>(in.R(0)), static_cast<float>(c[0]), static_cast<float>(c[1]),
                      static_cast<float>(in.R(3))))
    Refuse("physics_mass_properties", 4);
}

ROUTINE(F_PhysicsDrawDebug) {
  ARGS;
  (void)in;
  RESULT(0);
  CPhysicsWorld* w = WorldOrReport();
  // An instance without a body is skipped silently here. The scale is inverted because drawing
  // goes from metres to pixels: 0.5 metres per pixel gives 2 pixels per metre.
  if (w && self && self->physics_object && self->physics_object->body)
    self->physics_object->DebugDraw(1.0f / w->pixels_to_metres);
}

ROUTINE(F_PhysicsTestOverlap) {
  ARGS;
  RESULT(0);
  if (!BodyOrReport(self)) return;
  CPhysicsWorld* w = WorldOrReport();
  double p[2];
  if (!w || !Scaled(in, w, 0, 2, p, "physics_test_overlap")) return;
  // Degrees to radians, so 180 becomes pi. The check follows the conversion and so covers the
  // value that is really used.
  const double angle = in.R(2) * kPi / 180.0;
  if (!pc::Real(angle)) return Refuse("physics_test_overlap", 3);
  int32_t target = in.I(3);
  if (target == -1) target = self->id;
  bool valid = true;
  const std::vector<CInstance*> targets = Targets(target, self, &valid);
  if (!valid) return Report("physics_test_overlap:   is not valid.");
  // Stops at the first overlap. Targets without a body count as not overlapping, because
  // Physics_TestOverlap answers false for them.
  for (CInstance* i : targets)
    if (Physics_TestOverlap(self, i, static_cast<float>(p[0]), static_cast<float>(p[1]), static_cast<float>(angle))) {
      RESULT(1);
      return;
    }
}

ROUTINE(F_PhysicsRemoveFixture) {
  ARGS;
  RESULT(-1);
  if (!WorldOrReport(kNoBindWorld)) return;
  bool valid = true;
  const std::vector<CInstance*> targets = Targets(in.I(0), self, &valid);
  if (!valid) return Report(kNotValid);
  // The result follows the last target that has a body: 1 when the fixture was removed, 0 when it
  // has none at that index. It stays -1 when no target has a body.
  for (CInstance* i : targets)
    if (i->physics_object && i->physics_object->body) RESULT(i->physics_object->RemoveFixture(in.I(1)) ? 1 : 0);
}

// The getter is a template argument, so the three readers below share the lookup.
template <float (b2Fixture::*Get)() const>
void GetFixtureValue(ScriptValue& result, CInstance* self, const Args& in) {
  RESULT(-1);
  CPhysicsObject* o = BodyOrReport(self);
  if (!o) return;
  const b2Fixture* f = o->Fixture(in.I(0));
  // No body leaves -1, while a body without a fixture at that index gives 0.
  RESULT(f ? (f->*Get)() : 0.0f);
}

ROUTINE(F_PhysicsGetFriction) {
  ARGS;
  GetFixtureValue<&b2Fixture::GetFriction>(result, self, in);
}
ROUTINE(F_PhysicsGetDensity) {
  ARGS;
  GetFixtureValue<&b2Fixture::GetDensity>(result, self, in);
}
ROUTINE(F_PhysicsGetRestitution) {
  ARGS;
  GetFixtureValue<&b2Fixture::GetRestitution>(result, self, in);
}

// Friction 0, restitution 1, density 2 (the body's mass follows its fixtures' densities).
void SetFixtureValue(ScriptValue& result, CInstance* self, const Args& in, int which, const char* name) {
  RESULT(0);
  CPhysicsObject* o = BodyOrReport(self);
  if (!o) return;
  // The value is checked before the fixture lookup, so a negative number is reported even for an
  // index that names nothing; the missing fixture itself is silent.
  if (!pc::NonNegative(in.R(1))) return Refuse(name, 2);
  b2Fixture* f = o->Fixture(in.I(0));
  if (!f) return;
  const float v = static_cast<float>(in.R(1));
  // Box2D gives new friction and restitution values to contacts made later; contacts that already
  // exist keep the mix they were created with.
  if (which == 0) f->SetFriction(v);
  if (which == 1) f->SetRestitution(v);
  if (which == 2) {
    f->SetDensity(v);
    // Box2D does not update the mass when a density changes, so it must be recomputed here. This
    // also replaces a mass set earlier through physics_mass_properties.
    o->body->ResetMassData();
  }
}

ROUTINE(F_PhysicsSetFriction) {
  ARGS;
  SetFixtureValue(result, self, in, 0, "physics_set_friction");
}
ROUTINE(F_PhysicsSetRestitution) {
  ARGS;
  SetFixtureValue(result, self, in, 1, "physics_set_restitution");
}
ROUTINE(F_PhysicsSetDensity) {
  ARGS;
  SetFixtureValue(result, self, in, 2, "physics_set_density");
}

// ---- joints ----

CInstance* JointInstance(int32_t v, CInstance* self, CInstance* other) {
  // Resolves to one instance, unlike Targets, and also knows -2 for other. An object index gives
  // the first instance in that object's list.
  CInstance* i = nullptr;
  if (v == -1) i = self;
  else if (v == -2) i = other;
  else if (v >= 100000) i = InstanceHash::Find(v);
  else if (const CObject* o = Object_Data(v); o && o->instances.head) i = o->instances.head->instance;
  if (!i) {
    char text[64];
    std::snprintf(text, sizeof text, "Unable to find instance: %d", v);
    Report(text);
  }
  return i;
}

// Both instances' bodies and the world, each missing piece reported; null world when not all.
CPhysicsWorld* JointBodies(const Args& in, CInstance* self, CInstance* other, const char* name, CPhysicsObject** a,
                           CPhysicsObject** b) {
  // The second instance is looked up only after the first was found, so two bad arguments give one
  // message.
  CInstance* ia = JointInstance(in.I(0), self, other);
  if (!ia) return nullptr;
  CInstance* ib = JointInstance(in.I(1), self, other);
  if (!ib) return nullptr;
  CPhysicsWorld* w = Physics_CurrentWorld();
  *a = ia->physics_object;
  *b = ib->physics_object;
  // The pointers are tested before their bodies, as an instance may have no physics object. When
  // the world is missing as well, that message is preferred, being the wider cause.
  if (!*a || !*b || !(*a)->body || !(*b)->body) {
    char text[160];
    std::snprintf(text, sizeof text, "%s: An instance does not have an associated physics representation", name);
    Report(w ? text : kNoWorld);
    return nullptr;
  }
  if (!w) Report(kNoWorld);
  return w;
}

int32_t JointResult(int32_t id, const char* name) {
  // The joint creators signal a refusal with a negative id. It is reported here and still
  // returned, so the script sees it too.
  if (id < 0) {
    char text[160];
    std::snprintf(text, sizeof text, "%s: the joint's bodies or values are not usable", name);
    Report(text);
  }
  return id;
}

b2Vec2 V(double x, double y) { return b2Vec2(static_cast<float>(x), static_cast<float>(y)); }

ROUTINE(F_PhysicsJointDistanceCreate) {
  ARGS;
  RESULT(-1);
  const char* name = "physics_joint_distance_create";
  CPhysicsObject *a = nullptr, *b = nullptr;
  CPhysicsWorld* w = JointBodies(in, self, other, name, &a, &b);
  double p[4];
  // Arguments 3 to 6 are two points in pixels. JointBodies has already reported whatever is
  // missing when w is null.
  if (!w || !Scaled(in, w, 2, 4, p, name)) return;
  RESULT(JointResult(PhysicsJoint_CreateDistance(w, a, b, V(p[0], p[1]), V(p[2], p[3]), in.B(6)), name));
}

ROUTINE(F_PhysicsJointRevoluteCreate) {
  ARGS;
  RESULT(-1);
  const char* name = "physics_joint_revolute_create";
  CPhysicsObject *a = nullptr, *b = nullptr;
  CPhysicsWorld* w = JointBodies(in, self, other, name, &a, &b);
  double p[2];
  if (!w || !Scaled(in, w, 2, 2, p, name)) return;
  // Plain numbers that Scaled does not cover. Positions 6, 9 and 10 are left out because they are
  // read as flags.
  for (int k : {4, 5, 7, 8})
    if (!pc::Real(in.R(k))) return Refuse(name, k + 1);
  // The values at 4 and 5 are angles in degrees and go on as radians; those at 7 and 8 are passed
  // without conversion.
  RESULT(JointResult(PhysicsJoint_CreateRevolute(w, a, b, V(p[0], p[1]), static_cast<float>(in.R(4) * kPi / 180.0),
                                                 static_cast<float>(in.R(5) * kPi / 180.0), in.B(6),
                                                 static_cast<float>(in.R(7)), static_cast<float>(in.R(8)), in.B(9),
                                                 in.B(10)),
                     name));
}

ROUTINE(F_PhysicsJointPrismaticCreate) {
  ARGS;
  RESULT(-1);
  const char* name = "physics_joint_prismatic_create";
  CPhysicsObject *a = nullptr, *b = nullptr;
  CPhysicsWorld* w = JointBodies(in, self, other, name, &a, &b);
  double p[2], t[2];
  // Two separate runs of lengths. The pair at 4 and 5 between them is a direction, so scaling it
  // would be wrong; it is only checked below.
  if (!w || !Scaled(in, w, 2, 2, p, name) || !Scaled(in, w, 6, 2, t, name)) return;
  for (int k : {4, 5, 9, 10})
    if (!pc::Real(in.R(k))) return Refuse(name, k + 1);
  RESULT(JointResult(PhysicsJoint_CreatePrismatic(w, a, b, V(p[0], p[1]), V(in.R(4), in.R(5)), static_cast<float>(t[0]),
                                                  static_cast<float>(t[1]), in.B(8), static_cast<float>(in.R(9)),
                                                  static_cast<float>(in.R(10)), in.B(11), in.B(12)),
                     name));
}

ROUTINE(F_PhysicsJointPulleyCreate) {
  ARGS;
  RESULT(-1);
  const char* name = "physics_joint_pulley_create";
  CPhysicsObject *a = nullptr, *b = nullptr;
  CPhysicsWorld* w = JointBodies(in, self, other, name, &a, &b);
  double p[8], m[2];
  // Eight lengths make the four points at positions 2 to 9. Position 10 is a plain number and is
  // skipped by the scaling, which resumes with the two lengths at 11 and 12.
  if (!w || !Scaled(in, w, 2, 8, p, name) || !Scaled(in, w, 11, 2, m, name)) return;
  if (!pc::Real(in.R(10))) return Refuse(name, 11);
  RESULT(JointResult(PhysicsJoint_CreatePulley(w, a, b, V(p[0], p[1]), V(p[2], p[3]), V(p[4], p[5]), V(p[6], p[7]),
                                               static_cast<float>(in.R(10)), static_cast<float>(m[0]),
                                               static_cast<float>(m[1]), in.B(13)),
                     name));
}

ROUTINE(F_PhysicsJointGearCreate) {
  ARGS;
  RESULT(-1);
  const char* name = "physics_joint_gear_create";
  CInstance* ia = JointInstance(in.I(0), self, other);
  if (!ia) return;
  CInstance* ib = JointInstance(in.I(1), self, other);
  if (!ib) return;
  CPhysicsWorld* w = Physics_CurrentWorld();
  if (!ia->physics_object || !ib->physics_object) {
    char text[160];
    std::snprintf(text, sizeof text, "%s: An instance does not have an associated physics representation", name);
    return Report(w ? text : kNoWorld);
  }
  // A gear is built on two joints that already exist, so both ids must be found before it can be
  // made.
  PhysicsJointRecord* j1 = PhysicsJoint_Find(in.I(2));
  PhysicsJointRecord* j2 = PhysicsJoint_Find(in.I(3));
  if (!j1 || !j2) return Report(kNoJoint);
  if (!w) return Report(kNoWorld);
  if (!pc::Real(in.R(4))) return Refuse(name, 5);
  RESULT(PhysicsJoint_CreateGear(w, ia->physics_object, ib->physics_object, j1, j2, static_cast<float>(in.R(4))));
}

PhysicsJointRecord* JointOrReport(const Args& in) {
  PhysicsJointRecord* r = PhysicsJoint_Find(in.I(0));
  if (!r) Report(kNoJoint);
  return r;
}

ROUTINE(F_PhysicsJointEnableMotor) {
  ARGS;
  RESULT(0);
  if (PhysicsJointRecord* r = JointOrReport(in)) PhysicsJoint_EnableMotor(r, in.B(1));
}

ROUTINE(F_PhysicsJointGetValue) {
  ARGS;
  RESULT(0);
  // Overwrites the 0 set above, which remains the answer for an unknown joint.
  if (PhysicsJointRecord* r = JointOrReport(in)) RESULT(PhysicsJoint_GetValue(r, in.I(1)));
}

ROUTINE(F_PhysicsJointSetValue) {
  ARGS;
  RESULT(0);
  PhysicsJointRecord* r = JointOrReport(in);
  // An unknown joint was already reported by the lookup, so testing r first keeps it from being
  // reported a second time as a bad value.
  if (r && !PhysicsJoint_SetValue(r, in.I(1), in.R(2))) Refuse("physics_joint_set_value", 3);
}

ROUTINE(F_PhysicsJointDelete) {
  ARGS;
  RESULT(0);
  if (WorldOrReport()) PhysicsJoint_Delete(in.I(0));
}

#undef ROUTINE
#undef ARGS

// Picks the routine out of each entry in the QV_PHYSICS_BUILTINS list and drops the name and
// argument count, so the table has exactly the order of that list.
#define QV_PHYSICS_ROUTINE(name, routine, argc) routine,
constexpr BuiltinRoutine kRoutines[] = {QV_PHYSICS_BUILTINS(QV_PHYSICS_ROUTINE)};
#undef QV_PHYSICS_ROUTINE
// Stops the build when the list and the announced count differ, since the count is passed along
// with the bare pointer and nothing checks it at run time.
static_assert(sizeof kRoutines / sizeof kRoutines[0] == PHYSICS_BUILTIN_COUNT);

// Filled by position, so these entries must keep the order of the fields in PhysicsModule.
constexpr PhysicsModule kModule = {
    PHYSICS_MODULE_VERSION, PHYSICS_BUILTIN_COUNT, kRoutines, PhysicsWorld_FillHooks,
    PhysicsVar_Read,        PhysicsVar_Write,      PhysicsWorld_FreeAll,
};

}  // namespace

// C linkage keeps the name unmangled, and default visibility exports it even in a build that hides
// symbols, so it can be looked up by name. The table is static, so the caller must not free it.
extern "C" __attribute__((visibility("default"))) const PhysicsModule* QvPhysicsModule() { return &kModule; }
