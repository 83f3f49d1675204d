// A game whose placed instance's creation code (script text) prints room, instance, motion and
// clock variables through show_debug_message: the runner prints the same on the virtual
// machine and on the tree interpreter ("-oldexec").
// qv-test-link-target: qvpack_writer
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "qvpack/model.h"
#include "support/game_fixture.h"
#include "support/run_program.h"

namespace {

// Builds a one-room game whose only instance prints built-in variables from its creation code,
// then runs it once on each engine. The text from the begin mark to the end mark of the default
// run must equal a fixed transcript, and the -oldexec run must print the same text as the default
// run. Script and transcript therefore change together.
const std::string kRunner = QV_BINARY_DIR "/src/main/quorvex";

constexpr char kCreationCode[] =
    "show_debug_message(\"begin\");"
    "show_debug_message(room); show_debug_message(room_width); show_debug_message(room_speed);"
    "show_debug_message(room_caption); show_debug_message(instance_count);"
    "show_debug_message(instance_id[0] == id); show_debug_message(instance_id[instance_count]);"
    "x = 12.5; speed = 2; direction = -90; alarm[12] = 4;"
    "show_debug_message(x); show_debug_message(vspeed); show_debug_message(alarm[0]);"
    "show_debug_message(current_time >= 0); show_debug_message(current_year > 2000);"
    "show_debug_message(2.5); show_debug_message(-1 / 3);"
    "show_debug_message(\"end\");";

// One line per call, in script order. Index 1 of instance_id is past the single instance and gives
// -4; speed 2 at direction -90 points down the screen, so vspeed is 2; the 4 stored at alarm[12]
// is read back from alarm[0]. Fractions print with two decimals, so -1 / 3 gives -0.33.
constexpr char kExpected[] =
    "begin\n0\n320\n30\nHall\n1\n1\n-4\n12.50\n2\n4\n1\n1\n2.50\n-0.33\nend\n";

void WriteGame(const std::string& path) {
  qvpack::GameData g;
  g.header.gameName = "Variables";
  g.writeCode = false;  // the code is text
  g.objects.resize(1);
  g.objects[0].name = "obj_probe";
  g.rooms.resize(1);
  qvpack::Room& r = g.rooms[0];
  r.name = "room_hall";
  r.caption = "Hall";
  r.width = 320;
  r.height = 240;
  qvpack::RoomInstance inst;
  inst.x = 16;
  inst.y = 16;
  inst.object = 0;
  inst.id = 100001;
  inst.creationCodeText = kCreationCode;
  r.instances.push_back(inst);
  qvtest::WriteGameFile(g, path);
}

TEST(BuiltinVariablesRun, CreationCodePrintsTheSameOnBothEngines) {
  WriteGame("variables.win");
  qvtest::RunResult bytecode = qvtest::RunProgram({kRunner, "-game", "variables.win"});
  qvtest::RunResult tree = qvtest::RunProgram({kRunner, "-game", "variables.win", "-oldexec"});
  EXPECT_EQ(bytecode.exitCode, 0) << bytecode.output;
  EXPECT_EQ(tree.exitCode, 0) << tree.output;
  EXPECT_EQ(qvtest::PrintedBetweenBeginAndEnd(bytecode.output), kExpected);
  EXPECT_EQ(qvtest::PrintedBetweenBeginAndEnd(tree.output), qvtest::PrintedBetweenBeginAndEnd(bytecode.output));
}

}  // namespace
