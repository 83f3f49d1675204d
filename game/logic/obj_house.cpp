// objHouse: the house picture and its collision mask. It never draws to the screen: each frame
// it repaints the house into `Surface`, which the renderer composes.
#include "game/logic/frame.h"
#include "game/logic/handlers.h"
#include "game/logic/surfaces.h"

namespace game {

// The walls, floors and ceilings the players test against.
GAME_EVENT(qvs_Object_objHouse_Create_0) { Set(self, var::mask_index, sprHouseMask); }

// Depth 15 draws first: the clear here comes before the doors add themselves in the same frame.
// The scale is fixed (1 x 1.5 covers the room), not the instance's.
GAME_EVENT(qvs_Object_objHouse_Draw_0) {
  EnsureViewSurface(self, other, global::Surface);
  Call(self, other, fn::surface_set_target, G(global::Surface));
  Call(self, other, fn::draw_clear_alpha, 0, 0);
  DrawSpriteExt(self, Get(self, var::sprite_index).Real(), 0, -Get(self, var::view_xview, 0).Real(),
                -Get(self, var::view_yview, 0).Real(), 1, 1.5, 0, 16777215, 1);
  Call(self, other, fn::surface_reset_target);
}

}  // namespace game
