// Sprites and backgrounds from URLs (a server of the test's own on 127.0.0.1) and their PNG
// saves: the image-loaded event and its map, the frames that arrive, the frames and strips
// written back out, and the failures: undecodable downloads, images that are not there, names
// that cannot be written.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "core/console.h"
#include "data/async_request.h"
#include "data/background.h"
#include "data/resource_loaders.h"
#include "data/sprite.h"
#include "data/texture_pages.h"
#include "gfx/image_file_decode.h"
#include "gfx/pixel_readback.h"
#include "lib/http_builtins.h"
#include "lib/lib_fixture.h"
#include "lib/resource_builtins.h"
#include "support/capture_console.h"
#include "support/http_test_server.h"

namespace {

struct Loaded {
  int32_t subtype = 0;
  std::string filename;
  double id = -2, httpStatus = 0, status = 0;
};
std::vector<Loaded> g_loaded;

void Raise(int32_t subtype, int32_t map) {
  using qvtest::CallBuiltin;
  Loaded e;
  e.subtype = subtype;
  e.filename = CallBuiltin("ds_map_find_value", {map, "filename"}).text();
  e.id = CallBuiltin("ds_map_find_value", {map, "id"}).real();
  e.httpStatus = CallBuiltin("ds_map_find_value", {map, "http_status"}).real();
  e.status = CallBuiltin("ds_map_find_value", {map, "status"}).real();
  g_loaded.push_back(e);
}

// A 4 x 2 picture of two 2 x 2 frames, every pixel different, alpha included (B, G, R, A words).
std::vector<uint32_t> Picture() {
  std::vector<uint32_t> p;
  for (uint32_t i = 0; i < 8; ++i) p.push_back(0x80000000u | (i * 0x1F) << 16 | (255 - i * 9) << 8 | i * 30);
  return p;
}

std::string FileBytes(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The pixels of a PNG file as B, G, R, A words; empty when it does not decode.
std::vector<uint32_t> DecodeFile(const std::string& name, int* w, int* h) {
  const std::string bytes = FileBytes(name);
  uint32_t* pixels = nullptr;
  *w = *h = 0;
  if (bytes.empty() || !GR_DecodeImageFile(bytes.data(), static_cast<uint32_t>(bytes.size()), &pixels, w, h)) return {};
  std::vector<uint32_t> out(pixels, pixels + static_cast<size_t>(*w) * static_cast<size_t>(*h));
  GR_FreeImageFile(pixels);
  return out;
}

class ResourceImages : public DsBuiltins {
 protected:
  static void SetUpTestSuite() {
    DsBuiltins::SetUpTestSuite();
    if (Id("sprite_add") < 0) Function_Resource_Init();
  }
  void SetUp() override {
    DsBuiltins::SetUp();
    g_loaded.clear();
    TexturePageHooks h;
    h.decodeImage = GR_DecodeImageFile;
    h.freeImage = GR_FreeImageFile;
    h.maxTextureSize = 4096;
    TexturePages_SetHooks(h);
    Resources_ReleaseAll();
    // The served picture is a PNG our own writer made (R, G, B, A bytes).
    std::vector<uint32_t> rgba = Picture();
    Pixels_SwapRedBlue(reinterpret_cast<uint8_t*>(rgba.data()), 4, 2);
    ASSERT_TRUE(write_png_file("served.png", reinterpret_cast<const uint8_t*>(rgba.data()), 4, 2));
    server_.SetRoute("/strip.png", FileBytes("served.png"));
    server_.SetRoute("/junk.png", "not a picture at all");
  }
  void TearDown() override {
    AsyncRequest_FreeAll();
    Resources_ReleaseAll();
    TexturePages_SetHooks(TexturePageHooks());
    DsBuiltins::TearDown();
  }
  void RunUntil(size_t count) {
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (g_loaded.size() < count && std::chrono::steady_clock::now() < end) {
      AsyncRequest_RunStage(Raise);
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_EQ(g_loaded.size(), count);
  }
  qvtest::HttpTestServer server_;
};

TEST_F(ResourceImages, ASpriteFromAUrlArrivesAndSavesItsFramesAndStrip) {
  const std::string url = server_.Url("/strip.png");
  const double s = Call("sprite_add", {url.c_str(), 2, 0, 0, 1, 1}).real();
  ASSERT_GE(s, 0);
  // The slot is there at once, empty until the image arrives.
  EXPECT_EQ(Call("sprite_exists", {s}).real(), 1);
  EXPECT_EQ(Call("sprite_get_number", {s}).real(), 0);
  RunUntil(1);
  EXPECT_EQ(g_loaded[0].subtype, 60);
  EXPECT_EQ(g_loaded[0].filename, url);
  EXPECT_EQ(g_loaded[0].id, s);
  EXPECT_EQ(g_loaded[0].httpStatus, 200);
  EXPECT_EQ(g_loaded[0].status, 0);
  EXPECT_EQ(Call("sprite_get_number", {s}).real(), 2);
  EXPECT_EQ(Call("sprite_get_width", {s}).real(), 2);
  EXPECT_EQ(Call("sprite_get_xoffset", {s}).real(), 1);

  // Frame 1 is the right half, alpha kept (no background removal); frame -1 is frame 1 too.
  const std::vector<uint32_t> all = Picture();
  for (double frame : {1.0, -1.0}) {
    std::filesystem::remove("frame.png");
    Call("sprite_save", {s, frame, "frame.png"});
    int w = 0, h = 0;
    EXPECT_EQ(DecodeFile("frame.png", &w, &h), (std::vector<uint32_t>{all[2], all[3], all[6], all[7]})) << frame;
    EXPECT_EQ(w, 2);
    EXPECT_EQ(h, 2);
  }
  Call("sprite_save_strip", {s, "strip.png"});
  int w = 0, h = 0;
  EXPECT_EQ(DecodeFile("strip.png", &w, &h), all);
  EXPECT_EQ(w, 4);
}

TEST_F(ResourceImages, FailedLoadsAndSavesReportAndWriteNothing) {
  qvtest::CaptureConsole log(&Core_GeneralLog());
  const std::string junk = server_.Url("/junk.png"), missing = server_.Url("/missing");
  const double b = Call("background_add", {junk.c_str(), 0, 0}).real();
  const double s = Call("sprite_add", {missing.c_str(), 1, 0, 0, 0, 0}).real();
  RunUntil(2);
  EXPECT_NE(log.text.find("Failed to decode data in Background_Add " + junk + "\n"), std::string::npos) << log.text;
  // A 404 fires the event with its status and decodes nothing.
  const Loaded& notFound = g_loaded[0].filename == missing ? g_loaded[0] : g_loaded[1];
  EXPECT_EQ(notFound.id, s);
  EXPECT_EQ(notFound.httpStatus, 404);
  EXPECT_EQ(log.text.find("Sprite_Add"), std::string::npos) << log.text;

  Call("background_save", {b, "back.png"});
  Call("sprite_save", {s, 0, "sprite.png"});
  Call("sprite_save_strip", {s, "sprite.png"});  // no frames: nothing, no line
  EXPECT_NE(log.text.find("background_save() failed - no bitmap data available\n"), std::string::npos);
  EXPECT_NE(log.text.find("sprite_save() failed - no bitmap data available\n"), std::string::npos);
  EXPECT_EQ(log.text.find("sprite_save_strip"), std::string::npos);

  // A background with pixels, saved to a name that cannot be written: the writer's line, no file.
  const double c = Call("background_create_color", {3, 2, 0x0000FF}).real();
  Call("background_save", {c, "no/such/folder/back.png"});
  EXPECT_NE(log.text.find("[write_png_file] Error during init_io"), std::string::npos) << log.text;
  Call("background_save", {c, "red.png"});
  int w = 0, h = 0;
  EXPECT_EQ(DecodeFile("red.png", &w, &h), std::vector<uint32_t>(6, 0xFFFF0000u));
  EXPECT_FALSE(std::filesystem::exists("back.png"));
  EXPECT_FALSE(std::filesystem::exists("sprite.png"));

  // The save errors of missing resources and empty names.
  Call("sprite_save", {99, 0, "x.png"});
  EXPECT_NE(LastError().find("Trying to save non-existing sprite bitmap."), std::string::npos);
  Call("background_save", {c, ""});
  EXPECT_NE(LastError().find("Trying to save background bitmap to empty image file name."), std::string::npos);
}

}  // namespace
