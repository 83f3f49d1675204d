// What the menu rooms share with the end of a round: the one discovery listener.
#pragma once

#include "game/logic/frame.h"

namespace game {

// Closes the listener on which hosts' announcements arrive, when one is open, and leaves
// `broadcastServer` at -1. The main menu opens a new one at every entry; a host's restart closes
// it on the way out.
void CloseDiscoveryListener(CInstance* self, CInstance* other);

}  // namespace game
