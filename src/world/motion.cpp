/*
 * Moves a single instance directly, keeping no state of its own between calls. Contact and outside
 * walk along the vector from UnitStep and ask FreeAt about each place; bounce probes places as far
 * away as the instance's speed and then changes only speed or direction, apart from a retreat to
 * the previous place. Wrapping and random placement take their limits from the current room and do
 * nothing when there is none.
 */
#include "world/motion.h"

#include <cmath>
#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "core/random.h"
#include "core/real_convert.h"
#include "data/sprite.h"
#include "world/collision.h"
#include "world/instance.h"
#include "world/room.h"
#include "world/run_state.h"
#include "world/world_resources.h"

namespace {

// Pi at float precision held in a double, so right angles are not exact: UnitStep(90) gives a dx
// of about -4.4e-8 instead of 0.
constexpr double kPi = 3.1415927410125732;

struct Step {
  float dx, dy;
};

// Directions run counter-clockwise while y grows downwards, hence the negated sine: 90 degrees
// gives a dy of -1, up the screen.
Step UnitStep(float dir) {
  const float r = static_cast<float>(dir * kPi / 180.0);
  return Step{static_cast<float>(std::cos(r)), -static_cast<float>(std::sin(r))};
}

bool FreeAt(CInstance* inst, float x, float y, bool all) {
  return all ? Instance_PlaceEmpty(inst, x, y) : Instance_PlaceFree(inst, x, y);
}

int32_t StepLimit(float maxdist) { return maxdist <= 0 ? 1000 : qv::RoundToInt32(maxdist); }

// The snap must not be zero. In the default rounding mode halves go to the even multiple: with
// snap 16, both 24 and 40 become 32.
float SnapTo(float v, float snap) {
  return static_cast<float>(std::nearbyint(static_cast<double>(v) / snap) * snap);
}

// Direction search of the advanced bounce: the first free spot at distance speed in steps of
// 10 degrees (sign -1 clockwise, +1 counter-clockwise); blocked tries note a collision.
float SearchDirection(CInstance* inst, float d0, float sign, bool all, bool* found, bool* collided) {
  // Tries the turns from 10 to 350 degrees; the starting heading itself is not tested.
  for (int k = 1; k <= 35; ++k) {
    const float a = d0 + sign * 10.0f * static_cast<float>(k);
    const Step s = UnitStep(a);
    if (FreeAt(inst, inst->x + s.dx * inst->speed, inst->y + s.dy * inst->speed, all)) {
      *found = true;
      return a;
    }
    *collided = true;
  }
  *found = false;
  return d0 + sign * 350.0f;
}

}  // namespace

void Motion_Snap(CInstance* inst, float hsnap, float vsnap) {
  const float x = hsnap > 0 ? SnapTo(inst->x, hsnap) : inst->x;
  const float y = vsnap > 0 ? SnapTo(inst->y, vsnap) : inst->y;
  inst->SetPosition(x, y);
}

void Motion_TowardsPoint(CInstance* inst, float x, float y, float sp) {
  inst->SetHSpeed(x - inst->x);
  inst->SetVSpeed(y - inst->y);
  // Must come last: the first two calls only set the heading. From (0,0) towards (30,40) they make
  // a speed of 50, which a speed of 5 scales down to (3,4).
  inst->SetSpeed(sp);
}

void Motion_Contact(CInstance* inst, float dir, float maxdist, bool all) {
  const int32_t n = StepLimit(maxdist);
  if (!FreeAt(inst, inst->x, inst->y, all)) return;
  const Step s = UnitStep(dir);
  for (int32_t k = 0; k < n; ++k) {
    const float nx = inst->x + s.dx, ny = inst->y + s.dy;
    // Tested before the move, so the instance stops on the last free place, short of the obstacle.
    if (!FreeAt(inst, nx, ny, all)) return;
    inst->SetPosition(nx, ny);
  }
}

bool Motion_Outside(CInstance* inst, float dir, float maxdist, bool all) {
  const int32_t n = StepLimit(maxdist);
  const Step s = UnitStep(dir);
  for (int32_t k = 0; k < n && !FreeAt(inst, inst->x, inst->y, all); ++k)
    inst->SetPosition(inst->x + s.dx, inst->y + s.dy);
  // Asked again because the loop may have ended on the step limit, with the last place still
  // untested.
  return FreeAt(inst, inst->x, inst->y, all);
}

void Motion_Bounce(CInstance* inst, bool advanced, bool all) {
  bool collided = false;
  if (!FreeAt(inst, inst->x, inst->y, all)) {
    inst->SetPosition(inst->xprevious, inst->yprevious);
    collided = true;
  }
  const float x = inst->x, y = inst->y;
  if (!advanced) {
    // All three probes come before any change of speed, since reversing one axis would shift the
    // diagonal probe.
    const bool h = FreeAt(inst, x + inst->hspeed, y, all);
    const bool v = FreeAt(inst, x, y + inst->vspeed, all);
    const bool d = FreeAt(inst, x + inst->hspeed, y + inst->vspeed, all);
    if (!h) inst->SetHSpeed(-inst->hspeed);
    if (!v) inst->SetVSpeed(-inst->vspeed);
    // A corner hit: each axis is free alone but the two together are blocked, so both are
    // reversed.
    if (h && v && !d) {
      inst->SetHSpeed(-inst->hspeed);
      inst->SetVSpeed(-inst->vspeed);
    }
    return;
  }
  const float d0 = static_cast<float>(std::nearbyint(inst->direction / 10.0f) * 10.0);
  bool foundA = false, foundB = false;
  const float a = SearchDirection(inst, d0, -1.0f, all, &foundA, &collided);
  const float b = SearchDirection(inst, d0, 1.0f, all, &foundB, &collided);
  if (foundB && !collided) return;
  // Mirrors the heading between the free edges found on both sides. Falling at 310 degrees on a
  // flat floor, with a = 180 and b = 360, it gives 410, the same heading as 50.
  inst->SetDirection(b + a + 180.0f - d0);
}

void Motion_Wrap(CInstance* inst, bool horizontal, bool vertical) {
  CRoom* room = Room_Current();
  if (!room) return;
  float w = 0, h = 0;
  if (Sprite_Exists(inst->sprite_index)) {
    const CSprite* s = Sprite_Data(inst->sprite_index);
    w = static_cast<float>(s->width) * inst->image_xscale;
    h = static_cast<float>(s->height) * inst->image_yscale;
  }
  const float rw = static_cast<float>(room->width), rh = static_cast<float>(room->height);
  if (horizontal) {
    // The test of the motion keeps a wrapped instance from jumping back. In a room 640 wide, a 32
    // wide sprite at -5 goes to 667, beyond the right edge but still moving left.
    if (inst->hspeed < 0 && inst->x < 0) inst->SetPosition(rw + inst->x + w, inst->y);
    else if (inst->hspeed > 0 && inst->x >= rw) inst->SetPosition(inst->x - rw - w, inst->y);
  }
  if (vertical) {
    if (inst->vspeed < 0 && inst->y < 0) inst->SetPosition(inst->x, rh + inst->y + h);
    else if (inst->vspeed > 0 && inst->y >= rh) inst->SetPosition(inst->x, inst->y - rh - h);
  }
}

void Motion_WrapMargin(CInstance* inst, bool horizontal, bool vertical, float margin) {
  CRoom* room = Room_Current();
  if (!room) return;
  const float rw = static_cast<float>(room->width), rh = static_cast<float>(room->height);
  if (horizontal) {
    // The period is the room plus both margins: with width 640 and margin 32, -40 becomes 664,
    // which the next test leaves alone.
    if (inst->x < -margin) inst->SetPosition(rw + inst->x + 2 * margin, inst->y);
    if (inst->x > rw + margin) inst->SetPosition(inst->x - rw - 2 * margin, inst->y);
  }
  if (vertical) {
    if (inst->y < -margin) inst->SetPosition(inst->x, rh + inst->y + 2 * margin);
    if (inst->y > rh + margin) inst->SetPosition(inst->x, inst->y - rh - 2 * margin);
  }
}

void Motion_Random(CInstance* inst, float hsnap, float vsnap) {
  CRoom* room = Room_Current();
  if (!room) return;
  int32_t lowX = 0, highX = room->width, lowY = 0, highY = room->height;
  if (World_SpriteExists(inst->sprite_index) || World_SpriteExists(inst->mask_index)) {
    inst->EnsureBoundingBox();
    // Limits for the origin that keep the bounding box in the room: with x 100, box 84 to 115 and
    // width 640, lowX is 16 and highX 625.
    lowX = qv::RoundToInt32(inst->x - static_cast<float>(inst->bbox_left));
    highX = qv::RoundToInt32(static_cast<float>(room->width) + inst->x - static_cast<float>(inst->bbox_right));
    lowY = qv::RoundToInt32(inst->y - static_cast<float>(inst->bbox_top));
    highY = qv::RoundToInt32(static_cast<float>(room->height) + inst->y - static_cast<float>(inst->bbox_bottom));
  }
  const int32_t hs = qv::RoundToInt32(hsnap), vs = qv::RoundToInt32(vsnap);
  // Taken in 64 bits against overflow; a box larger than the room puts high below low, hence the
  // absolute value.
  const int64_t spanX = std::llabs(static_cast<int64_t>(highX) - lowX);
  const int64_t spanY = std::llabs(static_cast<int64_t>(highY) - lowY);
  auto draw = [](int32_t low, int64_t span, int32_t snap) {
    double g = static_cast<double>(low) + Random_Below(static_cast<int32_t>(std::min<int64_t>(span, INT32_MAX)));
    // Multiples count from 0, not from low: 50 with snap 16 becomes 48.
    if (snap > 0) g = std::floor(g / snap) * snap;
    return static_cast<float>(g);
  };
  for (int k = 0; k < 100; ++k) {
    const float gx = draw(lowX, spanX, hs);
    const float gy = draw(lowY, spanY, vs);
    if (Instance_PlaceFree(inst, gx, gy)) {
      inst->SetPosition(gx, gy);
      return;
    }
  }
}
