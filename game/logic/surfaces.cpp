/*
 * Keeps the shared view-sized surfaces alive and draws instances into them, shifted from room to
 * view coordinates. Each draw sets the surface as target and resets it afterwards, so later
 * drawing goes to the usual target again.
 */
#include "game/logic/surfaces.h"

namespace game {

void EnsureViewSurface(CInstance* self, CInstance* other, global::Slot s) {
  // A surface that exists is left uncleared, which keeps what earlier drawers put there.
  if (Truth(Call(self, other, fn::surface_exists, G(s)))) return;
  const double id = Call(self, other, fn::surface_create, Get(self, var::view_wview, 0),
                         Get(self, var::view_hview, 0))
                        .Real();
  G(s) = id;
  Call(self, other, fn::surface_set_target, id);
  Call(self, other, fn::draw_clear_alpha, 0, 0);
  Call(self, other, fn::surface_reset_target);
}

void DrawSelfIntoViewSurface(CInstance* self, CInstance* other, global::Slot s, double colour) {
  EnsureViewSurface(self, other, s);
  Call(self, other, fn::surface_set_target, G(s));
  // Subtracting the view's corner gives the surface position: x 500 in a view starting at 320
  // lands at 180.
  DrawSpriteExt(self, Get(self, var::sprite_index).Real(), Get(self, var::image_index).Real(),
                Get(self, var::x).Real() - Get(self, var::view_xview, 0).Real(),
                Get(self, var::y).Real() - Get(self, var::view_yview, 0).Real(),
                Get(self, var::image_xscale).Real(), Get(self, var::image_yscale).Real(), 0, colour, 1);
  Call(self, other, fn::surface_reset_target);
}

}  // namespace game
