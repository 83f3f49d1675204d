// The motion actions: speeds, directions, gravity and friction, moves to points, random free
// places, snapping, wrapping, contact and bounce, paths and motion-planning steps.
#include <cmath>
#include <cstring>

#include "core/error_report.h"
#include "core/random.h"
#include "core/run_globals.h"
#include "data/sprite.h"
#include "lib/action_common.h"
#include "lib/action_units.h"

namespace action {

// Carries out motion actions on the calling instance, either by writing its built-in variables
// through SetVar or by forwarding to a named built-in such as move_snap through ForwardReal.
// Speeds, gravity, friction and path values pass through RelativeTo with their current value, and
// target points through PointX and PointY. The random move is the one action that searches: it
// draws grid places and asks place_free about each before moving. The routine here moves nothing
// and only stores a flag in the run globals.
ACTION_ROUTINE(F_ActionSetRelative) { g_RunGlobals.actionRelative = Flag(Real(argc, args, 0)); }

// The pattern is three rows of three read from the bottom row of the screen up; the centre
// stops.
ACTION_ROUTINE(F_ActionMove) {
  const ScriptValue& pattern = Arg(argc, args, 0);
  // A non-string argument becomes null here, so it fails with the same error as a pattern of the
  // wrong length.
  const char* text = ScriptValue_Kind(pattern) == VALUE_STRING ? pattern.str : nullptr;
  if (text == nullptr || std::strlen(text) != 9) {
    Error_ReportRuntime("Wrong argument to action_move().", false);
    return;
  }
  // Must come before the draw loop, which would never end on a pattern without a '1'. Speed and
  // direction stay as they were.
  if (std::strchr(text, '1') == nullptr) return;
  SetVar(self, "speed", RelativeTo(Var(self, "speed"), Real(argc, args, 1)));
  int32_t k = 0;
  // Draws cells until a marked one comes up, so no marked cell is favoured by its position.
  do k = Random_Below(9);
  while (text[k] != '1');
  // Indexed like the pattern: "000000010" marks index 7, the middle of the top row, and gives 90.
  // Entry 4 is only a filler.
  static constexpr double kDirections[9] = {225, 270, 315, 180, 0, 0, 135, 90, 45};
  SetVar(self, "direction", kDirections[k]);
  // The centre overrides the speed set above, also when that speed was relative.
  if (k == 4) SetVar(self, "speed", 0);
}

ACTION_ROUTINE(F_ActionSetMotion) {
  const double direction = Real(argc, args, 0), speed = Real(argc, args, 1);
  // Relative motion goes to motion_add as one direction and speed pair; the two are not added to
  // their variables separately.
  if (Relative()) {
    ForwardReal("motion_add", self, other, {direction, speed});
    return;
  }
  SetVar(self, "direction", direction);
  SetVar(self, "speed", speed);
}

ACTION_ROUTINE(F_ActionSetHSpeed) { SetVar(self, "hspeed", RelativeTo(Var(self, "hspeed"), Real(argc, args, 0))); }
ACTION_ROUTINE(F_ActionSetVSpeed) { SetVar(self, "vspeed", RelativeTo(Var(self, "vspeed"), Real(argc, args, 0))); }

ACTION_ROUTINE(F_ActionSetGravity) {
  // The angle and the strength each pass through RelativeTo, so a relative action changes both.
  SetVar(self, "gravity_direction", RelativeTo(Var(self, "gravity_direction"), Real(argc, args, 0)));
  SetVar(self, "gravity", RelativeTo(Var(self, "gravity"), Real(argc, args, 1)));
}

ACTION_ROUTINE(F_ActionSetFriction) { SetVar(self, "friction", RelativeTo(Var(self, "friction"), Real(argc, args, 0))); }

ACTION_ROUTINE(F_ActionMovePoint) {
  // Only the target is treated as a point; argument 2, the speed, is passed on as given.
  ForwardReal("move_towards_point", self, other,
              {PointX(self, Real(argc, args, 0)), PointY(self, Real(argc, args, 1)), Real(argc, args, 2)});
}

// Places the instance without any collision test; a caller that needs a free place must check it
// first.
void MoveTo(CInstance* self, double x, double y) {
  SetVar(self, "x", x);
  SetVar(self, "y", y);
}

ACTION_ROUTINE(F_ActionMoveTo) { MoveTo(self, PointX(self, Real(argc, args, 0)), PointY(self, Real(argc, args, 1))); }
ACTION_ROUTINE(F_ActionMoveStart) { MoveTo(self, Var(self, "xstart"), Var(self, "ystart")); }

namespace {

// A draw in [low, high), snapped down to the grid; an empty range gives its low end.
int32_t DrawOnAxis(int32_t low, int32_t high, int32_t snap) {
  // The test keeps a zero or negative bound away from Random_Below. Low 10 and high 50 draw from
  // 10 to 49.
  int32_t g = high > low ? low + Random_Below(high - low) : low;
  // With a snap of 16, 37 becomes 32. Flooring a double also takes negatives down, so -5 becomes
  // -16 where integer division would give 0.
  if (snap > 0) g = static_cast<int32_t>(std::floor(static_cast<double>(g) / snap) * snap);
  return g;
}

}  // namespace

ACTION_ROUTINE(F_ActionMoveRandom) {
  if (self == nullptr) return;
  const double roomW = Var(nullptr, "room_width"), roomH = Var(nullptr, "room_height");
  // Without a sprite or mask the instance counts as a point and may land anywhere in the room.
  int32_t xlo = 0, xhi = Nearest(roomW), ylo = 0, yhi = Nearest(roomH);
  if (Sprite_Exists(Nearest(Var(self, "sprite_index"))) || Sprite_Exists(Nearest(Var(self, "mask_index")))) {
    const double x = Var(self, "x"), y = Var(self, "y");  // the box variables recompute a dirty box
    // Limits for the origin that keep the whole box in the room. With x 100, a box from 84 to 115
    // and a room 640 wide, xlo is 16 and xhi is 625.
    xlo = Nearest(x - Var(self, "bbox_left"));
    xhi = Nearest(roomW + x - Var(self, "bbox_right"));
    ylo = Nearest(y - Var(self, "bbox_top"));
    yhi = Nearest(roomH + y - Var(self, "bbox_bottom"));
  }
  const int32_t hs = Nearest(Real(argc, args, 0)), vs = Nearest(Real(argc, args, 1));
  // After 99 blocked places the instance stays where it is, and no error is reported.
  for (int tries = 0; tries < 99; ++tries) {
    const int32_t gx = DrawOnAxis(xlo, xhi, hs);
    const int32_t gy = DrawOnAxis(ylo, yhi, vs);
    if (ForwardReal("place_free", self, other, {gx, gy}) != 0) {
      MoveTo(self, gx, gy);
      return;
    }
  }
}

ACTION_ROUTINE(F_ActionSnap) { ForwardReal("move_snap", self, other, {Real(argc, args, 0), Real(argc, args, 1)}); }

ACTION_ROUTINE(F_ActionWrap) {
  const int32_t d = Nearest(Real(argc, args, 0));
  // Mode 0 sets the first flag, 1 the second and 2 both; other modes do nothing, as does a wrap
  // hook that is not set.
  if (d < 0 || d > 2 || self == nullptr || State().ops.wrap == nullptr) return;
  State().ops.wrap(self, d == 0 || d == 2, d == 1 || d == 2);
}

ACTION_ROUTINE(F_ActionReverseXDir) { SetVar(self, "hspeed", -Var(self, "hspeed")); }
ACTION_ROUTINE(F_ActionReverseYDir) { SetVar(self, "vspeed", -Var(self, "vspeed")); }

ACTION_ROUTINE(F_ActionMoveContact) {
  // Argument 2 only chooses the built-in and is not passed on.
  const bool all = Flag(Real(argc, args, 2));
  ForwardReal(all ? "move_contact_all" : "move_contact_solid", self, other, {Real(argc, args, 0), Real(argc, args, 1)});
}

// Only a type of exactly 1 bounces against every instance.
ACTION_ROUTINE(F_ActionBounce) {
  const bool all = Real(argc, args, 1) == 1;
  ForwardReal(all ? "move_bounce_all" : "move_bounce_solid", self, other, {Flag(Real(argc, args, 0)) ? 1 : 0});
}

ACTION_ROUTINE(F_ActionPath) {
  ForwardReal("path_start", self, other,
              {Real(argc, args, 0), Real(argc, args, 1), Real(argc, args, 2), Real(argc, args, 3)});
}

ACTION_ROUTINE(F_ActionPathEnd) { ForwardReal("path_end", self, other, {}); }

ACTION_ROUTINE(F_ActionPathPosition) {
  SetVar(self, "path_position", RelativeTo(Var(self, "path_position"), Real(argc, args, 0)));
}

ACTION_ROUTINE(F_ActionPathSpeed) { SetVar(self, "path_speed", RelativeTo(Var(self, "path_speed"), Real(argc, args, 0))); }

ACTION_ROUTINE(F_ActionLinearStep) {
  ForwardReal("mp_linear_step", self, other,
              {PointX(self, Real(argc, args, 0)), PointY(self, Real(argc, args, 1)), Real(argc, args, 2),
               Flag(Real(argc, args, 3)) ? 1 : 0});
  // The action's result is 0 whatever the step returned.
  SetReal(result, 0);
}

ACTION_ROUTINE(F_ActionPotentialStep) {
  ForwardReal("mp_potential_step", self, other,
              {PointX(self, Real(argc, args, 0)), PointY(self, Real(argc, args, 1)), Real(argc, args, 2),
               Flag(Real(argc, args, 3)) ? 1 : 0});
  SetReal(result, 0);
}

}  // namespace action
