/*
 * Keeps the one SDL window the game draws in, from hidden creation through sizing, placing and
 * styling to teardown. The handle, style and shown flag sit in the shared platform state behind
 * W(), and while the handle is null the setters do nothing and the size and position queries give
 * zeros. A pop-up window gets the desktop's size from ApplyStyle, reached through Window_Show or a
 * change of style, not at creation.
 */
#include "platform/window.h"

#include <SDL.h>

#include <algorithm>

#include "platform/dialog_backend.h"
#include "platform/display.h"
#include "platform/gl_context.h"
#include "platform/platform_state.h"
#include "platform/window_events.h"

namespace platform {
namespace {

PlatformWindowState& W() { return Platform_State().window; }

// Full screen is a frameless window over the whole desktop, as a pop-up window is; the desktop
// mode itself is left alone.
void ApplyStyle(int style) {
  SDL_SetWindowResizable(W().handle, style == WINDOW_RESIZABLE ? SDL_TRUE : SDL_FALSE);
  SDL_SetWindowBordered(W().handle, style == WINDOW_POPUP ? SDL_FALSE : SDL_TRUE);
  if (style == WINDOW_POPUP) {
    int sw = Display_GetScreenWidth(), sh = Display_GetScreenHeight();
    SDL_SetWindowPosition(W().handle, 0, 0);
    // A screen size of 0 leaves the window as large as it was.
    if (sw > 0 && sh > 0) SDL_SetWindowSize(W().handle, sw, sh);
  }
}
}  // namespace

bool Window_Create(int w, int h, int style, const char* title) {
  // A second call keeps the window as it is and ignores the new size, style and title.
  if (W().handle) return true;
  if (!Display_EnsureVideo()) return false;
  int sw = Display_GetScreenWidth(), sh = Display_GetScreenHeight();
  // The screen bounds come first and the floor of 1 last: on a 1920 x 1080 screen a request for
  // 2560 x 0 ends as 1920 x 1.
  if (sw > 0) w = std::min(w, sw);
  if (sh > 0) h = std::min(h, sh);
  w = std::max(w, 1);
  h = std::max(h, 1);
  // SDL reads the OpenGL attributes while it creates the window, so they must be set before.
  GL_PrepareWindowAttributes();
  // The click that activates the window reaches the game, as it does on the original platform.
  SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
  Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN;
  if (style == WINDOW_RESIZABLE) flags |= SDL_WINDOW_RESIZABLE;
  if (style == WINDOW_POPUP) flags |= SDL_WINDOW_BORDERLESS | SDL_WINDOW_ALWAYS_ON_TOP;
  W().handle = SDL_CreateWindow(title ? title : "", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, w, h, flags);
  if (!W().handle) {
    // Without multisampling or alpha some X servers find no visual; try once more plainly.
    GL_PrepareWindowAttributes(false);
    W().handle = SDL_CreateWindow(title ? title : "", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, w, h, flags);
  }
  if (!W().handle) return false;
  W().style = style;
  W().shown = false;
  return true;
}

void Window_Destroy() {
  if (!W().handle) return;
  // The context, cursors and queued messages go while the window still exists; messages left in
  // the queue would otherwise reach the next window.
  GL_DestroyContext();
  Window_FreeCursors();
  Window_ClearMessages();
  SDL_DestroyWindow(W().handle);
  W().handle = nullptr;
  W().shown = false;
}

bool Window_Exists() { return W().handle != nullptr; }
SDL_Window* Window_Handle() { return W().handle; }

void Window_Show() {
  if (!W().handle) return;
  SDL_ShowWindow(W().handle);
  if (W().style == WINDOW_POPUP) ApplyStyle(W().style);
  W().shown = true;
}

bool Window_IsShown() { return W().shown; }

void Window_GetClientSize(int* w, int* h) {
  *w = *h = 0;
  if (!W().handle) return;
  if (SDL_GetWindowFlags(W().handle) & SDL_WINDOW_MINIMIZED) return;
  SDL_GL_GetDrawableSize(W().handle, w, h);
}

void Window_SetClientSize(int w, int h, bool keepPosition) {
  if (!W().handle || w <= 0 || h <= 0) return;
  SDL_SetWindowSize(W().handle, w, h);
  if (!keepPosition) SDL_SetWindowPosition(W().handle, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED);
}

void Window_GetPosition(int* x, int* y) {
  *x = *y = 0;
  if (W().handle) SDL_GetWindowPosition(W().handle, x, y);
}

void Window_GetOuterSize(int* w, int* h) {
  *w = *h = 0;
  if (!W().handle) return;
  int top = 0, left = 0, bottom = 0, right = 0;
  SDL_GetWindowSize(W().handle, w, h);
  // Where SDL cannot tell the frame's size, the client size stands alone. With borders of 30 at
  // the top and 8 on the other sides, 640 x 480 gives 656 x 518.
  if (SDL_GetWindowBordersSize(W().handle, &top, &left, &bottom, &right) == 0) {
    *w += left + right;
    *h += top + bottom;
  }
}

void Window_SetPosition(int x, int y) {
  if (W().handle) SDL_SetWindowPosition(W().handle, x, y);
}

void Window_SetStyle(int style) {
  // The same style again is a no-op, so it does not refit a pop-up to a changed screen.
  if (!W().handle || style == W().style) return;
  W().style = style;
  ApplyStyle(style);
}

int Window_GetStyle() { return W().style; }

void Window_SetTitle(const char* utf8) {
  if (W().handle) SDL_SetWindowTitle(W().handle, utf8 ? utf8 : "");
}

bool Window_PollCloseRequest() {
  bool close = false;
  WindowMessage m;
  // Reads on after a close was found, so the queue ends empty; key and mouse messages met on the
  // way are lost to the game.
  while (Window_PeekMessage(&m))
    if (m.message == WM_CLOSE || m.message == WM_QUIT) close = true;
  return close;
}

}  // namespace platform
