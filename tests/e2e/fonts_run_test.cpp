// font_add through the real runner: a file that cannot be opened adds no font (-1) and the log
// names the paths tried; a system font by its full path, and a font beside the game data, draw.
// qv-test-link-target: qvpack_writer
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "qvpack/model.h"
#include "support/game_fixture.h"
#include "support/json_reader.h"
#include "support/run_program.h"
#include "support/text_files.h"

namespace {

const std::string kRunner = QV_BINARY_DIR "/src/main/quorvex";
const std::string kDejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

TEST(FontsRun, FontAddOpensFullPathsAndFilesBesideTheGameAndRefusesTheRest) {
  if (!std::filesystem::exists(kDejaVu)) GTEST_SKIP() << kDejaVu << " is not installed";
  namespace fs = std::filesystem;
  // The game data in a folder of its own, a font beside it; the runner starts from elsewhere.
  fs::create_directories("font_game");
  fs::copy_file(kDejaVu, "font_game/beside.ttf", fs::copy_options::overwrite_existing);
  qvpack::GameData g = qvtest::ControllerGame("Fonts");
  g.header.windowWidth = g.rooms[0].width = 200;
  g.header.windowHeight = g.rooms[0].height = 100;
  qvtest::On(&g.objects[0], 0, 0,
             "global.missing = font_add(\"no_such_font.ttf\", 12, false, false, 32, 127);"
             "global.face = font_add(\"DejaVu Sans\", 12, false, false, 32, 127);"
             "global.full = font_add(\"" + kDejaVu + "\", 24, false, false, 32, 127);"
             "global.beside = font_add(\"beside.ttf\", 24, false, false, 32, 127);"
             "global.fullw = -1; if (global.full >= 0) { draw_set_font(global.full); global.fullw = string_width(\"MMMM\"); }"
             "global.besidew = -1; if (global.beside >= 0) { draw_set_font(global.beside); global.besidew = string_width(\"MMMM\"); }"
             "frames = 0;");
  // White text on the room's black, then the pixels the text lit, counted from the frame shown.
  qvtest::On(&g.objects[0], 8, 0,
             "if (global.full >= 0) { draw_set_font(global.full); draw_set_colour(c_white); draw_text(10, 10, \"MMMM\"); }");
  qvtest::On(&g.objects[0], 3, 1,
             "frames += 1; if (frames == 3) { var i, j; global.lit = 0;"
             " for (i = 0; i < 120; i += 1) for (j = 0; j < 50; j += 1) if (draw_getpixel(i, j) != 0) global.lit += 1; }");
  qvtest::WriteGameFile(g, "font_game/fonts.win");

  std::remove("fonts.json");
  setenv("QV_STATE_DUMP", "fonts.json", 1);
  setenv("QV_STOP_AFTER_FRAMES", "5", 1);
  const qvtest::RunResult r = qvtest::RunProgram({kRunner, "-game", "font_game/fonts.win"});
  unsetenv("QV_STATE_DUMP");
  unsetenv("QV_STOP_AFTER_FRAMES");
  EXPECT_EQ(r.exitCode, 0) << r.output;
  qvtest::JsonValue dump;
  ASSERT_TRUE(qvtest::ParseJson(qvtest::ReadTextFile("fonts.json"), &dump)) << r.output;
  const qvtest::JsonValue& globals = dump["globals"];
  EXPECT_EQ(globals["missing"].Number(), -1);
  EXPECT_EQ(globals["face"].Number(), -1);  // a face's name is no file
  EXPECT_GE(globals["full"].Number(-1), 0);
  EXPECT_GE(globals["beside"].Number(-1), 0);
  EXPECT_GT(globals["fullw"].Number(), 40);
  EXPECT_EQ(globals["besidew"].Number(), globals["fullw"].Number());
  EXPECT_GT(globals["lit"].Number(), 100) << "the text was not drawn";
  // The log names what it looked for and where.
  const std::string gameFolder = fs::absolute("font_game").string();
  const size_t line = r.output.find("FreeType :: unable to find font file no_such_font.ttf (tried ");
  ASSERT_NE(line, std::string::npos) << r.output;
  EXPECT_NE(r.output.find(gameFolder + "/no_such_font.ttf", line), std::string::npos) << r.output;
}

}  // namespace
