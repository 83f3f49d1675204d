// Drawing of sprites, backgrounds and paths. The resources choose frame, entry, origin, scale and
// culling; the pictures are made by the graphics layer's texture-page draws, which the
// composition root registers here (angles in radians, colours 0xBBGGRR, alpha 0..1). A draw that
// has no registered routine draws nothing.
#pragma once

#include <cstdint>

#include "core/texture_page_entry.h"

struct DrawRect {
  float left = 0, top = 0, right = 0, bottom = 0;
};

struct ResourceDrawHooks {
  bool (*draw)(const TexturePageEntry* e, float x, float y) = nullptr;
  bool (*drawExt)(const TexturePageEntry* e, float xorig, float yorig, float x, float y, float xscale, float yscale,
                  float angle, uint32_t colour, float alpha) = nullptr;
  // Corners: top-left, top-right, bottom-right, bottom-left, x then y.
  bool (*drawPos)(const TexturePageEntry* e, const float corners[8], uint32_t colour, float alpha) = nullptr;
  bool (*drawPart)(const TexturePageEntry* e, float left, float top, float w, float h, float x, float y, float xscale,
                   float yscale, float angle, uint32_t colour, float alpha) = nullptr;
  bool (*drawGeneral)(const TexturePageEntry* e, float left, float top, float w, float h, float x, float y,
                      float xscale, float yscale, float angle, const uint32_t colours[4], float alpha) = nullptr;
  bool (*drawTiled)(const TexturePageEntry* e, float xorig, float yorig, float x, float y, float xscale, float yscale,
                    bool htiled, bool vtiled, const DrawRect& area, uint32_t colour, float alpha) = nullptr;
  // A line strip of count points (x, y pairs) in the current colour.
  void (*lineStrip)(const float* points, int32_t count) = nullptr;
  // The current view rectangle, and whether sprites are culled against it (the room's own 2-D
  // view projection; simpleDraw: a surface target also stops culling of DrawSimple).
  DrawRect (*viewRect)() = nullptr;
  bool (*cullingApplies)(bool simpleDraw) = nullptr;
};
void Resource_SetDrawHooks(const ResourceDrawHooks& hooks);
const ResourceDrawHooks& Resource_DrawHooks();
