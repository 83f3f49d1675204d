// PNG reading and writing through libpng, trimming and packing images onto pages, and alpha
// masks.
#include "qvpack/image_pack.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <png.h>

#include <unordered_map>

#include "qvpack/rect_pack.h"

namespace qvpack {

bool LoadPng(const std::string& path, Image* out, std::string* error) {
  png_image img;
  std::memset(&img, 0, sizeof img);
  img.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&img, path.c_str())) {
    *error = path + ": " + img.message;
    return false;
  }
  img.format = PNG_FORMAT_RGBA;
  out->width = static_cast<int32_t>(img.width);
  out->height = static_cast<int32_t>(img.height);
  out->rgba.assign(PNG_IMAGE_SIZE(img), 0);
  if (!png_image_finish_read(&img, nullptr, out->rgba.data(), 0, nullptr)) {
    *error = path + ": " + img.message;
    png_image_free(&img);
    return false;
  }
  return true;
}

std::vector<uint8_t> EncodePng(const Image& image) {
  png_image img;
  std::memset(&img, 0, sizeof img);
  img.version = PNG_IMAGE_VERSION;
  img.width = static_cast<png_uint_32>(image.width);
  img.height = static_cast<png_uint_32>(image.height);
  img.format = PNG_FORMAT_RGBA;
  png_alloc_size_t size = 0;
  if (!png_image_write_to_memory(&img, nullptr, &size, 0, image.rgba.data(), 0, nullptr)) return {};
  std::vector<uint8_t> out(size);
  if (!png_image_write_to_memory(&img, out.data(), &size, 0, image.rgba.data(), 0, nullptr)) return {};
  out.resize(size);
  return out;
}

namespace {

// The part of an image that is stored on a page, in the image's own coordinates.
struct Crop {
  int32_t x = 0, y = 0, width = 0, height = 0;
};

bool PixelIsEmpty(const Image& im, int32_t x, int32_t y) {
  const uint8_t* p = &im.rgba[(size_t(y) * im.width + x) * 4];
  return (p[0] | p[1] | p[2] | p[3]) == 0;
}

// The pixels that are not all zero, with one more pixel of the image around them where there is
// one: a filtered draw then samples the same neighbours as from the whole image, and what is left
// out is exactly what the page's gutters hold (zeros). An empty image keeps one pixel.
Crop TrimmedCrop(const Image& im) {
  int32_t left = im.width, top = im.height, right = -1, bottom = -1;
  for (int32_t y = 0; y < im.height; ++y)
    for (int32_t x = 0; x < im.width; ++x) {
      if (PixelIsEmpty(im, x, y)) continue;
      left = std::min(left, x);
      right = std::max(right, x);
      top = std::min(top, y);
      bottom = std::max(bottom, y);
    }
  if (right < 0) return {0, 0, 1, 1};
  left = std::max(left - 1, 0);
  top = std::max(top - 1, 0);
  right = std::min(right + 1, im.width - 1);
  bottom = std::min(bottom + 1, im.height - 1);
  return {left, top, right - left + 1, bottom - top + 1};
}

const uint8_t* Row(const Image& im, const Crop& c, int32_t row) {
  return &im.rgba[(size_t(c.y + row) * im.width + c.x) * 4];
}

uint64_t PictureHash(const Image& im, const Crop& c) {
  uint64_t h = 1469598103934665603ull ^ (uint64_t(uint32_t(c.width)) << 32 | uint32_t(c.height));
  for (int32_t row = 0; row < c.height; ++row) {
    const uint8_t* p = Row(im, c, row);
    for (size_t i = 0; i < size_t(c.width) * 4; ++i) h = (h ^ p[i]) * 1099511628211ull;
  }
  return h;
}

// True when every pixel of the crop has the colour returned (the bytes of one pixel).
bool OneColour(const Image& im, const Crop& c, uint32_t* colour) {
  std::memcpy(colour, Row(im, c, 0), 4);
  for (int32_t row = 0; row < c.height; ++row) {
    const uint8_t* p = Row(im, c, row);
    for (int32_t x = 0; x < c.width; ++x)
      if (std::memcmp(p + size_t(x) * 4, colour, 4) != 0) return false;
  }
  return true;
}

// What one place on a page holds: the crop of an image, or a block of one colour of that size.
struct Picture {
  size_t image;  // the first image showing it
  Crop crop;
  bool oneColour;
  uint32_t colour;
};

bool SamePicture(const Image& a, const Crop& ca, const Image& b, const Crop& cb) {
  if (ca.width != cb.width || ca.height != cb.height) return false;
  for (int32_t row = 0; row < ca.height; ++row)
    if (std::memcmp(Row(a, ca, row), Row(b, cb, row), size_t(ca.width) * 4) != 0) return false;
  return true;
}

}  // namespace

std::vector<int32_t> PackImages(const std::vector<Image>& images, int32_t maxSize, GameData* data,
                                std::string* error, bool trim) {
  // Each distinct stored picture goes on a page once; images showing the same one share it.
  // Pictures of one colour all over share one block of that colour, as wide and as tall as the
  // largest of them, each showing its top-left corner.
  std::vector<Crop> crops(images.size());
  std::vector<size_t> pictureOf(images.size());
  std::vector<Picture> pictures;
  std::unordered_multimap<uint64_t, size_t> byHash;
  std::unordered_map<uint32_t, size_t> blockOf;  // by colour
  for (size_t i = 0; i < images.size(); ++i) {
    const Image& im = images[i];
    if (im.width < 1 || im.height < 1 || im.rgba.size() < size_t(im.width) * im.height * 4) {
      *error = "an image of " + std::to_string(im.width) + " x " + std::to_string(im.height) + " has no pixels";
      return {};
    }
    const Crop c = crops[i] = trim ? TrimmedCrop(im) : Crop{0, 0, im.width, im.height};
    uint32_t colour;
    if (OneColour(im, c, &colour)) {
      auto [at, added] = blockOf.emplace(colour, pictures.size());
      if (added) pictures.push_back({i, c, true, colour});
      Picture& block = pictures[at->second];
      block.crop.width = std::max(block.crop.width, c.width);
      block.crop.height = std::max(block.crop.height, c.height);
      pictureOf[i] = at->second;
      continue;
    }
    const uint64_t hash = PictureHash(im, c);
    auto [from, to] = byHash.equal_range(hash);
    auto same = std::find_if(from, to, [&](const auto& kv) {
      const Picture& p = pictures[kv.second];
      return SamePicture(images[p.image], p.crop, im, c);
    });
    if (same != to) {
      pictureOf[i] = same->second;
      continue;
    }
    pictureOf[i] = pictures.size();
    byHash.emplace(hash, pictures.size());
    pictures.push_back({i, c, false, 0});
  }
  std::vector<RectSize> sizes;
  for (const Picture& p : pictures) sizes.push_back({p.crop.width, p.crop.height});
  PagedRects packed;
  if (!PackRects(sizes, maxSize, &packed)) {
    const RectSize* big = &sizes[0];
    for (const RectSize& s : sizes)
      if (int64_t(s.width) * s.height > int64_t(big->width) * big->height) big = &s;
    *error = "an image of " + std::to_string(big->width) + " x " + std::to_string(big->height) +
             " does not fit a page of " + std::to_string(maxSize);
    return {};
  }
  std::vector<Image> pages(packed.pageSizes.size());
  for (size_t p = 0; p < pages.size(); ++p) {
    pages[p].width = packed.pageSizes[p].width;
    pages[p].height = packed.pageSizes[p].height;
    pages[p].rgba.assign(size_t(pages[p].width) * pages[p].height * 4, 0);
  }
  for (size_t k = 0; k < pictures.size(); ++k) {
    const Picture& p = pictures[k];
    const RectPlace& at = packed.places[k];
    Image& page = pages[at.page];
    for (int32_t row = 0; row < p.crop.height; ++row) {
      uint8_t* to = &page.rgba[(size_t(at.y + row) * page.width + at.x) * 4];
      if (!p.oneColour) {
        std::memcpy(to, Row(images[p.image], p.crop, row), size_t(p.crop.width) * 4);
        continue;
      }
      for (int32_t x = 0; x < p.crop.width; ++x) std::memcpy(to + size_t(x) * 4, &p.colour, 4);
    }
  }
  const size_t firstPage = data->texturePages.size();
  std::vector<int32_t> entryOf(images.size(), -1);
  for (size_t i = 0; i < images.size(); ++i) {
    const RectPlace& at = packed.places[pictureOf[i]];
    const Crop& c = crops[i];
    TexturePageEntry e;
    e.x = static_cast<int16_t>(at.x);
    e.y = static_cast<int16_t>(at.y);
    e.width = e.targetWidth = static_cast<int16_t>(c.width);
    e.height = e.targetHeight = static_cast<int16_t>(c.height);
    e.targetX = static_cast<int16_t>(c.x);
    e.targetY = static_cast<int16_t>(c.y);
    e.boundingWidth = static_cast<int16_t>(images[i].width);
    e.boundingHeight = static_cast<int16_t>(images[i].height);
    e.page = static_cast<int16_t>(firstPage + at.page);
    entryOf[i] = static_cast<int32_t>(data->texturePageEntries.size());
    data->texturePageEntries.push_back(e);
  }
  for (const Image& page : pages) data->texturePages.push_back({1, EncodePng(page)});
  return entryOf;
}

std::vector<uint8_t> MaskFromAlpha(const std::vector<const Image*>& frames, int32_t width, int32_t height,
                                   int32_t* left, int32_t* top, int32_t* right, int32_t* bottom) {
  const int32_t stride = (width + 7) / 8;
  std::vector<uint8_t> mask(size_t(stride) * height, 0);
  *left = width;
  *top = height;
  *right = -1;
  *bottom = -1;
  for (const Image* f : frames) {
    for (int32_t y = 0; y < std::min(height, f->height); ++y)
      for (int32_t x = 0; x < std::min(width, f->width); ++x) {
        if (f->rgba[(size_t(y) * f->width + x) * 4 + 3] == 0) continue;
        mask[size_t(y) * stride + x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
        *left = std::min(*left, x);
        *top = std::min(*top, y);
        *right = std::max(*right, x);
        *bottom = std::max(*bottom, y);
      }
  }
  if (*right < 0) *left = *top = *right = *bottom = 0;  // nothing solid
  return mask;
}

}  // namespace qvpack
