// The chandelier trap, the fire axe and blood. Both traps switch on their user event 10: the
// host runs it from a player's interact action, a client from the trap packet.
#include <algorithm>

#include "game/logic/frame.h"
#include "game/logic/handlers.h"
#include "game/logic/surfaces.h"

namespace game {

GAME_EVENT(qvs_Object_objChandTrap_Create_0) {
  Set(self, var::image_speed, 0);
  I(self, inst::beenActivated) = 0;
}

// While it falls the host hurts every player strictly inside the zone below it (one step kills;
// a corpse is held at 0, and nobody goes below it). Every machine stops the fall once the last frame is reached; a fallen
// chandelier triggered again is past it at its next step and stops at once.
GAME_EVENT(qvs_Object_objChandTrap_Step_0) {
  if (Truth(G(global::haveServer)) && Gt(Get(self, var::image_speed), 0)) {
    With(self, other, objPlayer, [](CInstance* self, CInstance* other) {
      const double px = Get(self, var::x).Real(), py = Get(self, var::y).Real();
      const double cx = Get(other, var::x).Real(), cy = Get(other, var::y).Real();
      const double bottom = cy + Get(other, var::sprite_height).Real();
      if (!(Gt(px, cx - 100) && Lt(px, cx + 100) && Gt(py, cy) && Lt(py, bottom))) return;
      // Never below 0: the health byte of the game data cannot carry less, and a player at 0 is
      // dead on every screen.
      I(self, inst::mHealth) = std::max(0.0, I(self, inst::mHealth).Real() - 4);
    });
  }
  if (Ge(Get(self, var::image_index), Get(self, var::image_number).Real() - 1)) Set(self, var::image_speed, 0);
}

GAME_EVENT(qvs_Object_objChandTrap_Other_20) {
  Set(self, var::image_speed, 0.25);
  I(self, inst::beenActivated) = 1;
}

GAME_EVENT(qvs_Object_objFireAxe_Create_0) {
  I(self, inst::used) = 0;
  Set(self, var::image_index, 0);
  Set(self, var::image_speed, 0);
}

// Taken: the empty mount shows.
GAME_EVENT(qvs_Object_objFireAxe_Other_20) {
  I(self, inst::used) = 1;
  Set(self, var::image_index, 1);
}

// The blood's system is drawn by hand into `SurfaceActive`; the type's ten settings in order.
GAME_EVENT(qvs_Object_objBlood_Create_0) {
  I(self, inst::blood_ps) = Call(self, other, fn::part_system_create);
  Call(self, other, fn::part_system_automatic_draw, I(self, inst::blood_ps), false);
  const Value p = Call(self, other, fn::part_type_create);
  I(self, inst::blood_p) = p;
  Call(self, other, fn::part_type_shape, p, 1);  // disk
  Call(self, other, fn::part_type_size, p, 0.1, 0.3, -0.01, 0);
  Call(self, other, fn::part_type_scale, p, 1, 1);
  Call(self, other, fn::part_type_color2, p, 255, 0);  // red to black
  Call(self, other, fn::part_type_alpha3, p, 1, 1, 0.5);
  Call(self, other, fn::part_type_speed, p, 0.5, 3, 0, 0);
  Call(self, other, fn::part_type_gravity, p, 0.3, 270);
  Call(self, other, fn::part_type_direction, p, 0, 359, 0, 20);
  Call(self, other, fn::part_type_blend, p, false);
  Call(self, other, fn::part_type_life, p, 40, 60);
}

// The round's teardown may have freed both already (-1).
GAME_EVENT(qvs_Object_objBlood_Destroy_0) {
  if (Ge(I(self, inst::blood_p), 0)) Call(self, other, fn::part_type_destroy, I(self, inst::blood_p));
  if (Ge(I(self, inst::blood_ps), 0)) Call(self, other, fn::part_system_destroy, I(self, inst::blood_ps));
  I(self, inst::blood_p) = -1;
  I(self, inst::blood_ps) = -1;
}

// Particles live at room positions; the system is shifted so they land at view positions.
GAME_EVENT(qvs_Object_objBlood_Draw_0) {
  EnsureViewSurface(self, other, global::SurfaceActive);
  Call(self, other, fn::surface_set_target, G(global::SurfaceActive));
  Call(self, other, fn::part_system_position, I(self, inst::blood_ps), -Get(self, var::view_xview, 0).Real(),
       -Get(self, var::view_yview, 0).Real());
  Call(self, other, fn::part_system_drawit, I(self, inst::blood_ps));
  Call(self, other, fn::surface_reset_target);
}

}  // namespace game
