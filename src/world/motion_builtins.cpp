/*
 * Makes motion, path following, motion planning and planning grids callable from scripts. Each
 * routine converts its arguments and hands the work to the Motion functions, the instance's own
 * methods or a grid looked up by its number. InitMotionFunctions ties the script names to the
 * routines. No routine looks at argc, so the count registered for a name must cover the highest
 * argument index its routine reads. Without a calling instance the routines that need one do
 * nothing, or answer 0 where they give a result.
 */
#include "world/motion_builtins.h"

#include "core/builtin_result.h"
#include "core/builtin_table.h"
#include "core/error_report.h"
#include "core/real_convert.h"
#include "core/registration_table.h"
#include "core/script_value.h"
#include "data/path.h"
#include "world/collision.h"
#include "world/instance.h"
#include "world/instance_hash.h"
#include "world/motion.h"
#include "world/motion_planning.h"
#include "world/object.h"
#include "world/room.h"
#include "world/run_state.h"

namespace {

// The one signature that the registration table accepts. Routines with no answer leave result
// untouched.
#define ROUTINE(name) void name(ScriptValue& result, CInstance* self, CInstance* other, int argc, ScriptValue* args)

int32_t Int(const ScriptValue* args, int i) { return qv::RoundToInt32(args[i].real); }
float F(const ScriptValue* args, int i) { return static_cast<float>(args[i].real); }
// A script boolean is a number: 0.5 and above is true, while 0.4 and negative values are false.
bool Flag(const ScriptValue* args, int i) { return args[i].real >= 0.5; }

// ---- motion ----

ROUTINE(F_MoveRandom) {
  if (self) Motion_Random(self, F(args, 0), F(args, 1));
}
ROUTINE(F_MoveSnap) {
  if (self) Motion_Snap(self, F(args, 0), F(args, 1));
}
ROUTINE(F_MoveTowardsPoint) {
  if (self) Motion_TowardsPoint(self, F(args, 0), F(args, 1), F(args, 2));
}
ROUTINE(F_MoveContact) {
  if (!self) return;
  // The place decides the way of moving: from a free one the instance advances until it touches a
  // solid, from a blocked one it backs out along the same direction. The -1 selects the default
  // limit of 1000 steps.
  if (Instance_PlaceFree(self, self->x, self->y)) Motion_Contact(self, F(args, 0), -1, false);
  else Motion_Outside(self, F(args, 0), -1, false);
}
ROUTINE(F_MoveContactSolid) {
  if (self) Motion_Contact(self, F(args, 0), F(args, 1), false);
}
ROUTINE(F_MoveContactAll) {
  if (self) Motion_Contact(self, F(args, 0), F(args, 1), true);
}
ROUTINE(F_MoveOutsideSolid) {
  // Whether a free place was reached is not passed on to the script.
  if (self) Motion_Outside(self, F(args, 0), F(args, 1), false);
}
ROUTINE(F_MoveOutsideAll) {
  if (self) Motion_Outside(self, F(args, 0), F(args, 1), true);
}
// Serves two script names, move_bounce and move_bounce_solid.
ROUTINE(F_MoveBounceSolid) {
  if (self) Motion_Bounce(self, Flag(args, 0), false);
}
ROUTINE(F_MoveBounceAll) {
  if (self) Motion_Bounce(self, Flag(args, 0), true);
}
ROUTINE(F_MoveWrap) {
  // The margin version wraps whatever the motion is; Motion_Wrap, which looks at the speed, is not
  // used by these built-ins.
  if (self) Motion_WrapMargin(self, Flag(args, 0), Flag(args, 1), F(args, 2));
}
ROUTINE(F_MotionSet) {
  if (!self) return;
  self->SetDirection(F(args, 0));
  self->SetSpeed(F(args, 1));
}
ROUTINE(F_MotionAdd) {
  if (self) self->AddMotion(F(args, 0), F(args, 1));
}
ROUTINE(F_PathStart) {
  // The order differs from the script's: its fourth argument is inverted and goes in ahead of the
  // third.
  if (self) self->StartPath(Int(args, 0), F(args, 1), 1, 0, !Flag(args, 3), Int(args, 2));
}
ROUTINE(F_PathEnd) {
  // Only the index changes; the other fields of the instance keep their values.
  if (self) self->path_index = -1;
}

// ---- motion planning ----

// The path of argument i; null (and the report) when it does not exist.
CPath* PathArg(const ScriptValue* args, int i) {
  // Callers look the path up before they test self, so a missing path is reported even when there
  // is no calling instance.
  const int32_t index = Int(args, i);
  if (!Path_Exists(index)) {
    Error_ReportRuntime("Trying to assign to a non-existing path.", false);
    return nullptr;
  }
  return Path_Data(index);
}

ROUTINE(F_MpLinearStep) {
  // With TARGET_ALL the flag decides what blocks the way: every instance when it is set, solid
  // ones only when it is not.
  SetReal(result, self && Motion_LinearStep(self, F(args, 0), F(args, 1), F(args, 2), TARGET_ALL, Flag(args, 3)));
}
ROUTINE(F_MpLinearStepObject) {
  // The closing true counts only if the script itself passes TARGET_ALL as the object; for other
  // targets Motion_PlaceFreeFor ignores it.
  SetReal(result, self && Motion_LinearStep(self, F(args, 0), F(args, 1), F(args, 2), Int(args, 3), true));
}
ROUTINE(F_MpPotentialStep) {
  SetReal(result,
          self && Motion_PotentialStep(self, F(args, 0), F(args, 1), F(args, 2), TARGET_ALL, Flag(args, 3)));
}
ROUTINE(F_MpPotentialStepObject) {
  SetReal(result, self && Motion_PotentialStep(self, F(args, 0), F(args, 1), F(args, 2), Int(args, 3), true));
}
// Needs no instance: the settings are shared, so a change applies to every later potential step
// and path, whoever asks for it.
ROUTINE(F_MpPotentialSettings) { Motion_PotentialSettings(F(args, 0), F(args, 1), F(args, 2), Flag(args, 3)); }

ROUTINE(F_MpLinearPath) {
  CPath* path = PathArg(args, 0);
  SetReal(result, path && self &&
                      Motion_LinearPath(self, path, F(args, 1), F(args, 2), F(args, 3), TARGET_ALL, Flag(args, 4)));
}
ROUTINE(F_MpLinearPathObject) {
  CPath* path = PathArg(args, 0);
  SetReal(result,
          path && self && Motion_LinearPath(self, path, F(args, 1), F(args, 2), F(args, 3), Int(args, 4), true));
}
ROUTINE(F_MpPotentialPath) {
  CPath* path = PathArg(args, 0);
  // Arguments 3 and 4 are the step size and the length factor. The factor has no counterpart in
  // the linear version, so the flag moves on to argument 5.
  SetReal(result, path && self &&
                      Motion_PotentialPath(self, path, F(args, 1), F(args, 2), F(args, 3), F(args, 4), TARGET_ALL,
                                           Flag(args, 5)));
}
ROUTINE(F_MpPotentialPathObject) {
  CPath* path = PathArg(args, 0);
  SetReal(result, path && self &&
                      Motion_PotentialPath(self, path, F(args, 1), F(args, 2), F(args, 3), F(args, 4), Int(args, 5),
                                           true));
}

ROUTINE(F_MpGridCreate) {
  // The answer is the grid's number for the other grid routines, or -1 when the sizes are refused.
  SetReal(result, MotionGrid_Create(Int(args, 0), Int(args, 1), Int(args, 2), Int(args, 3), Int(args, 4),
                                    Int(args, 5)));
}
// The number may be given to a grid created later, so a script must not keep using it.
ROUTINE(F_MpGridDestroy) { MotionGrid_Destroy(Int(args, 0)); }
ROUTINE(F_MpGridClearAll) {
  // The lookup gives null for an unknown or destroyed grid, and the call then does nothing; the
  // other grid routines follow the same pattern.
  if (CGrid* g = MotionGrid_Get(Int(args, 0))) g->ClearAll();
}
ROUTINE(F_MpGridClearCell) {
  // Counted in cells, whereas the rectangle routines take room coordinates.
  if (CGrid* g = MotionGrid_Get(Int(args, 0))) g->ClearCell(Int(args, 1), Int(args, 2));
}
ROUTINE(F_MpGridClearRectangle) {
  if (CGrid* g = MotionGrid_Get(Int(args, 0))) g->ClearRectangle(Int(args, 1), Int(args, 2), Int(args, 3), Int(args, 4));
}
ROUTINE(F_MpGridAddCell) {
  if (CGrid* g = MotionGrid_Get(Int(args, 0))) g->AddCell(Int(args, 1), Int(args, 2));
}
ROUTINE(F_MpGridAddRectangle) {
  if (CGrid* g = MotionGrid_Get(Int(args, 0))) g->AddRectangle(Int(args, 1), Int(args, 2), Int(args, 3), Int(args, 4));
}

ROUTINE(F_MpGridAddInstances) {
  CGrid* g = MotionGrid_Get(Int(args, 0));
  if (!g) return;
  const int32_t target = Int(args, 1);
  const bool precise = Flag(args, 2);
  // The special targets are tested first, then instance ids from FIRST_INSTANCE_ID up, and what is
  // left is taken as an object index. A negative value that matches no special target ends as null
  // and marks nothing.
  if (target == TARGET_SELF || target == TARGET_OTHER) {
    if (CInstance* i = target == TARGET_SELF ? self : other) g->AddInstance(i, precise);
  } else if (target == TARGET_ALL) {
    if (CRoom* room = Room_Current())
      for (CInstance* i = room->active.first; i; i = i->next) g->AddInstance(i, precise);
  } else if (target >= FIRST_INSTANCE_ID) {
    CInstance* i = InstanceHash::Find(target);
    // An id can belong to an instance that is not active; such a one is left out, just as the walk
    // over the room's active list leaves it out.
    if (i && i->IsActive()) g->AddInstance(i, precise);
  } else if (const CObject* o = target >= 0 ? Object_Data(target) : nullptr) {
    for (ObjectInstanceNode* n = o->instances.head; n; n = n->next) g->AddInstance(n->instance, precise);
  }
}

ROUTINE(F_MpGridPath) {
  CGrid* g = MotionGrid_Get(Int(args, 0));
  // A missing grid answers 0 before the path is looked up, so no path error is reported in that
  // case.
  if (!g) return SetReal(result, 0);
  CPath* path = PathArg(args, 1);
  SetReal(result, path && g->FindPath(path, F(args, 2), F(args, 3), F(args, 4), F(args, 5), Flag(args, 6)));
}

ROUTINE(F_MpGridDraw) {
  if (CGrid* g = MotionGrid_Get(Int(args, 0))) g->Draw();
}

#undef ROUTINE

}  // namespace

void InitMotionFunctions() {
  struct Row {
    const char* name;
    BuiltinRoutine routine;
    int32_t args;
  };
  // A new routine needs a row here, with a count one above the highest index it reads:
  // F_MpGridPath reads up to args[6] and so has 7.
  QV_REGISTRATION_TABLE static const Row kRows[] = {
      {"move_random", F_MoveRandom, 2},
      {"move_snap", F_MoveSnap, 2},
      {"move_towards_point", F_MoveTowardsPoint, 3},
      {"move_contact", F_MoveContact, 1},
      {"move_contact_solid", F_MoveContactSolid, 2},
      {"move_contact_all", F_MoveContactAll, 2},
      {"move_outside_solid", F_MoveOutsideSolid, 2},
      {"move_outside_all", F_MoveOutsideAll, 2},
      {"move_bounce", F_MoveBounceSolid, 1},
      {"move_bounce_solid", F_MoveBounceSolid, 1},
      {"move_bounce_all", F_MoveBounceAll, 1},
      {"move_wrap", F_MoveWrap, 3},
      {"motion_set", F_MotionSet, 2},
      {"motion_add", F_MotionAdd, 2},
      {"path_start", F_PathStart, 4},
      {"path_end", F_PathEnd, 0},
      {"mp_linear_step", F_MpLinearStep, 4},
      {"mp_linear_path", F_MpLinearPath, 5},
      {"mp_linear_step_object", F_MpLinearStepObject, 4},
      {"mp_linear_path_object", F_MpLinearPathObject, 5},
      {"mp_potential_settings", F_MpPotentialSettings, 4},
      {"mp_potential_step", F_MpPotentialStep, 4},
      {"mp_potential_path", F_MpPotentialPath, 6},
      {"mp_potential_step_object", F_MpPotentialStepObject, 4},
      {"mp_potential_path_object", F_MpPotentialPathObject, 6},
      {"mp_grid_create", F_MpGridCreate, 6},
      {"mp_grid_destroy", F_MpGridDestroy, 1},
      {"mp_grid_clear_all", F_MpGridClearAll, 1},
      {"mp_grid_clear_cell", F_MpGridClearCell, 3},
      {"mp_grid_clear_rectangle", F_MpGridClearRectangle, 5},
      {"mp_grid_add_cell", F_MpGridAddCell, 3},
      {"mp_grid_add_rectangle", F_MpGridAddRectangle, 5},
      {"mp_grid_add_instances", F_MpGridAddInstances, 3},
      {"mp_grid_path", F_MpGridPath, 7},
      {"mp_grid_draw", F_MpGridDraw, 1},
  };
  for (const Row& r : kRows) Code_Function_Register(r.name, r.routine, r.args);
}
