/*
 * Draws the current room each frame, moves the views that follow an instance, and sizes the window
 * to fit the room. Run_DrawRoom is the main path: it updates the views, paints the room once per
 * visible view (or once whole when views are off), then lays the GUI events and the cursor flat on
 * top. Each pass goes through DrawView, which paints background layers, then instances, tiles and
 * particles merged by depth, then foreground layers. The port scale kept in the shared draw state
 * is computed by Run_UpdateViews and read by the view loop, so the update has to come first.
 */
#include "world/room_draw.h"

#include <algorithm>
#include <cmath>

#include "core/real_convert.h"
#include "core/run_globals.h"
#include "data/background.h"
#include "data/sprite.h"
#include "gfx/draw_primitives.h"
#include "gfx/graphics_device.h"
#include "gfx/graphics_window.h"
#include "gfx/matrices.h"
#include "gfx/picture_draw.h"
#include "gfx/render_state_cache.h"
#include "gfx/surfaces.h"
#include "gfx/vertex_batcher.h"
#include "world/collision.h"
#include "world/event_dispatch.h"
#include "world/instance.h"
#include "world/instance_hash.h"
#include "world/io_input.h"
#include "world/object.h"
#include "world/particles.h"
#include "world/room.h"
#include "world/run_state.h"
#include "world/world_state.h"

namespace {

constexpr int32_t kDrawEvent = 8, kDrawNormal = 0, kDrawGui = 64;
// Greater depth is further back. Items are capped at 11000 when their depth is set, so an instance
// at depth 20000 still lies in front of the background layers at 12000. The cap changes only the
// depth given to the device; the merge still orders by the real value.
constexpr float kBackgroundDepth = 12000, kForegroundDepth = -12000, kAfterDepth = -13000;
constexpr float kMaxItemDepth = 11000;

RoomDrawState& S() { return World_State().roomDraw; }

// ---- following views ----------------------------------------------------------------------

CInstance* Followed(int32_t target) {
  // A target at or above FIRST_INSTANCE_ID names one instance; a smaller non-negative one names an
  // object, and the first active instance in its family list is followed. A negative target gives
  // null, and the caller then leaves the view where it is.
  if (target >= FIRST_INSTANCE_ID) {
    CInstance* i = InstanceHash::Find(target);
    return i != nullptr && i->IsActive() ? i : nullptr;
  }
  const CObject* o = target >= 0 ? Object_Data(target) : nullptr;
  if (o == nullptr) return nullptr;
  for (ObjectInstanceNode* n = o->family.head; n != nullptr; n = n->next)
    if (n->instance != nullptr && n->instance->IsActive()) return n->instance;
  return nullptr;
}

// One axis of following: the view keeps the point `border` pixels inside its edges (centred when
// the borders overlap), stays inside the room, and moves at most `speed` pixels (-1: no limit).
int32_t Follow(int32_t view, int32_t size, int32_t p, int32_t border, int32_t roomSize, int32_t speed) {
  int32_t n = view;
  // Widened to 64 bits so that doubling a very large border cannot overflow. Example: view 0, size
  // 640, border 32 and p 700 give 700 + 32 > 640, so n = 92.
  if (2 * static_cast<int64_t>(border) < size) {
    if (p - border < view) n = p - border;
    else if (p + border > view + size) n = p + border - size;
  } else {
    n = p - size / 2;
  }
  if (n < 0) n = 0;
  if (n + size > roomSize) n = roomSize - size;
  // The limit comes after the room clamp, so it has the last word: with speed 4 a view at 0 that
  // wants 92 goes to 4 in this call. Speed 0 holds the view still, and any negative speed lifts
  // the limit.
  if (speed >= 0 && std::abs(n - view) > speed) n = n > view ? view + speed : view - speed;
  return n;
}

// ---- one view -------------------------------------------------------------------------------

void DrawLayers(const CRoom* room, bool foreground) {
  for (const RoomBackground& b : room->backgrounds) {
    if (!b.visible || b.foreground != foreground || !Background_Exists(b.index)) continue;
    Picture_DrawTiled(Background_Data(b.index)->WholePicture(), b.x, b.y, b.xscale, b.yscale, b.htiled, b.vtiled,
                      static_cast<uint32_t>(b.blend), b.alpha);
  }
}

void DrawInstance(CInstance* i) {
  GR_3D_SetDepth(std::min(i->depth, kMaxItemDepth));
  if (i->object != nullptr && i->object->HasEvent(kDrawEvent, kDrawNormal) != nullptr)
    Instance_PerformEvent(i, i, kDrawEvent, kDrawNormal);
  else
    Instance_DrawSelf(i);
}

void DrawTile(const RoomTile& t) {
  if (!t.visible || !Background_Exists(t.background)) return;
  const DrawRect& c = GR_CullRect();
  float x0 = t.x, x1 = t.x + t.width * t.xscale, y0 = t.y, y1 = t.y + t.height * t.yscale;
  // A negative scale puts the far edge first: x 100, width 32 and xscale -1 span 100 to 68.
  // Without the swap, a cull rectangle starting at 80 would reject this tile although 80 to 100 is
  // in view. The drawing call below still gets the unswapped position and scale.
  if (x0 > x1) std::swap(x0, x1);
  if (y0 > y1) std::swap(y0, y1);
  if (x1 < c.left || x0 > c.right || y1 < c.top || y0 > c.bottom) return;  // edges included
  GR_3D_SetDepth(std::min(t.depth, kMaxItemDepth));
  Picture_DrawPart(Background_Data(t.background)->WholePicture(), float(t.left), float(t.top), float(t.width),
                   float(t.height), t.x, t.y, t.xscale, t.yscale, static_cast<uint32_t>(t.blend), t.alpha);
}

void DrawParticlesAt(float depth) {
  GR_3D_SetDepth(std::min(depth, kMaxItemDepth));
  // The uncapped depth is passed here because it selects which systems are drawn, not where they
  // land in the depth buffer.
  ParticleSystem_DrawAtDepth(depth);
}

// Instances (from the deepest), tiles (sorted deepest first) and automatically drawn particle
// systems, merged by depth. At equal depth the instance is drawn first, then the particle system,
// then the tile (drawn first = further back). A depth that is not a number compares as neither
// deeper nor shallower: such an instance is drawn when it comes up in its list, and each branch
// takes only from a list that still has an item, so the merge never reads past one.
void DrawDepthMerged(CRoom* room) {
  room->SortTiles();
  // The active list ascends by filed depth, so walking back from its end gives the deepest first.
  // An instance whose depth changed since it was filed keeps its place among the instances, while
  // its new depth decides its order against tiles and particles.
  CInstance* inst = room->active.last;
  int32_t tile = 0;
  float particles = ParticleSystem_TopAutoDrawDepth();
  auto nextInstance = [](CInstance* i) {
    for (; i != nullptr; i = i->prev) {
      Instance_PrefetchAhead(i, -1);
      if (i->IsActive() && i->visible) break;
    }
    return i;
  };
  // Progress is kept as an index, and the array and count are read afresh each time, because
  // AddTile may reallocate the tiles between two steps.
  auto nextTile = [&](int32_t k) {
    while (k < room->tile_count && !room->tiles[k].visible) ++k;
    return k;
  };
  inst = nextInstance(inst);
  tile = nextTile(tile);
  for (;;) {
    const bool haveInst = inst != nullptr, haveTile = tile < room->tile_count;
    const bool haveParticles = particles != kParticleNoDepth;
    if (!haveInst && !haveTile && !haveParticles) break;
    // An exhausted list counts as minus infinity, so it never holds back an item of finite depth
    // in another list.
    const float tileDepth = haveTile ? room->tiles[tile].depth : -HUGE_VALF;
    const float instDepth = haveInst ? inst->depth : -HUGE_VALF;
    // With instances at 10 and 5, a tile at 10 and particles at 10, the order is instance 10,
    // particles, tile, instance 5: the strict test lets the instance go before the particles, and
    // the >= lets the particles go before the tile.
    if (haveParticles && (!haveInst || particles > instDepth) && particles >= tileDepth) {
      DrawParticlesAt(particles);
      particles = ParticleSystem_NextAutoDrawDepth(particles);
    } else if (haveInst && !(instDepth < tileDepth)) {
      CInstance* prev = inst->prev;  // the draw event may destroy or move it
      DrawInstance(inst);
      inst = nextInstance(prev);
    } else if (haveTile) {
      DrawTile(room->tiles[tile]);
      tile = nextTile(tile + 1);
    } else {  // only particles left, at a depth no list can place
      break;
    }
  }
  GR_D3D_Flush();
}

void DrawView(CRoom* room, const DrawRect& rect) {
  // DrawTile tests against this rectangle, so it must be set before the merge runs.
  GR_SetCullRect(rect);
  GR_3D_ClearDepth();  // each view starts with its own depth, whether or not the room clears
  if (room->show_colour) GR_Draw_Clear(static_cast<uint32_t>(room->colour));
  GR_3D_SetDepth(kBackgroundDepth);
  DrawLayers(room, false);
  DrawDepthMerged(room);
  GR_3D_SetDepth(kForegroundDepth);
  DrawLayers(room, true);
  GR_3D_SetDepth(kAfterDepth);
}

DrawRect CullRect(const RoomView& v) {
  DrawRect r;
  if (std::fabs(v.angle) < 0.001f) {
    r = {float(v.xview), float(v.yview), float(v.xview + v.wview), float(v.yview + v.hview)};
  } else {  // enlarged to cover the rotation
    // Half the other dimension is added on each side: a 640 by 480 view at the origin gives -240,
    // -320, 880, 800.
    r = {float(v.xview - v.hview / 2), float(v.yview - v.wview / 2), float(v.xview + v.wview + v.hview / 2),
         float(v.yview + v.wview / 2 + v.hview)};
  }
  return r;
}

void DrawGui(CRoom* room) {
  int32_t handlers = 0;
  ObjectLists_Get(kDrawEvent, kDrawGui, &handlers);
  // Without any handler for this event the walk over all active instances is skipped.
  if (handlers == 0) return;
  for (CInstance* i = room->active.last; i != nullptr;) {
    // Taken before the event, which may unlink or refile the instance.
    CInstance* prev = i->prev;
    if (i->IsActive() && i->visible && i->object != nullptr && i->object->HasEvent(kDrawEvent, kDrawGui) != nullptr)
      Instance_PerformEvent(i, i, kDrawEvent, kDrawGui);
    i = prev;
  }
}

void DrawCursor() {
  const int32_t sprite = g_RunGlobals.cursorSprite;
  if (!Sprite_Exists(sprite)) return;
  int lx = 0, ly = 0;
  GR_D3D_GetLetterbox(&lx, &ly);
  const int winW = GR_Window_GetWidth(), winH = GR_Window_GetHeight();
  // A window no larger than its letterbox bars leaves no picture area, and the divisions below
  // would be by zero or a negative size.
  if (winW - 2 * lx <= 0 || winH - 2 * ly <= 0) return;
  const float x = float(g_Graphics.screenWidth) / float(winW - 2 * lx) * float(IO_GetWindowMouseX() - lx);
  const float y = float(g_Graphics.screenHeight) / float(winH - 2 * ly) * float(IO_GetWindowMouseY() - ly);
  Picture_Draw(Sprite_Data(sprite)->FramePicture(static_cast<int32_t>(g_RunState.step_counter % 0x7FFFFFFF)),
               float(int(x)), float(int(y)), 1, 1, 0, 0xFFFFFF, 1);
}

}  // namespace

void Run_FitWindowToRoom() {
  const CRoom* room = Room_Current();
  if (room == nullptr) return;
  int32_t w = room->width, h = room->height;
  if (room->views_enabled) {
    // The window must reach the furthest right and bottom edges of the visible ports: ports
    // spanning 0 to 640 and 640 to 960 need a width of 960. The 8 is a floor that also applies
    // when no view is visible.
    w = h = 8;
    for (const RoomView& v : room->views) {
      if (!v.visible) continue;
      w = std::max(w, v.xport + v.wport);
      h = std::max(h, v.yport + v.hport);
    }
  }
  const int32_t sw = GR_Display_GetWidth(), sh = GR_Display_GetHeight();
  if (sw > 0) w = std::min(w, sw);
  if (sh > 0) h = std::min(h, sh);
  if (w < 1 || h < 1) return;
  if (w != GR_D3D_GetScreenWidth() || h != GR_D3D_GetScreenHeight()) GR_Window_SetSize(w, h);
}

void Instance_DrawSelf(const CInstance* i) {
  if (i == nullptr || !Sprite_Exists(i->sprite_index)) return;
  Picture_Draw(Sprite_Data(i->sprite_index)->FramePicture(qv::FloorToInt32(i->image_index)), i->x, i->y,
               i->image_xscale, i->image_yscale, i->image_angle, static_cast<uint32_t>(i->image_blend), i->image_alpha);
}

void Run_UpdateViews() {
  CRoom* room = Room_Current();
  // Cleared before any early return, so hidden views, a room without views or no room at all leave
  // no slot from an earlier frame.
  for (int32_t slot = 0; slot < ROOM_VIEWS; ++slot) GR_Window_ClearDrawnView(slot);
  if (room == nullptr || !room->views_enabled) return;
  float left = HUGE_VALF, top = HUGE_VALF, right = -HUGE_VALF, bottom = -HUGE_VALF;
  for (int32_t v = 0; v < ROOM_VIEWS; ++v) {
    RoomView& view = room->views[v];
    if (!view.visible) continue;
    if (CInstance* i = Followed(view.object)) {
      i->EnsureBoundingBox();
      // The result is written back and is the starting point of the next call. A speed-limited
      // view therefore moves once per call, and Run_DrawRoom already makes one call per frame.
      view.xview = Follow(view.xview, view.wview, qv::RoundToInt32(i->x), view.hborder, room->width, view.hspeed);
      view.yview = Follow(view.yview, view.hview, qv::RoundToInt32(i->y), view.vborder, room->height, view.vspeed);
    }
    GR_Window_SetDrawnView(v, float(view.xport), float(view.yport), float(view.wport), float(view.hport),
                           float(view.xview), float(view.yview), float(view.wview), float(view.hview), view.angle,
                           view.surface);
    left = std::min(left, float(view.xport));
    top = std::min(top, float(view.yport));
    right = std::max(right, float(view.xport + view.wport));
    bottom = std::max(bottom, float(view.yport + view.hport));
  }
  // Ports are laid out in window pixels scaled to fit the ports' union onto the window.
  S().portScaleX = right > left ? float(g_Graphics.screenWidth) / (right - left) : 1;
  // Ports spanning 1280 pixels on a 640 pixel screen give a scale of 0.5. With no visible view the
  // bounds are still inverted infinities, the comparison fails and the scale is 1.
  S().portScaleY = bottom > top ? float(g_Graphics.screenHeight) / (bottom - top) : 1;
}

void Run_DrawRoom() {
  CRoom* room = Room_Current();
  if (room == nullptr) return;
  const int screenW = g_Graphics.screenWidth, screenH = g_Graphics.screenHeight;
  Run_UpdateViews();
  if (room->views_enabled) {
    if (room->clear_display) {
      GR_D3D_SetViewport(0, 0, screenW, screenH);
      GR_Draw_Clear(GR_Window_GetColour());
    }
    for (int32_t v = 0; v < ROOM_VIEWS; ++v) {
      const RoomView& view = room->views[v];
      if (!view.visible) continue;
      g_RunGlobals.viewCurrent = v;
      float sx = S().portScaleX, sy = S().portScaleY;
      bool onSurface = false;
      if (view.surface != -1) {
        // What is batched so far belongs to the old target and must be submitted before the
        // switch. If the surface is gone or cannot be set, the view falls back to the window with
        // the port scale.
        GR_D3D_Flush();
        if (GR_Surface_Exists(view.surface) && GR_Surface_SetTarget(view.surface)) {
          onSurface = true;
          // On a surface the port is taken in the surface's own pixels, so the window scale does
          // not apply.
          sx = sy = 1;
        }
      }
      GR_D3D_SetViewport(int(view.xport * sx), int(view.yport * sy), int(view.wport * sx), int(view.hport * sy));
      GR_D3D_SetView(float(view.xview), float(view.yview), float(view.wview), float(view.hview), view.angle);
      DrawView(room, CullRect(view));
      if (onSurface) {
        GR_D3D_Flush();
        GR_Surface_ResetTarget();
      }
    }
    GR_D3D_Flush();
    GR_D3D_SetViewport(0, 0, screenW, screenH);
    GR_D3D_SetView(0, 0, float(screenW), float(screenH), 0);
    GR_SetCullRect({0, 0, float(screenW), float(screenH)});
  }
  // Tested again instead of using an else: if a draw event in the loop above turns views off, the
  // whole room is still drawn in this frame.
  if (!room->views_enabled) {
    g_RunGlobals.viewCurrent = 0;
    GR_D3D_Flush();
    GR_D3D_SetViewport(0, 0, screenW, screenH);
    GR_D3D_SetView(0, 0, float(room->width), float(room->height), 0);
    DrawView(room, {0, 0, float(room->width), float(room->height)});
  }
  // The GUI layer covers the whole window at the GUI size, drawn flat even in 3-D mode.
  const bool mode3D = g_Matrices.mode3D;
  // Read before 3-D mode is switched off, since the restore at the end needs the values the game
  // had set.
  const bool hidden = g_DrawSettings.hidden, perspective = g_DrawSettings.perspective;
  GR_3D_SetEnabled(false);
  int32_t guiW, guiH;
  IO_GuiSize(screenW, screenH, &guiW, &guiH);
  GR_D3D_SetViewport(0, 0, screenW, screenH);
  GR_D3D_SetView(0, 0, float(guiW), float(guiH), 0);
  GR_SetCullRect({0, 0, float(guiW), float(guiH)});
  DrawGui(room);
  DrawCursor();
  // The GUI and cursor are submitted while the flat state is still in force, before 3-D mode may
  // come back.
  GR_D3D_Flush();
  if (mode3D) {  // as the game left it, its hidden-surface and perspective choices included
    GR_3D_SetEnabled(true);
    GR_D3D_SetHidden(hidden);
    GR_D3D_SetPerspective(perspective);
  }
  g_RunGlobals.viewCurrent = 0;
}
