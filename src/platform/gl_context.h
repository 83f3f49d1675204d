// The OpenGL 3.3 core context of the game window.
#pragma once

namespace platform {

// Sets the context attributes a window must be created with (before Window_Create makes it).
void GL_PrepareWindowAttributes(bool withAlpha = true);
// Creates the context for the game window and makes it current; false without a window or
// when the driver cannot give OpenGL 3.3 core.
bool GL_CreateContext();
void GL_DestroyContext();
bool GL_HasContext();
void GL_SwapBuffers();
// 1 waits for the vertical blank, 0 does not.
void GL_SetSwapInterval(int interval);
// Size of the window's drawable in pixels; 0 x 0 without a window or while minimised.
void GL_GetDrawableSize(int* width, int* height);
// Bits of alpha the default framebuffer has.
int GL_DefaultAlphaBits();
// Last error text of the window system.
const char* GL_LastError();

}  // namespace platform
