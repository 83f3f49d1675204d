// The steam_* built-ins (registered whether or not the store library started, so a game can
// always call them; while it is off each answers -1 or "") and the win8_* stubs of a platform
// that does not exist here.
#pragma once

#include <cstdint>

// Starts the store layer with the game data's application id, then registers the steam_* family.
void InitSteamFunctions();
// Registers the win8_* stubs: each returns 0 and logs that the platform is not supported.
void InitWin8Functions();
