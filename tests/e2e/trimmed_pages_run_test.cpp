// Trimming the game's frames on their texture pages changes no pixel a game draws: the game's own
// art, packed trimmed (as the game ships it) and whole, is run by the real runner, which draws
// every frame of every sprite and every background at its own size into a surface and saves it,
// and saves each sprite's first frame as read back from its page; the two runs save the same
// files, byte for byte.
// qv-test-link-target: qvpack_writer
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "qvpack/manifest.h"
#include "qvpack/model.h"
#include "support/game_fixture.h"
#include "support/run_program.h"

namespace {

namespace fs = std::filesystem;

const std::string kRunner = QV_BINARY_DIR "/src/main/quorvex";
const std::string kAssets = QV_BINARY_DIR "/game/assets";

// Saves "s<sprite>_<frame>.png" (each frame drawn), "r<sprite>.png" (frame 0 read back) and
// "b<background>.png".
// Draws are placed half a pixel in, so that each pixel samples its texel's centre: placed on
// whole pixels, pixel centres fall on texel edges (the device keeps Direct3D's pixel centres),
// where the last bit of the rasteriser's arithmetic, which follows the quad's corners, picks the
// texel on one side or the other.
const char* const kDrawEverything = R"(
var s, f, w, h, surf;
for (s = 0; sprite_exists(s); s += 1) {
  w = sprite_get_width(s); h = sprite_get_height(s);
  surf = surface_create(w, h);
  for (f = 0; f < sprite_get_number(s); f += 1) {
    surface_set_target(surf); draw_clear_alpha(c_black, 0);
    draw_sprite(s, f, sprite_get_xoffset(s) + 0.5, sprite_get_yoffset(s) + 0.5);
    surface_reset_target();
    surface_save(surf, "s" + string(s) + "_" + string(f) + ".png");
  }
  surface_free(surf);
  sprite_save(s, 0, "r" + string(s) + ".png");
}
for (s = 0; background_exists(s); s += 1) {
  surf = surface_create(background_get_width(s), background_get_height(s));
  surface_set_target(surf); draw_clear_alpha(c_black, 0);
  draw_background(s, 0.5, 0.5);
  surface_reset_target();
  surface_save(surf, "b" + string(s) + ".png");
  surface_free(surf);
}
show_debug_message("drew everything");
game_end();
)";

// The game's art from its manifest, in a game whose one room draws it all.
// The files the drawing room saves at least: every frame and background, and a read-back of each
// sprite with a picture.
size_t SavedFiles(const qvpack::GameData& g) {
  size_t n = g.backgrounds.size();
  for (const qvpack::Sprite& s : g.sprites) n += s.frames.size() + (s.frames.at(0) >= 0 ? 1 : 0);
  return n;
}

qvpack::GameData ArtGame(const std::string& manifest, const std::string& name) {
  qvpack::GameData art, g;
  std::string error;
  EXPECT_TRUE(qvpack::LoadManifest(manifest, &art, &error)) << error;
  g.header.gameName = name;
  g.header.windowWidth = 64;
  g.header.windowHeight = 64;
  g.header.roomOrder = {0};
  g.writeCode = false;
  g.sprites = std::move(art.sprites);
  g.backgrounds = std::move(art.backgrounds);
  g.texturePages = std::move(art.texturePages);
  g.texturePageEntries = std::move(art.texturePageEntries);
  g.rooms.resize(1);
  g.rooms[0].name = "rm_draw";
  g.rooms[0].width = g.rooms[0].height = 64;
  g.rooms[0].creationCodeText = kDrawEverything;
  return g;
}

std::string Bytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(TrimmedPagesRun, EveryFrameDrawsAndReadsBackAsTheWholeImageDoes) {
  const std::string manifest = kAssets + "/manifest.json";
  std::string text = Bytes(manifest);
  ASSERT_FALSE(text.empty()) << "the game's art is built with the game";
  // The same manifest with every image stored whole (it must lie beside its images).
  const std::string wholeManifest = kAssets + "/manifest-whole-check.json";
  text.insert(text.find('{') + 1, "\"trim_images\": false, ");
  std::ofstream(wholeManifest) << text;

  const fs::path saves = fs::path(std::getenv("XDG_DATA_HOME"));
  for (const char* name : {"TrimmedArt", "WholeArt"}) fs::remove_all(saves / name);
  const qvpack::GameData trimmedGame = ArtGame(manifest, "TrimmedArt");
  const size_t expected = SavedFiles(trimmedGame);
  qvtest::WriteGameFile(trimmedGame, "trimmed_art.win");
  qvtest::WriteGameFile(ArtGame(wholeManifest, "WholeArt"), "whole_art.win");
  fs::remove(wholeManifest);
  for (const char* file : {"trimmed_art.win", "whole_art.win"}) {
    const qvtest::RunResult r = qvtest::RunProgram({kRunner, "-game", file});
    ASSERT_EQ(r.exitCode, 0) << r.output;
    ASSERT_NE(r.output.find("drew everything"), std::string::npos) << r.output;
  }

  size_t compared = 0, differing = 0;
  for (const fs::directory_entry& e : fs::directory_iterator(saves / "WholeArt")) {
    const fs::path trimmed = saves / "TrimmedArt" / e.path().filename();
    ++compared;
    if (Bytes(e.path()) != Bytes(trimmed)) {
      ++differing;
      ADD_FAILURE() << e.path().filename() << " differs";
    }
  }
  EXPECT_GE(compared, expected);
  EXPECT_EQ(differing, 0u);
  EXPECT_EQ(std::distance(fs::directory_iterator(saves / "TrimmedArt"), fs::directory_iterator()),
            static_cast<std::ptrdiff_t>(compared));
  std::remove("trimmed_art.win");
  std::remove("whole_art.win");
}

}  // namespace
