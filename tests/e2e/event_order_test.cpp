// The runner raises events in the documented order: a fixture game records every event it sees
// in a global text, and the state dump written at the end of the run hands it back.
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

using qvtest::RunProgram;
using qvtest::RunResult;

const std::string kRunner = QV_BINARY_DIR "/src/main/quorvex";

std::string Log(const std::string& token) { return "global.t += \"" + token + ";\";"; }

// Objects: 0 ctl (persistent; drives the run by its step count k), 1 par, 2 kid (child of par),
// 3 made (created in a step event), 4 other (what kid changes into). Rooms: 0 A (persistent),
// 1 B. Time line 0: moments at 1 and 3.
qvpack::GameData EventOrderGame() {
  qvpack::GameData g;
  g.header.gameName = "EventOrder";
  g.header.roomOrder = {0, 1};
  g.writeCode = false;
  g.objects.resize(5);
  qvpack::Object& ctl = g.objects[0];
  ctl.name = "ctl";
  ctl.persistent = true;
  On(&ctl, 0, 0,
     "if (global.started == 0) { global.t = \"\"; global.started = 1; global.k = 0; }" + Log("create") +
         "alarm[0] = 0; alarm[1] = 1; timeline_index = 0; timeline_position = 0; timeline_running = true;");
  On(&ctl, 2, 0, Log("alarm0"));
  On(&ctl, 2, 1, Log("alarm1"));
  On(&ctl, 3, 1,
     "global.k += 1; global.t += \"b\" + string(global.k) + \";\";"
     "if (global.k == 3) room_goto(1);"
     "if (global.k == 4) room_goto(0);"
     "if (global.k == 5) game_restart();"
     "if (global.k == 7) game_end();");
  On(&ctl, 3, 0, Log("step") + "if (global.k == 1) instance_create(0, 0, 3);");
  On(&ctl, 8, 0, Log("draw"));
  On(&ctl, 7, 2, Log("gamestart"));
  On(&ctl, 7, 3, Log("gameend"));
  On(&ctl, 7, 4, "global.t += \"roomstart\" + string(room) + \";\";");
  On(&ctl, 7, 5, Log("roomend"));

  g.objects[1].name = "par";
  On(&g.objects[1], 0, 0, Log("parcreate"));
  On(&g.objects[1], 1, 0, Log("pardestroy"));
  On(&g.objects[1], 3, 0, "if (global.k == 2) instance_change(4, true);");

  g.objects[2].name = "kid";
  g.objects[2].parent = 1;
  g.objects[2].depth = 5;

  g.objects[3].name = "made";
  g.objects[3].depth = -5;
  On(&g.objects[3], 0, 0, Log("madecreate"));
  On(&g.objects[3], 3, 0, Log("madestep"));
  On(&g.objects[3], 3, 2, Log("madeend") + "instance_destroy();");
  On(&g.objects[3], 1, 0, Log("madedestroy"));

  g.objects[4].name = "other";
  On(&g.objects[4], 0, 0, Log("othercreate"));
  On(&g.objects[4], 3, 2, "if (global.k == 2) " + Log("otherend"));

  qvpack::TimeLine tl;
  tl.name = "tl";
  for (int time : {1, 3}) {
    qvpack::Action a;
    a.codeText = Log("tl" + std::to_string(time));
    tl.moments.push_back({time, {a}});
  }
  g.timeLines.push_back(tl);

  g.rooms.resize(2);
  g.rooms[0].name = "A";
  g.rooms[0].persistent = true;
  g.rooms[0].creationCodeText = Log("roomcode");
  qvpack::RoomInstance c;
  c.object = 0;
  c.id = 100001;
  qvpack::RoomInstance k;
  k.object = 2;
  k.id = 100002;
  k.creationCodeText = Log("kidcode");
  g.rooms[0].instances = {c, k};
  g.rooms[1].name = "B";
  g.header.lastInstanceId = 100010;
  return g;
}

RunResult RunFixture(const qvpack::GameData& g, const std::string& name, std::vector<std::string> extra = {}) {
  qvtest::WriteGameFile(g, name + ".win");
  std::remove((name + ".json").c_str());
  setenv("QV_STATE_DUMP", (name + ".json").c_str(), 1);
  setenv("QV_STOP_AFTER_FRAMES", "100", 1);
  std::vector<std::string> args{kRunner, "-game", name + ".win"};
  args.insert(args.end(), extra.begin(), extra.end());
  RunResult r = RunProgram(args);
  unsetenv("QV_STATE_DUMP");
  unsetenv("QV_STOP_AFTER_FRAMES");
  return r;
}

// Each row is what one stretch of the run adds to the trace.
const char* const kExpected[] = {
    // Room A, fresh: placed instances in order (kid's create is inherited, then its creation
    // code), game start, the room's creation code after game start, room start, one draw.
    "create;parcreate;kidcode;gamestart;roomcode;roomstart0;draw;",
    // Step 1: alarm 1 fires (alarm 0 never does); a new instance made in the step gets only the
    // end step.
    "b1;alarm1;step;madecreate;madeend;madedestroy;draw;",
    // Step 2: the time line passes moment 1; kid changes into `other` (destroy and create
    // events); other's end step follows.
    "b2;tl1;step;pardestroy;othercreate;otherend;draw;",
    // Step 3: room_goto in the begin step ends the step (the time line's moment 3 never comes)
    // and nothing is drawn. The persistent ctl goes to B without a second create.
    "b3;roomend;roomstart1;draw;",
    // Step 4: back to the persistent room A: no create events, no creation code.
    "b4;roomend;roomstart0;draw;",
    // Step 5: restart: room end, game end, then a new game in a fresh A.
    "b5;roomend;gameend;create;parcreate;kidcode;gamestart;roomcode;roomstart0;draw;",
    "b6;alarm1;step;draw;",
    // Step 7: game_end: the run ends with room end and game end.
    "b7;roomend;gameend;",
};

TEST(EventOrder, TraceMatchesTheStepOrderInBothExecutionModes) {
  std::string expected;
  for (const char* row : kExpected) expected += row;
  for (const char* mode : {"", "-oldexec"}) {
    RunResult r = RunFixture(EventOrderGame(), std::string("event_order") + mode,
                             *mode ? std::vector<std::string>{mode} : std::vector<std::string>{});
    EXPECT_EQ(r.exitCode, 0) << r.output;
    std::string dump = qvtest::ReadTextFile(std::string("event_order") + mode + ".json");
    EXPECT_EQ(qvtest::JsonStringMember(dump, "t"), expected) << mode;
  }
}

TEST(EventOrder, AFatalErrorEndsTheRunWithExitCode255InBothModes) {
  qvpack::GameData g;
  g.header.gameName = "Fatal";
  g.header.roomOrder = {0};
  g.writeCode = false;
  g.objects.resize(1);
  g.objects[0].name = "o";
  On(&g.objects[0], 3, 0, "global.steps += 1; room_goto(7);");
  g.rooms.resize(1);
  g.rooms[0].name = "r";
  g.rooms[0].instances.resize(1);
  for (const char* mode : {"", "-oldexec"}) {
    std::vector<std::string> args{"-noerrors"};
    if (*mode) args.push_back(mode);
    RunResult r = RunFixture(g, std::string("fatal") + mode, args);
    EXPECT_EQ(r.exitCode, 255) << mode << r.output;  // the game's -1
    EXPECT_NE(r.output.find("Unexisting room number: 7"), std::string::npos) << mode << r.output;
    const std::string dump = qvtest::ReadTextFile(std::string("fatal") + mode + ".json");
    EXPECT_NE(dump.find("\"steps\":1}"), std::string::npos) << mode << dump;  // one step ran
    EXPECT_NE(dump.find("\"exit_code\":255"), std::string::npos) << mode << dump;
  }
}

}  // namespace
