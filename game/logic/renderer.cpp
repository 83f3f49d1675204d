// The visibility renderer and the GUI layer.
//
// objRender composes the game view from the surfaces the other drawers filled this frame:
// `Surface` (house and doors) and `SurfaceActive` (other players and blood). The traitor and a
// dead own player see everything. Anyone else sees the house everywhere but darkened outside
// the visible region, and `SurfaceActive` only inside it; the region is the room pieces the own
// player overlaps, cut by its view cone. The mask blends keep a pixel where both the pieces and
// the cone are opaque (destination alpha x source plus source alpha x destination). Colour and
// alpha blend with the same factors on the alpha render targets, so the half-black rectangle
// leaves the mask's alpha at 0.75 inside the region and 0.25 outside, and multiplying the house
// by it shows the house at three quarters of its brightness inside and a quarter outside.
//
// No own player in the room (only a host that sent bad numbers gets there): the mask stays
// empty, so the view shows the house at the darkened level and no other player or blood, as
// for a player standing between two pieces. Reading a missing player's health as 0 would
// otherwise turn on the see-all view.
#include <cmath>

#include "game/logic/frame.h"
#include "game/logic/handlers.h"
#include "game/logic/surfaces.h"

namespace game {

namespace {

constexpr double kNoone = -4;
constexpr int bm_normal = 0;
constexpr int bm_src_alpha = 5;
constexpr int bm_dest_alpha = 7;
constexpr int bm_dest_colour = 9;
constexpr double c_white = 16777215;

// The view cone, drawn once into a surface twice its width so that its opaque part starts at
// the surface's horizontal centre.
void EnsureViewCone(CInstance* self, CInstance* other, double width, double height) {
  if (Truth(Call(self, other, fn::surface_exists, G(global::View)))) return;
  G(global::View) = Call(self, other, fn::surface_create, width, height);
  Call(self, other, fn::surface_set_target, G(global::View));
  Call(self, other, fn::draw_clear_alpha, 0, 0);
  Call(self, other, fn::draw_sprite, sprView, 0, width * 0.25, 0);
  Call(self, other, fn::surface_reset_target);
}

// The visible region of the frame into `Mask`: the pieces the player overlaps, times the cone
// centred on the player (mirrored when it faces left).
void BuildMask(CInstance* self, CInstance* other, double player, double width, double height) {
  const double vx = Get(self, var::view_xview, 0).Real(), vy = Get(self, var::view_yview, 0).Real();
  if (!Truth(Call(self, other, fn::surface_exists, G(global::Mask))))
    G(global::Mask) = Call(self, other, fn::surface_create, Get(self, var::view_wview, 0), Get(self, var::view_hview, 0));
  Call(self, other, fn::surface_set_target, G(global::Mask));
  Call(self, other, fn::draw_clear_alpha, 0, 0);
  if (player != kNoone) {
    With(self, other, objRmParent, [&](CInstance* self, CInstance* other) {
      if (!Truth(Call(self, other, fn::place_meeting, Get(self, var::x), Get(self, var::y), player))) return;
      DrawSpriteExt(self, Get(self, var::sprite_index).Real(), Get(self, var::image_index).Real(),
                    Get(self, var::x).Real() - vx, Get(self, var::y).Real() - vy, 1, 1.5, 0, c_white, 1);
    });
    Call(self, other, fn::draw_set_blend_mode_ext, bm_dest_alpha, bm_src_alpha);
    const double s = Lt(GetOn(player, var::image_xscale), 0) ? -1 : 1;
    Call(self, other, fn::draw_surface_ext, G(global::View), GetOn(player, var::x).Real() - width * 0.5 * s - vx,
         GetOn(player, var::y).Real() - 0.5 * height - vy, s, 1, 0, c_white, 1);
  }
  Call(self, other, fn::surface_reset_target);
}

// Cuts `SurfaceActive` to the mask, darkens the house outside it, and puts both on screen.
void ComposeMasked(CInstance* self, CInstance* other) {
  const Value vx = Get(self, var::view_xview, 0), vy = Get(self, var::view_yview, 0);
  Call(self, other, fn::surface_set_target, G(global::SurfaceActive));
  Call(self, other, fn::draw_set_blend_mode_ext, bm_dest_alpha, bm_src_alpha);
  Call(self, other, fn::draw_surface, G(global::Mask), 0, 0);
  Call(self, other, fn::surface_reset_target);

  // Half black over the whole mask: where it is empty the house ends at half brightness.
  Call(self, other, fn::surface_set_target, G(global::Mask));
  DrawSetBlendMode(bm_normal);
  DrawSetAlpha(0.5);
  Call(self, other, fn::draw_rectangle, 0, 0, Get(self, var::view_wview, 0), Get(self, var::view_hview, 0), false);
  DrawSetAlpha(1);
  Call(self, other, fn::surface_reset_target);

  Call(self, other, fn::draw_surface, G(global::Surface), vx, vy);
  Call(self, other, fn::draw_set_blend_mode_ext, bm_dest_colour, bm_src_alpha);
  Call(self, other, fn::draw_surface, G(global::Mask), vx, vy);
  DrawSetBlendMode(bm_normal);
  Call(self, other, fn::draw_surface, G(global::SurfaceActive), vx, vy);
}

}  // namespace

GAME_EVENT(qvs_Object_objRender_Draw_0) {
  I(self, inst::width) = Call(self, other, fn::sprite_get_width, sprView).Real() * 2;
  I(self, inst::height) = Call(self, other, fn::sprite_get_height, sprView);
  const double width = I(self, inst::width).Real(), height = I(self, inst::height).Real();
  EnsureViewCone(self, other, width, height);
  const double player = Call(self, other, fn::instance_find, objPlayer, 0).Real();  // noone when none

  // A lost surface shows only what the room draws itself this frame; the drawers remake it.
  if (!Truth(Call(self, other, fn::surface_exists, G(global::Surface))) ||
      !Truth(Call(self, other, fn::surface_exists, G(global::SurfaceActive))))
    return;

  const bool seeAll = std::trunc(G(global::traitor).Real()) != 0 ||
                      (player != kNoone && Le(Get(player, inst::mHealth), 0));
  if (seeAll) {
    DrawSetBlendMode(bm_normal);
    Call(self, other, fn::draw_surface, G(global::Surface), Get(self, var::view_xview, 0), Get(self, var::view_yview, 0));
    Call(self, other, fn::draw_surface, G(global::SurfaceActive), Get(self, var::view_xview, 0),
         Get(self, var::view_yview, 0));
  } else {
    BuildMask(self, other, player, width, height);
    ComposeMasked(self, other);
  }

  // Moving things are drawn afresh every frame.
  Call(self, other, fn::surface_set_target, G(global::SurfaceActive));
  Call(self, other, fn::draw_clear_alpha, 0, 0);
  Call(self, other, fn::surface_reset_target);
}

// The own player's weapon in the bottom-right corner of the port: the frame always, the icon
// of a knife or an axe over it.
GAME_EVENT(qvs_Object_objGui_Draw_64) {
  const double player = Call(self, other, fn::instance_find, objPlayer, 0).Real();
  With(self, other, player, [](CInstance* self, CInstance* other) {
    const double gx = Get(self, var::view_wport, 0).Real() - Call(self, other, fn::sprite_get_width, sprHolder).Real() * 0.25;
    const double gy = Get(self, var::view_hport, 0).Real() - Call(self, other, fn::sprite_get_height, sprHolder).Real() * 0.25;
    DrawSpriteExt(self, sprHolder, 0, gx, gy, 0.5, 0.5, 0, c_white, 0.5);
    if (Eq(I(self, inst::mCurrentWeapon), AXE)) DrawSpriteExt(self, sprAxe, 0, gx, gy, 0.5, 0.5, 0, c_white, 0.6);
    if (Eq(I(self, inst::mCurrentWeapon), KNIFE)) DrawSpriteExt(self, sprKnife, 0, gx, gy, 0.5, 0.5, 0, c_white, 0.6);
  });
}

}  // namespace game
