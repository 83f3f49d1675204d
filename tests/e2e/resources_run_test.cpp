// Resources from the game data as a running game sees them: room creation code reports a
// sprite's size and frames, the room order, a path's length and a stretched background's scales,
// and a child object runs the collision event it inherits from its parent.
// qv-test-link-target: qvpack_writer
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "qvpack/image_pack.h"
#include "qvpack/model.h"
#include "support/game_fixture.h"
#include "support/run_program.h"

namespace {

using qvtest::On;

const std::string kRunner = QV_BINARY_DIR "/src/main/quorvex";

qvpack::Sprite Block(const std::string& name, int w, int h, int frames) {
  qvpack::Sprite s;
  s.name = name;
  s.width = w;
  s.height = h;
  s.bboxRight = w - 1;
  s.bboxBottom = h - 1;
  s.originX = w / 2;
  s.frames.assign(static_cast<size_t>(frames), -1);
  s.masks.push_back(std::vector<uint8_t>(static_cast<size_t>((w + 7) / 8 * h), 0xFF));
  return s;
}

// Objects: 0 target, 1 base (parent, handles the collision with target), 2 kid (child of base,
// moving right into the target). Rooms: 0 reports, 1 is where the run ends.
qvpack::GameData ResourceGame() {
  qvpack::GameData g;
  g.header.gameName = "Resources";
  g.header.roomOrder = {0, 1};
  g.writeCode = false;
  g.sprites = {Block("wide", 16, 8, 3), Block("dot", 8, 8, 1)};
  qvpack::Path path;
  path.name = "ell";
  path.points = {{0, 0, 100}, {30, 0, 100}, {30, 40, 100}};
  g.paths.push_back(path);
  // A 32 x 16 background stretched over the first room (160 x 120).
  qvpack::Image grey;
  grey.width = 32;
  grey.height = 16;
  grey.rgba.assign(32 * 16 * 4, 0x80);
  std::string error;
  qvpack::Background bg;
  bg.name = "tile";
  bg.texturePageEntry = qvpack::PackImages({grey}, 256, &g, &error).at(0);
  g.backgrounds.push_back(bg);

  g.objects.resize(3);
  g.objects[0].name = "target";
  g.objects[0].sprite = 1;
  g.objects[1].name = "base";
  On(&g.objects[1], 4, 0, "show_debug_message(\"collided \" + object_get_name(object_index)); room_goto_next();");
  g.objects[2].name = "kid";
  g.objects[2].sprite = 1;
  g.objects[2].parent = 1;
  On(&g.objects[2], 0, 0, "hspeed = 4;");

  g.rooms.resize(2);
  g.rooms[0].name = "first";
  g.rooms[0].width = 160;
  g.rooms[0].height = 120;
  g.rooms[0].backgrounds[0].visible = true;
  g.rooms[0].backgrounds[0].background = 0;
  g.rooms[0].backgrounds[0].stretch = true;
  g.rooms[0].creationCodeText =
      "show_debug_message(\"sprite \" + string(sprite_get_width(wide)) + \"x\" +"
      " string(sprite_get_height(wide)) + \" frames \" + string(sprite_get_number(wide)) +"
      " \" xoffset \" + string(sprite_get_xoffset(wide)));"
      "show_debug_message(\"next \" + string(room_next(first)) + \" \" + string(room_next(last)) + \" \" + room_get_name(last));"
      "show_debug_message(\"path \" + string(path_get_length(ell)));"
      "show_debug_message(\"stretched \" + string(background_xscale[0]) + \" \" + string(background_yscale[0]));";
  qvpack::RoomInstance target;
  target.object = 0;
  target.x = 40;
  target.id = 100001;
  qvpack::RoomInstance kid;
  kid.object = 2;
  kid.id = 100002;
  g.rooms[0].instances = {target, kid};
  g.rooms[1].name = "last";
  g.rooms[1].creationCodeText = "show_debug_message(\"arrived \" + room_get_name(room)); game_end();";
  g.header.lastInstanceId = 100010;
  return g;
}

TEST(ResourcesRun, RoomCodeSeesSpritesRoomsPathsAndInheritedCollisions) {
  for (const char* mode : {"", "-oldexec"}) {
    const std::string name = std::string("resources_run") + mode;
    qvtest::WriteGameFile(ResourceGame(), name + ".win");
    setenv("QV_STOP_AFTER_FRAMES", "60", 1);
    std::vector<std::string> args{kRunner, "-game", name + ".win"};
    if (*mode) args.push_back(mode);
    qvtest::RunResult r = qvtest::RunProgram(args);
    unsetenv("QV_STOP_AFTER_FRAMES");
    EXPECT_EQ(r.exitCode, 0) << r.output;
    for (const char* line : {"sprite 16x8 frames 3 xoffset 8", "next 1 -1 last", "path 70", "stretched 5 7.50",
                             "collided kid", "arrived last"})
      EXPECT_NE(r.output.find(line), std::string::npos) << mode << ": no \"" << line << "\" in\n" << r.output;
  }
}

}  // namespace
