/*
 * Writes small PNG files into the working directory and checks them by decoding them again or by
 * asking whether they exist. Refused writes are checked by their result, the log and the absence
 * of a file. The save path hook is replaced for one test, and the red and blue exchange is tested
 * on plain bytes.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/memory_manager.h"
#include "gfx/graphics_hooks.h"
#include "gfx/image_decode.h"
#include "gfx/pixel_readback.h"
#include "support/capture_console.h"

namespace {

// A file that cannot be opened gives an empty vector.
std::vector<uint8_t> ReadFile(const char* name) {
  std::ifstream f(name, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

bool Exists(const char* name) {
  struct stat st;
  return stat(name, &st) == 0;
}

TEST(WritePngFile, RoundTripsThroughTheDecoder) {
  // The writer takes bytes in the order R, G, B, A, and the decoder returns 0xAARRGGBB: 0, 255, 0,
  // 128 comes back as 0x8000FF00.
  const uint8_t pixels[] = {255, 0, 0, 255, 0, 255, 0, 128, 1, 2, 3, 0, 9, 8, 7, 6, 10, 20, 30, 40, 50, 60, 70, 80};
  ASSERT_TRUE(write_png_file("round.png", pixels, 3, 2));
  std::vector<uint8_t> file = ReadFile("round.png");
  int w = 0, h = 0;
  uint32_t* px = PNG_Decode(file.data(), uint32_t(file.size()), &w, &h, false);
  ASSERT_NE(px, nullptr);
  ASSERT_EQ(w, 3);
  ASSERT_EQ(h, 2);
  EXPECT_EQ(px[0], 0xFFFF0000u);  // opaque red
  EXPECT_EQ(px[1], 0x8000FF00u);
  // Colour survives under zero alpha, so it is not multiplied by alpha on the way.
  EXPECT_EQ(px[2], 0x00010203u);
  EXPECT_EQ(px[5], 0x50323C46u);
  PNG_FreeDecoded(px);
}

TEST(WritePngFile, FailuresLogALineAndLeaveNoFile) {
  const uint8_t pixel[4] = {1, 2, 3, 4};
  qvtest::CaptureConsole log(&Core_GeneralLog());
  EXPECT_FALSE(write_png_file("no-such-folder/x.png", pixel, 1, 1));
  EXPECT_NE(log.text.find("[write_png_file]"), std::string::npos);
  EXPECT_FALSE(Exists("no-such-folder/x.png"));
  EXPECT_FALSE(write_png_file("", pixel, 1, 1));
  // Only four bytes of pixels exist, so the size has to be refused before any row is read.
  EXPECT_FALSE(write_png_file("big.png", pixel, 70000, 70000));  // past the cap: nothing written
  EXPECT_FALSE(Exists("big.png"));
}

TEST(WritePngFile, NamesGoThroughTheSavePathHook) {
  // Static because a lambda that captures nothing can still reach it, and the hook is called that
  // way.
  static std::string seen;
  g_GraphicsHooks.resolveSavePath = [](char* out, size_t size, const char* name) {
    seen = name;
    std::snprintf(out, size, "saved_%s", name);
    return std::string(name).find("..") == std::string::npos;
  };
  const uint8_t pixel[4] = {1, 2, 3, 4};
  EXPECT_TRUE(write_png_file("a.png", pixel, 1, 1));
  EXPECT_EQ(seen, "a.png");
  EXPECT_TRUE(Exists("saved_a.png"));
  EXPECT_FALSE(write_png_file("../b.png", pixel, 1, 1));
  // No fixture restores the hooks here, so later tests would otherwise write through this lambda.
  g_GraphicsHooks.resolveSavePath = nullptr;
}

TEST(SwapRedBlue, ExchangesBytesZeroAndTwo) {
  uint8_t px[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  Pixels_SwapRedBlue(px, 2, 1);
  const uint8_t expect[8] = {3, 2, 1, 4, 7, 6, 5, 8};
  EXPECT_EQ(std::vector<uint8_t>(px, px + 8), std::vector<uint8_t>(expect, expect + 8));
}

}  // namespace
