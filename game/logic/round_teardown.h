// What a round leaves behind when it ends. Room ends run no destroy events in this game, so the
// lists and systems that the round's instances own are freed here, once, when the game leaves
// the round (the end rooms and a restart call it).
#pragma once

#include "game/logic/frame.h"

namespace game {

// Frees every list and system owned by the round's instances (players' weapon lists, doors'
// partner lists, the controller's colour list...). Safe to call when nothing is left to free.
void TearDownRound(CInstance* self, CInstance* other);

}  // namespace game
