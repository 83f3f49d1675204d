// A physics room in the runner: a box and a ball of objects that use physics fall onto a static
// floor; their collision events report the step of the first touch, and the state dump shows
// them resting on the floor.
// qv-test-link-target: qvpack_writer
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "qvpack/model.h"
#include "support/game_fixture.h"
#include "support/run_program.h"
#include "support/text_files.h"

namespace {

using qvtest::On;

const std::string kRunner = QV_BINARY_DIR "/src/main/quorvex";

qvpack::Object Body(const std::string& name, int32_t shape, float density,
                    std::vector<std::pair<float, float>> points) {
  qvpack::Object o;
  o.name = name;
  o.sprite = 0;
  o.visible = false;
  o.physics = true;
  o.shape = shape;
  o.density = density;
  o.restitution = 0;
  o.linearDamping = o.angularDamping = 0;
  o.shapePoints = std::move(points);
  return o;
}

// Objects: 0 floor (static 200 x 20 box), 1 crate (20 x 20 box), 2 ball (radius 10, centred
// on its origin); the room is 0.1 metres per pixel with gravity (0, 10) at 30 steps a second.
qvpack::GameData PhysicsGame() {
  qvpack::GameData g;
  g.header.gameName = "Physics";
  g.header.roomOrder = {0};
  g.writeCode = false;
  qvpack::Sprite block;
  block.name = "block";
  block.width = block.height = 10;
  block.bboxRight = block.bboxBottom = 9;
  block.frames = {-1};
  g.sprites.push_back(block);
  g.objects.push_back(Body("floor", 1, 0, {{0, 0}, {200, 0}, {200, 20}, {0, 20}}));
  g.objects.push_back(Body("crate", 1, 0.5f, {{0, 0}, {20, 0}, {20, 20}, {0, 20}}));
  g.objects.push_back(Body("ball", 0, 0.5f, {{0, 0}, {10, 0}}));
  for (int object : {1, 2}) {
    qvpack::Object& o = g.objects[static_cast<size_t>(object)];
    On(&o, 0, 0, "k = 0; hit = -1;");
    On(&o, 3, 0, "k += 1;");
    const std::string label = object == 1 ? "crate" : "ball";
    On(&o, 4, 0, "if (hit < 0) { hit = k; global.t += \"" + label + "\" + string(k) + \";\"; }");
  }
  qvpack::Object control;
  control.name = "control";
  control.visible = false;
  On(&control, 0, 0, "global.t = \"\"; n = 0;");
  On(&control, 3, 2, "n += 1; if (n == 90) game_end();");
  g.objects.push_back(control);
  g.rooms.resize(1);
  qvpack::Room& r = g.rooms[0];
  r.name = "r";
  r.physicsWorld = true;
  r.gravityX = 0;
  r.gravityY = 10;
  r.pixelsToMetres = 0.1f;
  auto place = [&](int32_t object, int32_t x, int32_t y, int32_t id) {
    qvpack::RoomInstance i;
    i.object = object;
    i.x = x;
    i.y = y;
    i.id = id;
    r.instances.push_back(i);
  };
  place(3, 0, 0, 100001);
  place(0, 100, 400, 100002);
  place(1, 120, 300, 100003);  // bottom at 320: 80 pixels above the floor
  place(2, 250, 270, 100004);  // bottom at 280: 120 pixels above the floor
  g.header.lastInstanceId = 100010;
  return g;
}

// The "y" of the instance with this id in the state dump's instance list.
double DumpedY(const std::string& json, int32_t id) {
  const size_t at = json.find("\"id\":" + std::to_string(id));
  if (at == std::string::npos) return -1;
  const size_t y = json.find("\"y\":", at);
  return y == std::string::npos ? -1 : std::atof(json.c_str() + y + 4);
}

TEST(PhysicsRun, BodiesFallOntoTheFloorRaiseTheirCollisionAndRest) {
  qvtest::WriteGameFile(PhysicsGame(), "physics_run.win");
  std::remove("physics_run.json");
  setenv("QV_STATE_DUMP", "physics_run.json", 1);
  setenv("QV_STOP_AFTER_FRAMES", "200", 1);
  setenv("QV_VIRTUAL_CLOCK", "1", 1);
  qvtest::RunResult r = qvtest::RunProgram({kRunner, "-game", "physics_run.win"});
  unsetenv("QV_STATE_DUMP");
  unsetenv("QV_STOP_AFTER_FRAMES");
  unsetenv("QV_VIRTUAL_CLOCK");
  EXPECT_EQ(r.exitCode, 0) << r.output;
  const std::string json = qvtest::ReadTextFile("physics_run.json");
  // Free fall covers 10/900 x n(n+1)/2 metres in n steps: the crate's 8 metres first close at
  // step 38, the ball's 12 at step 46 (each touch is solved, and raised, in that step).
  EXPECT_EQ(qvtest::JsonStringMember(json, "t"), "crate38;ball46;") << r.output;
  EXPECT_NEAR(DumpedY(json, 100003), 380, 0.5) << json;  // the floor top at 400, less the skins
  EXPECT_NEAR(DumpedY(json, 100004), 390, 0.5) << json;
}

}  // namespace
