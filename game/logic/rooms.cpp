// Room creation code and the creation code of placed instances.
#include "game/logic/frame.h"
#include "game/logic/handlers.h"
#include "game/logic/network_shared.h"

namespace game {

namespace {

constexpr double kSurfaceW = 1536;
constexpr double kSurfaceH = 1024;

void Clear(CInstance* self, CInstance* other, double surface) {
  Call(self, other, fn::surface_set_target, surface);
  Call(self, other, fn::draw_clear_alpha, 0, 0);
  Call(self, other, fn::surface_reset_target);
}

// A new render surface of w x h, cleared to transparent black.
double ClearedSurface(CInstance* self, CInstance* other, double w, double h) {
  const double id = Call(self, other, fn::surface_create, w, h).Real();
  Clear(self, other, id);
  return id;
}

// Globals outlive a restart, so slot s may still hold its surface from the last start; it is
// used again when it still exists and no slot before it in this pass holds the same id (every
// slot starts at 0 before the first start).
bool Reusable(CInstance* self, CInstance* other, global::Slot s, const global::Slot* earlier, int count) {
  for (int k = 0; k < count; ++k)
    if (Eq(G(earlier[k]), G(s))) return false;
  return Truth(Call(self, other, fn::surface_exists, G(s)));
}

}  // namespace

// The render surfaces and the round's seed, then on to the menu.
GAME_EVENT(qvs_Room_init_Create) {
  const global::Slot kSurfaces[] = {global::Surface, global::Mask, global::SurfaceActive, global::View};
  for (int k = 0; k < 3; ++k) {
    if (Reusable(self, other, kSurfaces[k], kSurfaces, k))
      Clear(self, other, G(kSurfaces[k]).Real());
    else
      G(kSurfaces[k]) = ClearedSurface(self, other, kSurfaceW, kSurfaceH);
  }
  // The view cone's surface (twice the cone's width) is made by the renderer when a round first
  // needs it: it is large and the menus never show it. A surface kept from the last start is
  // used again; until then the slot names none.
  if (!Reusable(self, other, global::View, kSurfaces, 3)) G(global::View) = -1;
  Call(self, other, fn::randomize);
  G(global::seed) = IRandom(5000);
  G(global::traitor) = 0;
  G(global::traitorNum) = -1;
  G(global::soundMute) = 0;
  G(global::musicMute) = 0;
  Call(self, other, fn::room_goto, MainMenu);
}

GAME_EVENT(qvs_Room_MainMenu_Create) {}

// A fresh network controller for every lobby: it hosts or joins as `haveServer` says.
GAME_EVENT(qvs_Room_serverLobby_Create) {
  if (InstanceExists(self, other, objNetworkController))
    With(self, other, objNetworkController, [](CInstance* s, CInstance*) { InstanceDestroy(s); });
  G(global::ntwk) = InstanceCreate(0, 0, objNetworkController);
}

// The music, and a player object for every player. The host simulates every player, in number
// order, each on a random start point; a client makes its own player and a stand-in for every
// other one, which the host's game-data packets move into place; traps the host set off before
// the client got here fall now.
GAME_EVENT(qvs_Room_rmGame_Create) {
  if (!Truth(G(global::musicMute))) Call(self, other, fn::audio_play_music, sndMusic2, true);
  if (Truth(G(global::haveServer))) {
    for (double i = 0; i < G(global::playerTotal).Real(); ++i) {
      for (double j = 8; j >= 0; --j) G(global::Keys).SetAt(i, j, 0);
      const double spawn =
          Call(self, other, fn::instance_find, objSpawn, IRandom(InstanceNumber(self, other, objSpawn) - 1)).Real();
      const double player = InstanceCreate(GetOn(spawn, var::x).Real(), GetOn(spawn, var::y).Real(), objPlayer);
      SetOn(player, var::image_xscale, 0.25);
      SetOn(player, var::image_yscale, 0.25);
      if (Eq(i, G(global::traitorNum))) Set(player, inst::mAmITheTraitor, 1);
    }
    return;
  }
  for (double i = 0; i < G(global::playerTotal).Real(); ++i) {
    const double object = Eq(i, G(global::MyNumber)) ? objPlayer : objOtherPlayer;
    const double player = InstanceCreate(200 + 25 * i, 2800, object);
    SetOn(player, var::image_xscale, 0.25);
    SetOn(player, var::image_yscale, 0.25);
  }
  if (Truth(G(global::traitor))) Set(objPlayer, inst::mAmITheTraitor, 1);
  FireKeptTraps(self, other);
}

}  // namespace game
