// A second top-level window beside the game window for tools drawn with Dear ImGui (the debug
// form). It has its own ImGui context and draws through SDL's software renderer, so the game's
// OpenGL context and its dialogs' ImGui context are never disturbed: each frame makes the tool's
// context current, and both are restored when the frame is shown.
#pragma once

union SDL_Event;

namespace platform {

// Opens the window (shown) to the right of the game window, or to its left when the right has
// no room. False when the video system or the window cannot be made. Opening an open window
// keeps it.
bool ToolWindow_Open(const char* title, int width, int height);
void ToolWindow_Close();
bool ToolWindow_IsOpen();
// Starts an ImGui frame in the tool's context; false (and nothing started) when no window is open.
// Every BeginFrame that returns true is closed by EndFrame.
bool ToolWindow_BeginFrame();
// Renders and shows the frame, then restores the previous ImGui and OpenGL contexts.
void ToolWindow_EndFrame();
// The tool window's events go to its ImGui context and never to the game: true when the event
// was the tool window's.
bool ToolWindow_FilterEvent(const SDL_Event& event);
// True once after the user asked to close the tool window.
bool ToolWindow_TakeCloseRequest();
// The window's position on the screen and its client size.
void ToolWindow_GetRect(int* x, int* y, int* width, int* height);

}  // namespace platform
