#include "game/logic/surfaces.h"

namespace game {

void EnsureViewSurface(CInstance* self, CInstance* other, global::Slot s) {
  if (Truth(Call(self, other, fn::surface_exists, G(s)))) return;
  const double id = Call(self, other, fn::surface_create, Get(self, var::view_wview, 0),
                         Get(self, var::view_hview, 0))
                        .Real();
  G(s) = id;
  Call(self, other, fn::surface_set_target, id);
  Call(self, other, fn::draw_clear_alpha, 0, 0);
  Call(self, other, fn::surface_reset_target);
}

}  // namespace game
