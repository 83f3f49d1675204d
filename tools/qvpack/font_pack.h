// A manifest font's glyphs, rasterised at pack time with FreeType from a TrueType or OpenType
// file: one picture holding every glyph, and each glyph's box in it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "qvpack/image_pack.h"
#include "qvpack/model.h"

namespace qvpack {

struct RasterisedFont {
  std::string family;  // the face's family name
  Image picture;       // white, the glyphs' coverage in alpha
  std::vector<FontGlyph> glyphs;  // sorted by character; boxes in the picture
};

// The characters first..last of the face at `size` pixels a line (as the runner sizes a
// TrueType font), each box from the top of the line to the bottom of its glyph, drawn at the
// pen. Characters the face lacks are left out. False with an error when the file is not a face.
bool RasteriseFont(const std::vector<uint8_t>& file, uint32_t size, uint32_t first, uint32_t last, RasterisedFont* out,
                   std::string* error);

}  // namespace qvpack
