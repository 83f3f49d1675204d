/*
 * Gives game scripts their instance functions: finding, testing, creating, copying, changing and
 * (de)activating instances. A routine turns its arguments from reals into indices, floats and
 * flags, calls the collision, hash, lifecycle or room code, and writes any answer into result.
 * InitInstanceFunctions at the end registers the routines by script name; the Native_ functions
 * and Instance_Exists do the same work on plain values and can be called without script arguments.
 * The activation routines share ActivationChangeList: they set an instance's flag at once and note
 * it there, while the room's lists lag behind until the stage ends.
 */
#include "world/instance_builtins.h"

#include <cmath>
#include <vector>

#include "core/builtin_result.h"
#include "core/builtin_table.h"
#include "core/error_report.h"
#include "core/real_convert.h"
#include "core/registration_table.h"
#include "core/script_value.h"
#include "world/collision.h"
#include "world/event_dispatch.h"
#include "world/instance.h"
#include "world/instance_hash.h"
#include "world/instance_lifecycle.h"
#include "world/object.h"
#include "world/room.h"
#include "world/run_state.h"
#include "world/world_resources.h"

namespace {

// One signature for the routines, so that their addresses fit the BuiltinRoutine field of the
// table below.
#define ROUTINE(name) void name(ScriptValue& result, CInstance* self, CInstance* other, int argc, ScriptValue* args)

// Argument conversions of the family: objects by truncation or to nearest (ties to even).
int32_t Nearest(const ScriptValue* args, int i) { return qv::RoundToInt32(args[i].real); }
// The choice between the two conversions shows on fractions: 2.7 is object 2 here but 3 by
// Nearest, and -1.5 is -1 (self) here but -2 (other) by Nearest. Swapping them changes what a
// script's call means.
int32_t Trunc(const ScriptValue* args, int i) { return qv::TruncToInt32(args[i].real); }
float F(const ScriptValue* args, int i) { return static_cast<float>(args[i].real); }
// 0.5 is already true; 0.4 and negative numbers are false.
bool Flag(const ScriptValue* args, int i) { return args[i].real >= 0.5; }

// No instance is answered as TARGET_NOONE, so scripts compare an id and never see a null.
void SetId(ScriptValue& result, const CInstance* i) { SetReal(result, i ? i->id : TARGET_NOONE); }

// Takes null, so a failed hash lookup can be passed straight in.
bool Live(const CInstance* i) { return i && i->IsActive(); }

// -1 and -2 become the ids of self and other when those exist.
int32_t SelfOtherToId(int32_t target, const CInstance* self, const CInstance* other) {
  // Without a self or other the code falls through unchanged and goes on as a negative target.
  if (target == TARGET_SELF && self) return self->id;
  if (target == TARGET_OTHER && other) return other->id;
  return target;
}

// Called where there is no self, the place tests answer false, which for this one reads as "not
// free".
ROUTINE(F_PlaceFree) { SetBool(result, self && Instance_PlaceFree(self, F(args, 0), F(args, 1))); }
ROUTINE(F_PlaceEmpty) { SetBool(result, self && Instance_PlaceEmpty(self, F(args, 0), F(args, 1))); }

ROUTINE(F_PlaceMeeting) {
  // The target is resolved here because Instance_PlaceMeeting is given self but not other, and so
  // could not tell whom -2 means.
  const int32_t target = SelfOtherToId(Nearest(args, 2), self, other);
  SetBool(result, self && Instance_PlaceMeeting(self, target, F(args, 0), F(args, 1)));
}

// Distance from v to the nearest multiple of snap, with a small tolerance for float positions.
// With snap 16, 47.9995 is 0.0005 from 48 and passes, while 33 is 1 from 32 and fails. The snap
// must not be 0, since it divides; the caller passes only positive ones.
bool Snapped(float v, double snap) {
  return std::fabs(v - std::nearbyint(v / snap) * snap) < 0.001;
}

// A grid step of 0 or less leaves its axis unchecked, so with both steps 0 the answer is true for
// any self.
ROUTINE(F_PlaceSnapped) {
  if (!self) return SetBool(result, false);
  const double h = args[0].real, v = args[1].real;
  if (h > 0 && !Snapped(self->x, h)) return SetBool(result, false);
  SetBool(result, v <= 0 || Snapped(self->y, v));
}

ROUTINE(F_DistanceToPoint) {
  SetReal(result, self ? Instance_PointDistance(self, F(args, 0), F(args, 1)) : FAR_DISTANCE);
}

ROUTINE(F_DistanceToObject) {
  const int32_t target = Trunc(args, 0);
  // Stays the answer when nothing matches: an empty list, an object that does not exist, an id
  // that is not live.
  float best = FAR_DISTANCE;
  auto consider = [&](CInstance* q) {
    const float d = Instance_BoxDistance(q, self);
    if (d < best) best = d;
  };
  if (target == TARGET_OTHER) {
    best = Instance_BoxDistance(other, self);
  } else if (target == TARGET_ALL) {
    if (CRoom* room = Room_Current())
      for (CInstance* q = room->active.first; q; q = q->next) consider(q);
  } else if (target < FIRST_INSTANCE_ID) {
    // Targets below FIRST_INSTANCE_ID are object indices. The remaining negative ones, self among
    // them, must not reach Object_Data and leave the distance at FAR_DISTANCE.
    if (const CObject* o = target >= 0 ? Object_Data(target) : nullptr)
      for (ObjectInstanceNode* n = o->family.head; n; n = n->next) consider(n->instance);
  } else {
    CInstance* q = InstanceHash::Find(target);
    if (Live(q)) best = Instance_BoxDistance(q, self);
  }
  SetReal(result, best);
}

ROUTINE(F_CollisionPoint) {
  SetId(result, Collision_FindPoint(self, F(args, 0), F(args, 1), Nearest(args, 2), Flag(args, 3), Flag(args, 4)));
}

ROUTINE(F_CollisionRectangle) {
  SetId(result, Collision_FindRectangle(self, F(args, 0), F(args, 1), F(args, 2), F(args, 3), Nearest(args, 4),
                                        Flag(args, 5), Flag(args, 6)));
}

ROUTINE(F_CollisionCircle) {
  // The circle is passed on as the ellipse in its square: centre 100, 50 with radius 10 becomes
  // the box 90, 40 to 110, 60.
  const float xc = F(args, 0), yc = F(args, 1), r = F(args, 2);
  SetId(result,
        Collision_FindEllipse(self, xc - r, yc - r, xc + r, yc + r, Nearest(args, 3), Flag(args, 4), Flag(args, 5)));
}

ROUTINE(F_CollisionEllipse) {
  SetId(result, Collision_FindEllipse(self, F(args, 0), F(args, 1), F(args, 2), F(args, 3), Nearest(args, 4),
                                      Flag(args, 5), Flag(args, 6)));
}

ROUTINE(F_CollisionLine) {
  SetId(result, Collision_FindLine(self, F(args, 0), F(args, 1), F(args, 2), F(args, 3), Nearest(args, 4),
                                   Flag(args, 5), Flag(args, 6)));
}

// The n-th live candidate counting from 0; the test also follows a skipped candidate, so a
// negative n answers the first candidate of the walk whatever its state.
template <typename Walk>
CInstance* NthOf(int32_t n, Walk walk) {
  int32_t counted = 0;
  CInstance* found = nullptr;
  // The walk has to stop once the visitor returns true, or later candidates would overwrite the
  // one found. With n = 1 over a live, a deactivated and a live instance, the count goes 1, 1, 2
  // and the third is answered.
  walk([&](CInstance* i) {
    if (i->IsActive()) ++counted;
    if (counted > n) {
      found = i;
      return true;
    }
    return false;
  });
  return found;
}

ROUTINE(F_InstanceFind) {
  const int32_t target = Trunc(args, 0), n = Trunc(args, 1);
  CInstance* found = nullptr;
  if (target == TARGET_ALL) {
    if (CRoom* room = Room_Current())
      found = NthOf(n, [&](auto visit) {
        for (CInstance* i = room->active.first; i; i = i->next)
          if (visit(i)) return;
      });
  } else if (target >= FIRST_INSTANCE_ID) {
    CInstance* i = InstanceHash::Find(target);
    // An id names a single instance, so only position 0 can hold it.
    found = (n == 0 && Live(i)) ? i : nullptr;
  } else if (const CObject* o = target >= 0 ? Object_Data(target) : nullptr) {
    found = NthOf(n, [&](auto visit) {
      for (ObjectInstanceNode* node = o->family.head; node; node = node->next)
        if (visit(node->instance)) return;
    });
  }
  SetId(result, found);
}

ROUTINE(F_InstanceExists) { SetBool(result, Instance_Exists(self, other, Trunc(args, 0))); }

ROUTINE(F_InstanceNumber) { SetReal(result, Native_InstanceNumber(self, other, Nearest(args, 0))); }

ROUTINE(F_InstancePosition) { SetId(result, Instance_Position(F(args, 0), F(args, 1), Trunc(args, 2))); }
ROUTINE(F_InstanceNearest) { SetId(result, Instance_Nearest(F(args, 0), F(args, 1), Trunc(args, 2))); }
ROUTINE(F_InstanceFurthest) { SetId(result, Instance_Furthest(F(args, 0), F(args, 1), Trunc(args, 2))); }
ROUTINE(F_InstancePlace) { SetId(result, Instance_Place(self, F(args, 0), F(args, 1), Trunc(args, 2))); }

ROUTINE(F_InstanceCreate) {
  // All three arguments are checked before anything is made, so a string in any of them reports
  // the error, answers -1 and leaves the room as it was.
  for (int k = 0; k < 3; ++k)
    if (ScriptValue_Kind(args[k]) == VALUE_STRING) {
      Error_ReportRuntime("instance_create( ) error: Illegal type", false);
      return SetReal(result, -1);
    }
  SetReal(result, Native_InstanceCreate(args[0].real, args[1].real, args[2].real));
}

ROUTINE(F_InstanceCopy) {
  CRoom* room = Room_Current();
  if (!self || !room) return SetReal(result, TARGET_NOONE);
  CInstance* copy = room->CreateInstance(self->x, self->y, self->object_index);
  // The new instance's own id is kept aside and put back after CopyFrom, so the copy never ends up
  // sharing the id of its source.
  const int32_t id = copy->id;
  copy->CopyFrom(self, true);
  copy->id = id;
  // The event runs only after the id is restored, so script code in it sees the copy under its
  // final id.
  if (Flag(args, 0)) {
    Instance_PerformEvent(copy, copy, 0, 0);
    copy->create_done = true;
  }
  // Answered from the local, which nothing the event does to the copy can alter.
  SetReal(result, id);
}

ROUTINE(F_InstanceChange) {
  if (self) Instance_ChangeObject(self, Trunc(args, 0), Flag(args, 1));
}

ROUTINE(F_InstanceDestroy) { Native_InstanceDestroy(self); }

ROUTINE(F_InstanceSprite) {
  if (self) self->SetSpriteIndex(Trunc(args, 0));
}

ROUTINE(F_PositionEmpty) { SetBool(result, !Instance_PositionMeeting(F(args, 0), F(args, 1), TARGET_ALL)); }

ROUTINE(F_PositionMeeting) {
  // Truncates where place_meeting rounds to nearest: a target of 2.6 is object 2 here and 3 there.
  const int32_t target = SelfOtherToId(Trunc(args, 2), self, other);
  SetBool(result, Instance_PositionMeeting(F(args, 0), F(args, 1), target));
}

ROUTINE(F_PositionDestroy) { Instance_PositionDestroy(F(args, 0), F(args, 1)); }

ROUTINE(F_PositionChange) { Instance_PositionChange(F(args, 0), F(args, 1), Trunc(args, 2), Flag(args, 3)); }

// ---- activation ----
// Only the flag and the change list move here; the room re-files the instances when the stage
// ends, so opposite calls within a stage cancel out.

void SetDeactivated(CInstance* i, bool deactivated) {
  // The list holds an instance once however often its flag changes in a stage, and the last flag
  // written is the one that counts. An instance whose flag ends as it began still stays listed.
  InstanceList_AddUnique(&ActivationChangeList, i);
  i->deactivated = deactivated;
}

// Candidates from the active list, then the deactivated list, gathered before any flag moves.
std::vector<CInstance*> Candidates(bool forActivation) {
  std::vector<CInstance*> out;
  out.reserve(32);
  CRoom* room = Room_Current();
  if (!room) return out;
  // Both lists are walked because the flag runs ahead of them: an instance deactivated earlier in
  // this stage still lies in the active list, and a later activation must find it there.
  for (RoomInstanceList* list : {&room->active, &room->deactivated})
    for (CInstance* i = list->first; i; i = i->next) {
      if (i->IsMarkedDestroyed()) continue;
      // The flag decides, not the list: activation takes the deactivated instances, deactivation
      // the others.
      if (i->deactivated == forActivation) out.push_back(i);
    }
  return out;
}

bool OfObject(const CInstance* i, int32_t object) {
  // Matches the object itself or any descendant of it, so naming a parent object reaches the
  // instances of its children.
  return i->object_index == object || (i->object && i->object->HasAncestor(object));
}

// Outside the region by the box when the instance has a sprite or mask, else by its position.
bool OutsideRegion(CInstance* i, float left, float top, float width, float height) {
  const float right = left + width, bottom = top + height;
  const bool shaped = World_SpriteExists(i->sprite_index) || World_SpriteExists(i->mask_index);
  if (shaped) {
    // The box is computed lazily, so it must be brought up to date before its edges are read;
    // after a move it would still show the old place.
    i->EnsureBoundingBox();
    // The comparisons are strict, so touching counts as inside: a region from 100 with width 50
    // ends at 150, and a box whose left edge is 150 is not outside.
    return left > i->bbox_right || i->bbox_left > right || top > i->bbox_bottom || i->bbox_top > bottom;
  }
  return left > i->x || i->x > right || top > i->y || i->y > bottom;
}

void KeepSelfActive(CInstance* self, bool notme, bool onlyWhenDeactivated) {
  if (!self || !notme || self->IsMarkedDestroyed()) return;
  // Keeps an instance the call did not deactivate off the change list.
  if (onlyWhenDeactivated && !self->deactivated) return;
  SetDeactivated(self, false);
}

ROUTINE(F_InstanceDeactivateAll) {
  // Self is switched off with the rest and then switched back on when the script asked for it,
  // which leaves it one list entry and a clear flag.
  for (CInstance* i : Candidates(false)) SetDeactivated(i, true);
  KeepSelfActive(self, Flag(args, 0), false);
}

ROUTINE(F_InstanceDeactivateObject) {
  const int32_t target = Nearest(args, 0);
  if (target == TARGET_SELF || target == TARGET_OTHER) {
    if (CInstance* i = target == TARGET_SELF ? self : other) SetDeactivated(i, true);
  } else if (target == TARGET_ALL) {
    for (CInstance* i : Candidates(false)) SetDeactivated(i, true);
  } else if (target >= FIRST_INSTANCE_ID) {
    CInstance* i = InstanceHash::Find(target);
    if (Live(i)) SetDeactivated(i, true);
  } else if (Object_Exists(target)) {
    for (CInstance* i : Candidates(false))
      if (OfObject(i, target)) SetDeactivated(i, true);
  }
}

ROUTINE(F_InstanceDeactivateRegion) {
  const bool inside = Flag(args, 4);
  // Unequal means chosen. With inside true, an instance in the region gives false != true and is
  // deactivated; with inside false, one outside gives true != false and is deactivated.
  for (CInstance* i : Candidates(false))
    if (OutsideRegion(i, F(args, 0), F(args, 1), F(args, 2), F(args, 3)) != inside) SetDeactivated(i, true);
  // Self may have been spared by the region test, so it is reactivated only if its flag is set.
  KeepSelfActive(self, Flag(args, 5), true);
}

ROUTINE(F_InstanceActivateAll) {
  for (CInstance* i : Candidates(true)) SetDeactivated(i, false);
}

ROUTINE(F_InstanceActivateObject) {
  const int32_t target = Nearest(args, 0);
  if (target == TARGET_SELF || target == TARGET_OTHER) {
    CInstance* i = target == TARGET_SELF ? self : other;
    if (i && !i->IsMarkedDestroyed()) SetDeactivated(i, false);
  } else if (target == TARGET_ALL) {
    for (CInstance* i : Candidates(true)) SetDeactivated(i, false);
  } else if (target >= FIRST_INSTANCE_ID) {
    CInstance* i = InstanceHash::Find(target);
    // Live cannot serve here, as it turns down the very instances wanted: the deactivated ones.
    // The mark is therefore tested by itself.
    if (i && i->deactivated && !i->IsMarkedDestroyed()) SetDeactivated(i, false);
  } else {
    for (CInstance* i : Candidates(true))
      if (OfObject(i, target)) SetDeactivated(i, false);
  }
}

ROUTINE(F_InstanceActivateRegion) {
  const bool inside = Flag(args, 4);
  // The region test reads as in deactivation, but over the instances whose flag is set.
  for (CInstance* i : Candidates(true))
    if (OutsideRegion(i, F(args, 0), F(args, 1), F(args, 2), F(args, 3)) != inside) SetDeactivated(i, false);
}

#undef ROUTINE

}  // namespace

double Native_InstanceCreate(double x, double y, double object) {
  CInstance* i = Instance_Create(qv::TruncToInt32(object), static_cast<float>(x), static_cast<float>(y));
  // -1 tells the script that no instance was made.
  return i ? i->id : -1;
}

void Native_InstanceDestroy(CInstance* self) { Instance_Destroy(self); }

int32_t Native_InstanceNumber(CInstance* self, CInstance* other, int32_t target) {
  // Self and other are answered here because Instance_Number receives only the target and cannot
  // know who is calling.
  if (target == TARGET_SELF) return Live(self) ? 1 : 0;
  if (target == TARGET_OTHER) return Live(other) ? 1 : 0;
  return Instance_Number(target);
}

bool Instance_Exists(CInstance* self, CInstance* other, int32_t target) {
  if (target == TARGET_ALL) return Instance_Number(TARGET_ALL) > 0;
  // Self and other are handled before the negative test below, which would answer false for them.
  if (target == TARGET_SELF) return Live(self);
  if (target == TARGET_OTHER) return Live(other);
  if (target < 0) return false;
  if (target >= FIRST_INSTANCE_ID) return Live(InstanceHash::Find(target));
  const CObject* o = Object_Data(target);
  if (!o) return false;
  for (ObjectInstanceNode* n = o->family.head; n; n = n->next)
    if (Live(n->instance)) return true;
  // Activated this stage and not yet back in the object's lists.
  for (int32_t k = 0; k < ActivationChangeList.count; ++k) {
    const CInstance* i = ActivationChangeList.items[k];
    // The change list also holds instances deactivated in this stage, so each entry still has to
    // be live.
    if (Live(i) && i->object_index == target) return true;
  }
  return false;
}

void InitInstanceFunctions() {
  struct Row {
    const char* name;
    BuiltinRoutine routine;
    // Must cover the highest argument the routine reads, since the routines index args without
    // looking at argc: collision_circle reads up to args[5] and so is registered with 6.
    int32_t args;
  };
  QV_REGISTRATION_TABLE static const Row kRows[] = {
      {"place_free", F_PlaceFree, 2},
      {"place_empty", F_PlaceEmpty, 2},
      {"place_meeting", F_PlaceMeeting, 3},
      {"place_snapped", F_PlaceSnapped, 2},
      {"distance_to_point", F_DistanceToPoint, 2},
      {"distance_to_object", F_DistanceToObject, 1},
      {"collision_point", F_CollisionPoint, 5},
      {"collision_rectangle", F_CollisionRectangle, 7},
      {"collision_circle", F_CollisionCircle, 6},
      {"collision_ellipse", F_CollisionEllipse, 7},
      {"collision_line", F_CollisionLine, 7},
      {"instance_find", F_InstanceFind, 2},
      {"instance_exists", F_InstanceExists, 1},
      {"instance_number", F_InstanceNumber, 1},
      {"instance_position", F_InstancePosition, 3},
      {"instance_nearest", F_InstanceNearest, 3},
      {"instance_furthest", F_InstanceFurthest, 3},
      {"instance_place", F_InstancePlace, 3},
      {"instance_create", F_InstanceCreate, 3},
      {"instance_copy", F_InstanceCopy, 1},
      {"instance_change", F_InstanceChange, 2},
      {"instance_destroy", F_InstanceDestroy, 0},
      {"instance_sprite", F_InstanceSprite, 1},
      {"position_empty", F_PositionEmpty, 2},
      {"position_meeting", F_PositionMeeting, 3},
      {"position_destroy", F_PositionDestroy, 2},
      {"position_change", F_PositionChange, 4},
      {"instance_deactivate_all", F_InstanceDeactivateAll, 1},
      {"instance_deactivate_object", F_InstanceDeactivateObject, 1},
      {"instance_deactivate_region", F_InstanceDeactivateRegion, 6},
      {"instance_activate_all", F_InstanceActivateAll, 0},
      {"instance_activate_object", F_InstanceActivateObject, 1},
      {"instance_activate_region", F_InstanceActivateRegion, 5},
  };
  for (const Row& r : kRows) Code_Function_Register(r.name, r.routine, r.args);
}
