/*
 * Keeps the one OpenGL context of the game window, from the attributes that shape it to its
 * deletion. The context pointer lives in the shared platform state, and while it is null, swapping
 * and setting the interval do nothing. The attributes must be set before the window is made, and
 * the window must exist before the context.
 */
#include "platform/gl_context.h"

#include "platform/display.h"

#include <SDL.h>

#include "platform/dialog_backend.h"
#include "platform/platform_state.h"
#include "platform/window.h"

namespace platform {
namespace {

void*& Context() { return Platform_State().window.glContext; }

}  // namespace

void GL_PrepareWindowAttributes(bool withAlpha) {
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
  SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
  SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
  SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
  // SDL treats these sizes as minimums, so asking for 0 may still give alpha; GL_DefaultAlphaBits
  // reads what the context got.
  SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, withAlpha ? 8 : 0);
  SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
  SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 8);
  SDL_GL_SetAttribute(SDL_GL_MULTISAMPLEBUFFERS, 0);
  SDL_GL_SetAttribute(SDL_GL_MULTISAMPLESAMPLES, 0);
}

bool GL_CreateContext() {
  if (Context()) return true;
  SDL_Window* w = Window_Handle();
  if (!w) return false;
  Context() = SDL_GL_CreateContext(w);
  if (!Context()) return false;
  SDL_GL_MakeCurrent(w, Context());
  Display_KeepGraphicsDriverLoaded();
  return true;
}

void GL_DestroyContext() {
  if (!Context()) return;
  SDL_GL_DeleteContext(Context());
  // Cleared so that GL_CreateContext can build a new context instead of returning early.
  Context() = nullptr;
}

bool GL_HasContext() { return Context() != nullptr; }

void GL_SwapBuffers() {
  // Drawn before the swap so that the overlay is part of the frame being shown.
  Dialog_DrawOverlay();
  if (Context() && Window_Handle()) SDL_GL_SwapWindow(Window_Handle());
}

void GL_SetSwapInterval(int interval) {
  if (Context()) SDL_GL_SetSwapInterval(interval);
}

void GL_GetDrawableSize(int* w, int* h) {
  *w = *h = 0;
  if (Window_Handle()) SDL_GL_GetDrawableSize(Window_Handle(), w, h);
}

int GL_DefaultAlphaBits() {
  int bits = 0;
  if (Context()) SDL_GL_GetAttribute(SDL_GL_ALPHA_SIZE, &bits);
  return bits;
}

const char* GL_LastError() { return SDL_GetError(); }

}  // namespace platform
