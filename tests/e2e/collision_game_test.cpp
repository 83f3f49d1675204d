// A fixture game in the runner: placement questions answer from sprite boxes, and a mover that
// runs into a solid wall raises its collision event from the place it came from and stays there.
// qv-test-link-target: qvpack_writer
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "qvpack/model.h"
#include "support/game_fixture.h"
#include "support/run_program.h"
#include "support/text_files.h"

namespace {

using qvtest::On;

const std::string kRunner = QV_BINARY_DIR "/src/main/quorvex";

// Objects: 0 wall (solid), 1 mover (4 pixels right per step); both show a 10 x 10 block.
qvpack::GameData CollisionGame() {
  qvpack::GameData g;
  g.header.gameName = "Collisions";
  g.header.roomOrder = {0};
  g.writeCode = false;
  qvpack::Sprite block;
  block.name = "block";
  block.width = block.height = 10;
  block.bboxRight = block.bboxBottom = 9;
  block.frames = {-1};
  block.masks.push_back(std::vector<uint8_t>(20, 0));
  for (int row = 0; row < 10; ++row) block.masks[0][row * 2] = 0xFF, block.masks[0][row * 2 + 1] = 0xC0;
  g.sprites.push_back(block);
  g.objects.resize(2);
  g.objects[0].name = "wall";
  g.objects[0].sprite = 0;
  g.objects[0].solid = true;
  g.objects[0].visible = false;
  g.objects[1].name = "mover";
  g.objects[1].sprite = 0;
  g.objects[1].visible = false;
  On(&g.objects[1], 0, 0, "global.t = \"\"; global.k = 0; hspeed = 4;");
  On(&g.objects[1], 3, 0,
     "if (global.k == 0) {"
     "  global.t += string(place_meeting(21, 0, 0)) + string(place_meeting(20, 0, 0)) + \";\";"
     "  global.t += string(collision_rectangle(25, 5, 31, 6, 0, true, true) == instance_find(0, 0))"
     "    + string(instance_number(0)) + string(place_free(25, 0)) + string(place_empty(0, 0))"
     "    + string(collision_line(0, 5, 100, 5, 0, false, true) == instance_nearest(0, 0, 0)) + \";\";"
     "}"
     "global.k += 1; if (global.k == 8) game_end();");
  On(&g.objects[1], 4, 0, "global.t += \"hit\" + string(x) + \";\";");
  g.rooms.resize(1);
  g.rooms[0].name = "r";
  qvpack::RoomInstance wall;
  wall.object = 0;
  wall.x = 30;
  wall.id = 100001;
  qvpack::RoomInstance mover;
  mover.object = 1;
  mover.id = 100002;
  g.rooms[0].instances = {wall, mover};
  g.header.lastInstanceId = 100010;
  return g;
}

TEST(CollisionGame, PlacementAnswersAndSolidCollisionsInBothExecutionModes) {
  for (const char* mode : {"", "-oldexec"}) {
    const std::string name = std::string("collision_game") + mode;
    qvtest::WriteGameFile(CollisionGame(), name + ".win");
    std::remove((name + ".json").c_str());
    setenv("QV_STATE_DUMP", (name + ".json").c_str(), 1);
    setenv("QV_STOP_AFTER_FRAMES", "100", 1);
    std::vector<std::string> args{kRunner, "-game", name + ".win"};
    if (*mode) args.push_back(mode);
    qvtest::RunResult r = qvtest::RunProgram(args);
    unsetenv("QV_STATE_DUMP");
    unsetenv("QV_STOP_AFTER_FRAMES");
    EXPECT_EQ(r.exitCode, 0) << r.output;
    // Steps 6 and 7 move the mover into the wall at 24: it is put back to 20 before its event,
    // and moved in again and back after it.
    EXPECT_EQ(qvtest::JsonStringMember(qvtest::ReadTextFile(name + ".json"), "t"), "10;11011;hit20;hit20;") << mode << r.output;
  }
}

// Two solid movers meet head on; the walker follows a grid path around a wall of cells.
// Objects: 0 body (parent, no instances), 1 left mover (a body), 2 right mover, 3 walker.
qvpack::GameData MoversGame() {
  qvpack::GameData g;
  g.header.gameName = "Movers";
  g.header.roomOrder = {0};
  g.writeCode = false;
  qvpack::Sprite block;
  block.name = "block";
  block.width = block.height = 10;
  block.bboxRight = block.bboxBottom = 9;
  block.precise = false;
  block.frames = {-1};
  g.sprites.push_back(block);
  g.objects.resize(4);
  g.objects[0].name = "body";
  g.objects[1].name = "left_mover";
  g.objects[1].parent = 0;
  g.objects[2].name = "right_mover";
  for (int o : {1, 2}) {
    g.objects[static_cast<size_t>(o)].sprite = 0;
    g.objects[static_cast<size_t>(o)].solid = true;
    g.objects[static_cast<size_t>(o)].visible = false;
  }
  // Only the parent handles meeting the right mover: the left mover runs it as its own.
  On(&g.objects[0], 4, 2, "if (global.hits < 2) global.t += \"L\" + string(x) + \"/\" + string(other.x) + \";\";");
  On(&g.objects[1], 0, 0, "hspeed = 4;");
  On(&g.objects[2], 0, 0, "hspeed = -4;");
  On(&g.objects[2], 4, 1,
     "if (global.hits < 2) global.t += \"R\" + string(x) + \"/\" + string(other.x) + \";\"; global.hits += 1;");
  g.objects[3].name = "walker";
  On(&g.objects[3], 0, 0,
     "global.t = \"\"; global.hits = 0; global.k = 0;"
     "grid = mp_grid_create(0, 0, 10, 10, 16, 16);"
     "mp_grid_add_rectangle(grid, 48, 0, 63, 111);"  // column 3, rows 0..6
     "p = path_add();"
     "ok = mp_grid_path(grid, p, x, y, 104, 24, false);"
     "low = 0; inwall = 0;"
     "for (i = 0; i < path_get_number(p); i += 1) {"
     "  px = path_get_point_x(p, i); py = path_get_point_y(p, i);"
     "  low = max(low, py);"
     "  if (px >= 48 && px < 64 && py < 112) inwall += 1;"
     "}"
     "global.path = string(ok) + \",\" + string(low) + \",\" + string(inwall);"
     "path_start(p, 8, 0, true);");
  On(&g.objects[3], 3, 0, "global.k += 1; if (global.k == 60) game_end();");
  g.rooms.resize(1);
  g.rooms[0].name = "r";
  auto place = [&](int32_t object, float x, float y, int32_t id) {
    qvpack::RoomInstance i;
    i.object = object;
    i.x = x;
    i.y = y;
    i.id = id;
    g.rooms[0].instances.push_back(i);
  };
  place(3, 24, 24, 100001);
  place(1, 0, 0, 100002);
  place(2, 40, 0, 100003);
  g.header.lastInstanceId = 100010;
  return g;
}

TEST(CollisionGame, SolidMoversBothGetEventsFromWhereTheyCameAndAWalkerGoesAroundAWall) {
  qvtest::WriteGameFile(MoversGame(), "movers_game.win");
  std::remove("movers_game.json");
  setenv("QV_STATE_DUMP", "movers_game.json", 1);
  setenv("QV_STOP_AFTER_FRAMES", "200", 1);
  qvtest::RunResult r = qvtest::RunProgram({kRunner, "-game", "movers_game.win"});
  unsetenv("QV_STATE_DUMP");
  unsetenv("QV_STOP_AFTER_FRAMES");
  ASSERT_EQ(r.exitCode, 0) << r.output;
  const std::string dump = qvtest::ReadTextFile("movers_game.json");
  // Step 4 moves them to 16 and 24, overlapping: both go back to 12 and 28 before their events,
  // then move in again, still meet, and go back again; so every later step.
  EXPECT_EQ(qvtest::JsonStringMember(dump, "t"), "L12/28;R28/12;L12/28;R28/12;") << dump;
  EXPECT_NE(dump.find("\"object\":\"left_mover\",\"x\":12,\"y\":0,"), std::string::npos) << dump;
  EXPECT_NE(dump.find("\"object\":\"right_mover\",\"x\":28,\"y\":0,"), std::string::npos) << dump;
  // The path found its way below the wall (row 7, centre 120) with no point in it, and the
  // walker followed it to its end.
  EXPECT_EQ(qvtest::JsonStringMember(dump, "path"), "1,120,0") << dump;
  EXPECT_NE(dump.find("\"object\":\"walker\",\"x\":104,\"y\":24,"), std::string::npos) << dump;
}

}  // namespace
