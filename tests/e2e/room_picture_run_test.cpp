// A room drawn by the runner, compared with its reviewed picture: sprites and tiles from the game
// data (art made here), two views side by side (one zoomed in), overlapping instances of equal
// depth (the room list is walked from its end, so the one placed first is drawn last, on top), a
// tile at their depth drawn over them, deeper tiles under them, a draw event with a turned, faded
// sprite and a label per view, a background layer under everything and a foreground layer over
// everything, a third view drawn into a surface that the GUI layer puts on the screen, and the GUI
// layer itself with text in a font of the game data (digits drawn here). The game saves its screen
// with screen_save on its third frame; the test compares that file.
// qv-test-link-target: qvpack_writer
#include <gtest/gtest.h>

#include <cmath>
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

using qvtest::On;

const std::string kRunner = QV_BINARY_DIR "/src/main/quorvex";

struct Rgba {
  uint8_t r, g, b, a;
};

qvpack::Image Paint(int w, int h, Rgba (*at)(int x, int y)) {
  qvpack::Image img;
  img.width = w;
  img.height = h;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const Rgba c = at(x, y);
      img.rgba.insert(img.rgba.end(), {c.r, c.g, c.b, c.a});
    }
  return img;
}

// 16 x 16: red, green, blue and yellow quarters in a white border.
Rgba Quarters(int x, int y) {
  if (x == 0 || y == 0 || x == 15 || y == 15) return {255, 255, 255, 255};
  if (y < 8) return x < 8 ? Rgba{255, 0, 0, 255} : Rgba{0, 255, 0, 255};
  return x < 8 ? Rgba{0, 0, 255, 255} : Rgba{255, 255, 0, 255};
}

// 16 x 16: a cyan ring, transparent inside and out.
Rgba Ring(int x, int y) {
  const float d = std::hypot(x + 0.5f - 8, y + 0.5f - 8);
  return d >= 4.5f && d < 7.5f ? Rgba{0, 255, 255, 255} : Rgba{0, 0, 0, 0};
}

// 32 x 16, two tiles: orange bricks on the left, a purple and white check on the right.
Rgba TileSet(int x, int y) {
  if (x < 16) {
    const bool mortar = y % 8 == 7 || (x + (y / 8) * 8) % 16 == 15;
    return mortar ? Rgba{90, 60, 40, 255} : Rgba{230, 120, 40, 255};
  }
  return ((x / 4) + (y / 4)) % 2 ? Rgba{150, 60, 200, 255} : Rgba{240, 240, 240, 255};
}

// Digits 0-9 of three by five cells, each cell two pixels square, on a strip 78 x 10: glyph i at
// x = 8 i. Every edge of the strip is inked somewhere, so nothing is trimmed from it.
constexpr const char* kDigitRows[10][5] = {
    {"###", "#.#", "#.#", "#.#", "###"}, {".#.", "##.", ".#.", ".#.", "###"}, {"###", "..#", "###", "#..", "###"},
    {"###", "..#", "###", "..#", "###"}, {"#.#", "#.#", "###", "..#", "..#"}, {"###", "#..", "###", "..#", "###"},
    {"###", "#..", "###", "#.#", "###"}, {"###", "..#", ".#.", ".#.", ".#."}, {"###", "#.#", "###", "#.#", "###"},
    {"###", "#.#", "###", "..#", "###"}};

Rgba Digits(int x, int y) {
  const int digit = x / 8, column = (x % 8) / 2;
  const bool inked = column < 3 && kDigitRows[digit][y / 2][column] == '#';
  return inked ? Rgba{255, 255, 255, 255} : Rgba{0, 0, 0, 0};
}

qvpack::Font DigitFont(int32_t entry) {
  qvpack::Font f;
  f.name = "fnt_digits";
  f.faceName = "Digits";
  f.size = 10;
  f.firstWord = '0';
  f.last = '9';
  f.texturePageEntry = entry;
  for (int i = 0; i < 10; ++i) {
    qvpack::FontGlyph glyph;
    glyph.character = uint16_t('0' + i);
    glyph.x = int16_t(8 * i);
    glyph.width = 6;
    glyph.height = 10;
    glyph.shift = 8;
    f.glyphs.push_back(glyph);
  }
  return f;
}

qvpack::Sprite SpriteOf(const std::string& name, int32_t entry, int32_t origin) {
  qvpack::Sprite s;
  s.name = name;
  s.width = s.height = 16;
  s.bboxRight = s.bboxBottom = 15;
  s.originX = s.originY = origin;
  s.frames = {entry};
  s.precise = false;
  s.masks.push_back(std::vector<uint8_t>(2 * 16, 0xFF));
  return s;
}

qvpack::RoomInstance Place(int32_t object, int32_t x, int32_t y, int32_t id) {
  qvpack::RoomInstance i;
  i.object = object;
  i.x = x;
  i.y = y;
  i.id = id;
  return i;
}

qvpack::RoomTile TileAt(int32_t x, int32_t y, int32_t left, int32_t depth, int32_t id) {
  qvpack::RoomTile t;
  t.x = x;
  t.y = y;
  t.left = left;
  t.depth = depth;
  t.id = id;
  return t;
}

// A 240 x 180 room seen through two ports side by side: view 0 shows its top-left 120 x 90
// twice the size, view 1 the whole room.
qvpack::GameData RoomPictureGame() {
  qvpack::GameData g;
  g.header.gameName = "RoomPicture";
  g.header.windowWidth = 480;
  g.header.windowHeight = 180;
  g.writeCode = false;
  std::string error;
  // Stored whole: a font's glyph rectangles lie in its whole picture.
  const std::vector<int32_t> entries = qvpack::PackImages(
      {Paint(16, 16, Quarters), Paint(16, 16, Ring), Paint(32, 16, TileSet), Paint(78, 10, Digits)}, 256, &g, &error, false);
  EXPECT_EQ(error, "");
  g.sprites = {SpriteOf("spr_quarters", entries.at(0), 0), SpriteOf("spr_ring", entries.at(1), 8)};
  qvpack::Background tiles;
  tiles.name = "bg_tiles";
  tiles.texturePageEntry = entries.at(2);
  g.backgrounds.push_back(tiles);
  g.fonts.push_back(DigitFont(entries.at(3)));

  g.objects.resize(3);
  g.objects[0].name = "obj_quarters";
  g.objects[0].sprite = 0;
  g.objects[1].name = "obj_ring";
  g.objects[1].sprite = 1;
  g.objects[2].name = "obj_painter";
  g.objects[2].depth = -100;
  On(&g.objects[2], 0, 0, "frames = 0; surf = surface_create(120, 90); view_surface_id[2] = surf;");
  On(&g.objects[2], 8, 0,
     "draw_sprite_ext(spr_quarters, 0, 200, 40, 2, 1, 30, c_white, 0.6);"
     "draw_set_color(c_white);"
     "draw_text(view_xview[view_current] + 4, view_yview[view_current] + 2, \"view \" + string(view_current));");
  On(&g.objects[2], 8, 64,
     "draw_surface(surf, 360, 90);"
     "draw_set_color(c_yellow); draw_text(244, 164, \"GUI\");"
     "draw_set_font(fnt_digits); draw_set_color(c_lime); draw_text(280, 166, \"0123456789\"); draw_set_font(-1);"
     "frames += 1; if (frames == 3) { screen_save(\"room.png\"); game_end(); }");

  g.rooms.resize(1);
  qvpack::Room& r = g.rooms[0];
  r.name = "rm_picture";
  r.width = 240;
  r.height = 180;
  r.colour = 0x402010;  // dark blue (BGR)
  r.flags = 1 | 2;      // views on, clear the display
  r.views[0] = {true, 0, 0, 120, 90, 0, 0, 240, 180};
  r.views[1] = {true, 0, 0, 240, 180, 240, 0, 240, 180};
  r.views[2] = {true, 40, 20, 60, 45, 0, 0, 120, 90};  // into the surface, twice the size
  // The tile set repeated along a strip under the bricks, and once in front of the painter's sprite.
  r.backgrounds[0] = {true, false, 0, 0, 60, true, false};
  r.backgrounds[1] = {true, true, 0, 190, 44, false, false};
  // Three quarter-squares and two rings at depth 0, each overlapping the one placed before it.
  r.instances = {Place(0, 20, 20, 100001), Place(1, 40, 32, 100002), Place(0, 36, 30, 100003),
                 Place(1, 58, 38, 100004), Place(0, 54, 40, 100005), Place(2, 0, 0, 100006)};
  // A brick row at depth 10 under the instances, a check tile at depth 0 over the last one.
  for (int32_t i = 0; i < 6; ++i) r.tiles.push_back(TileAt(16 * i, 50, 0, 10, 10000001 + i));
  r.tiles.push_back(TileAt(62, 46, 16, 0, 10000010));
  g.header.lastInstanceId = 100010;
  g.header.lastTileId = 10000020;
  return g;
}

TEST(RoomPictureRun, ScreenSaveOfViewsLayersTilesAndInstancesMatchesItsGolden) {
  qvtest::WriteGameFile(RoomPictureGame(), "room_picture.win");
  const std::filesystem::path saves = std::filesystem::path(std::getenv("XDG_DATA_HOME")) / "RoomPicture";
  std::filesystem::remove_all(saves);
  setenv("QV_STOP_AFTER_FRAMES", "30", 1);
  const qvtest::RunResult r = qvtest::RunProgram({kRunner, "-game", "room_picture.win"});
  unsetenv("QV_STOP_AFTER_FRAMES");
  ASSERT_EQ(r.exitCode, 0) << r.output;
  qvtest::GoldenPicture shot;
  ASSERT_TRUE(qvtest::LoadPng((saves / "room.png").string(), &shot)) << r.output;
  EXPECT_TRUE(qvtest::MatchesGolden("room_views", shot, {8, 24}));
}

}  // namespace
