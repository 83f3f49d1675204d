// The real runner on a game whose events call actions: instances created and moved relative to
// the caller, the flag ending with its event, score and lives with the no-more-lives event, the
// question answers from the scripted dialogs, and seeded random moves that repeat run to run.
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

// Builds the scripted game in memory and returns its bytes. Object 0, ctl, drives everything: its
// step event counts in global.k and does one stage per step, and both objects append what they
// observe to global.t, the string the test compares.
std::vector<uint8_t> ActionGame() {
  qvpack::GameData g;
  g.header.gameName = "Actions";
  g.header.roomOrder = {0};
  g.writeCode = false;
  g.objects.resize(2);
  qvpack::Object& ctl = g.objects[0];
  ctl.name = "ctl";
  // Runs before the first step, so global.t exists before a ball appends to it. The fixed seed
  // makes the random directions of stage 5 repeat between runs, and the 3 lives are what stage 3
  // uses up.
  On(&ctl, 0, 0, "global.t = \"\"; global.k = 0; action_set_life(3); random_set_seed(77);");
  On(&ctl, 3, 0,
     "global.k += 1;"
     // Absolute, then relative to ctl at (50, 60); the flag set here outlives the nested create
     // events (each starts clear) and ends with this event.
     "if (global.k == 1) { action_create_object(1, 10, 20); action_set_relative(1);"
     " action_create_object(1, 5, 5); action_move_to(1, 2);"
     " global.t += \"ctl:\" + string(x) + \"/\" + string(y) + \";\"; }"
     "if (global.k == 2) { action_move_to(7, 8); global.t += \"abs:\" + string(x) + \"/\" + string(y) + \";\";"
     " action_set_score(10); action_set_relative(1); action_set_score(5);"
     " global.t += \"score:\" + string(score) + \";\"; }"
     "if (global.k == 3) { action_set_relative(1); action_set_life(-3); action_set_life(-1);"
     " global.t += \"lives:\" + string(lives) + \";\"; }"
     "if (global.k == 4) { if (action_if_question(\"Go on?\")) global.t += \"q:yes;\"; else global.t += \"q:no;\";"
     " if (action_if_question(\"Again?\")) global.t += \"q:yes;\"; else global.t += \"q:no;\"; }"
     "if (global.k == 5) { repeat (4) action_create_object(1, 300, 300); }"
     "if (global.k == 6) game_end();");
  // Two calls in stage 3 lower the lives, 3 to 0 and then 0 to -1, yet this line is expected once,
  // ahead of "lives:-1": the event runs inside the action, not after the step.
  On(&ctl, 7, 6, "global.t += \"nolives;\";");
  // Nothing compares what is drawn; these calls only have to run without spoiling the exit code.
  On(&ctl, 8, 0, "action_draw_score(10, 10, \"Score: \"); action_draw_life(10, 30, \"Lives: \");");
  qvpack::Object& ball = g.objects[1];
  ball.name = "ball";
  // Only the four balls of stage 5 start at x 300, so the earlier ones at 10 and 55 log no
  // direction.
  On(&ball, 0, 0,
     "global.t += \"ball:\" + string(x) + \"/\" + string(y) + \",\" + string(argument_relative) + \";\";"
     "if (x == 300) { action_move(\"111101111\", 2); global.t += \"dir:\" + string(direction) + \";\"; }");
  g.rooms.resize(1);
  g.rooms[0].name = "r";
  g.rooms[0].width = 640;
  g.rooms[0].height = 480;
  g.rooms[0].instances.resize(1);
  g.rooms[0].instances[0].x = 50;
  g.rooms[0].instances[0].y = 60;
  return qvpack::Write(g);
}

std::string RunOnce(const std::string& dump) {
  // Without this, a run that wrote no dump could pass on the text of an earlier one.
  std::remove(dump.c_str());
  setenv("QV_STATE_DUMP", dump.c_str(), 1);
  setenv("QV_STOP_AFTER_FRAMES", "60", 1);
  setenv("QV_DIALOG_ANSWERS", "yes;no", 1);
  qvtest::RunResult r = qvtest::RunProgram({kRunner, "-game", "actions.win"});
  // The child has already finished with these; left set, they would reach programs started by
  // later tests.
  unsetenv("QV_STATE_DUMP");
  unsetenv("QV_STOP_AFTER_FRAMES");
  unsetenv("QV_DIALOG_ANSWERS");
  EXPECT_EQ(r.exitCode, 0) << r.output;
  return qvtest::JsonStringMember(qvtest::ReadTextFile(dump), "t");
}

TEST(ActionRun, EventsCallingActionsGiveTheSameLinesOnEveryRun) {
  std::vector<uint8_t> bytes = ActionGame();
  // The temporary stream closes at the end of this statement, so the file is complete before the
  // runner opens it.
  std::ofstream("actions.win", std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  const std::string first = RunOnce("actions1.json");
  // From ctl at (50, 60), the relative 5, 5 gives 55/65 and the relative move by 1, 2 gives 51/62;
  // the score is 10 + 5.
  const std::string expectedStart =
      "ball:10/20,0;ball:55/65,0;ctl:51/62;"
      "abs:7/8;score:15;"
      "nolives;lives:-1;"
      "q:yes;q:no;";
  EXPECT_EQ(first.substr(0, expectedStart.size()), expectedStart) << first;
  // The length check keeps substr from throwing on short output, so the count below fails with a
  // message instead.
  const std::string rest = first.size() > expectedStart.size() ? first.substr(expectedStart.size()) : "";
  size_t moves = 0;
  for (size_t at = rest.find("dir:"); at != std::string::npos; at = rest.find("dir:", at + 1)) ++moves;
  EXPECT_EQ(moves, 4u) << rest;
  EXPECT_EQ(RunOnce("actions2.json"), first) << "the seeded moves repeat";
}

}  // namespace
