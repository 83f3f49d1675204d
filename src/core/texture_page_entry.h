// A rectangle on a texture page, as the game data stores it (TPAG): the image data lives on the
// page, trimmed of its transparent borders, with its place inside the full image. Shared by the
// game-data tables that refer to images and the graphics code that draws them.
#pragma once

#include <cstdint>

struct TexturePageEntry {
  int16_t x = 0, y = 0;                    // on the page, in texels
  int16_t width = 0, height = 0;           // on the page
  int16_t targetX = 0, targetY = 0;        // where the rectangle lies inside the full image
  int16_t targetWidth = 0, targetHeight = 0;
  int16_t boundingWidth = 0, boundingHeight = 0;  // the full image
  int16_t texture = 0;  // in the file the page number; once the pages are made, the texture id
};
