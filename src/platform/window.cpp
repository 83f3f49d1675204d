#include "platform/window.h"

#include <SDL.h>

#include <algorithm>

#include "platform/dialog_backend.h"
#include "platform/display.h"
#include "platform/gl_context.h"
#include "platform/window_events.h"

namespace platform {
namespace {
SDL_Window* g_window = nullptr;
int g_style = WINDOW_FIXED;
bool g_shown = false;

// Full screen is a frameless window over the whole desktop, as a pop-up window is; the desktop
// mode itself is left alone.
void ApplyStyle(int style) {
  SDL_SetWindowResizable(g_window, style == WINDOW_RESIZABLE ? SDL_TRUE : SDL_FALSE);
  SDL_SetWindowBordered(g_window, style == WINDOW_POPUP ? SDL_FALSE : SDL_TRUE);
  if (style == WINDOW_POPUP) {
    int sw = Display_GetScreenWidth(), sh = Display_GetScreenHeight();
    SDL_SetWindowPosition(g_window, 0, 0);
    if (sw > 0 && sh > 0) SDL_SetWindowSize(g_window, sw, sh);
  }
}
}  // namespace

bool Window_Create(int w, int h, int style, const char* title) {
  if (g_window) return true;
  if (!Display_EnsureVideo()) return false;
  int sw = Display_GetScreenWidth(), sh = Display_GetScreenHeight();
  if (sw > 0) w = std::min(w, sw);
  if (sh > 0) h = std::min(h, sh);
  w = std::max(w, 1);
  h = std::max(h, 1);
  GL_PrepareWindowAttributes();
  // The click that activates the window reaches the game, as it does on the original platform.
  SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
  Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN;
  if (style == WINDOW_RESIZABLE) flags |= SDL_WINDOW_RESIZABLE;
  if (style == WINDOW_POPUP) flags |= SDL_WINDOW_BORDERLESS | SDL_WINDOW_ALWAYS_ON_TOP;
  g_window = SDL_CreateWindow(title ? title : "", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, w, h, flags);
  if (!g_window) {
    // Without multisampling or alpha some X servers find no visual; try once more plainly.
    GL_PrepareWindowAttributes(false);
    g_window = SDL_CreateWindow(title ? title : "", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, w, h, flags);
  }
  if (!g_window) return false;
  g_style = style;
  g_shown = false;
  return true;
}

void Window_Destroy() {
  if (!g_window) return;
  GL_DestroyContext();
  Window_FreeCursors();
  Window_ClearMessages();
  SDL_DestroyWindow(g_window);
  g_window = nullptr;
  g_shown = false;
}

bool Window_Exists() { return g_window != nullptr; }
SDL_Window* Window_Handle() { return g_window; }

void Window_Show() {
  if (!g_window) return;
  SDL_ShowWindow(g_window);
  if (g_style == WINDOW_POPUP) ApplyStyle(g_style);
  g_shown = true;
}

bool Window_IsShown() { return g_shown; }

void Window_GetClientSize(int* w, int* h) {
  *w = *h = 0;
  if (!g_window) return;
  if (SDL_GetWindowFlags(g_window) & SDL_WINDOW_MINIMIZED) return;
  SDL_GL_GetDrawableSize(g_window, w, h);
}

void Window_SetClientSize(int w, int h, bool keepPosition) {
  if (!g_window || w <= 0 || h <= 0) return;
  SDL_SetWindowSize(g_window, w, h);
  if (!keepPosition) SDL_SetWindowPosition(g_window, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED);
}

void Window_GetPosition(int* x, int* y) {
  *x = *y = 0;
  if (g_window) SDL_GetWindowPosition(g_window, x, y);
}

void Window_GetOuterSize(int* w, int* h) {
  *w = *h = 0;
  if (!g_window) return;
  int top = 0, left = 0, bottom = 0, right = 0;
  SDL_GetWindowSize(g_window, w, h);
  if (SDL_GetWindowBordersSize(g_window, &top, &left, &bottom, &right) == 0) {
    *w += left + right;
    *h += top + bottom;
  }
}

void Window_SetPosition(int x, int y) {
  if (g_window) SDL_SetWindowPosition(g_window, x, y);
}

void Window_SetStyle(int style) {
  if (!g_window || style == g_style) return;
  g_style = style;
  ApplyStyle(style);
}

int Window_GetStyle() { return g_style; }

void Window_SetTitle(const char* utf8) {
  if (g_window) SDL_SetWindowTitle(g_window, utf8 ? utf8 : "");
}

bool Window_PollCloseRequest() {
  bool close = false;
  WindowMessage m;
  while (Window_PeekMessage(&m))
    if (m.message == WM_CLOSE || m.message == WM_QUIT) close = true;
  return close;
}

}  // namespace platform
