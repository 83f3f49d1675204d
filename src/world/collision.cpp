/*
 * Answers which instances of the current room a point, shape, line or other instance touches, and
 * how far apart bounding boxes lie. Searches walk their target through FirstOfTarget with a lambda
 * that runs a CInstance test; an accepted instance ends the walk, while a lambda that always
 * returns false turns it into a loop over the whole target. The tests refresh the bounding box,
 * reject on it, and ask the sprite masks only when precision is requested and an instance involved
 * is marked precise. Placement questions move self for the length of the search and then put it
 * back.
 */
#include "world/collision.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "core/error_report.h"
#include "core/real_convert.h"
#include "data/sprite.h"
#include "world/instance.h"
#include "world/instance_hash.h"
#include "world/instance_lifecycle.h"
#include "world/object.h"
#include "world/room.h"
#include "world/run_state.h"
#include "world/world_resources.h"

namespace {

int32_t Nearest(double v) { return qv::RoundToInt32(v); }

// A negative mask_index means no separate mask, so the sprite being drawn also decides collisions.
int32_t CollisionSprite(const CInstance* i) { return i->mask_index >= 0 ? i->mask_index : i->sprite_index; }

bool HasFrames(const CInstance* i) { return World_SpriteFrames(CollisionSprite(i)) > 0; }

// The sprite whose masks decide; null when the table has none (the box then decides).
const CSprite* MaskSprite(const CInstance* i) {
  const int32_t s = CollisionSprite(i);
  return Sprite_Exists(s) ? Sprite_Data(s) : nullptr;
}

// Copies the box fields as they stand, so EnsureBoundingBox has to run first, as it does in each
// test that calls this.
SpritePlacement PlacementOf(const CInstance* i) {
  SpritePlacement at;
  // The fraction of image_index is dropped, so 2.9 means frame 2; nothing here wraps the number to
  // the sprite's frame count.
  at.frame = qv::TruncToInt32(i->image_index);
  at.box = SpriteBox{i->bbox_left, i->bbox_top, i->bbox_right, i->bbox_bottom};
  at.x = static_cast<float>(Nearest(i->x));
  at.y = static_cast<float>(Nearest(i->y));
  at.xscale = i->image_xscale;
  at.yscale = i->image_yscale;
  at.angle = i->image_angle;
  return at;
}

// Rectangle min..max against the inclusive box, limits right + 1 and bottom + 1 exclusive.
bool RectOverlapsBox(const CInstance* i, double x1, double y1, double x2, double y2) {
  // With a box of 10 to 19 a rectangle starting at 19.5 still meets it and one starting at 20 does
  // not. Adding 1.0 rather than 1 moves the sum to double, so a box edge at the top of the int
  // range cannot overflow.
  return std::min(x1, x2) < i->bbox_right + 1.0 && std::max(x1, x2) >= i->bbox_left &&
         std::min(y1, y2) < i->bbox_bottom + 1.0 && std::max(y1, y2) >= i->bbox_top;
}

// Corners may come in any order; the result has left <= right and top <= bottom, which InEllipse
// relies on for its radii.
SpriteBox RoundedRect(float x1, float y1, float x2, float y2) {
  return SpriteBox{Nearest(std::min(x1, x2)), Nearest(std::min(y1, y2)), Nearest(std::max(x1, x2)),
                   Nearest(std::max(y1, y2))};
}

bool InEllipse(const SpriteBox& r, int32_t px, int32_t py) {
  // In 64 bits: boxes reach the ends of the int range far from the origin.
  const int64_t ex = (int64_t{r.left} + r.right) / 2, ey = (int64_t{r.top} + r.bottom) / 2;
  const int64_t rx = (int64_t{r.right} - r.left) / 2, ry = (int64_t{r.bottom} - r.top) / 2;
  // Integer halving makes the radius 0 for a side of 0 or 1, and the divisions below need it
  // nonzero.
  if (rx == 0 || ry == 0) return false;
  const double dx = static_cast<double>(px - ex) / static_cast<double>(rx);
  const double dy = static_cast<double>(py - ey) / static_cast<double>(ry);
  return dx * dx + dy * dy <= 1.0;
}

// The inclusive boxes overlap: the cheap first half of `CollisionInstance`, for the loops that
// try one instance against many.
bool BoxesMeet(CInstance* a, CInstance* b) {
  a->EnsureBoundingBox();
  b->EnsureBoundingBox();
  return a->bbox_left <= b->bbox_right && b->bbox_left <= a->bbox_right && a->bbox_top <= b->bbox_bottom &&
         b->bbox_top <= a->bbox_bottom;
}

// Visits the active instances a target names until visit returns true, and returns that instance.
// The tests run in order: -3 first, then ids, then object indices, so a number of
// FIRST_INSTANCE_ID or more is never looked up as an object.
template <typename Visit>
CInstance* FirstOfTarget(int32_t target, Visit visit) {
  CRoom* room = Room_Current();
  if (!room) return nullptr;
  if (target == TARGET_ALL) {
    for (CInstance* i = room->active.first; i;) {
      // The link is read before the visit because a visitor may destroy the instance or change its
      // object, as Instance_PositionDestroy and Instance_PositionChange do. The family walk below
      // does the same.
      CInstance* next = i->next;
      if (i->IsActive() && visit(i)) return i;
      i = next;
    }
    return nullptr;
  }
  if (target >= FIRST_INSTANCE_ID) {
    CInstance* i = InstanceHash::Find(target);
    return (i && i->IsActive() && visit(i)) ? i : nullptr;
  }
  // Negative targets other than -3 end here with no object and so find nothing.
  const CObject* o = target >= 0 ? Object_Data(target) : nullptr;
  if (!o) return nullptr;
  for (ObjectInstanceNode* n = o->family.head; n;) {
    ObjectInstanceNode* next = n->next;
    CInstance* i = n->instance;
    if (i && i->IsActive() && visit(i)) return i;
    n = next;
  }
  return nullptr;
}

template <typename Test>
CInstance* FindFor(CInstance* self, int32_t target, bool notme, Test test) {
  // The caller's own id can only name the caller, which notme excludes, so no walk is needed.
  if (notme && self && target == self->id) return nullptr;
  return FirstOfTarget(target, [&](CInstance* i) { return !(notme && i == self) && test(i); });
}

// Self tried at (x, y); the answer of `find`, then self back where it was.
template <typename Find>
auto AtTrialPlace(CInstance* self, float x, float y, Find find) {
  const float ox = self->x, oy = self->y;
  self->SetPosition(x, y);
  // The search has to finish while self stands at the trial place, so its answer is kept here and
  // returned only after the move back.
  auto result = find();
  self->SetPosition(ox, oy);
  return result;
}

// Compares squared distances, which order instances the same way without a square root.
CInstance* Extreme(float px, float py, int32_t target, bool nearest) {
  if (target >= FIRST_INSTANCE_ID) return nullptr;
  // The nearest search starts from a squared limit, so only instances less than 10000 pixels away
  // qualify. The furthest search starts at -1 so that an instance exactly on the point, at
  // distance 0, can still be found.
  float best = nearest ? 100000000.0f : -1.0f;
  CInstance* found = nullptr;
  FirstOfTarget(target, [&](CInstance* i) {
    const double dx = static_cast<double>(i->x) - px, dy = static_cast<double>(i->y) - py;
    const double d = dx * dx + dy * dy;
    if (nearest ? d < best : d > best) {
      best = static_cast<float>(d);
      found = i;
    }
    // Refusing every instance keeps the walk going to the end; the answer is gathered in found
    // instead.
    return false;
  });
  return found;
}

}  // namespace

// ---- tests on one instance ----

bool CInstance::CollisionPoint(float px, float py, bool wantPrecise) {
  EnsureBoundingBox();
  if (marked_destroyed) return false;
  if (!(bbox_left <= px && px < bbox_right + 1.0 && bbox_top <= py && py < bbox_bottom + 1.0)) return false;
  // Asked before the box-only answer, so an instance without frames is never hit by a point,
  // precise or not.
  if (!HasFrames(this)) return false;
  if (!wantPrecise || !precise) return true;
  const CSprite* s = MaskSprite(this);
  return !s || s->PreciseCollisionPoint(PlacementOf(this), Nearest(px), Nearest(py));
}

bool CInstance::CollisionRectangle(float x1, float y1, float x2, float y2, bool wantPrecise) {
  EnsureBoundingBox();
  if (marked_destroyed || !RectOverlapsBox(this, x1, y1, x2, y2)) return false;
  if (!wantPrecise || !precise) return true;
  // Comes after the box-only answer, unlike in CollisionPoint: a query that is not precise can
  // match an instance without frames. The ellipse and line tests keep the same order.
  if (!HasFrames(this)) return false;
  const CSprite* s = MaskSprite(this);
  return !s || s->PreciseCollisionRectangle(PlacementOf(this), RoundedRect(x1, y1, x2, y2));
}

bool CInstance::CollisionEllipse(float x1, float y1, float x2, float y2, bool wantPrecise) {
  EnsureBoundingBox();
  if (marked_destroyed || !RectOverlapsBox(this, x1, y1, x2, y2)) return false;
  // An ellipse that rounds to no width or height has a zero radius, which InEllipse rejects
  // outright, so it is tested as a rectangle.
  if (Nearest(x1) == Nearest(x2) || Nearest(y1) == Nearest(y2))
    return CollisionRectangle(x1, y1, x2, y2, wantPrecise);
  const SpriteBox r = RoundedRect(x1, y1, x2, y2);
  const double cx = (static_cast<double>(x1) + x2) / 2, cy = (static_cast<double>(y1) + y2) / 2;
  // The bounding rectangles already overlap here. If the centre lies within the box's span on
  // either axis, the ellipse reaches the box; otherwise the box sits diagonally from the centre
  // and its corners decide. An ellipse in 0..20 by 0..20 misses a box starting at (18, 18), since
  // that corner gives 0.64 + 0.64.
  const bool centreAcross = (cx >= bbox_left && cx <= bbox_right) || (cy >= bbox_top && cy <= bbox_bottom);
  if (!centreAcross && !InEllipse(r, bbox_left, bbox_top) && !InEllipse(r, bbox_left, bbox_bottom) &&
      !InEllipse(r, bbox_right, bbox_top) && !InEllipse(r, bbox_right, bbox_bottom))
    return false;
  if (!wantPrecise || !precise) return true;
  if (!HasFrames(this)) return false;
  const CSprite* s = MaskSprite(this);
  return !s || s->PreciseCollisionEllipse(PlacementOf(this), r);
}

// Clips the segment to the box's left and right sides, then compares the heights of what is left
// with top and bottom. For a line from (0, 0) to (20, 10) and a box of 10..19 by 0..3, clipping
// moves the start to (10, 5); both ends are then at or beyond the bottom limit 4, so the line
// misses although its bounding rectangle overlaps the box.
bool CInstance::CollisionLine(float x1, float y1, float x2, float y2, bool wantPrecise) {
  EnsureBoundingBox();
  if (marked_destroyed || !RectOverlapsBox(this, x1, y1, x2, y2)) return false;
  double ax = x1, ay = y1, bx = x2, by = y2;
  // The clipping below takes a as the left end, so both coordinates are swapped together.
  if (ax > bx) {
    std::swap(ax, bx);
    std::swap(ay, by);
  }
  const double left = bbox_left, right = bbox_right + 1.0;
  // The height is moved along the line before ax changes, because the slope is worked out from the
  // old ax. The second condition avoids dividing by zero on a vertical line.
  if (left > ax && bx != ax) {
    ay += (by - ay) * (left - ax) / (bx - ax);
    ax = left;
  }
  if (bx > right && bx != ax) {
    by = ay + (by - ay) * (right - ax) / (bx - ax);
    bx = right;
  }
  const double top = bbox_top, bottom = bbox_bottom + 1.0;
  // Ends on opposite sides, or one within the limits, mean the clipped segment crosses the box.
  if ((ay < top && by < top) || (ay >= bottom && by >= bottom)) return false;
  if (!wantPrecise || !precise) return true;
  if (!HasFrames(this)) return false;
  const CSprite* s = MaskSprite(this);
  return !s || s->PreciseCollisionLine(PlacementOf(this), Nearest(ax), Nearest(ay), Nearest(bx), Nearest(by));
}

bool CInstance::CollisionInstance(CInstance* other, bool wantPrecise) {
  // Self is turned away here, so the placement searches over all instances need no separate check
  // that they skip the caller.
  if (!other || other == this || marked_destroyed || other->IsMarkedDestroyed()) return false;
  EnsureBoundingBox();
  other->EnsureBoundingBox();
  // Both edges are inclusive: boxes 0..9 and 9..20 share a column and go on, 0..9 and 10..20 do
  // not meet.
  if (other->bbox_left > bbox_right || bbox_left > other->bbox_right || other->bbox_top > bbox_bottom ||
      bbox_top > other->bbox_bottom)
    return false;
  if (!HasFrames(this) || !HasFrames(other)) return false;
  // One precise instance of the two is enough to bring in the masks of both.
  if (!wantPrecise || (!precise && !other->precise)) return true;
  const CSprite* a = MaskSprite(this);
  const CSprite* b = MaskSprite(other);
  return !a || !b || a->PreciseCollisionSprite(PlacementOf(this), *b, PlacementOf(other));
}

// ---- distances ----

float Instance_BoxDistance(CInstance* a, CInstance* b) {
  if (!a || !b || a == b || !a->IsActive()) return FAR_DISTANCE;
  a->EnsureBoundingBox();
  b->EnsureBoundingBox();
  // Gives the signed gap on one axis, 0 where the spans overlap. Boxes 3 apart across and 4 apart
  // down come out as 5. The conversion to double happens before subtracting, so distant boxes do
  // not overflow.
  auto gap = [](int32_t aLow, int32_t aHigh, int32_t bLow, int32_t bHigh) -> double {
    if (aHigh < bLow) return static_cast<double>(aHigh) - bLow;
    if (bHigh < aLow) return static_cast<double>(aLow) - bHigh;
    return 0.0;
  };
  const double dx = gap(a->bbox_left, a->bbox_right, b->bbox_left, b->bbox_right);
  const double dy = gap(a->bbox_top, a->bbox_bottom, b->bbox_top, b->bbox_bottom);
  return static_cast<float>(std::sqrt(dx * dx + dy * dy));
}

// The caller must pass an instance; null is not checked as it is in Instance_BoxDistance. The far
// edge is bbox_right itself, so with right 19 a point at 19.5 is 0.5 away, although
// CollisionPoint's box check still takes it in.
float Instance_PointDistance(CInstance* inst, float px, float py) {
  inst->EnsureBoundingBox();
  auto gap = [](double p, int32_t low, int32_t high) -> double {
    if (p < low) return p - low;
    if (p > high) return p - high;
    return 0.0;
  };
  const double dx = gap(px, inst->bbox_left, inst->bbox_right), dy = gap(py, inst->bbox_top, inst->bbox_bottom);
  return static_cast<float>(std::sqrt(dx * dx + dy * dy));
}

// ---- searches ----

CInstance* Collision_FindPoint(CInstance* self, float px, float py, int32_t target, bool precise, bool notme) {
  return FindFor(self, target, notme, [&](CInstance* i) { return i->CollisionPoint(px, py, precise); });
}

CInstance* Collision_FindRectangle(CInstance* self, float x1, float y1, float x2, float y2, int32_t target,
                                   bool precise, bool notme) {
  return FindFor(self, target, notme, [&](CInstance* i) { return i->CollisionRectangle(x1, y1, x2, y2, precise); });
}

CInstance* Collision_FindEllipse(CInstance* self, float x1, float y1, float x2, float y2, int32_t target,
                                 bool precise, bool notme) {
  return FindFor(self, target, notme, [&](CInstance* i) { return i->CollisionEllipse(x1, y1, x2, y2, precise); });
}

CInstance* Collision_FindLine(CInstance* self, float x1, float y1, float x2, float y2, int32_t target,
                              bool precise, bool notme) {
  return FindFor(self, target, notme, [&](CInstance* i) { return i->CollisionLine(x1, y1, x2, y2, precise); });
}

// Takes no self, so code asking about its own position may be handed its own instance.
CInstance* Instance_Position(float px, float py, int32_t target) {
  return FirstOfTarget(target, [&](CInstance* i) { return i->CollisionPoint(px, py, true); });
}

CInstance* Instance_Nearest(float px, float py, int32_t target) { return Extreme(px, py, target, true); }
CInstance* Instance_Furthest(float px, float py, int32_t target) { return Extreme(px, py, target, false); }

// Returns the first match in walk order, not the closest one.
CInstance* Instance_Place(CInstance* self, float x, float y, int32_t target) {
  if (!self) return nullptr;
  return AtTrialPlace(self, x, y, [&] {
    return FirstOfTarget(target, [&](CInstance* i) { return BoxesMeet(i, self) && i->CollisionInstance(self, true); });
  });
}

// A null self occupies nothing, so every place counts as empty for it; Instance_PlaceFree answers
// the same way.
bool Instance_PlaceEmpty(CInstance* self, float x, float y) {
  if (!self) return true;
  return AtTrialPlace(self, x, y, [&] {
    return FirstOfTarget(TARGET_ALL, [&](CInstance* i) { return BoxesMeet(i, self) && i->CollisionInstance(self, true); }) ==
           nullptr;
  });
}

bool Instance_PlaceFree(CInstance* self, float x, float y) {
  if (!self) return true;
  return AtTrialPlace(self, x, y, [&] {
    // Only solid instances block; that flag is read first, which spares the others the box and
    // mask work.
    return FirstOfTarget(TARGET_ALL,
                         [&](CInstance* i) { return i->solid && BoxesMeet(i, self) && i->CollisionInstance(self, true); }) ==
           nullptr;
  });
}

// Target comes before x and y here but after them in Instance_Place, so arguments cannot be passed
// on in the same order.
bool Instance_PlaceMeeting(CInstance* self, int32_t target, float x, float y) {
  return Instance_Place(self, x, y, target) != nullptr;
}

bool Instance_PositionMeeting(float px, float py, int32_t target) {
  return Instance_Position(px, py, target) != nullptr;
}

void Instance_PositionDestroy(float px, float py) {
  FirstOfTarget(TARGET_ALL, [&](CInstance* i) {
    // The flag keeps an instance whose destruction has begun from being destroyed again, should a
    // destruction lead back into this function.
    if (!i->destroy_started && i->CollisionPoint(px, py, true)) Instance_Destroy(i);
    return false;
  });
}

void Instance_PositionChange(float px, float py, int32_t object, bool performEvents) {
  // Checked before the walk, so a bad index leaves every instance as it was.
  if (!Object_Exists(object)) {
    Error_ReportRuntime(("Asking to change into non-existing object: " + std::to_string(object)).c_str(), false);
    return;
  }
  FirstOfTarget(TARGET_ALL, [&](CInstance* i) {
    if (i->CollisionPoint(px, py, true)) Instance_ChangeObject(i, object, performEvents);
    return false;
  });
}

int32_t Instance_Number(int32_t target) {
  int32_t count = 0;
  FirstOfTarget(target, [&](CInstance*) {
    ++count;
    return false;
  });
  // Instances changed into the object this stage are still filed under their old object.
  if (target >= 0 && target < FIRST_INSTANCE_ID && Object_Exists(target))
    for (int32_t k = 0; k < ObjectChangeList.count; ++k) {
      const CInstance* i = ObjectChangeList.items[k];
      // Compares the object itself, not its ancestors, unlike the family walk above.
      if (i->IsActive() && i->object_index == target) ++count;
    }
  return count;
}
