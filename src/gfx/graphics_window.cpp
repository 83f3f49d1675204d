/*
 * Keeps the window's settings and the table of drawn views, and converts points between window,
 * game screen and room. Size and full-screen changes are only noted in g_Graphics as a reset
 * request, while caption, position and cursor go to the platform at once. A mouse point passes
 * from the window through game screen, port and view to the room; the opposite direction ends at
 * the game screen. A slot must be filled by GR_Window_SetDrawnView before a conversion can go
 * through it.
 */
#include "gfx/graphics_window.h"

#include <cmath>

#include "gfx/graphics_device.h"
#include "gfx/matrices.h"
#include "platform/display.h"
#include "platform/window.h"
#include "platform/window_events.h"

namespace {

constexpr float kPi = 3.1415927f;

// Rounds to nearest; in the default rounding mode halves go to the even number, so 2.5 gives 2 and
// 3.5 gives 4.
int Nearest(float v) { return int(std::lrint(v)); }

// The client size the mapping divides by; a minimised window has none.
void ClientSize(int* w, int* h) {
  *w = g_Graphics.clientWidth;
  *h = g_Graphics.clientHeight;
}

}  // namespace

GraphicsWindowState& GR_WindowState() {
  static GraphicsWindowState s;
  return s;
}

void GR_Window_ResetState() { GR_WindowState() = GraphicsWindowState(); }

void GR_Window_SetFullScreen(bool on) {
  g_Graphics.fullScreen = on;
  g_Graphics.resetRequest = true;
}

bool GR_Window_GetFullScreen() { return g_Graphics.fullScreen; }

void GR_Window_SetCaption(const char* utf8) {
  GR_WindowState().caption = utf8 ? utf8 : "";
  platform::Window_SetTitle(GR_WindowState().caption.c_str());
}

// The pointer belongs to the stored caption and may dangle after the next GR_Window_SetCaption or
// GR_Window_ResetState.
const char* GR_Window_GetCaption() { return GR_WindowState().caption.c_str(); }

void GR_Window_SetPosition(int x, int y) { platform::Window_SetPosition(x, y); }

int GR_Window_GetX() {
  int x, y;
  platform::Window_GetPosition(&x, &y);
  return x;
}

int GR_Window_GetY() {
  int x, y;
  platform::Window_GetPosition(&x, &y);
  return y;
}

int GR_Window_GetWidth() {
  int w, h;
  platform::Window_GetClientSize(&w, &h);
  return w;
}

int GR_Window_GetHeight() {
  int w, h;
  platform::Window_GetClientSize(&w, &h);
  return h;
}

void GR_Window_SetSize(int w, int h) {
  GraphicsDeviceState& g = g_Graphics;
  int cw, ch;
  // In full screen the size is compared with the viewport, not with the window's client area.
  if (g.fullScreen) {
    cw = int(g_Matrices.viewport.width);
    ch = int(g_Matrices.viewport.height);
  } else {
    platform::Window_GetClientSize(&cw, &ch);
  }
  // The pending size is stored even when it equals the current one; only a difference raises the
  // reset request.
  g.pendingWindowWidth = w;
  g.pendingWindowHeight = h;
  if (w != cw || h != ch) {
    g.resetRequest = true;
    g.keepPosition = true;
  }
}

void GR_Window_SetRectangle(int x, int y, int w, int h) {
  GR_Window_SetPosition(x, y);
  GR_Window_SetSize(w, h);
  // Set again here because GR_Window_SetSize leaves it alone when the size does not change.
  g_Graphics.keepPosition = true;
}

void GR_Window_Centre() {
  int mw = 640, mh = 480;
  if (!g_Graphics.adapters.empty()) {
    mw = g_Graphics.adapters[0].desktopWidth;
    mh = g_Graphics.adapters[0].desktopHeight;
  }
  // The outer size counts the frame, so the whole window is centred: 816 wide on a 1920 desktop
  // gives x = 552. A window larger than the desktop gets a negative position.
  int w, h;
  platform::Window_GetOuterSize(&w, &h);
  platform::Window_SetPosition((mw - w) / 2, (mh - h) / 2);
}

// The top byte is forced to 0xFF whatever the caller passes: 0x12345678 is stored as 0xFF345678
// and read back as 0x345678.
void GR_Window_SetColour(uint32_t bgr) { GR_WindowState().colour = (bgr & 0xFFFFFFu) | 0xFF000000u; }

uint32_t GR_Window_GetColour() { return GR_WindowState().colour & 0xFFFFFFu; }

// Kind -1 and result -1 are unrelated: the kind selects CURSOR_NONE, the result says that the kind
// has no cursor.
int32_t GR_Window_CursorForKind(int32_t kind) {
  using namespace platform;
  switch (kind) {
    case 0: case -2: return CURSOR_ARROW;
    case -1: case -5: return CURSOR_NONE;
    case -3: return CURSOR_CROSS;
    case -4: return CURSOR_IBEAM;
    case -6: return CURSOR_SIZE_NESW;
    case -7: return CURSOR_SIZE_NS;
    case -8: return CURSOR_SIZE_NWSE;
    case -9: return CURSOR_SIZE_WE;
    case -10: return CURSOR_UPARROW;
    case -11: return CURSOR_WAIT;
    case -12: case -21: return CURSOR_HAND;
    case -13: case -14: case -15: case -16: case -17: case -18: return CURSOR_NO;
    case -19: return CURSOR_APPSTARTING;
    case -20: return CURSOR_HELP;
    case -22: return CURSOR_SIZE_ALL;
    default: return -1;
  }
}

void GR_Window_SetCursor(int32_t kind) {
  GR_WindowState().cursorKind = kind;
  int32_t cursor = GR_Window_CursorForKind(kind);
  if (cursor >= 0) platform::Window_SetSystemCursor(cursor);
}

int32_t GR_Window_GetCursor() { return GR_WindowState().cursorKind; }

bool GR_Window_IsActive() { return g_Graphics.sharedSection[1] != 0; }
void GR_Window_SetActive(bool active) { g_Graphics.sharedSection[1] = active ? 1 : 0; }

void GR_Window_SetMouse(int x, int y) {
  if (GR_Window_IsActive()) platform::Window_WarpMouse(x, y);
}

void GR_Window_SetDrawnView(int32_t slot, float portX, float portY, float portW, float portH, float viewX,
                            float viewY, float viewW, float viewH, float angle, int32_t extra) {
  if (slot < 0 || slot >= DRAWN_VIEW_SLOTS) return;
  GraphicsWindowState& s = GR_WindowState();
  DrawnViewSlot& v = s.views[slot];
  // Counted only when the slot goes from free to used, so filling it again each frame keeps
  // viewsInUse right.
  if (!v.inUse) ++s.viewsInUse;
  // The values follow the field order of DrawnViewSlot, view before port, while the parameters
  // give the port first.
  v = {true, viewX, viewY, viewW, viewH, portX, portY, portW, portH, angle, extra};
}

void GR_Window_ClearDrawnView(int32_t slot) {
  if (slot < 0 || slot >= DRAWN_VIEW_SLOTS) return;
  GraphicsWindowState& s = GR_WindowState();
  if (s.views[slot].inUse) --s.viewsInUse;
  // The rectangles keep their old values, so readers must test inUse first.
  s.views[slot].inUse = false;
}

void GR_Window_ClearDrawnViews() {
  GraphicsWindowState& s = GR_WindowState();
  for (DrawnViewSlot& v : s.views) v.inUse = false;
  s.viewsInUse = 0;
}

void GR_Window_SetPortScale(float sx, float sy) {
  GR_WindowState().portScaleX = sx;
  GR_WindowState().portScaleY = sy;
}

// The position must already have the letterbox offset taken off, as both callers here do; only the
// bars' size is handled inside.
void GR_Window_WindowToRoom(int32_t slot, int mx, int my, int* outX, int* outY) {
  if (slot < 0 || slot >= DRAWN_VIEW_SLOTS) return;
  const GraphicsWindowState& s = GR_WindowState();
  const DrawnViewSlot& v = s.views[slot];
  if (!v.inUse || v.portW == 0.0f || v.portH == 0.0f) return;
  int lx, ly;
  GR_D3D_GetLetterbox(&lx, &ly);
  float gw = float(GR_D3D_GetScreenWidth()), gh = float(GR_D3D_GetScreenHeight());
  int cw, ch;
  ClientSize(&cw, &ch);
  // A minimised window (or a letterbox as wide as the window) has no area to map from.
  if (cw - 2 * lx <= 0 || ch - 2 * ly <= 0 || s.portScaleX == 0.0f || s.portScaleY == 0.0f) return;
  // From window to game screen, cut to a whole pixel: x = 640 in a 1280 wide window with a 640
  // wide screen and port scale 1 gives 320. With a port at 0 of width 640 and a view at 100 of
  // width 320, that becomes 100 + 160 = 260.
  int X = int(float(mx) * (gw / float(cw - 2 * lx)) / s.portScaleX);
  int Y = int(float(my) * (gh / float(ch - 2 * ly)) / s.portScaleY);
  X -= int(v.portX);
  Y -= int(v.portY);
  float vx = float(X) * v.viewW / v.portW;
  float vy = float(Y) * v.viewH / v.portH;
  if (std::fabs(v.angle) < 0.01f) {
    *outX = Nearest(v.viewX + vx);
    *outY = Nearest(v.viewY + vy);
    return;
  }
  // The negated angle undoes the turn made in GR_Window_RoomToScreen. At 90 degrees an offset of
  // (10, 0) from the centre becomes (0, 10) here, and (10, 0) again there.
  float b = -v.angle * kPi / 180.0f;
  float dx = vx - v.viewW / 2, dy = vy - v.viewH / 2;
  *outX = Nearest(v.viewX + v.viewW / 2 + dx * std::cos(b) + dy * std::sin(b));
  *outY = Nearest(v.viewY + v.viewH / 2 - dx * std::sin(b) + dy * std::cos(b));
}

void GR_Window_WindowToRoomAnyView(int mx, int my, int roomW, int roomH, int* outX, int* outY) {
  const GraphicsWindowState& s = GR_WindowState();
  int lx, ly;
  GR_D3D_GetLetterbox(&lx, &ly);
  if (s.viewsInUse > 0) {
    // Higher slots are tried first, so they win where views overlap. If no view holds its result,
    // the outputs keep what the last conversion wrote.
    for (int32_t slot = DRAWN_VIEW_SLOTS - 1; slot >= 0; --slot) {
      const DrawnViewSlot& v = s.views[slot];
      if (!v.inUse) continue;
      GR_Window_WindowToRoom(slot, mx - lx, my - ly, outX, outY);
      // The outputs are read even if the conversion left them unchanged, so the caller must set
      // them beforehand. The right and bottom edges do not belong to the view.
      if (v.viewX <= float(*outX) && float(*outX) < v.viewX + v.viewW && v.viewY <= float(*outY) &&
          float(*outY) < v.viewY + v.viewH)
        return;
    }
    return;
  }
  int cw, ch;
  ClientSize(&cw, &ch);
  if (cw - 2 * lx <= 0 || ch - 2 * ly <= 0) return;
  // Without a room the factor becomes 1 and the result is the position inside the letterbox.
  float rw = roomW > 0 ? float(roomW) : float(cw - 2 * lx);
  float rh = roomH > 0 ? float(roomH) : float(ch - 2 * ly);
  *outX = int(float(mx - lx) * rw / float(cw - 2 * lx));
  *outY = int(float(my - ly) * rh / float(ch - 2 * ly));
}

void GR_Window_ViewMouse(int32_t slot, int mx, int my, int* outX, int* outY) {
  *outX = *outY = 0;
  int lx, ly;
  GR_D3D_GetLetterbox(&lx, &ly);
  // A conversion that cannot be made leaves the zeros written at the top.
  GR_Window_WindowToRoom(slot, mx - lx, my - ly, outX, outY);
}

void GR_Window_RoomToScreen(int32_t slot, float x, float y, int* outX, int* outY) {
  *outX = Nearest(x);
  *outY = Nearest(y);
  // With no usable slot the rounded room position stands as the answer.
  if (slot < 0 || slot >= DRAWN_VIEW_SLOTS) return;
  const DrawnViewSlot& v = GR_WindowState().views[slot];
  if (!v.inUse || v.viewW == 0.0f || v.viewH == 0.0f) return;
  // Scales the offset within the view to the port: x = 110 in a view at 100 of width 320, drawn to
  // a port of width 640, lies 20 pixels into the port.
  float rx = (x - v.viewX) * v.portW / v.viewW;
  float ry = (y - v.viewY) * v.portH / v.viewH;
  if (std::fabs(v.angle) < 0.01f) {
    *outX = Nearest(v.portX + rx);
    *outY = Nearest(v.portY + ry);
    return;
  }
  float t = v.angle * kPi / 180.0f;
  float dx = rx - v.portW / 2, dy = ry - v.portH / 2;
  *outX = Nearest(v.portX + v.portW / 2 + dx * std::cos(t) + dy * std::sin(t));
  *outY = Nearest(v.portY + v.portH / 2 - dx * std::sin(t) + dy * std::cos(t));
}
