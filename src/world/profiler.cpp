/*
 * Measures a frame as a list of timed, nested markers, turns its length into rate statistics and
 * draws the optional overlay. Profiler_BeginFrame opens the "Total" marker as markers[0],
 * Profiler_Begin and Profiler_End pair up through a stack of marker indices, and Profiler_EndFrame
 * closes what is left, updates the statistics, reads the tap gesture and draws bars or panel by
 * the overlay flags. Overlay text and quads belong between Overlay_Begin and Overlay_End, which
 * set up window pixels and the font texture. Markers, statistics and tap progress live in the
 * world state, the flags in g_RunGlobals.
 */
#include "world/profiler.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/clock.h"
#include "core/console.h"
#include "core/run_globals.h"
#include "data/game_data.h"
#include "gfx/d3d_types.h"
#include "gfx/font.h"
#include "gfx/graphics_device.h"
#include "gfx/matrices.h"
#include "gfx/platform_texture.h"
#include "gfx/render_state_cache.h"
#include "gfx/texture_table.h"
#include "gfx/vertex_batcher.h"
#include "world/io_input.h"
#include "world/room.h"
#include "world/run_state.h"
#include "world/world_state.h"

using namespace gfx;

namespace {

constexpr uint32_t kTotalColour = 0xFF000080;
constexpr float kBarDepth = 0.5f, kTextDepth = 0.7f;
constexpr int kTabStop = 64;
constexpr int32_t kCullNone = 0;  // the engine's cull value for "off"

// The panel's hidden access codes: the four corners and back (opens the panel), then a zig-zag
// over the corners (adds the frame-rate switch). docs/platform-services.md lists them too.
constexpr TapCell kOpenPanel[7] = {{0, 0, 1}, {9, 0, 1}, {9, 9, 1}, {0, 9, 1}, {0, 0, 1}, {9, 9, 1}, {0, 0, 1}};
// With tolerance 1 the corner 9, 9 accepts columns and rows 8 to 9, since Profiler_Tap lets no
// cell above 9 through.
constexpr TapCell kFpsSwitch[8] = {{0, 0, 1}, {9, 0, 1}, {0, 0, 1}, {9, 0, 1},
                                   {0, 9, 1}, {9, 9, 1}, {0, 9, 1}, {9, 9, 1}};

ProfilerState& S() { return World_State().profiler; }

int64_t Now() { return static_cast<int64_t>(Clock_Microseconds()); }

// Colours are given ARGB and written ABGR.
uint32_t Abgr(uint32_t argb) {
  // Alpha and green stay in place while red and blue swap: 0xFF112233 becomes 0xFF332211.
  return (argb & 0xFF00FF00u) | ((argb & 0xFF) << 16) | ((argb >> 16) & 0xFF);
}

void DrawQuad(float x1, float y1, float x2, float y2, float z, uint32_t colour) {
  auto* v = static_cast<VertexPosColour*>(GR_D3D_AllocVerts(PT_TRIANGLELIST, nullptr, sizeof(VertexPosColour), 6));
  if (v == nullptr) return;
  const float c[4][2] = {{x1, y1}, {x2, y1}, {x2, y2}, {x1, y2}};
  // Two triangles sharing the diagonal from the first corner to the third; the corners above run
  // round the rectangle.
  static const int kOrder[6] = {0, 1, 2, 2, 3, 0};
  for (int k = 0; k < 6; ++k) v[k] = {c[kOrder[k]][0], c[kOrder[k]][1], z, colour};
}

// Null for a character outside the built-in font, so callers test the result. The parameter is
// unsigned so that bytes above 127 compare as large values, not negative ones.
const FontBox* BoxOf(unsigned char c) {
  if (c < kBuiltinFontFirst || c > kBuiltinFontLast) return nullptr;
  return &Font_BuiltinBoxes()[c - kBuiltinFontFirst];
}

// The pen advance of a character that draws nothing: its own width, or a blank's.
int32_t Advance(unsigned char c) {
  const FontBox* b = BoxOf(c);
  return b != nullptr ? b->w : BoxOf(' ')->w;
}

void EnsureFontTexture() {
  ProfilerState& s = S();
  // Checks the platform texture as well as the number, so the font page is built again when its
  // texture is gone.
  if (s.fontTexture >= 0 && GR_Texture_GetPlatform(s.fontTexture) != nullptr) return;
  std::vector<uint32_t> image = Font_BuiltinImage();
  s.fontTexture = GR_Texture_CreateFromPixels(kBuiltinImageWidth, kBuiltinImageHeight, image.data());
}

int CellOf(float position, float size) {
  const float cell = position / size * 10.0f;
  // Truncation alone would turn -0.5 into cell 0, hence the explicit -1. For a size of 640,
  // position 600 gives cell 9 and position 640 gives 10, which Profiler_Tap rejects.
  return cell < 0 ? -1 : static_cast<int>(cell);
}

// Follows a tap sequence; true when the tap completed it.
bool FollowSequence(const TapCell* sequence, int32_t length, int column, int row) {
  ProfilerState& s = S();
  // Progress belongs to one sequence, told apart by its address: going from the opening code to
  // the switch code starts at the first cell.
  if (s.tapSequence != sequence) {
    s.tapSequence = sequence;
    s.tapPosition = 0;
  }
  auto near = [&](const TapCell& c) {
    return std::abs(column - c.column) <= c.tolerance && std::abs(row - c.row) <= c.tolerance;
  };
  if (near(sequence[s.tapPosition])) {
    if (++s.tapPosition < length) return false;
    // Going back to 0 keeps tapPosition below length, so the next call indexes inside the
    // sequence.
    s.tapPosition = 0;
    return true;
  }
  s.tapPosition = near(sequence[0]) ? 1 : 0;  // another tap starts the sequence again
  return false;
}

// The mouse of device 0 scaled to the room (or the first view's port); a release of the left
// button this step is a tap. Skipped while the window has no size (minimised).
void EvaluateGesture() {
  const float ww = static_cast<float>(g_Graphics.clientWidth), wh = static_cast<float>(g_Graphics.clientHeight);
  if (ww <= 0 || wh <= 0 || !IO_ButtonReleased(1, 0)) return;
  int32_t mx = 0, my = 0;
  if (!IO_GetPointer(0, &mx, &my)) return;
  float w = ww, h = wh;
  if (const CRoom* room = Room_Current()) {
    w = static_cast<float>(room->views_enabled ? room->views[0].wport : room->width);
    h = static_cast<float>(room->views_enabled ? room->views[0].hport : room->height);
  }
  Profiler_Tap(w * static_cast<float>(mx) / ww, h * static_cast<float>(my) / wh, ww, wh);
}

void DrawBars() {
  ProfilerState& s = S();
  for (int32_t i = 0; i < s.markerCount; ++i) {
    const ProfilerMarker& m = s.markers[i];
    // In a window 1280 pixels wide, a marker that starts 16667 microseconds into the frame begins
    // near pixel 320. Markers are stored in opening order, so an inner bar is drawn over the one
    // around it.
    const float x1 = static_cast<float>(m.start - s.frameStart) / PROFILER_BAR_SCALE * s.width;
    const float x2 = static_cast<float>(m.end - s.frameStart) / PROFILER_BAR_SCALE * s.width;
    DrawQuad(x1, 10, x2, 20, kBarDepth, m.colour);
  }
  char line[96];
  std::snprintf(line, sizeof line, "%dfps\t\t(%d)(%d)", s.stats.fps, g_Graphics.textureChanges,
                g_Graphics.drawCalls);
  Overlay_DrawTextOutlined(0, 0, line, 0xFF000000u, 0xFFFFFFFFu);
}

void DrawPanel() {
  ProfilerState& s = S();
  DrawQuad(0, 0, s.width, 100, kBarDepth, 0xC0000000u);
  char line[256];
  std::snprintf(line, sizeof line, "Nimbic Games Runner v%d.%d(%d)[%s]%c", 1, 2, 0, "r0", ' ');
  Overlay_DrawTextCentred(0, 40, s.width, line, 0xFFFFFFFFu);
  const GameHeader& h = GameData_Header();
  if (!h.fileName.empty()) {
    // A file name too long for the buffer is cut by snprintf, which still ends the text with a
    // null.
    std::snprintf(line, sizeof line, "Game : %s v%d.%d", h.fileName.c_str(), h.version, 0);
    Overlay_DrawTextCentred(0, 54, s.width, line, 0xFFFFFFFFu);
  }
  Overlay_DrawText(s.width - 80, 80, "CLOSE", 0xFFFFFFFFu);
  if (g_RunGlobals.overlayFlags & OVERLAY_FPS_SWITCH)
    Overlay_DrawText(10, 10, (g_RunGlobals.overlayFlags & OVERLAY_PROFILER_BARS) ? "FPS : ON" : "FPS : OFF",
                     0xFFFFFFFFu);
}

}  // namespace

// Leaves the statistics alone, so they carry on across a new device.
void Profiler_Init() {
  ProfilerState& s = S();
  s.fontTexture = -1;  // the texture table is emptied with it (a new device)
  s.depth = 0;
  s.markerCount = 0;
  s.droppedBegins = 0;
  s.frameOpen = false;
}

void Profiler_BeginFrame() {
  ProfilerState& s = S();
  s.depth = 0;
  s.markerCount = 0;
  s.droppedBegins = 0;
  // Must be set before the Profiler_Begin below, which would otherwise call this function again
  // without end.
  s.frameOpen = true;
  s.frameStart = Now();
  g_Graphics.textureChanges = 0;
  g_Graphics.drawCalls = 0;
  Profiler_Begin(kTotalColour, "Total");
}

void Profiler_Begin(uint32_t colour, const char* name) {
  ProfilerState& s = S();
  // A begin outside a frame opens one first, so its marker becomes markers[1] inside "Total".
  if (!s.frameOpen) Profiler_BeginFrame();
  // The limit protects the stack too, since depth grows only together with markerCount.
  if (s.markerCount >= PROFILER_MAX_MARKERS) {
    ++s.droppedBegins;
    return;
  }
  const int32_t i = s.markerCount++;
  s.stack[s.depth++] = i;
  s.markers[i] = ProfilerMarker{Now(), 0, colour, name != nullptr ? name : ""};
}

void Profiler_End() {
  ProfilerState& s = S();
  // Begins dropped at the limit are the innermost ones, so the next ends belong to them: after two
  // dropped begins, two ends pop nothing and the third closes the innermost stored marker.
  if (s.droppedBegins > 0) {
    --s.droppedBegins;
    return;
  }
  if (s.depth <= 0) return;
  const int32_t i = s.stack[--s.depth];
  s.markers[i].end = Now();
}

void Profiler_EndFrame() {
  ProfilerState& s = S();
  if (!s.frameOpen) Profiler_BeginFrame();
  // Otherwise, with just "Total" on the stack, the last Profiler_End could be used up by a dropped
  // begin and "Total" would keep an end of 0.
  s.droppedBegins = 0;
  while (s.depth > 1) Profiler_End();  // markers left open end with the frame
  Profiler_End();
  const int64_t frameTime = (s.markers[0].end - s.markers[0].start) + g_Graphics.presentTime;
  // A frame of no measurable length (the virtual clock) has no rate: it changes nothing.
  if (frameTime > 0) {
    // The division truncates: 16667 microseconds give 59, and a frame longer than a second gives
    // 0.
    s.stats.fps = static_cast<int32_t>(1000000 / frameTime);
    // framesCounted is raised after this block, so after a reset the 102nd frame is the first that
    // can change these figures.
    if (s.stats.framesCounted > PROFILER_STATS_AFTER_FRAMES) {
      if (s.stats.fps < s.stats.minFps) s.stats.minFps = s.stats.fps;
      if (s.stats.fps > s.stats.maxFps) s.stats.maxFps = s.stats.fps;
      // The newest frame weighs half: from the initial 30, two frames at 60 give 45 and then 52.
      s.stats.avgFps = (s.stats.fps + s.stats.avgFps) / 2;
    }
    s.stats.lastFps = static_cast<float>(s.stats.fps);
  }
  ++s.stats.framesCounted;
  // Runs before the flags are read, so a completed tap sequence shows in the same frame.
  EvaluateGesture();
  const uint32_t flags = g_RunGlobals.overlayFlags;
  const bool bars = (flags & OVERLAY_PROFILER_BARS) && !g_RunGlobals.debugPaused;
  if (bars || (flags & OVERLAY_INFO_PANEL)) {
    Overlay_Begin();
    // Overlay_Begin has just set these; it and Overlay_End still run as a pair when the window has
    // no size.
    if (s.width > 0 && s.height > 0) {
      if (bars) DrawBars();
      if (flags & OVERLAY_INFO_PANEL) DrawPanel();
    }
    Overlay_End();
  }
  s.frameOpen = false;
}

void Profiler_PrintFPSStats() {
  const ProfilerStats& st = S().stats;
  Core_GeneralLog()->Output("---------------------------------------------------------------\n");
  Core_GeneralLog()->Output("minFPS, maxFPS, avgFPS\n");
  // The figures start as placeholders that only a timed frame past the first ones replaces.
  if (st.minFps > st.maxFps)
    Core_GeneralLog()->Output("none: no frame was timed\n");
  else
    Core_GeneralLog()->Output("%d, %d, %d\n", st.minFps, st.maxFps, st.avgFps);
  Core_GeneralLog()->Output("---------------------------------------------------------------\n");
}

void Profiler_Tap(float x, float y, float windowWidth, float windowHeight) {
  if (windowWidth <= 0 || windowHeight <= 0) return;
  uint32_t& flags = g_RunGlobals.overlayFlags;
  if (flags & OVERLAY_INFO_PANEL) {
    // These bounds follow the "CLOSE" label that DrawPanel puts at width - 80, 80. Closing leaves
    // the bars flag as it is, so bars that were switched on keep drawing without the panel.
    if (x > windowWidth - 80 && x < windowWidth - 16 && y >= 81 && y <= 95) {
      flags &= ~(OVERLAY_INFO_PANEL | OVERLAY_FPS_SWITCH);
      return;
    }
    // While the switch is shown, a tap toggles the bars or is ignored; it does not reach the
    // sequences below.
    if (flags & OVERLAY_FPS_SWITCH) {
      if (x >= 11 && x <= 73 && y >= 11 && y <= 25) flags ^= OVERLAY_PROFILER_BARS;
      return;
    }
  }
  const int column = CellOf(x, windowWidth), row = CellOf(y, windowHeight);
  if (column < 0 || column > 9 || row < 0 || row > 9) return;
  if (flags & OVERLAY_INFO_PANEL) {
    if (FollowSequence(kFpsSwitch, 8, column, row)) flags |= OVERLAY_FPS_SWITCH;
  } else if (FollowSequence(kOpenPanel, 7, column, row)) {
    flags |= OVERLAY_INFO_PANEL;
  }
}

// ---- overlay drawing ------------------------------------------------------------------------------

void Overlay_Begin() {
  ProfilerState& s = S();
  // There is one set of saved values, so calls must not nest: a second Overlay_Begin would replace
  // the game's matrices and flags with the overlay's.
  GR_D3D_GetMatrix(MATRIX_VIEW, &s.savedView);
  GR_D3D_GetMatrix(MATRIX_PROJECTION, &s.savedProjection);
  s.savedFlags = g_DeviceLayerFlags;
  s.width = static_cast<float>(g_Graphics.clientWidth);
  s.height = static_cast<float>(g_Graphics.clientHeight);
  // A size of 0 becomes 1 for the matrices only, which keeps the projection from dividing by zero.
  const float w = s.width > 0 ? s.width : 1, h = s.height > 0 ? s.height : 1;
  Matrix view = Matrix::Identity();
  // The view moves the window's centre to the origin; with the negative height in the projection,
  // pixel 0, 0 lands at the top left and y grows downwards. The shift of 16000 puts the overlay's
  // depths well inside the range 1 to 32000.
  view.m[3][0] = -w / 2;
  view.m[3][1] = -h / 2;
  view.m[3][2] = 16000.0f;
  GR_D3D_SetMatrix(MATRIX_VIEW, view);
  GR_D3D_SetMatrix(MATRIX_PROJECTION, Matrix_OrthoLH(w, -h, 1.0f, 32000.0f));
  // Overlay and screen copy are in window pixels: a world transform the game left must not move them.
  GR_D3D_SetMatrix(MATRIX_WORLD, Matrix::Identity());
  GR_D3D_SetRenderState(ERS_ZENABLE, 0);
  GR_D3D_SetRenderState(ERS_CULLMODE, kCullNone);
  GR_D3D_SetRenderState(ERS_FOGENABLE, 0);
  GR_D3D_SetRenderState(ERS_LIGHTING, 0);
  GR_D3D_SetRenderState(ERS_ALPHABLENDENABLE, 1);
  EnsureFontTexture();
  GR_D3D_SetTexture(0, GR_Texture_GetPlatform(s.fontTexture));
}

void Overlay_End() {
  ProfilerState& s = S();
  // Draws the batched overlay vertices while the overlay's matrices, states and texture are still
  // set.
  GR_D3D_Flush();
  GR_D3D_SetTexture(0, nullptr);
  GR_D3D_SetRenderState(ERS_ZENABLE, s.savedFlags.zEnable);
  GR_D3D_SetRenderState(ERS_CULLMODE, s.savedFlags.cull);
  GR_D3D_SetRenderState(ERS_FOGENABLE, s.savedFlags.fogEnable);
  GR_D3D_SetRenderState(ERS_LIGHTING, s.savedFlags.lighting);
  GR_D3D_SetMatrix(MATRIX_VIEW, s.savedView);
  GR_D3D_SetMatrix(MATRIX_PROJECTION, s.savedProjection);
  g_RenderStateCache.ForceFlush();
}

// Null text has width 0. A tab at 10 moves to 64, and a tab at 64 moves on to 128.
int32_t Overlay_TextWidth(const char* text) {
  int32_t x = 0;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); p != nullptr && *p != 0; ++p)
    x = *p == '\t' ? (x / kTabStop + 1) * kTabStop : x + Advance(*p);
  return x;
}

void Overlay_DrawText(float x, float y, const char* text, uint32_t colour) {
  if (text == nullptr) return;
  PlatformTexture* texture = GR_Texture_GetPlatform(S().fontTexture);
  const TextureEntry* entry = GR_Texture_Get(S().fontTexture);
  if (texture == nullptr || entry == nullptr) return;
  const uint32_t c = Abgr(colour);
  const float ru = entry->reciprocalWidth, rv = entry->reciprocalHeight;
  float pen = x;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p != 0; ++p) {
    if (*p == '\t') {
      // Tab stops count from the window's left edge, not from x: a pen at 70 goes to 128.
      pen = static_cast<float>((static_cast<int32_t>(pen) / kTabStop + 1) * kTabStop);
      continue;
    }
    const FontBox* b = BoxOf(*p);
    if (b == nullptr || *p == ' ') {
      pen += static_cast<float>(Advance(*p));
      continue;
    }
    auto* v = static_cast<VertexPosColourTex*>(GR_D3D_AllocVerts(PT_TRIANGLELIST, texture, sizeof(VertexPosColourTex), 6));
    if (v == nullptr) return;
    const float x1 = pen, y1 = y, x2 = pen + b->w, y2 = y + b->h;
    // Font boxes are in pixels of the font image; the reciprocals of its size turn them into
    // texture coordinates.
    const float u0 = b->x * ru, u1 = (b->x + b->w) * ru, v0 = b->y * rv, v1 = (b->y + b->h) * rv;
    const VertexPosColourTex corners[4] = {{x1, y1, kTextDepth, c, u0, v0},
                                           {x2, y1, kTextDepth, c, u1, v0},
                                           {x2, y2, kTextDepth, c, u1, v1},
                                           {x1, y2, kTextDepth, c, u0, v1}};
    static const int kOrder[6] = {0, 1, 2, 2, 3, 0};
    for (int k = 0; k < 6; ++k) v[k] = corners[kOrder[k]];
    pen += static_cast<float>(b->w);
  }
}

void Overlay_DrawTextOutlined(float x, float y, const char* text, uint32_t outline, uint32_t colour) {
  Overlay_DrawText(x - 1, y, text, outline);
  Overlay_DrawText(x + 1, y, text, outline);
  Overlay_DrawText(x, y - 1, text, outline);
  Overlay_DrawText(x, y + 2, text, outline);
  // Drawn last, since with the depth test off later quads cover earlier ones.
  Overlay_DrawText(x, y, text, colour);
}

void Overlay_DrawTextCentred(float x, float y, float width, const char* text, uint32_t colour) {
  // Text 100 wide in a width of 640 starts 270 from x; text wider than the area sticks out equally
  // on both sides.
  Overlay_DrawText(x + (width - static_cast<float>(Overlay_TextWidth(text))) / 2, y, text, colour);
}

// The pointer leads into the live state, which the next frame overwrites, and count must not be
// null.
const ProfilerMarker* Profiler_Markers(int32_t* count) {
  *count = S().markerCount;
  return S().markers;
}
int32_t Profiler_OpenDepth() { return S().depth; }
const ProfilerStats& Profiler_Stats() { return S().stats; }

// Puts the minimum above the maximum again, which Profiler_PrintFPSStats reads as no timed frame,
// and drops a half-tapped sequence.
void Profiler_ResetStatistics() {
  S().stats = ProfilerStats{};
  S().tapPosition = 0;
  S().tapSequence = nullptr;
}
