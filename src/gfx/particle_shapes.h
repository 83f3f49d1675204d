// The 14 particle shape images, made by code: 64 x 64 white pixels whose alpha is the shape
// (pixel, disk, square, line, star, circle, ring, sphere, flare, spark, explosion, cloud, smoke,
// snow). The same shape always gives the same bytes.
#pragma once

#include <cstdint>

constexpr int kParticleShapeSize = 64;

// Fills 64 x 64 pixels (0xAARRGGBB, rows top-down) for shape 0..13; false for another shape.
bool GR_ParticleShapeImage(int shape, uint32_t* pixels);
