// The older session-based multiplayer built-ins (mplay_*). Nothing here reaches a network:
// each answers failure, zero or an empty text so that games calling them keep running; the
// socket built-ins are the networking of this engine.
#pragma once

// Registers the 29 built-ins in their fixed order.
void InitMPlayFunctions();
