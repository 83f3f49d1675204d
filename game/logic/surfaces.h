// The view surfaces every drawer of the game room shares.
#pragma once

#include "game/logic/frame.h"

namespace game {

// Makes sure the surface held in global slot s exists: a missing or lost one is recreated at
// the size of view 0 and cleared to transparent black. Every drawer calls this before it
// draws into `Surface`, `SurfaceActive` or `Mask`.
void EnsureViewSurface(CInstance* self, CInstance* other, global::Slot s);

// Draws self's sprite and frame at its position and scale into the view surface in slot s
// (ensured first), in view coordinates, in the given colour, opaque: how the doors, remote
// players and players other than the own one reach the renderer.
void DrawSelfIntoViewSurface(CInstance* self, CInstance* other, global::Slot s, double colour);

}  // namespace game
