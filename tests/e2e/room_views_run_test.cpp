// A view that follows an instance: it jumps to keep the instance inside its borders and, with a
// vertical speed limit, closes in a few pixels per step; background layers and tiles draw with it.
// qv-test-link-target: qvpack_writer
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "qvpack/model.h"
#include "support/game_fixture.h"
#include "support/run_program.h"

namespace {

const std::string kRunner = QV_BINARY_DIR "/src/main/quorvex";

qvpack::GameData ViewGame() {
  qvpack::GameData g;
  g.header.gameName = "Views";
  g.header.roomOrder = {0};
  g.writeCode = false;
  qvpack::Background bg;
  bg.name = "bg";
  g.backgrounds.push_back(bg);
  g.objects.resize(1);
  g.objects[0].name = "mover";
  qvpack::Action a;
  a.codeText =
      "show_debug_message(\"view \" + string(view_xview[0]) + \" \" + string(view_yview[0]));"
      "if (view_yview[0] >= 12) game_end();";
  g.objects[0].events[3].push_back({0, {a}});
  g.rooms.resize(1);
  qvpack::Room& r = g.rooms[0];
  r.name = "r";
  r.width = 1000;
  r.height = 800;
  r.flags = 1 | 2;  // views on, clear the display
  r.backgrounds[0].visible = true;
  r.backgrounds[0].background = 0;
  r.views[0].visible = true;
  r.views[0].viewWidth = 200;
  r.views[0].viewHeight = 100;
  r.views[0].portWidth = 200;
  r.views[0].portHeight = 100;
  r.views[0].object = 0;
  r.views[0].vspeed = 4;
  qvpack::RoomInstance mover;
  mover.object = 0;
  mover.x = 500;
  mover.y = 400;
  r.instances = {mover};
  qvpack::RoomTile tile;
  tile.background = 0;
  r.tiles = {tile};
  g.header.lastInstanceId = 100010;
  return g;
}

TEST(RoomViewsRun, AViewFollowsItsInstanceWithinItsSpeed) {
  qvtest::WriteGameFile(ViewGame(), "room_views.win");
  setenv("QV_STOP_AFTER_FRAMES", "30", 1);
  qvtest::RunResult r = qvtest::RunProgram({kRunner, "-game", "room_views.win"});
  unsetenv("QV_STOP_AFTER_FRAMES");
  EXPECT_EQ(r.exitCode, 0) << r.output;
  // The room is drawn once as it starts, so the first step already sees one move.
  for (const char* line : {"view 332 4\n", "view 332 8\n", "view 332 12\n"})
    EXPECT_NE(r.output.find(line), std::string::npos) << "no \"" << line << "\" in\n" << r.output;
}

}  // namespace
