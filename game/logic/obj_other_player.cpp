// objOtherPlayer: a player seen on a client, as the host reports it. The client's receive
// script writes its position, sprite, facing, colour, health and weapon from every packet; the
// animation alone runs here.
#include "game/logic/frame.h"
#include "game/logic/handlers.h"
#include "game/logic/surfaces.h"

namespace game {

GAME_EVENT(qvs_Object_objOtherPlayer_Create_0) {
  Set(self, var::image_speed, 0.5);
  I(self, inst::mHealth) = 4;
}

// A death animation stops on its last frame and stays there: the dead stay dead for the round.
// At speed 0.5 from a shorter sprite's frames the index meets the last frame exactly.
GAME_EVENT(qvs_Object_objOtherPlayer_Step_0) {
  const Value sprite = Get(self, var::sprite_index);
  if (!Eq(sprite, sprFatalFront) && !Eq(sprite, sprFatalBack)) return;
  const Value last = Call(self, other, fn::sprite_get_number, sprite).Real() - 1;
  if (Eq(Get(self, var::image_index), last)) Set(self, var::image_speed, 0);
}

// Into `SurfaceActive`, so that it shows only where the own player can see.
GAME_EVENT(qvs_Object_objOtherPlayer_Draw_0) {
  DrawSelfIntoViewSurface(self, other, global::SurfaceActive, Get(self, var::image_blend).Real());
}

}  // namespace game
