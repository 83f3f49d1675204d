// A rectangle on a texture page, as the game data stores it (TPAG): the image data lives on the
// page, trimmed of its transparent borders, with its place inside the full image. Shared by the
// game-data tables that refer to images and the graphics code that draws them.
#pragma once

#include <cstdint>

// The part of an entry's whole image that lies on its page, as the plain draw works it out once
// rather than on every draw: in texels u, v, w, h on the page, its offset dx, dy inside the image,
// and image pixels per texel sx, sy. Kept with the ten geometry fields it was worked out from, so
// an entry whose fields change is worked out again; the zero geometry of a new entry has nothing
// to draw, which is what the zero state says.
struct TexturePageWholePart {
  int16_t from[10] = {};
  bool visible = false;
  float u = 0, v = 0, w = 0, h = 0, dx = 0, dy = 0, sx = 1, sy = 1;
};

struct TexturePageEntry {
  int16_t x = 0, y = 0;                    // on the page, in texels
  int16_t width = 0, height = 0;           // on the page
  int16_t targetX = 0, targetY = 0;        // where the rectangle lies inside the full image
  int16_t targetWidth = 0, targetHeight = 0;
  int16_t boundingWidth = 0, boundingHeight = 0;  // the full image
  int16_t texture = 0;  // in the file the page number; once the pages are made, the texture id
  mutable TexturePageWholePart whole;  // the draws' own, see above
};

// One texture page's encoded image (PNG, "RAW ", DDS) inside the game data, as the page loader
// hands it to the graphics layer.
struct TexturePageImage {
  const uint8_t* data = nullptr;
  uint32_t size = 0;
  bool flag = false;  // bit 0 of the page's flags
};
