#include "platform/gl_context.h"

#include "platform/display.h"

#include <SDL.h>

#include "platform/dialog_backend.h"
#include "platform/window.h"

namespace platform {
namespace {
SDL_GLContext g_context = nullptr;
}

void GL_PrepareWindowAttributes(bool withAlpha) {
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
  SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
  SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
  SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
  SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, withAlpha ? 8 : 0);
  SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
  SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 8);
  SDL_GL_SetAttribute(SDL_GL_MULTISAMPLEBUFFERS, 0);
  SDL_GL_SetAttribute(SDL_GL_MULTISAMPLESAMPLES, 0);
}

bool GL_CreateContext() {
  if (g_context) return true;
  SDL_Window* w = Window_Handle();
  if (!w) return false;
  g_context = SDL_GL_CreateContext(w);
  if (!g_context) return false;
  SDL_GL_MakeCurrent(w, g_context);
  Display_KeepGraphicsDriverLoaded();
  return true;
}

void GL_DestroyContext() {
  if (!g_context) return;
  SDL_GL_DeleteContext(g_context);
  g_context = nullptr;
}

bool GL_HasContext() { return g_context != nullptr; }

void GL_SwapBuffers() {
  Dialog_DrawOverlay();
  if (g_context && Window_Handle()) SDL_GL_SwapWindow(Window_Handle());
}

void GL_SetSwapInterval(int interval) {
  if (g_context) SDL_GL_SetSwapInterval(interval);
}

void GL_GetDrawableSize(int* w, int* h) {
  *w = *h = 0;
  if (Window_Handle()) SDL_GL_GetDrawableSize(Window_Handle(), w, h);
}

int GL_DefaultAlphaBits() {
  int bits = 0;
  if (g_context) SDL_GL_GetAttribute(SDL_GL_ALPHA_SIZE, &bits);
  return bits;
}

const char* GL_LastError() { return SDL_GetError(); }

}  // namespace platform
