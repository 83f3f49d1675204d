// Passes over 32-bit pixels (0xAARRGGBB words, rows top first, `width` words a row) that both
// images loaded for resources and the drawing bitmaps apply.
#pragma once

#include <cstdint>

// The colour of the bottom-left pixel becomes transparent wherever it stands (its colour kept),
// then colour bleeds into the transparent pixels.
void Pixels_RemoveBackground(uint32_t* pixels, int32_t width, int32_t height);
// Transparent pixels take the colour of their first opaque neighbour (left, right, above,
// below) so that filtering at the edges shows no fringe of the removed colour.
void Pixels_BleedColour(uint32_t* pixels, int32_t width, int32_t height);
// Every pixel next to (or at) a transparent one loses 0x20 of alpha, where it has that much.
void Pixels_SmoothEdges(uint32_t* pixels, int32_t width, int32_t height);
// Over the common width and height: alpha := min(own alpha, (R + G + B) / 3 of the other's pixel).
void Pixels_SetAlphaFrom(uint32_t* pixels, int32_t width, int32_t height, const uint32_t* other,
                         int32_t otherWidth, int32_t otherHeight);
