// Draws of a rectangle of a texture page (a sprite frame, a background): the entry's page part is
// placed where its target rectangle lies in the full image, relative to an origin, scaled and
// rotated about that origin. Angles in radians, colours 0xBBGGRR, alpha 0..1. False when the
// entry names no texture.
#pragma once

#include <cstdint>

struct TexturePageEntry;

bool TPE_Draw(const TexturePageEntry* e, float x, float y);
bool TPE_DrawExt(const TexturePageEntry* e, float xorig, float yorig, float x, float y, float xscale, float yscale,
                 float angle, uint32_t colour, float alpha);
// A part (left, top, w, h, in the full image's pixels) placed with its top-left at (x, y).
bool TPE_DrawPart(const TexturePageEntry* e, float left, float top, float w, float h, float x, float y, float xscale,
                  float yscale, float angle, uint32_t colour, float alpha);
bool TPE_DrawGeneral(const TexturePageEntry* e, float left, float top, float w, float h, float x, float y,
                     float xscale, float yscale, float angle, const uint32_t colours[4], float alpha);
// The image repeated over an area (x, y, w, h): tiles step by the entry's bounding size times the
// scale, start from where (x, y) puts one, and cover the area along each tiled direction (one
// row or column along the other).
bool TPE_DrawTiled(const TexturePageEntry* e, float xorig, float yorig, float x, float y, float xscale, float yscale,
                   bool htiled, bool vtiled, float areaX, float areaY, float areaW, float areaH, uint32_t colour,
                   float alpha);
// The whole page rectangle on four given corners (top-left, top-right, bottom-right, bottom-left,
// x then y); the trimmed target offsets play no part, so a trimmed image fills the quad.
bool TPE_DrawPos(const TexturePageEntry* e, const float corners[8], uint32_t colour, float alpha);
