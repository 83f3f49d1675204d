// The round HUD's one piece of text that has rules of its own, and where its buttons take clicks.
#pragma once

#include "game/logic/frame.h"

namespace game {

// The timer's reading: minutes, ":" and the seconds, with a leading 0 below 10 ("4:09", "4:10").
Value TimerText(CInstance* self, CInstance* other, const Value& mins, const Value& secs);

// Whether the pointer lies on one of the round's mute buttons: such a click is the button's only.
bool PointerOnHudButton(CInstance* self, CInstance* other);

}  // namespace game
