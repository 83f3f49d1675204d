// Opening the game window and the graphics device, presenting frames, and closing both: the
// calls the runner's entry point makes around its frame loop.
#pragma once

#include <cstdint>

// Creates the game window (hidden; the first present shows it) at the header's window size and
// opens the device on it. infoFlags are the header's info flags (full screen 0x1, vertical sync
// 0x2, interpolation 0x8, keep aspect 0x10, resizable 0x40). False when either fails.
bool GR_Startup_OpenWindow(int width, int height, uint32_t infoFlags, const char* caption);
// One frame that shows only the clear colour (BGR, as scripts give colours): begin, clear,
// end and present.
bool GR_Startup_PresentFrame(uint32_t colour);
// Shows the window, black, before the first frame (outside any frame): a new window's first
// mapping and swap are slow, and done while the game data still loads they are off the way to
// the first frame. Only the back buffer is cleared; the screen texture is left as it is.
bool GR_Startup_ShowCleared();
// Frees the screen texture, releases the device and destroys the window.
void GR_Startup_Close();
