// The desktop display: its size, colour depth and refresh rate, its modes, and the system
// cursor position.
#pragma once

namespace platform {

struct DisplayMode {
  int width = 0, height = 0, bitsPerPixel = 0, refreshRate = 0;
};

// Starts the video subsystem once; false when no display can be reached.
bool Display_EnsureVideo();
// Keeps SDL from launching a session bus where the desktop has none (before any SDL start).
void Display_AvoidLaunchingSessionBus();
// In sanitizer builds, keeps the OpenGL driver loaded to the end of the process so the leaks it
// keeps are named (and suppressed) at exit; nothing otherwise.
void Display_KeepGraphicsDriverLoaded();
// Stops the video subsystem and SDL itself (the window must be gone).
void Display_Shutdown();
// The primary display's current mode; false when it cannot be read. A 24-bit desktop counts
// as 32 bits (its pixels are four bytes).
bool Display_GetCurrentMode(DisplayMode* out);
int Display_GetScreenWidth();   // 0 when unknown
int Display_GetScreenHeight();  // 0 when unknown
// Whether the display offers a mode matching every field above 0; `apply` also makes it the
// full-screen mode of the game window.
bool Display_ChangeMode(int width, int height, int frequency, int bits, bool apply);
bool Display_GetCursorPosition(int* x, int* y);
void Display_SetCursorPosition(int x, int y);

}  // namespace platform
