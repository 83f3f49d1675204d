// The game window (SDL2). It is created hidden with an OpenGL-capable surface; the graphics
// layer shows it at the first present. Its events are read by the window procedure.
#pragma once

struct SDL_Window;

namespace platform {

enum WindowStyle {
  WINDOW_FIXED = 0,      // caption, system menu, minimise box
  WINDOW_RESIZABLE = 1,  // overlapped window
  WINDOW_POPUP = 2,      // full screen, no frame
};

// Clamps the client size to the screen, centres the window and creates it hidden. False (and
// no window) when the video system or the window cannot be made.
bool Window_Create(int clientWidth, int clientHeight, int style, const char* title);
void Window_Destroy();
bool Window_Exists();
SDL_Window* Window_Handle();

void Window_Show();
bool Window_IsShown();
// Client size in pixels; 0 x 0 while minimised.
void Window_GetClientSize(int* width, int* height);
// Sets the client size; the window's top-left corner is kept, or the window is centred.
void Window_SetClientSize(int width, int height, bool keepPosition);
void Window_GetPosition(int* x, int* y);
// Size of the window with its frame.
void Window_GetOuterSize(int* width, int* height);
void Window_SetPosition(int x, int y);
void Window_SetStyle(int style);
int Window_GetStyle();
void Window_SetTitle(const char* utf8);

// Drains the pending window messages; true when one asked to close the window. For loops that
// run without the window procedure (the message pump of the world reads them otherwise).
bool Window_PollCloseRequest();

}  // namespace platform
