// Images for the packer: PNG in and out, packing of frames into power-of-two texture pages, and
// collision masks from alpha.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "qvpack/model.h"

namespace qvpack {

struct Image {
  int32_t width = 0, height = 0;
  std::vector<uint8_t> rgba;  // rows top-down
};

bool LoadPng(const std::string& path, Image* out, std::string* error);
std::vector<uint8_t> EncodePng(const Image& image);

// Packs the images onto power-of-two pages of at most maxSize x maxSize, appends the pages to
// data.texturePages and one entry per image to data.texturePageEntries, and returns the entry
// index of each image. Trimmed, an image keeps on its page only the rectangle around its pixels
// that are not all zero (the entry's target rectangle says where it lies in the image); images
// whose stored pictures are the same share one place on a page. Untrimmed, every image is stored
// whole: for a font's picture, whose glyph rectangles lie in the whole picture, and for checking
// that trimming changes no drawn pixel.
std::vector<int32_t> PackImages(const std::vector<Image>& images, int32_t maxSize, GameData* data,
                                std::string* error, bool trim = true);

// One mask (rows of (width + 7) / 8 bytes, most significant bit first) of the pixels whose alpha
// is above zero in any of the frames; the bounding box of the set pixels is returned as well.
std::vector<uint8_t> MaskFromAlpha(const std::vector<const Image*>& frames, int32_t width, int32_t height,
                                   int32_t* left, int32_t* top, int32_t* right, int32_t* bottom);

}  // namespace qvpack
