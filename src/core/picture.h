// A resource's image as the draws place it: one texture-page rectangle, the origin it is placed,
// scaled and rotated about, the full image's size, and how its draws are culled and reported.
// Sprites and backgrounds describe themselves with it (data); the graphics layer draws it
// (gfx/picture_draw.h), so a draw goes from the resource to the device without a hook.
#pragma once

#include <cstdint>

struct TexturePageEntry;

struct DrawRect {
  float left = 0, top = 0, right = 0, bottom = 0;
};

struct Picture {
  const TexturePageEntry* entry = nullptr;  // null: nothing to draw
  float xOrigin = 0, yOrigin = 0;
  float width = 0, height = 0;  // the full image, which the stretched draws scale to
  // The culling draws skip a picture whose circle of this radius (times the larger scale) lies
  // wholly outside the view; below 0, never.
  float boundingRadius = -1;
  const char* name = nullptr;  // a draw the device refuses is logged with it; null: silently
};
