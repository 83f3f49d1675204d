// The coupled setters of an instance, its object binding, its lazy bounding box and the motion
// it makes each step (friction, gravity, paths).
#include <cmath>

#include "core/real_convert.h"
#include "core/variable_list.h"
#include "world/instance.h"
#include "world/object.h"
#include "world/world_resources.h"

namespace {

// The single-precision pi that every degree/radian conversion of the world uses.
constexpr double kPi = 3.1415927410125732;

float Radians(float degrees) { return static_cast<float>(degrees * kPi / 180.0); }

// Snaps a value lying within 0.0001 of an integer onto it (any magnitude: no conversion).
float Snap(float v) {
  // 2.99995 becomes 3, while 2.9995 stays. This removes the tiny remainders that cos and sin leave
  // at right angles.
  float n = std::nearbyint(v);
  return std::fabs(v - n) < 0.0001f ? n : v;
}

// Degrees into [0, 360); non-finite angles become 0 rather than looping for ever.
float WrapDegrees(double d) {
  if (!std::isfinite(d)) return 0.0f;
  d = std::fmod(d, 360.0);
  // fmod keeps the sign of its input, so -90 arrives here as -90 and leaves as 270.
  if (d < 0) d += 360.0;
  float f = static_cast<float>(d);
  // A tiny negative angle such as -1e-9 rounds up to 360 when narrowed to float, which is outside
  // the range, so it becomes 0.
  return f >= 360.0f ? 0.0f : f;
}

// The fields an instance takes from its (new) object.
void TakeObjectDefaults(CInstance* i) {
  // The object must not be null; both callers check it first. The sprite goes through its setter
  // so that image_index is fitted to the new sprite, while depth is written directly and queues no
  // depth change.
  const CObject* object = i->object;
  i->mask_index = object->mask_index;
  i->depth = static_cast<float>(object->depth);
  i->solid = object->Solid();
  i->visible = object->Visible();
  i->persistent = object->Persistent();
  i->SetSpriteIndex(object->sprite_index);
  i->bbox_dirty = true;
}

}  // namespace

// ---- object binding ----

void CInstance::LinkToObject() {
  // The linked flag keeps an instance from being added twice to its object's lists.
  if (linked || !object) return;
  object->AddInstance(this);
  linked = true;
}

void CInstance::UnlinkFromObject() {
  // Also out of the old object's lists of an object change not applied yet.
  CObject::RemoveInstance(this);
  previous_object = nullptr;
  linked = false;
}

void CInstance::SetObject(int32_t objectIndex, bool link) {
  UnlinkFromObject();
  // Index -1 is taken as object 0.
  object_index = objectIndex == -1 ? 0 : objectIndex;
  object = Object_Data(object_index);
  // With no such object the instance stays unlinked, holds the new index and a null object, and
  // keeps its earlier field values.
  if (!object) return;
  if (link) LinkToObject();
  TakeObjectDefaults(this);
}

// Switches the object and its defaults at once but leaves the objects' lists alone;
// ApplyObjectChange moves the instance between them later, from the queue filled here.
void CInstance::ChangeObject(int32_t objectIndex) {
  InstanceList_AddUnique(&ObjectChangeList, this);
  // The lists still hold the instance under its old object until the change is applied.
  if (!previous_object && linked) previous_object = object;
  // With linked cleared, a second change before the first is applied leaves previous_object alone:
  // going from A to B to C, it still names A, whose lists hold the instance.
  linked = false;
  object_index = objectIndex == -1 ? 0 : objectIndex;
  object = Object_Data(object_index);
  if (!object) return;
  TakeObjectDefaults(this);
  InstanceList_AddUnique(&DepthChangeList, this);
}

void CInstance::ApplyObjectChange() {
  UnlinkFromObject();
  // A deactivated instance is taken out of the old lists but not entered in the new ones.
  if (!deactivated) LinkToObject();
}

// Fields are mostly assigned directly, not through the coupled setters, so speed, direction and
// the box arrive exactly as the source had them. The id is copied as well, so both instances carry
// the same one afterwards.
void CInstance::CopyFrom(const CInstance* s, bool link) {
  UnlinkFromObject();
  carried_over = false;
  id = s->id;
  sprite_index = s->sprite_index;
  image_index = s->image_index;
  image_speed = s->image_speed;
  image_xscale = s->image_xscale;
  image_yscale = s->image_yscale;
  image_angle = s->image_angle;
  image_alpha = s->image_alpha;
  image_blend = s->image_blend;
  mask_index = s->mask_index;
  depth = s->depth;
  precise = s->precise;
  x = s->x;
  y = s->y;
  xstart = s->xstart;
  ystart = s->ystart;
  xprevious = s->xprevious;
  yprevious = s->yprevious;
  direction = s->direction;
  speed = s->speed;
  friction = s->friction;
  gravity = s->gravity;
  gravity_direction = s->gravity_direction;
  hspeed = s->hspeed;
  vspeed = s->vspeed;
  bbox_dirty = s->bbox_dirty;
  bbox_left = s->bbox_left;
  bbox_top = s->bbox_top;
  bbox_right = s->bbox_right;
  bbox_bottom = s->bbox_bottom;
  visible = s->visible;
  solid = s->solid;
  persistent = s->persistent;
  object_index = s->object_index;
  object = s->object;
  // Must follow the copy of object, since LinkToObject adds the instance to whatever object points
  // at.
  if (link) LinkToObject();
  for (int32_t i = 0; i < INSTANCE_ALARM_COUNT; ++i) alarm[i] = s->alarm[i];
  // Variable lists are copied only when neither instance uses value slots and at least one of the
  // two has a list.
  if (!value_slots && !s->value_slots && (variable_list || s->variable_list))
    Variables()->CopyFrom(s->variable_list);
  // Bounded by both counts, so differing slot arrays are never read or written past the shorter
  // one.
  for (int32_t i = 0; i < value_slot_count && i < s->value_slot_count; ++i)
    ScriptValue_DeepCopy(&value_slots[i], &s->value_slots[i]);
  SetMarkedDestroyed(s->IsMarkedDestroyed());
  deactivated = s->deactivated;
  path_index = s->path_index;
  path_position = s->path_position;
  path_positionprevious = s->path_positionprevious;
  path_speed = s->path_speed;
  path_scale = s->path_scale;
  path_orientation = s->path_orientation;
  path_endaction = s->path_endaction;
  timeline_index = s->timeline_index;
  timeline_position = s->timeline_position;
  timeline_speed = s->timeline_speed;
  timeline_running = s->timeline_running;
  timeline_loop = s->timeline_loop;
  creation_code = s->creation_code;
  was_outside = s->was_outside;
}

// ---- coupled setters ----

namespace {

// Sets a field; true when its value changed, so that what depends on it is recomputed.
template <typename T>
bool Change(T& field, T value) {
  if (field == value) return false;
  field = value;
  return true;
}

float Clamp01(float p) { return p < 0 ? 0 : (p > 1 ? 1 : p); }

}  // namespace

void CInstance::SetSpriteIndex(int32_t n) {
  sprite_index = n;
  int32_t frames = World_SpriteFrames(n);
  if (frames < 0) frames = 0;
  // A frame past the new sprite's end restarts at 0: with 4 frames, image_index 5 becomes 0 but
  // 3.9 truncates to 3 and stays. A missing sprite counts as 0 frames.
  if (qv::TruncToInt32(image_index) >= frames) image_index = 0;
  bbox_dirty = true;
}

void CInstance::SetMaskIndex(int32_t n) {
  if (Change(mask_index, n)) bbox_dirty = true;
}

void CInstance::SetImageXScale(float s) {
  if (Change(image_xscale, s)) bbox_dirty = true;
}

void CInstance::SetImageYScale(float s) {
  if (Change(image_yscale, s)) bbox_dirty = true;
}

void CInstance::SetImageAngle(float a) {
  if (Change(image_angle, a)) bbox_dirty = true;
}

void CInstance::SetDirection(float d) {
  // Recomputed even when the angle is unchanged, unlike in SetSpeed.
  direction = WrapDegrees(d);
  ComputeHVSpeed();
}

void CInstance::SetSpeed(float s) {
  if (Change(speed, s)) ComputeHVSpeed();
}

void CInstance::SetHSpeed(float h) {
  // The polar pair follows the cartesian one here; SetSpeed and SetDirection go the other way.
  // Writing hspeed directly would leave speed and direction stale.
  if (Change(hspeed, h)) ComputeDirectionSpeed();
}

void CInstance::SetVSpeed(float v) {
  if (Change(vspeed, v)) ComputeDirectionSpeed();
}

void CInstance::SetDepth(float d) {
  depth = d;
  // Queued even when the value is the same; the unique add keeps repeated calls from entering the
  // instance twice.
  InstanceList_AddUnique(&DepthChangeList, this);
}

int32_t CInstance::GetAlarm(int32_t index) const {
  // As unsigned, a negative index becomes huge, so one comparison checks both ends.
  return static_cast<uint32_t>(index) < static_cast<uint32_t>(INSTANCE_ALARM_COUNT) ? alarm[index] : -1;
}

void CInstance::SetAlarm(int32_t index, int32_t value) {
  if (static_cast<uint32_t>(index) < static_cast<uint32_t>(INSTANCE_ALARM_COUNT)) alarm[index] = value;
}

int32_t CInstance::GetImageNumber() const {
  if (sprite_index < 0) return 0;  // names no sprite: no look-up
  int32_t frames = World_SpriteFrames(sprite_index);
  return frames < 0 ? 0 : frames;
}

void CInstance::SetPathPosition(float p) { path_position = Clamp01(p); }

void CInstance::SetPathPositionPrevious(float p) { path_positionprevious = Clamp01(p); }

void CInstance::AddMotion(float dir, float s) {
  float r = Radians(dir);
  hspeed += static_cast<float>(std::cos(r)) * s;
  // Subtracted because y grows downwards while angles turn anticlockwise: direction 90 with s 2
  // lowers vspeed by 2, which is upwards.
  vspeed -= static_cast<float>(std::sin(r)) * s;
  ComputeDirectionSpeed();
}

void CInstance::ComputeDirectionSpeed() {
  if (hspeed == 0) {
    // Straight down (vspeed 3) is 270 and straight up is 90; no motion at all gives 0.
    direction = vspeed > 0 ? 270.0f : (vspeed < 0 ? 90.0f : 0.0f);
  } else {
    float a = static_cast<float>(std::atan2(static_cast<double>(vspeed), static_cast<double>(hspeed)) * 180.0 / kPi);
    // atan2 works with y downwards, so the angle is mirrored: hspeed 3 and vspeed -3 give -45,
    // stored as 45, while vspeed 3 gives 45, stored as 315.
    direction = a > 0 ? 360.0f - a : (a < 0 ? -a : 0.0f);  // never -0, which prints as "-0"
  }
  direction = WrapDegrees(Snap(direction));
  float sum = static_cast<float>(static_cast<double>(hspeed) * hspeed + static_cast<double>(vspeed) * vspeed);
  // A length is never negative, so a negative speed turns positive here and the direction carries
  // the reversal.
  speed = Snap(static_cast<float>(std::sqrt(static_cast<double>(sum))));
  bbox_dirty = true;
}

void CInstance::ComputeHVSpeed() {
  float r = Radians(direction);
  // At direction 90 and speed 4 the cosine leaves about -0.0000002, which Snap turns into 0;
  // vspeed becomes -4.
  hspeed = Snap(static_cast<float>(std::cos(r)) * speed);
  vspeed = Snap(static_cast<float>(std::sin(r)) * -speed);
  bbox_dirty = true;
}

// ---- bounding box ----

void CInstance::ComputeBoundingBox() {
  // A mask replaces the sprite for collisions; a negative mask_index means the sprite's own box is
  // used.
  int32_t sprite = mask_index >= 0 ? mask_index : sprite_index;
  WorldSpriteBox box;
  if (!World_SpriteBox(sprite, &box)) {
    // Without a sprite box the instance collides as the single point at its truncated position.
    bbox_left = bbox_right = qv::TruncToInt32(x);
    bbox_top = bbox_bottom = qv::TruncToInt32(y);
    precise = false;
    bbox_dirty = false;
    return;
  }
  const float l = static_cast<float>(box.left), t = static_cast<float>(box.top);
  const float r = static_cast<float>(box.right), b = static_cast<float>(box.bottom);
  const float xo = static_cast<float>(box.xorigin), yo = static_cast<float>(box.yorigin);
  if (image_angle == 0) {
    bbox_left = qv::RoundToInt32((l - xo) * image_xscale + x);
    // Edges are inclusive, hence + 1 before scaling and - 1 after. With left 0, right 31, origin
    // 16, scale 2 and x 100, the box runs from 68 to 131, 64 pixels.
    bbox_right = qv::RoundToInt32((r - l + 1) * image_xscale + static_cast<float>(bbox_left) - 1);
    // A negative scale puts the right edge before the left; the swap restores left <= right.
    if (bbox_right < bbox_left) std::swap(bbox_left, bbox_right);
    bbox_top = qv::RoundToInt32((t - yo) * image_yscale + y);
    bbox_bottom = qv::RoundToInt32((b - t + 1) * image_yscale + static_cast<float>(bbox_top) - 1);
    if (bbox_bottom < bbox_top) std::swap(bbox_top, bbox_bottom);
  } else {
    // The corners are taken relative to the origin and scaled before rotation, because the sprite
    // turns about its origin.
    const float x1 = (std::fmin(l, r) - xo) * image_xscale;
    const float x2 = (std::fmax(l, r) - xo + 1) * image_xscale - 1;
    const float y1 = (std::fmin(t, b) - yo) * image_yscale;
    const float y2 = (std::fmax(t, b) - yo + 1) * image_yscale - 1;
    const float a = Radians(image_angle);
    const float C = static_cast<float>(std::cos(a)), S = static_cast<float>(std::sin(a));
    const float cx1 = C * x1, cx2 = C * x2, sy1 = S * y1, sy2 = S * y2;
    const float cy1 = C * y1, cy2 = C * y2, sx1 = S * x1, sx2 = S * x2;
    // A rotated corner lies at (C*x + S*y, C*y - S*x). The two terms vary independently, so adding
    // their separate extremes gives the box around all four corners. At 90 degrees, with x from
    // -16 to 15 and y from -8 to 7, it spans x-8 to x+7 and y-15 to y+16.
    bbox_left = qv::RoundToInt32(std::fmin(cx1, cx2) + x + std::fmin(sy1, sy2));
    bbox_right = qv::RoundToInt32(std::fmax(cx1, cx2) + x + std::fmax(sy1, sy2));
    bbox_top = qv::RoundToInt32(y + std::fmin(cy1, cy2) - std::fmax(sx1, sx2));
    bbox_bottom = qv::RoundToInt32(y + std::fmax(cy1, cy2) - std::fmin(sx1, sx2));
  }
  precise = box.precise;
  bbox_dirty = false;
}

// ---- motion ----

void CInstance::ApplyFrictionGravity() {
  if (friction != 0) {
    float n = speed > 0 ? speed - friction : speed + friction;
    bool changed = false;
    // Friction stops the instance rather than reversing it: speed 0.3 with friction 0.5 would give
    // -0.2, so it becomes 0. Negative speeds are raised towards 0 in the same way.
    if ((speed > 0 && n < 0) || (speed < 0 && n > 0)) {
      speed = 0;
      changed = true;
    } else if (speed != 0 && n != speed) {
      speed = n;
      changed = true;
    }
    if (changed) ComputeHVSpeed();
  }
  // Added after friction, so this step's friction does not reduce this step's gravity.
  if (gravity != 0) AddMotion(gravity_direction, gravity);
}

void CInstance::StartPath(int32_t path, float speedValue, float scale, float orientation,
                          bool relative, int32_t endAction) {
  path_index = path;
  if (path < 0) return;
  // Written as a negated test so that a length that is not a number is refused along with 0 and
  // negative ones.
  if (!(World_PathLength(path) > 0) || scale < 0) {
    path_index = -1;
    return;
  }
  path_speed = speedValue;
  // A negative speed travels backwards, so it starts at the path's end.
  path_position = path_positionprevious = speedValue >= 0 ? 0.0f : 1.0f;
  path_scale = scale;
  path_orientation = orientation;
  path_endaction = endAction;
  if (!relative) {
    double px = 0, py = 0, f = 0;
    World_PathPoint(path, path_position, &px, &py, &f);
    SetPosition(static_cast<float>(px), static_cast<float>(py));
  }
  // The anchor that AdvancePath adds its offsets to; a relative path starts from wherever the
  // instance already stands.
  path_xstart = x;
  path_ystart = y;
}

// Moves one step along the path and places the instance there. Returns true when a moving instance
// reached either end in this step.
bool CInstance::AdvancePath() {
  const double length = path_index >= 0 ? World_PathLength(path_index) : -1.0;
  if (!(length > 0)) return false;
  // Kept aside because some end actions set path_index to -1 while the path's points are still
  // needed below.
  const int32_t path = path_index;
  const float o = Radians(path_orientation);
  double px = 0, py = 0, f = 100;
  World_PathPoint(path, path_position, &px, &py, &f);
  // f acts as a percentage of the speed. With f 100, scale 1, speed 4 and length 200 the position
  // grows by 0.02; at scale 2 by 0.01, since the path is then twice as long.
  const float d = static_cast<float>(f / (static_cast<double>(path_scale) * 100.0));
  path_position = static_cast<float>(path_position + path_speed * d / length);
  float p = path_position;
  bool ended = false;
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0, unused = 0;
  World_PathPoint(path, 0.0, &x0, &y0, &unused);
  if (p >= 1 || p <= 0) {
    ended = path_speed != 0;
    switch (path_endaction) {
      case 0:
        if (path_speed != 0) {
          path_position = 1;
          path_index = -1;
        }
        break;
      case 1:
        // Wraps and keeps the overshoot: 1.03 goes on at 0.03, and -0.02 at 0.98.
        path_position = p < 0 ? p + 1 : p - 1;
        break;
      case 2: {
        // Continues from where the lap ended by moving the anchor by the turned and scaled vector
        // between the path's two ends. A path from (0,0) to (100,0) at scale 1 moves it 100 to the
        // right per forward lap.
        World_PathPoint(path, 1.0, &x1, &y1, &unused);
        const double dx = x1 - x0, dy = y1 - y0;
        const float ox = static_cast<float>((std::sin(o) * dy + std::cos(o) * dx) * path_scale);
        const float oy = static_cast<float>((std::cos(o) * dy - std::sin(o) * dx) * path_scale);
        if (p < 0) {
          path_xstart -= ox;
          path_ystart -= oy;
          path_position = p + 1;
        } else {
          path_xstart += ox;
          path_ystart += oy;
          path_position = p - 1;
        }
        break;
      }
      case 3:
        // Turns back at the end, reflecting the overshoot: 1.03 becomes 0.97 with a negative
        // speed, and -0.02 becomes 0.02 with a positive one.
        if (p < 0) {
          path_position = -p;
          path_speed = std::fabs(path_speed);
        } else {
          path_position = 2 - p;
          path_speed = -std::fabs(path_speed);
        }
        break;
      default:
        path_position = 1;
        path_index = -1;
        break;
    }
  }
  double qx = 0, qy = 0;
  World_PathPoint(path, path_position, &qx, &qy, &unused);
  // The offset from the path's first point is turned, scaled and added to the anchor. At
  // orientation 90 an offset of (10,0) becomes (0,-10), upwards.
  const double dx = qx - x0, dy = qy - y0;
  const float nx = static_cast<float>((std::sin(o) * dy + std::cos(o) * dx) * path_scale + path_xstart);
  const float ny = static_cast<float>((std::cos(o) * dy - std::sin(o) * dx) * path_scale + path_ystart);
  // Setting both speeds to the distance moved makes direction point along the path. Speed is then
  // zeroed, which clears hspeed and vspeed but keeps that direction, so the displacement is not
  // left behind as ordinary motion.
  SetHSpeed(nx - x);
  SetVSpeed(ny - y);
  if (speed != 0) {
    speed = 0;
    ComputeHVSpeed();
  }
  SetPosition(nx, ny);
  return ended;
}
