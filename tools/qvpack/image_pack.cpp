// PNG reading and writing through libpng, a shelf packer and alpha masks.
#include "qvpack/image_pack.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <png.h>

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

int32_t PowerOfTwoAtLeast(int32_t n) {
  int32_t p = 1;
  while (p < n) p <<= 1;
  return p;
}

struct Placement {
  size_t image;
  int32_t page, x, y;
};

}  // namespace

std::vector<int32_t> PackImages(const std::vector<Image>& images, int32_t maxSize, GameData* data,
                                std::string* error) {
  // Tallest first onto shelves; a frame that fits no shelf of the current page opens a new page.
  std::vector<size_t> order(images.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return images[a].height > images[b].height; });
  const int32_t pad = 1;
  std::vector<Placement> placed;
  struct Page {
    int32_t shelfY = 0, shelfH = 0, cursorX = 0, usedW = 0, usedH = 0;
  };
  std::vector<Page> pages;
  for (size_t idx : order) {
    const Image& im = images[idx];
    if (im.width + pad > maxSize || im.height + pad > maxSize) {
      *error = "an image of " + std::to_string(im.width) + " x " + std::to_string(im.height) +
               " does not fit a page of " + std::to_string(maxSize);
      return {};
    }
    if (pages.empty()) pages.emplace_back();
    Page* pg = &pages.back();
    if (pg->cursorX + im.width + pad > maxSize) {  // next shelf
      pg->shelfY += pg->shelfH;
      pg->shelfH = 0;
      pg->cursorX = 0;
    }
    if (pg->shelfY + im.height + pad > maxSize) {  // next page
      pages.emplace_back();
      pg = &pages.back();
    }
    placed.push_back({idx, static_cast<int32_t>(pages.size() - 1), pg->cursorX, pg->shelfY});
    pg->cursorX += im.width + pad;
    pg->shelfH = std::max(pg->shelfH, im.height + pad);
    pg->usedW = std::max(pg->usedW, pg->cursorX);
    pg->usedH = std::max(pg->usedH, pg->shelfY + pg->shelfH);
  }
  size_t firstPage = data->texturePages.size();
  std::vector<Image> canvases(pages.size());
  for (size_t p = 0; p < pages.size(); ++p) {
    canvases[p].width = PowerOfTwoAtLeast(std::max(pages[p].usedW, 1));
    canvases[p].height = PowerOfTwoAtLeast(std::max(pages[p].usedH, 1));
    canvases[p].rgba.assign(size_t(canvases[p].width) * canvases[p].height * 4, 0);
  }
  std::vector<int32_t> entryOf(images.size(), -1);
  for (const Placement& pl : placed) {
    const Image& im = images[pl.image];
    Image& c = canvases[pl.page];
    for (int32_t row = 0; row < im.height; ++row)
      std::memcpy(&c.rgba[(size_t(pl.y + row) * c.width + pl.x) * 4], &im.rgba[size_t(row) * im.width * 4],
                  size_t(im.width) * 4);
    TexturePageEntry e;
    e.x = static_cast<int16_t>(pl.x);
    e.y = static_cast<int16_t>(pl.y);
    e.width = e.targetWidth = e.boundingWidth = static_cast<int16_t>(im.width);
    e.height = e.targetHeight = e.boundingHeight = static_cast<int16_t>(im.height);
    e.page = static_cast<int16_t>(firstPage + pl.page);
    entryOf[pl.image] = static_cast<int32_t>(data->texturePageEntries.size());
    data->texturePageEntries.push_back(e);
  }
  for (const Image& c : canvases) data->texturePages.push_back({1, EncodePng(c)});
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
