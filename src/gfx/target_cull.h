// Quads that cannot cover a pixel of the current render target are dropped before they reach the
// device: a sprite far outside a scrolled view, or drawn into a small surface, costs no vertex
// writes and no work in the rasteriser. The test is conservative: a quad is dropped only when all
// four corners lie beyond one edge of the viewport, a pixel to spare, under the full transform
// the device applies, with room for the device's rounding; whenever that transform is not known
// for certain (a user shader, a target bound but its view not set again) everything is drawn.
#pragma once

// Corners in the space vertices are given in, all at depth z.
bool GR_D3D_QuadOffTarget(const float x[4], const float y[4], float z);
// The same answer for the quad (left, top), (right, top), (right, bottom), (left, bottom), in
// fewer steps: nearly every page draw is such an unrotated rectangle.
bool GR_D3D_RectOffTarget(float left, float top, float right, float bottom, float z);
