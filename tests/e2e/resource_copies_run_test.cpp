// Copies of game-data sprites and backgrounds get their own pixels, read back from the texture
// pages (a trimmed frame at its place in the image): a duplicate can be merged into and take its
// alpha from another, and what it then shows is read back with surface_getpixel and saved with
// sprite_save and background_save.
// qv-test-link-target: qvpack_writer
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "qvpack/image_pack.h"
#include "qvpack/model.h"
#include "support/game_fixture.h"
#include "support/golden_image.h"
#include "support/run_program.h"

namespace {

namespace fs = std::filesystem;

// Builds a small game from painted 16 x 16 images, runs it and checks the pixels its copies end up
// with. CopiesGame packs the images, cuts two entries down to their inside and adds one object
// whose code edits, draws and saves the copies. The results come back two ways: surface pixels
// printed to the run's output, and PNG files in the save folder, read through PixelAt.
const std::string kRunner = QV_BINARY_DIR "/src/main/quorvex";

struct Rgba {
  uint8_t r, g, b, a;
};
constexpr Rgba kRed{255, 0, 0, 255}, kGreen{0, 255, 0, 255}, kBlue{0, 0, 255, 255}, kYellow{255, 255, 0, 255},
    kWhite{255, 255, 255, 255}, kBlack{0, 0, 0, 255}, kClear{0, 0, 0, 0};

// 16 x 16 images.
qvpack::Image Paint(Rgba (*at)(int x, int y)) {
  qvpack::Image img;
  img.width = img.height = 16;
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) {
      const Rgba c = at(x, y);
      img.rgba.insert(img.rgba.end(), {c.r, c.g, c.b, c.a});
    }
  return img;
}
bool Inside(int x, int y) { return x >= 4 && x < 12 && y >= 4 && y < 12; }
Rgba RedInset(int x, int y) { return Inside(x, y) ? kRed : kClear; }
Rgba YellowInset(int x, int y) { return Inside(x, y) ? kYellow : kClear; }
Rgba Green(int, int) { return kGreen; }
Rgba Blue(int, int) { return kBlue; }
Rgba WhiteLeftBlackRight(int x, int) { return x < 8 ? kWhite : kBlack; }

// The entry holds only the image's 8 x 8 inside, placed at 4, 4 of the 16 x 16 image (whether or
// not the packer trimmed it already).
void TrimToInside(qvpack::TexturePageEntry* e) {
  // x - targetX is where the whole image's left edge lies on the page, so both cases agree: an
  // untrimmed entry at x 10 with targetX 0 gives 14, and one trimmed to x 14 with targetX 4 also
  // gives 14. The old targets are needed here, so they must be overwritten last.
  e->x = static_cast<int16_t>(e->x - e->targetX + 4);
  e->y = static_cast<int16_t>(e->y - e->targetY + 4);
  e->width = e->height = e->targetWidth = e->targetHeight = 8;
  e->targetX = e->targetY = 4;
}

qvpack::Sprite SpriteOf(const std::string& name, std::vector<int32_t> frames) {
  qvpack::Sprite s;
  s.name = name;
  s.width = s.height = 16;
  s.bboxRight = s.bboxBottom = 15;
  s.frames = std::move(frames);
  s.precise = false;
  return s;
}

qvpack::GameData CopiesGame() {
  qvpack::GameData g;
  g.header.gameName = "Copies";
  g.writeCode = false;
  std::string error;
  const std::vector<int32_t> e = qvpack::PackImages(
      {Paint(RedInset), Paint(Green), Paint(Blue), Paint(WhiteLeftBlackRight), Paint(YellowInset)}, 256, &g, &error);
  EXPECT_EQ(error, "");
  // The entry indexes follow the order of the images, so 0 and 4 are the red and yellow insets.
  // at() throws if packing gave too few, which also covers the plain e[...] reads below.
  TrimToInside(&g.texturePageEntries.at(static_cast<size_t>(e.at(0))));
  TrimToInside(&g.texturePageEntries.at(static_cast<size_t>(e.at(4))));
  g.sprites = {SpriteOf("spr_two", {e[0], e[1]}), SpriteOf("spr_blue", {e[2]}), SpriteOf("spr_grey", {e[3]})};
  for (auto [name, entry] : {std::pair{"bg_yellow", e[4]}, std::pair{"bg_grey", e[3]}}) {
    qvpack::Background b;
    b.name = name;
    b.texturePageEntry = entry;
    g.backgrounds.push_back(b);
  }
  g.objects.resize(1);
  g.objects[0].name = "obj_copier";
  // The merge puts blue after the two frames of spr_two, so d has three frames and blue is frame
  // 2. Frames 0 and 2 are drawn side by side, so x 20 on the surface is column 4 of the blue one.
  // A colour is red + 256 * green + 65536 * blue: 255 for red, 255 * 65536 = 16711680 for blue.
  qvtest::On(&g.objects[0], 8, 0,
             "var d, m, b, s;"
             "d = sprite_duplicate(spr_two); sprite_merge(d, sprite_duplicate(spr_blue));"
             "m = sprite_duplicate(spr_blue); sprite_set_alpha_from_sprite(m, sprite_duplicate(spr_grey));"
             "b = background_duplicate(bg_yellow); background_set_alpha_from_background(b, background_duplicate(bg_grey));"
             "sprite_save(d, 0, \"merged0.png\"); sprite_save(d, 2, \"merged2.png\");"
             "sprite_save(m, 0, \"alpha.png\"); background_save(b, \"background.png\");"
             "s = surface_create(32, 16); surface_set_target(s); draw_clear_alpha(c_black, 1);"
             "draw_sprite(d, 0, 0, 0); draw_sprite(d, 2, 16, 0); surface_reset_target();"
             "show_debug_message(\"frames \" + string(sprite_get_number(d)) + \" pixels \" + string(surface_getpixel(s, 6, 6))"
             " + \" \" + string(surface_getpixel(s, 1, 1)) + \" \" + string(surface_getpixel(s, 20, 4)));"
             "game_end();");
  g.rooms.resize(1);
  g.rooms[0].name = "rm_copies";
  qvpack::RoomInstance i;
  i.object = 0;
  i.id = 100001;
  g.rooms[0].instances = {i};
  g.header.lastInstanceId = 100010;
  return g;
}

Rgba PixelAt(const qvtest::GoldenPicture& p, int x, int y) {
  // Blue comes first in each pixel: 6, 6 in a picture 16 wide starts at byte (6 * 16 + 6) * 4 =
  // 408 and has its red at 410. The bounds are not checked here, so x and y must lie inside the
  // picture.
  const size_t at = (static_cast<size_t>(y) * static_cast<size_t>(p.width) + static_cast<size_t>(x)) * 4;
  return {p.bgra[at + 2], p.bgra[at + 1], p.bgra[at], p.bgra[at + 3]};
}

TEST(ResourceCopiesRun, DuplicatesOfGameDataImagesHaveTheirOwnPixels) {
  qvtest::WriteGameFile(CopiesGame(), "resource_copies.win");
  const fs::path saves = fs::path(std::getenv("XDG_DATA_HOME")) / "Copies";
  // Pictures left by an earlier run could otherwise satisfy the probes when this run saved none.
  fs::remove_all(saves);
  setenv("QV_STOP_AFTER_FRAMES", "10", 1);
  const qvtest::RunResult r = qvtest::RunProgram({kRunner, "-game", "resource_copies.win"});
  unsetenv("QV_STOP_AFTER_FRAMES");
  ASSERT_EQ(r.exitCode, 0) << r.output;
  EXPECT_EQ(r.output.find("duplicated"), std::string::npos) << r.output;
  // Red at the trimmed frame's place, black (nothing drawn) in its cleared border, then blue.
  EXPECT_NE(r.output.find("frames 3 pixels 255 0 16711680"), std::string::npos) << r.output;

  // Colour is compared even where alpha is 0. In alpha.png, x 12 is in the black half of the mask,
  // so blue keeps its 255 but loses its alpha; in background.png, 1, 1 is under the white half yet
  // stays clear, because the yellow image was already transparent there.
  struct Probe {
    const char* file;
    int x, y;
    Rgba want;
  } probes[] = {{"merged0.png", 6, 6, kRed},    {"merged0.png", 1, 1, kClear},   {"merged2.png", 3, 12, kBlue},
                {"alpha.png", 2, 2, kBlue},      {"alpha.png", 12, 2, {0, 0, 255, 0}},
                {"background.png", 5, 5, kYellow}, {"background.png", 10, 5, {255, 255, 0, 0}},
                {"background.png", 1, 1, kClear}};
  for (const Probe& p : probes) {
    qvtest::GoldenPicture picture;
    ASSERT_TRUE(qvtest::LoadPng((saves / p.file).string(), &picture)) << p.file << "\n" << r.output;
    ASSERT_EQ(picture.width, 16) << p.file;
    const Rgba got = PixelAt(picture, p.x, p.y);
    EXPECT_TRUE(got.r == p.want.r && got.g == p.want.g && got.b == p.want.b && got.a == p.want.a)
        << p.file << " at " << p.x << "," << p.y << ": " << int(got.r) << " " << int(got.g) << " " << int(got.b) << " "
        << int(got.a);
  }
}

}  // namespace
