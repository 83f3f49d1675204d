// Display and window built-ins: the display mode and system pointer, and the game window's
// caption, cursor, full screen, position, size and colour, with the mouse through the views.
#pragma once

void InitWindowFunctions();
