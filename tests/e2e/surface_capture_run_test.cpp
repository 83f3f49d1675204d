// A game that draws into a surface, draws the surface onto the screen plain and stretched, and
// saves the screen and the surface as PNG files: both files match pictures the test builds from
// the same rectangles, and so do a part of the screen clipped at its left edge and resources
// captured from the surface and the screen.
// qv-test-link-target: qvpack_writer
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "gfx/image_file_decode.h"
#include "qvpack/model.h"
#include "support/game_fixture.h"
#include "support/run_program.h"

namespace {

const std::string kRunner = QV_BINARY_DIR "/src/main/quorvex";

// Pixels as B, G, R, A words.
constexpr uint32_t kBlack = 0xFF000000u, kBlue = 0xFF0000FFu, kYellow = 0xFFFFFF00u, kLime = 0xFF00FF00u;

struct Picture {
  int width = 0, height = 0;
  std::vector<uint32_t> pixels;
  uint32_t At(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};

Picture Blank(int w, int h, uint32_t colour) { return {w, h, std::vector<uint32_t>(static_cast<size_t>(w) * h, colour)}; }

// Fills [x1, x2] x [y1, y2], clipped.
void Fill(Picture* p, int x1, int y1, int x2, int y2, uint32_t colour) {
  for (int y = std::max(0, y1); y <= std::min(p->height - 1, y2); ++y)
    for (int x = std::max(0, x1); x <= std::min(p->width - 1, x2); ++x) p->pixels[static_cast<size_t>(y) * p->width + x] = colour;
}

bool Load(const std::filesystem::path& file, Picture* out) {
  std::ifstream in(file, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), {});
  uint32_t* pixels = nullptr;
  if (bytes.empty() || !GR_DecodeImageFile(bytes.data(), static_cast<uint32_t>(bytes.size()), &pixels, &out->width,
                                           &out->height))
    return false;
  out->pixels.assign(pixels, pixels + static_cast<size_t>(out->width) * out->height);
  GR_FreeImageFile(pixels);
  return true;
}

// The first differing pixel, as text; empty when the pictures are equal.
std::string Difference(const Picture& got, const Picture& want) {
  if (got.width != want.width || got.height != want.height)
    return "size " + std::to_string(got.width) + "x" + std::to_string(got.height) + ", want " +
           std::to_string(want.width) + "x" + std::to_string(want.height);
  for (int y = 0; y < want.height; ++y)
    for (int x = 0; x < want.width; ++x)
      if (got.At(x, y) != want.At(x, y)) {
        char text[96];
        std::snprintf(text, sizeof text, "pixel %d,%d is %08X, want %08X", x, y, got.At(x, y), want.At(x, y));
        return text;
      }
  return "";
}

// One object draws every frame; on the third it saves both pictures and ends the game.
qvpack::GameData SurfaceGame() {
  qvpack::GameData g;
  g.header.gameName = "Surfaces";
  g.header.roomOrder = {0};
  g.writeCode = false;
  g.objects.resize(1);
  g.objects[0].name = "painter";
  qvpack::Action create, draw;
  create.codeText = "surf = -1; frames = 0;";
  draw.codeText =
      "if (!surface_exists(surf)) surf = surface_create(64, 32);"
      "surface_set_target(surf);"
      "draw_clear_alpha(c_blue, 1);"
      "draw_set_color(c_yellow); draw_rectangle(8, 8, 23, 15, false);"
      "surface_reset_target();"
      "draw_set_color(c_white);"
      "draw_surface(surf, 100, 50);"
      "draw_surface_stretched(surf, 200, 50, 128, 64);"
      "draw_set_color(c_lime); draw_rectangle(10, 10, 29, 19, false);"
      "frames += 1;"
      "if (frames == 3) { screen_save(\"shot.png\"); surface_save(surf, \"surf.png\");"
      " screen_save_part(\"part.png\", -10, 5, 50, 20);"
      " spr = sprite_create_from_surface(surf, 0, 0, 64, 32, false, false, 0, 0);"
      " sprite_add_from_surface(spr, surf, 8, 8, 16, 8, false, false);"
      " sprite_save(spr, 0, \"spr0.png\"); sprite_save(spr, 1, \"spr1.png\");"
      " background_save(background_create_from_screen(0, 0, 40, 30, false, false), \"back.png\");"
      " game_end(); }";
  g.objects[0].events[0].push_back({0, {create}});
  g.objects[0].events[8].push_back({0, {draw}});
  g.rooms.resize(1);
  g.rooms[0].name = "canvas";
  g.rooms[0].width = 1024;  // the window's size: the screen shows the room unscaled
  g.rooms[0].height = 640;
  g.rooms[0].colour = 0;  // black
  qvpack::RoomInstance painter;
  painter.object = 0;
  painter.id = 100001;
  g.rooms[0].instances = {painter};
  g.header.lastInstanceId = 100010;
  return g;
}

TEST(SurfaceCaptureRun, ScreenAndSurfaceSavesMatchTheirPictures) {
  qvtest::WriteGameFile(SurfaceGame(), "surfaces.win");
  const std::filesystem::path saves = std::filesystem::path(std::getenv("XDG_DATA_HOME")) / "Surfaces";
  std::filesystem::remove_all(saves);
  setenv("QV_STOP_AFTER_FRAMES", "30", 1);
  qvtest::RunResult r = qvtest::RunProgram({kRunner, "-game", "surfaces.win"});
  unsetenv("QV_STOP_AFTER_FRAMES");
  ASSERT_EQ(r.exitCode, 0) << r.output;

  Picture surface = Blank(64, 32, kBlue);
  Fill(&surface, 8, 8, 23, 15, kYellow);
  Picture gotSurface;
  ASSERT_TRUE(Load(saves / "surf.png", &gotSurface)) << r.output;
  EXPECT_EQ(Difference(gotSurface, surface), "");

  // The screen: the surface at 100,50, twice its size at 200,50, the rectangle on top.
  Picture screen = Blank(1024, 640, kBlack);
  Fill(&screen, 100, 50, 163, 81, kBlue);
  Fill(&screen, 108, 58, 123, 65, kYellow);
  Fill(&screen, 200, 50, 327, 113, kBlue);
  Fill(&screen, 216, 66, 247, 81, kYellow);
  Fill(&screen, 10, 10, 29, 19, kLime);
  Picture gotScreen;
  ASSERT_TRUE(Load(saves / "shot.png", &gotScreen)) << r.output;
  EXPECT_EQ(Difference(gotScreen, screen), "");

  // A part reaching left of the screen loses the columns outside it: 40 x 20 from 0,5.
  Picture part = Blank(40, 20, kBlack);
  Fill(&part, 10, 5, 29, 14, kLime);
  Picture gotPart;
  ASSERT_TRUE(Load(saves / "part.png", &gotPart)) << r.output;
  EXPECT_EQ(Difference(gotPart, part), "");

  // Resources captured from the surface and the screen, saved back out: the sprite's first frame
  // is the surface, its second the yellow part stretched to the sprite's size; the background is
  // the screen's top-left corner.
  Picture got;
  ASSERT_TRUE(Load(saves / "spr0.png", &got)) << r.output;
  EXPECT_EQ(Difference(got, surface), "");
  ASSERT_TRUE(Load(saves / "spr1.png", &got)) << r.output;
  EXPECT_EQ(Difference(got, Blank(64, 32, kYellow)), "");
  Picture corner = Blank(40, 30, kBlack);
  Fill(&corner, 10, 10, 29, 19, kLime);
  ASSERT_TRUE(Load(saves / "back.png", &got)) << r.output;
  EXPECT_EQ(Difference(got, corner), "");
}

}  // namespace
