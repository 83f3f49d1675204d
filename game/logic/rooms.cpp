// Room creation code and the creation code of placed instances.
#include "game/logic/frame.h"
#include "game/logic/handlers.h"

namespace game {

namespace {

// A new render surface of w x h, cleared to transparent black.
double ClearedSurface(CInstance* self, CInstance* other, double w, double h) {
  const double id = Call(self, other, fn::surface_create, w, h).Real();
  Call(self, other, fn::surface_set_target, id);
  Call(self, other, fn::draw_clear_alpha, 0, 0);
  Call(self, other, fn::surface_reset_target);
  return id;
}

}  // namespace

// The render surfaces and the round's seed, then on to the menu.
GAME_EVENT(qvs_Room_init_Create) {
  G(global::Surface) = ClearedSurface(self, other, 1536, 1024);
  G(global::Mask) = ClearedSurface(self, other, 1536, 1024);
  G(global::SurfaceActive) = ClearedSurface(self, other, 1536, 1024);
  // The view cone lies in the middle of a surface twice its width.
  const double coneW = Call(self, other, fn::sprite_get_width, sprView).Real();
  const double coneH = Call(self, other, fn::sprite_get_height, sprView).Real();
  const double view = ClearedSurface(self, other, 2 * coneW, coneH);
  G(global::View) = view;
  Call(self, other, fn::surface_set_target, view);
  Call(self, other, fn::draw_sprite, sprView, 0, coneW * 0.5, 0);
  Call(self, other, fn::surface_reset_target);
  Call(self, other, fn::randomize);
  G(global::seed) = IRandom(5000);
  G(global::traitor) = 0;
  G(global::traitorNum) = -1;
  G(global::soundMute) = 0;
  G(global::musicMute) = 0;
  Call(self, other, fn::room_goto, MainMenu);
}
GAME_EVENT(qvs_Room_MainMenu_Create) {}
GAME_EVENT(qvs_RoomCC_serverBrowser_107_Create) {}
GAME_EVENT(qvs_Room_serverLobby_Create) {}
GAME_EVENT(qvs_Room_rmGame_Create) {}

}  // namespace game
