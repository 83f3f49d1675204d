// Scripts that change resources while the game runs: a room made, set up and filled by code is
// entered with its settings, placed instance and tiles; time-line moments are added, cleared
// (one by its own code while it runs) and fire in order.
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

using qvtest::On;

const std::string kRunner = QV_BINARY_DIR "/src/main/quorvex";

qvpack::Moment MomentAt(int32_t time, const std::string& code) {
  qvpack::Moment m;
  m.time = time;
  qvpack::Action a;
  a.codeText = code;
  m.actions.push_back(a);
  return m;
}

// Room 0 builds room 1 ("__newroom1") and starts the time line; its moment 3, added by script,
// (run once the position has passed 3) goes there. Moment 1 clears itself; moment 5 is cleared before it can run.
qvpack::GameData EditingGame() {
  qvpack::GameData g;
  g.header.gameName = "Edits";
  g.header.roomOrder = {0};
  g.writeCode = false;
  qvpack::Background back;
  back.name = "stone";
  g.backgrounds.push_back(back);
  qvpack::Script say;
  say.name = "say";
  say.source =
      "show_debug_message(\"script moment \" + string(timeline_position));"
      "room_goto(global.made);";
  g.scripts.push_back(say);
  qvpack::TimeLine tl;
  tl.name = "tl";
  tl.moments = {MomentAt(1, "show_debug_message(\"moment 1\"); timeline_moment_clear(tl, 1);"),
                MomentAt(5, "show_debug_message(\"moment 5\");")};
  g.timeLines.push_back(tl);

  g.objects.resize(2);
  g.objects[0].name = "marker";
  On(&g.objects[0], 0, 0, "show_debug_message(\"marker at \" + string(x) + \",\" + string(y));");
  g.objects[1].name = "clock";
  On(&g.objects[1], 0, 0, "timeline_index = tl; timeline_running = true;");

  g.rooms.resize(1);
  g.rooms[0].name = "first";
  g.rooms[0].creationCodeText =
      "var r; r = room_add(); global.made = r;"
      "room_set_width(r, 320); room_set_caption(r, \"made\"); room_set_background_color(r, 255, true);"
      "room_set_code(r, 'show_debug_message(\"entered \" + room_get_name(room) + \" \" +"
      " string(room_width) + \" \" + room_caption + \" \" + string(background_color));"
      " show_debug_message(\"tiles \" + string(tile_exists(global.tile)) + \" \" +"
      " string(tile_get_x(global.tile))); game_end();');"
      "room_instance_add(r, 12, 34, marker);"
      "global.tile = room_tile_add(r, stone, 0, 0, 8, 8, 24, 16, 100);"
      "show_debug_message(\"added \" + room_get_name(r) + \" copy \" + room_get_name(room_duplicate(r)));"
      "timeline_moment_add_script(tl, 3, say); timeline_moment_clear(tl, 5);";
  qvpack::RoomInstance clock;
  clock.object = 1;
  clock.id = 100001;
  g.rooms[0].instances = {clock};
  g.header.lastInstanceId = 100010;
  return g;
}

TEST(ResourceEditsRun, ARoomMadeByCodeIsEnteredAndTimeLineEditsFire) {
  for (const char* mode : {"", "-oldexec"}) {
    const std::string name = std::string("resource_edits") + mode;
    qvtest::WriteGameFile(EditingGame(), name + ".win");
    setenv("QV_STOP_AFTER_FRAMES", "60", 1);
    std::vector<std::string> args{kRunner, "-game", name + ".win"};
    if (*mode) args.push_back(mode);
    qvtest::RunResult r = qvtest::RunProgram(args);
    unsetenv("QV_STOP_AFTER_FRAMES");
    EXPECT_EQ(r.exitCode, 0) << r.output;
    for (const char* line : {"added __newroom1 copy __newroom2", "moment 1", "script moment 4",
                             "entered __newroom1 320 made 255", "marker at 12,34", "tiles 1 24"})
      EXPECT_NE(r.output.find(line), std::string::npos) << mode << ": no \"" << line << "\" in\n" << r.output;
    EXPECT_EQ(r.output.find("moment 5"), std::string::npos) << r.output;
  }
}

}  // namespace
