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
// The script colour (0xBBGGRR) at t between c1 and c2, each channel rounded.
uint32_t Pixels_LerpColour(uint32_t c1, uint32_t c2, double t);
// A w x h opaque gradient from c1 to c2 (script colours 0xBBGGRR) into `out` (w x h words):
// kind 0 horizontal, 1 vertical, 2 rectangle, 3 ellipse, 4 double horizontal, 5 double
// vertical; any other kind is black. Channels are mixed with rounding.
void Pixels_Gradient(uint32_t* out, int32_t width, int32_t height, uint32_t c1, uint32_t c2, int32_t kind);
