// Draws of a resource's picture (core/picture.h), the way the sprite and background built-ins,
// the room's layers and tiles, the action library and sprite fonts draw them: the picture's
// origin, culling against the view and the report of a refused draw, then the texture-page draw.
// Angles in degrees, colours 0xBBGGRR, alpha 0..1. A picture without an entry draws nothing.
#pragma once

#include <cstdint>

#include "core/picture.h"

// Culled (when the picture culls) and placed at its origin.
void Picture_Draw(const Picture& p, float x, float y, float xscale, float yscale, float angle, uint32_t colour,
                  float alpha);
// Unscaled and white, culled unless a surface is the target.
void Picture_DrawSimple(const Picture& p, float x, float y);
// The whole page rectangle on four corners: top-left, top-right, bottom-right, bottom-left.
void Picture_DrawPos(const Picture& p, const float corners[8], float alpha);
// Scaled to w x h around its origin; nothing for an empty size.
void Picture_DrawStretched(const Picture& p, float x, float y, float w, float h, uint32_t colour, float alpha);
// A part (left, top, w, h, in the image's pixels) with its top-left at (x, y).
void Picture_DrawPart(const Picture& p, float left, float top, float w, float h, float x, float y, float xscale,
                      float yscale, uint32_t colour, float alpha);
// A part in four corner colours, rotated; culled as Picture_Draw.
void Picture_DrawGeneral(const Picture& p, float left, float top, float w, float h, float x, float y, float xscale,
                         float yscale, float angle, const uint32_t colours[4], float alpha);
// Tiles cover the area given, or the culling rectangle without one.
void Picture_DrawTiled(const Picture& p, float x, float y, float xscale, float yscale, bool htiled, bool vtiled,
                       uint32_t colour, float alpha, const DrawRect* area = nullptr);

// The rectangle, in room coordinates, that pictures are culled against while the room's own 2-D
// view projection is set: the room drawing sets it for each view and for the GUI layer.
void GR_SetCullRect(const DrawRect& rect);
const DrawRect& GR_CullRect();
