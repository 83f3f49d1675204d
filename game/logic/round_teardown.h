// What a round leaves behind when it ends. Room ends run no destroy events in this game, so the
// lists and systems that the round's instances own are freed here, once, when the game leaves
// the round for an end room, or when a test tears a round down.
#pragma once

#include "game/logic/frame.h"

namespace game {

// Frees every list and system owned by the round's instances (players' weapon lists, doors'
// partner lists, the controller's colour list...). Safe to call when nothing is left to free.
void TearDownRound(CInstance* self, CInstance* other);

// The end of a round, however it came (the host's verdict, the host's game-over packet on a
// client, the timer): the blood goes, the state is the lobby's again and the game moves to the end
// room. The round's lists are set aside, not freed: the rest of this step (a key, the wheel) may
// still use them; the end room frees them (FreeLeftRound). Telling the clients is the caller's part.
void LeaveRound(CInstance* self, CInstance* other, bool traitorWon);
// Frees the lists LeaveRound set aside; nothing when none are.
void FreeLeftRound(CInstance* self, CInstance* other);

}  // namespace game
