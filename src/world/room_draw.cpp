#include "world/room_draw.h"

#include "data/sprite.h"
#include "gfx/draw_primitives.h"
#include "gfx/graphics_device.h"
#include "gfx/graphics_window.h"
#include "gfx/matrices.h"
#include "gfx/vertex_batcher.h"
#include "world/event_dispatch.h"
#include "world/instance.h"
#include "world/object.h"
#include "world/particles.h"
#include "world/room.h"
#include "world/run_state.h"

namespace {

constexpr int32_t kDrawEvent = 8, kDrawNormal = 0, kDrawGui = 64;

// Particle systems drawn automatically, from the deepest depth up to (not including) `above`.
float DrawParticlesDownTo(float depth, float above) {
  while (depth != kParticleNoDepth && depth > above) {
    GR_3D_SetDepth(depth);
    ParticleSystem_DrawAtDepth(depth);
    depth = ParticleSystem_NextAutoDrawDepth(depth);
  }
  return depth;
}

void DrawInstances(CRoom* room, int32_t subtype) {
  // The active list is in ascending depth: the deepest instance is last and is drawn first.
  // Particle systems are merged in by depth; at equal depth the instance comes first.
  float particles = subtype == kDrawNormal ? ParticleSystem_TopAutoDrawDepth() : kParticleNoDepth;
  for (CInstance* i = room->active.last; i != nullptr;) {
    CInstance* prev = i->prev;
    particles = DrawParticlesDownTo(particles, i->depth);
    if (i->IsActive() && i->visible) {
      bool handled = i->object != nullptr && i->object->HasEvent(kDrawEvent, subtype) != nullptr;
      if (handled) Instance_PerformEvent(i, i, kDrawEvent, subtype);
      else if (subtype == kDrawNormal) Instance_DrawSelf(i);
    }
    i = prev;
  }
  DrawParticlesDownTo(particles, kParticleNoDepth);
}

void ShowArea(int32_t slot, int portX, int portY, int portW, int portH, float viewX, float viewY, float viewW,
              float viewH, float angle) {
  GR_D3D_Flush();
  GR_D3D_SetViewport(portX, portY, portW, portH);
  GR_D3D_SetView(viewX, viewY, viewW, viewH, angle);
  if (slot >= 0) GR_Window_SetDrawnView(slot, float(portX), float(portY), float(portW), float(portH), viewX, viewY, viewW, viewH, angle, 0);
}

}  // namespace

void Instance_DrawSelf(const CInstance* i) {
  if (i == nullptr || !Sprite_Exists(i->sprite_index)) return;
  Sprite_Data(i->sprite_index)->Draw(static_cast<int32_t>(i->image_index), i->x, i->y, i->image_xscale,
                                     i->image_yscale, i->image_angle, static_cast<uint32_t>(i->image_blend),
                                     i->image_alpha);
}

void Run_DrawRoom() {
  CRoom* room = Room_Current();
  if (room == nullptr) return;
  const int screenW = g_Graphics.screenWidth, screenH = g_Graphics.screenHeight;
  GR_Window_ClearDrawnViews();
  bool drewView = false;
  if (room->views_enabled) {
    for (int32_t v = 0; v < ROOM_VIEWS; ++v) {
      const RoomView& view = room->views[v];
      if (!view.visible) continue;
      drewView = true;
      ShowArea(v, view.xport, view.yport, view.wport, view.hport, float(view.xview), float(view.yview),
               float(view.wview), float(view.hview), view.angle);
      if (room->show_colour) GR_Draw_Clear(static_cast<uint32_t>(room->colour));
      DrawInstances(room, kDrawNormal);
    }
  }
  if (!drewView) {
    ShowArea(-1, 0, 0, screenW, screenH, 0, 0, float(room->width), float(room->height), 0);
    if (room->show_colour) GR_Draw_Clear(static_cast<uint32_t>(room->colour));
    DrawInstances(room, kDrawNormal);
  }
  // The GUI layer covers the whole screen in screen pixels.
  ShowArea(-1, 0, 0, screenW, screenH, 0, 0, float(screenW), float(screenH), 0);
  DrawInstances(room, kDrawGui);
  GR_D3D_Flush();
}
