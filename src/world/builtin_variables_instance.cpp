// The built-in instance variables: views of the instance running the code (position and
// motion, alarms, flags and depth, bounding box, sprite and image state, path and time line,
// the physics body), plus the few instance-free variables registered in the same list.
#include <cmath>
#include <type_traits>

#include "core/variables.h"
#include "world/builtin_variables.h"
#include "world/builtin_variables_convert.h"
#include "world/instance.h"

using namespace builtin_vars;

namespace {

const BuiltinVariableSources& Src() { return Variable_Sources(); }

// ---- the instance operations the setters go through ----------------------------------------

constexpr double kPi = 3.1415927410125732;  // single-precision pi

bool SpriteInfo(int32_t sprite, BuiltinSpriteInfo* out) {
  return Src().spriteInfo != nullptr && Src().spriteInfo(sprite, out);
}

float Snap(double v) {
  double r = std::nearbyint(v);
  return static_cast<float>(std::fabs(v - r) < 0.0001 ? r : v);
}

void ComputeComponents(CInstance* i) {
  const double rad = i->direction * kPi / 180.0;
  i->hspeed = Snap(i->speed * std::cos(rad));
  i->vspeed = Snap(-i->speed * std::sin(rad));
  i->bbox_dirty = true;
}

void ComputeDirectionSpeed(CInstance* i) {
  if (i->hspeed == 0 && i->vspeed == 0) {
    i->direction = 0;
  } else {
    double d = std::atan2(-i->vspeed, i->hspeed) * 180.0 / kPi;
    if (d < 0) d += 360.0;
    i->direction = ToSingle(d);
  }
  i->speed = ToSingle(std::sqrt(double(i->hspeed) * i->hspeed + double(i->vspeed) * i->vspeed));
  i->bbox_dirty = true;
}

void SetPosition(CInstance* i, float x, float y) {
  if (x == i->x && y == i->y) return;
  i->x = x;
  i->y = y;
  i->bbox_dirty = true;
}

void SetHSpeed(CInstance* i, float h) {
  if (h == i->hspeed) return;
  i->hspeed = h;
  ComputeDirectionSpeed(i);
}

void SetVSpeed(CInstance* i, float v) {
  if (v == i->vspeed) return;
  i->vspeed = v;
  ComputeDirectionSpeed(i);
}

void SetDirection(CInstance* i, float d) {
  if (std::isfinite(d)) {
    double w = std::fmod(static_cast<double>(d), 360.0);
    if (w < 0) w += 360.0;
    d = static_cast<float>(w);
  }
  i->direction = d;
  ComputeComponents(i);
}

void SetSpeed(CInstance* i, float s) {
  if (s == i->speed) return;
  i->speed = s;
  ComputeComponents(i);
}

int32_t GetImageNumber(const CInstance* i) {
  BuiltinSpriteInfo info;
  return SpriteInfo(i->sprite_index, &info) ? info.frames : 0;
}

void SetSpriteIndex(CInstance* i, int32_t n) {
  i->sprite_index = n;
  BuiltinSpriteInfo info;
  const int32_t frames = SpriteInfo(n, &info) ? info.frames : 0;
  if (std::floor(i->image_index) >= frames) i->image_index = 0;
  i->bbox_dirty = true;
}

template <float CInstance::*Field>
void SetBoxField(CInstance* i, float v) {
  if (i->*Field == v) return;
  i->*Field = v;
  i->bbox_dirty = true;
}

void SetMaskIndex(CInstance* i, int32_t n) {
  if (i->mask_index == n) return;
  i->mask_index = n;
  i->bbox_dirty = true;
}

// Without the sprite boxes the instance is a point.
void EnsureBoundingBox(CInstance* i) {
  if (!i->bbox_dirty) return;
  i->bbox_left = i->bbox_right = qv::TruncToInt32(i->x);
  i->bbox_top = i->bbox_bottom = qv::TruncToInt32(i->y);
  i->bbox_dirty = false;
}

float Clamp01(float p) { return p < 0 ? 0 : p > 1 ? 1 : p; }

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
  if (i) i->*Field = IntFromSingle(v);
  return true;
}

template <bool CInstance::*Field>
bool SetNonzeroFlag(CInstance* i, int32_t, const ScriptValue* v) {
  if (i) i->*Field = NonzeroFlag(v);
  return true;
}

template <bool CInstance::*Field>
bool SetRoundedFlag(CInstance* i, int32_t, const ScriptValue* v) {
  if (i) i->*Field = RoundedFlag(v);
  return true;
}

// Setters that go through an instance operation taking a single.
template <void (*Op)(CInstance*, float)>
bool SetThrough(CInstance* i, int32_t, const ScriptValue* v) {
  if (i) Op(i, Single(v));
  return true;
}

void SetX(CInstance* i, float x) { SetPosition(i, x, i->y); }
void SetY(CInstance* i, float y) { SetPosition(i, i->x, y); }
void SetPathPosition(CInstance* i, float p) { i->path_position = Clamp01(p); }
void SetPathPositionPrevious(CInstance* i, float p) { i->path_positionprevious = Clamp01(p); }
void SetPathSpeed(CInstance* i, float s) { i->path_speed = s; }

bool GetAlarm(CInstance* i, int32_t index, ScriptValue* out) {
  return Real(out, i ? i->alarm[ClampIndex(index, INSTANCE_ALARM_COUNT)] : 0);
}

bool SetAlarm(CInstance* i, int32_t index, const ScriptValue* v) {
  if (i) i->alarm[ClampIndex(index, INSTANCE_ALARM_COUNT)] = IntFromSingle(v);
  return true;
}

// A changed depth is filed again once the stage ends: the instance joins the stage's depth
// list once however often it is written; an equal value changes nothing.
bool SetDepth(CInstance* i, int32_t, const ScriptValue* v) {
  if (i == nullptr) return true;
  const float d = Single(v);
  if (d == i->depth) return true;
  i->depth = d;
  InstanceList_AddUnique(&DepthChangeList, i);
  return true;
}

template <int32_t CInstance::*Field>
bool GetBox(CInstance* i, int32_t, ScriptValue* out) {
  if (i == nullptr) return Real(out, 0);
  EnsureBoundingBox(i);
  return Real(out, i->*Field);
}

bool SetSpriteIndexVar(CInstance* i, int32_t, const ScriptValue* v) {
  if (i) SetSpriteIndex(i, IntFromSingle(v));
  return true;
}

bool SetMaskIndexVar(CInstance* i, int32_t, const ScriptValue* v) {
  if (i) SetMaskIndex(i, IntFromSingle(v));
  return true;
}

bool GetImageSingle(CInstance* i, int32_t, ScriptValue* out) {
  if (i == nullptr) return Real(out, 0);
  return Real(out, i->image_speed != 0 ? -1.0 : static_cast<double>(i->image_index));
}

bool SetImageSingle(CInstance* i, int32_t, const ScriptValue* v) {
  if (i == nullptr) return true;
  if (v->real < 0) {
    i->image_speed = 1;
  } else {
    i->image_index = Single(v);
    i->image_speed = 0;
  }
  return true;
}

bool GetImageNumberVar(CInstance* i, int32_t, ScriptValue* out) {
  return Real(out, i ? GetImageNumber(i) : 0);
}

// Sprite size and origin scaled by the instance's scales; 0 without a sprite.
template <int32_t BuiltinSpriteInfo::*Field, float CInstance::*Scale>
bool GetSpriteMeasure(CInstance* i, int32_t, ScriptValue* out) {
  BuiltinSpriteInfo info;
  if (i == nullptr || !SpriteInfo(i->sprite_index, &info)) return Real(out, 0);
  return Real(out, ToSingle(static_cast<double>(info.*Field) * (i->*Scale)));
}

bool GetImageBlend(CInstance* i, int32_t, ScriptValue* out) {
  return Real(out, i ? static_cast<uint32_t>(i->image_blend) : 0);
}

// ---- instance-free variables of this list --------------------------------------------------------

bool GetAsyncLoad(CInstance*, int32_t, ScriptValue* out) {
  return Real(out, Src().asyncLoad ? Src().asyncLoad() : -1);
}

bool GetDisplayAA(CInstance*, int32_t, ScriptValue* out) {
  return Real(out, Src().displayAA ? Src().displayAA() : 0);
}

bool GetDeltaTime(CInstance*, int32_t, ScriptValue* out) {
  return Real(out, static_cast<double>(Src().deltaTime ? Src().deltaTime() : 0));
}

bool GetOne(CInstance*, int32_t, ScriptValue* out) { return Real(out, 1); }

// The physics body is not modelled yet: every phy_ variable answers false (the caller reports
// it), as for an instance without a body or a room without a physics world.
bool GetPhysics(CInstance*, int32_t, ScriptValue*) { return false; }
bool SetPhysics(CInstance*, int32_t, const ScriptValue*) { return false; }

struct Entry {
  const char* name;
  BuiltinVariableGetter get;
  BuiltinVariableSetter set;
};

using I = CInstance;
using SI = BuiltinSpriteInfo;

#define SINGLE_RW(name, f) {name, GetField<&I::f>, SetSingle<&I::f>}
#define THROUGH_RW(name, f, op) {name, GetField<&I::f>, SetThrough<op>}
#define PHY_RW(name) {name, GetPhysics, SetPhysics}
#define PHY_R(name) {name, GetPhysics, nullptr}

const Entry kInstance[] = {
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
    {"sprite_width", GetSpriteMeasure<&SI::width, &I::image_xscale>, nullptr},
    {"sprite_height", GetSpriteMeasure<&SI::height, &I::image_yscale>, nullptr},
    {"sprite_xoffset", GetSpriteMeasure<&SI::xorigin, &I::image_xscale>, nullptr},
    {"sprite_yoffset", GetSpriteMeasure<&SI::yorigin, &I::image_yscale>, nullptr},
    THROUGH_RW("image_xscale", image_xscale, SetBoxField<&I::image_xscale>),
    THROUGH_RW("image_yscale", image_yscale, SetBoxField<&I::image_yscale>),
    THROUGH_RW("image_angle", image_angle, SetBoxField<&I::image_angle>),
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
    PHY_RW("phy_rotation"),
    PHY_RW("phy_position_x"),
    PHY_RW("phy_position_y"),
    PHY_RW("phy_angular_velocity"),
    PHY_RW("phy_linear_velocity_x"),
    PHY_RW("phy_linear_velocity_y"),
    PHY_RW("phy_speed_x"),
    PHY_RW("phy_speed_y"),
    PHY_RW("phy_angular_damping"),
    PHY_RW("phy_linear_damping"),
    PHY_RW("phy_bullet"),
    PHY_RW("phy_fixed_rotation"),
    PHY_RW("phy_active"),
    PHY_R("phy_mass"),
    PHY_R("phy_inertia"),
    PHY_R("phy_com_x"),
    PHY_R("phy_com_y"),
    PHY_R("phy_speed"),
    PHY_R("phy_dynamic"),
    PHY_R("phy_kinematic"),
    PHY_R("phy_sleeping"),
    PHY_R("phy_position_xprevious"),
    PHY_R("phy_position_yprevious"),
    PHY_R("phy_collision_points"),
    PHY_R("phy_collision_x"),
    PHY_R("phy_collision_y"),
    PHY_R("phy_col_normal_x"),
    PHY_R("phy_col_normal_y"),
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
  for (const Entry& e : kInstance) Variable_RegisterBuiltIn(e.name, e.get, e.set);
}
