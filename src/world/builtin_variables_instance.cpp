// The built-in instance variables: views of the instance running the code (position and
// motion, alarms, flags and depth, bounding box, sprite and image state, path and time line,
// the physics body), plus the few instance-free variables registered in the same list.
#include <cmath>
#include <type_traits>

#include "core/registration_table.h"
#include "core/variables.h"
#include "data/sprite.h"
#include "world/builtin_variables.h"
#include "world/builtin_variables_convert.h"
#include "world/instance.h"
#include "world/physics_module.h"
#include "world/run_state.h"

using namespace builtin_vars;

// The device's multisample support mask (builtin_variables_display.cpp).
int32_t BuiltinVariables_DisplayAA();

namespace {

const BuiltinVariableSources& Src() { return Variable_Sources(); }

// ---- getters and setters ------------------------------------------------------------------------

// A null self (code run outside any instance) reads 0 and ignores writes.
template <auto Field>
bool GetField(CInstance* i, int32_t, ScriptValue* out) {
  if (i == nullptr) return Real(out, 0);
  using T = std::remove_reference_t<decltype(i->*Field)>;
  if constexpr (std::is_same_v<T, bool>)
    return Real(out, i->*Field ? 1 : 0);
  else
    return Real(out, static_cast<double>(i->*Field));
}

// Single-precision fields without coupling.
template <float CInstance::*Field>
bool SetSingle(CInstance* i, int32_t, const ScriptValue* v) {
  if (i) i->*Field = Single(v);
  return true;
}

// Integer fields stored as the integer from single.
template <int32_t CInstance::*Field>
bool SetIntFromSingle(CInstance* i, int32_t, const ScriptValue* v) {
  // The value passes through single before it is rounded, which can change the result: 3.49999999
  // becomes 3.5 and then 4, and 16777217 becomes 16777216, as a single holds every whole number
  // exactly only up to 2 to the 24th.
  if (i) i->*Field = IntFromSingle(v);
  return true;
}

template <bool CInstance::*Field>
bool SetNonzeroFlag(CInstance* i, int32_t, const ScriptValue* v) {
  // Used for solid, visible and persistent: -1 sets the flag, while 0.5 rounds to 0 and clears it.
  if (i) i->*Field = NonzeroFlag(v);
  return true;
}

template <bool CInstance::*Field>
bool SetRoundedFlag(CInstance* i, int32_t, const ScriptValue* v) {
  // Used for timeline_running and timeline_loop, where a negative value clears the flag: -1 is
  // below 1, though SetNonzeroFlag would take it as true.
  if (i) i->*Field = RoundedFlag(v);
  return true;
}

// Setters that go through an instance operation taking a single.
template <void (*Op)(CInstance*, float)>
bool SetThrough(CInstance* i, int32_t, const ScriptValue* v) {
  // The null self is filtered out here and in WriteThrough, so the operations passed as Op can use
  // the instance without a test of their own.
  if (i) Op(i, Single(v));
  return true;
}

// The plain-real forms of GetField, SetSingle and SetThrough: the same effects.
template <auto Field>
double ReadField(const CInstance* i) {
  // These forms skip the ScriptValue, so the null and narrowing rules are written out a second
  // time. A change to GetField, SetSingle or SetThrough has to be made here as well, or the
  // variable would act differently depending on which entry is used.
  if (i == nullptr) return 0;
  return static_cast<double>(i->*Field);
}
template <float CInstance::*Field>
void WriteSingle(CInstance* i, double v) {
  if (i) i->*Field = ToSingle(v);
}
template <void (*Op)(CInstance*, float)>
void WriteThrough(CInstance* i, double v) {
  if (i) Op(i, ToSingle(v));
}

// The instance's coupled setters, in the form SetThrough takes.
void SetX(CInstance* i, float x) { i->SetPosition(x, i->y); }
// The position is set as a pair, so each coordinate's setter hands back the other one as it
// stands. A plain store to y would bypass SetPosition.
void SetY(CInstance* i, float y) { i->SetPosition(i->x, y); }
// hspeed, vspeed, direction and speed describe one motion. Storing a single field would leave the
// other three as they were, so these setters go through the instance.
void SetHSpeed(CInstance* i, float v) { i->SetHSpeed(v); }
void SetVSpeed(CInstance* i, float v) { i->SetVSpeed(v); }
void SetDirection(CInstance* i, float v) { i->SetDirection(v); }
void SetSpeed(CInstance* i, float v) { i->SetSpeed(v); }
void SetImageXScale(CInstance* i, float v) { i->SetImageXScale(v); }
void SetImageYScale(CInstance* i, float v) { i->SetImageYScale(v); }
void SetImageAngle(CInstance* i, float v) { i->SetImageAngle(v); }
void SetPathPosition(CInstance* i, float v) { i->SetPathPosition(v); }
void SetPathPositionPrevious(CInstance* i, float v) { i->SetPathPositionPrevious(v); }
void SetPathSpeed(CInstance* i, float v) { i->SetPathSpeed(v); }

bool GetAlarm(CInstance* i, int32_t index, ScriptValue* out) {
  // A plain alarm comes with index -1 and so means alarm[0]; without an instance the read gives 0.
  return Real(out, i ? i->GetAlarm(ClampIndex(index, INSTANCE_ALARM_COUNT)) : 0);
}

bool SetAlarm(CInstance* i, int32_t index, const ScriptValue* v) {
  // Halves go to even: 30.5 sets 30 and 31.5 sets 32.
  if (i) i->SetAlarm(ClampIndex(index, INSTANCE_ALARM_COUNT), IntFromSingle(v));
  return true;
}

// A changed depth is filed again once the stage ends: the instance joins the stage's depth
// list once however often it is written; an equal value changes nothing.
bool SetDepth(CInstance* i, int32_t, const ScriptValue* v) {
  if (i == nullptr) return true;
  // Narrowed before the comparison, since depth is itself stored as a single. Compared as a
  // double, 0.1 would differ from the stored 0.1 every time, and a script writing the same depth
  // each step would have the instance filed again each step.
  const float d = Single(v);
  if (d != i->depth) i->SetDepth(d);
  return true;
}

template <int32_t CInstance::*Field>
bool GetBox(CInstance* i, int32_t, ScriptValue* out) {
  if (i == nullptr) return Real(out, 0);
  // The box fields can be out of date, so they are brought up to date before the read; a plain
  // GetField on them could return the former box. A read can therefore change the instance.
  i->EnsureBoundingBox();
  return Real(out, i->*Field);
}

bool SetSpriteIndexVar(CInstance* i, int32_t, const ScriptValue* v) {
  if (i) i->SetSpriteIndex(IntFromSingle(v));
  return true;
}

bool SetMaskIndexVar(CInstance* i, int32_t, const ScriptValue* v) {
  if (i) i->SetMaskIndex(IntFromSingle(v));
  return true;
}

bool GetImageSingle(CInstance* i, int32_t, ScriptValue* out) {
  if (i == nullptr) return Real(out, 0);
  // A nonzero speed, negative ones included, reads as -1; only a stopped image gives its index.
  return Real(out, i->image_speed != 0 ? -1.0 : static_cast<double>(i->image_index));
}

bool SetImageSingle(CInstance* i, int32_t, const ScriptValue* v) {
  if (i == nullptr) return true;
  // A negative value starts the animation at speed 1 and keeps the index, so an earlier speed of
  // 0.25 is not restored by writing back the -1 that was read. Zero or more pins the image: 3 sets
  // index 3 and speed 0. The sign is tested unrounded, so -0.2 starts it too.
  if (v->real < 0) {
    i->image_speed = 1;
  } else {
    i->image_index = Single(v);
    i->image_speed = 0;
  }
  return true;
}

bool GetImageNumberVar(CInstance* i, int32_t, ScriptValue* out) {
  return Real(out, i ? i->GetImageNumber() : 0);
}

// Sprite size and origin scaled by the instance's scales; 0 without a sprite.
template <int32_t CSprite::*Field, float CInstance::*Scale>
bool GetSpriteMeasure(CInstance* i, int32_t, ScriptValue* out) {
  // The order matters: the null test comes before sprite_index is read, and Sprite_Exists before
  // Sprite_Data is used below.
  if (i == nullptr || !Sprite_Exists(i->sprite_index)) return Real(out, 0);
  // The product is taken in double and narrowed once. The scale keeps its sign: a width of 32
  // reads 48 at scale 1.5 and -32 at scale -1, so sprite_width can be negative.
  return Real(out, ToSingle(static_cast<double>(Sprite_Data(i->sprite_index)->*Field) * (i->*Scale)));
}

bool GetImageBlend(CInstance* i, int32_t, ScriptValue* out) {
  // The field is a signed 32-bit integer, and the cast makes a stored -1 read 4294967295. Writes
  // pass through single, which holds a 24-bit colour exactly: 16777215 comes back unchanged.
  return Real(out, i ? static_cast<uint32_t>(i->image_blend) : 0);
}

// ---- instance-free variables of this list --------------------------------------------------------

bool GetAsyncLoad(CInstance*, int32_t, ScriptValue* out) {
  return Real(out, Src().asyncLoad ? Src().asyncLoad() : -1);
}

bool GetDisplayAA(CInstance*, int32_t, ScriptValue* out) {
  return Real(out, BuiltinVariables_DisplayAA());
}

bool GetDeltaTime(CInstance*, int32_t, ScriptValue* out) {
  return Real(out, static_cast<double>(g_RunState.delta_time));
}

bool GetOne(CInstance*, int32_t, ScriptValue* out) { return Real(out, 1); }

using I = CInstance;
using SP = CSprite;

// The last two functions are the plain-real forms. In this table only the variables built by this
// macro and THROUGH_RW supply them; depth, though also a single, does not.
#define SINGLE_RW(name, f) {name, GetField<&I::f>, SetSingle<&I::f>, ReadField<&I::f>, WriteSingle<&I::f>}
#define THROUGH_RW(name, f, op) {name, GetField<&I::f>, SetThrough<op>, ReadField<&I::f>, WriteThrough<op>}
#define PHY_RW(name, v) {name, PhysicsVar_Get<PhysicsVar::v>, PhysicsVar_Set<PhysicsVar::v>}
#define PHY_R(name, v) {name, PhysicsVar_Get<PhysicsVar::v>, nullptr}

// async_load, display_aa, delta_time and webgl_enabled do not look at the instance, yet they hold
// their places here because a variable's id is its position. Moving one to the general table would
// renumber the entries behind it.
QV_REGISTRATION_TABLE const BuiltinVariableEntry kInstance[] = {
    THROUGH_RW("x", x, SetX),
    THROUGH_RW("y", y, SetY),
    SINGLE_RW("xprevious", xprevious),
    SINGLE_RW("yprevious", yprevious),
    SINGLE_RW("xstart", xstart),
    SINGLE_RW("ystart", ystart),
    THROUGH_RW("hspeed", hspeed, SetHSpeed),
    THROUGH_RW("vspeed", vspeed, SetVSpeed),
    THROUGH_RW("direction", direction, SetDirection),
    THROUGH_RW("speed", speed, SetSpeed),
    SINGLE_RW("friction", friction),
    SINGLE_RW("gravity", gravity),
    SINGLE_RW("gravity_direction", gravity_direction),
    {"object_index", GetField<&I::object_index>, nullptr},
    {"id", GetField<&I::id>, nullptr},
    {"alarm", GetAlarm, SetAlarm},
    {"solid", GetField<&I::solid>, SetNonzeroFlag<&I::solid>},
    {"visible", GetField<&I::visible>, SetNonzeroFlag<&I::visible>},
    {"persistent", GetField<&I::persistent>, SetNonzeroFlag<&I::persistent>},
    {"depth", GetField<&I::depth>, SetDepth},
    {"bbox_left", GetBox<&I::bbox_left>, nullptr},
    {"bbox_right", GetBox<&I::bbox_right>, nullptr},
    {"bbox_top", GetBox<&I::bbox_top>, nullptr},
    {"bbox_bottom", GetBox<&I::bbox_bottom>, nullptr},
    {"sprite_index", GetField<&I::sprite_index>, SetSpriteIndexVar},
    SINGLE_RW("image_index", image_index),
    {"image_single", GetImageSingle, SetImageSingle},
    {"image_number", GetImageNumberVar, nullptr},
    {"sprite_width", GetSpriteMeasure<&SP::width, &I::image_xscale>, nullptr},
    {"sprite_height", GetSpriteMeasure<&SP::height, &I::image_yscale>, nullptr},
    {"sprite_xoffset", GetSpriteMeasure<&SP::xOrigin, &I::image_xscale>, nullptr},
    {"sprite_yoffset", GetSpriteMeasure<&SP::yOrigin, &I::image_yscale>, nullptr},
    THROUGH_RW("image_xscale", image_xscale, SetImageXScale),
    THROUGH_RW("image_yscale", image_yscale, SetImageYScale),
    THROUGH_RW("image_angle", image_angle, SetImageAngle),
    SINGLE_RW("image_alpha", image_alpha),
    {"image_blend", GetImageBlend, SetIntFromSingle<&I::image_blend>},
    SINGLE_RW("image_speed", image_speed),
    {"mask_index", GetField<&I::mask_index>, SetMaskIndexVar},
    {"path_index", GetField<&I::path_index>, nullptr},
    THROUGH_RW("path_position", path_position, SetPathPosition),
    THROUGH_RW("path_positionprevious", path_positionprevious, SetPathPositionPrevious),
    THROUGH_RW("path_speed", path_speed, SetPathSpeed),
    SINGLE_RW("path_scale", path_scale),
    SINGLE_RW("path_orientation", path_orientation),
    {"path_endaction", GetField<&I::path_endaction>, SetIntFromSingle<&I::path_endaction>},
    {"timeline_index", GetField<&I::timeline_index>, SetIntFromSingle<&I::timeline_index>},
    SINGLE_RW("timeline_position", timeline_position),
    SINGLE_RW("timeline_speed", timeline_speed),
    {"timeline_running", GetField<&I::timeline_running>, SetRoundedFlag<&I::timeline_running>},
    {"timeline_loop", GetField<&I::timeline_loop>, SetRoundedFlag<&I::timeline_loop>},
    {"async_load", GetAsyncLoad, nullptr},
    PHY_RW("phy_rotation", Rotation),
    PHY_RW("phy_position_x", PositionX),
    PHY_RW("phy_position_y", PositionY),
    PHY_RW("phy_angular_velocity", AngularVelocity),
    PHY_RW("phy_linear_velocity_x", LinearVelocityX),
    PHY_RW("phy_linear_velocity_y", LinearVelocityY),
    PHY_RW("phy_speed_x", SpeedX),
    PHY_RW("phy_speed_y", SpeedY),
    PHY_RW("phy_angular_damping", AngularDamping),
    PHY_RW("phy_linear_damping", LinearDamping),
    PHY_RW("phy_bullet", Bullet),
    PHY_RW("phy_fixed_rotation", FixedRotation),
    PHY_RW("phy_active", Active),
    PHY_R("phy_mass", Mass),
    PHY_R("phy_inertia", Inertia),
    PHY_R("phy_com_x", ComX),
    PHY_R("phy_com_y", ComY),
    PHY_R("phy_speed", Speed),
    PHY_R("phy_dynamic", Dynamic),
    PHY_R("phy_kinematic", Kinematic),
    PHY_R("phy_sleeping", Sleeping),
    PHY_R("phy_position_xprevious", PositionXPrevious),
    PHY_R("phy_position_yprevious", PositionYPrevious),
    PHY_R("phy_collision_points", CollisionPoints),
    PHY_R("phy_collision_x", CollisionX),
    PHY_R("phy_collision_y", CollisionY),
    PHY_R("phy_col_normal_x", NormalX),
    PHY_R("phy_col_normal_y", NormalY),
    {"display_aa", GetDisplayAA, nullptr},
    {"delta_time", GetDeltaTime, nullptr},
    {"webgl_enabled", GetOne, nullptr},
};

#undef SINGLE_RW
#undef THROUGH_RW
#undef PHY_RW
#undef PHY_R

}  // namespace

void Variable_RegisterInstanceBuiltIns() {
  // Has to run before the general list, whose ids continue from the end of this one.
  Variable_RegisterBuiltIns(kInstance);
}
