// Pictures compared with reviewed PNGs kept in tests/golden/<name>.png. A picture matches when
// every pixel's red, green and blue lie within `channel` of the golden's, except at most
// `strayPixels` pixels (anti-aliased edges that another rasteriser may shade a little
// differently). Alpha is not compared: read-backs of the screen carry whatever alpha the draws
// left, and a saved screen is opaque anyway.
//
// On a mismatch the actual picture and a diff picture (differing pixels red, the rest a faded
// copy of the golden) are written to <build>/golden-out/ and the failure message names both.
// QV_UPDATE_GOLDEN=1 writes the goldens instead of comparing (never set in CI); look at every
// written image before committing it.
//
// Header only: tests that use it link the graphics area (for the PNG code) already.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

#include "gfx/graphics_hooks.h"
#include "gfx/image_decode.h"
#include "gfx/pixel_readback.h"

namespace qvtest {

struct GoldenTolerance {
  int channel = 8;        // largest difference of a red, green or blue value that still matches
  int strayPixels = 0;    // pixels allowed beyond that
};

// A picture as bytes blue, green, red, alpha, rows top first (the read-back layout).
struct GoldenPicture {
  int width = 0, height = 0;
  std::vector<uint8_t> bgra;
};

inline std::string GoldenPath(const std::string& name) { return QV_SOURCE_DIR "/tests/golden/" + name + ".png"; }
inline std::string GoldenOutputFolder() { return QV_BINARY_DIR "/golden-out"; }

// Decodes a PNG file; false when it is missing or not a PNG.
inline bool LoadPng(const std::string& path, GoldenPicture* out) {
  std::ifstream in(path, std::ios::binary);
  const std::vector<uint8_t> file{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  int w = 0, h = 0;
  uint32_t* pixels = file.empty() ? nullptr : PNG_Decode(file.data(), uint32_t(file.size()), &w, &h, false);
  if (!pixels) return false;
  out->width = w;
  out->height = h;
  const auto* bytes = reinterpret_cast<const uint8_t*>(pixels);
  out->bgra.assign(bytes, bytes + size_t(w) * h * 4);
  PNG_FreeDecoded(pixels);
  return true;
}

// Writes the picture as an opaque PNG at an absolute path.
inline bool SavePng(const std::string& path, const GoldenPicture& picture) {
  std::vector<uint8_t> rgba = picture.bgra;
  Pixels_SwapRedBlue(rgba.data(), picture.width, picture.height);
  for (size_t i = 3; i < rgba.size(); i += 4) rgba[i] = 255;
  std::error_code ignored;  // a folder that cannot be made shows as a failed write
  std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ignored);
  // The save-area resolver, when some test wired it, would re-root the path.
  auto* const resolver = g_GraphicsHooks.resolveSavePath;
  g_GraphicsHooks.resolveSavePath = nullptr;
  const bool ok = write_png_file(path.c_str(), rgba.data(), picture.width, picture.height);
  g_GraphicsHooks.resolveSavePath = resolver;
  return ok;
}

inline ::testing::AssertionResult MatchesGolden(const std::string& name, const GoldenPicture& actual,
                                                GoldenTolerance tolerance = {}) {
  const std::string goldenPath = GoldenPath(name);
  const char* update = std::getenv("QV_UPDATE_GOLDEN");
  if (update != nullptr && *update != '\0' && std::string(update) != "0") {
    if (!SavePng(goldenPath, actual)) return ::testing::AssertionFailure() << "could not write " << goldenPath;
    return ::testing::AssertionSuccess() << "wrote " << goldenPath;
  }
  GoldenPicture golden;
  const bool haveGolden = LoadPng(goldenPath, &golden);
  const bool sameSize = haveGolden && golden.width == actual.width && golden.height == actual.height;
  int differing = 0, worst = 0, firstX = -1, firstY = -1;
  GoldenPicture diff{actual.width, actual.height, std::vector<uint8_t>(actual.bgra.size(), 0)};
  if (sameSize) {
    for (size_t i = 0; i < actual.bgra.size(); i += 4) {
      int d = 0;
      for (size_t c = 0; c < 3; ++c) d = std::max(d, std::abs(int(actual.bgra[i + c]) - int(golden.bgra[i + c])));
      worst = std::max(worst, d);
      if (d > tolerance.channel) {
        if (differing++ == 0) {
          firstX = int(i / 4) % actual.width;
          firstY = int(i / 4) / actual.width;
        }
        diff.bgra[i + 2] = 255;
      } else {
        const uint8_t grey = uint8_t((golden.bgra[i] + golden.bgra[i + 1] + golden.bgra[i + 2]) / 12);
        diff.bgra[i] = diff.bgra[i + 1] = diff.bgra[i + 2] = grey;
      }
    }
    if (differing <= tolerance.strayPixels) return ::testing::AssertionSuccess();
  }
  const std::string folder = GoldenOutputFolder() + "/";
  const std::string actualPath = folder + name + ".actual.png", diffPath = folder + name + ".diff.png";
  ::testing::AssertionResult failure = ::testing::AssertionFailure();
  if (!haveGolden) {
    failure << "no golden image at " << goldenPath << " (QV_UPDATE_GOLDEN=1 writes it)";
  } else if (!sameSize) {
    failure << name << ": the picture is " << actual.width << " x " << actual.height << ", the golden "
            << golden.width << " x " << golden.height;
  } else {
    failure << name << ": " << differing << " pixels differ by more than " << tolerance.channel << " (allowed "
            << tolerance.strayPixels << "), the worst by " << worst << ", the first at " << firstX << ","
            << firstY << "; diff: " << (SavePng(diffPath, diff) ? diffPath : "(not written)");
  }
  failure << "; actual: " << (SavePng(actualPath, actual) ? actualPath : "(not written)");
  return failure;
}

// A rectangle of the game screen, read back (the caller flushes pending draws first).
inline GoldenPicture ReadScreen(int screenWidth, int screenHeight, int x, int y, int w, int h) {
  GoldenPicture p;
  if (uint8_t* pixels = GR_ReadScreenPixels(screenWidth, screenHeight, x, y, w, h)) {
    p.width = w;
    p.height = h;
    p.bgra.assign(pixels, pixels + size_t(w) * h * 4);
    GR_FreeReadPixels(pixels);
  }
  return p;
}

}  // namespace qvtest
