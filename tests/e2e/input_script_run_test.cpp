// Scripted input and the state dump, through the real runner: a script of keys, clicks at
// window pixels, wheel notches and a quit, ordered by waits on frames, a global, an instance's
// variable, a file and the room, reaches a game as its own input; a bad script stops the start
// with the line and the reason. The dump names every instance's sprite, frame, scale and colour,
// counts live objects, lists ds lists, and is rewritten while the game runs. The probe leaves a
// list, a map, a buffer and particles alive at the quit: the run still ends without a leak.
// qv-test-link-target: qvpack_writer
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "qvpack/model.h"
#include "support/game_fixture.h"
#include "support/game_processes.h"
#include "support/json_reader.h"
#include "support/own_display.h"
#include "support/run_program.h"
#include "support/text_files.h"

namespace {

const std::string kRunner = QV_BINARY_DIR "/src/main/quorvex";

// A persistent probe that writes down, step by step, the input it sees; Space goes to the next
// room. Its create event makes one of each kind of object the dump counts.
void WriteProbeGame(const std::string& path) {
  qvpack::GameData g;
  g.header.gameName = "Probe";
  g.writeCode = false;
  g.objects.resize(1);
  qvpack::Object& probe = g.objects[0];
  probe.name = "probe";
  probe.persistent = true;
  qvtest::On(&probe, 0, 0,
             "global.t = \"\"; global.k = 0; seen = 0;"
             "image_xscale = 2; image_yscale = 0.5; image_blend = 255; image_speed = 0; image_index = 3;"
             "global.list = ds_list_create(); ds_list_add(global.list, 7); ds_list_add(global.list, \"seven\");"
             "global.map = ds_map_create(); global.buf = buffer_create(16, buffer_grow, 1);"
             "global.ps = part_system_create(); global.pt = part_type_create();");
  qvtest::On(&probe, 3, 0,
             "global.k += 1;"
             "if (keyboard_check_pressed(ord(\"A\"))) global.t += \"A+\" + string(global.k) + \";\";"
             "if (keyboard_check_released(ord(\"A\"))) global.t += \"A-;\";"
             "if (keyboard_check_pressed(vk_shift)) { global.t += \"shift+;\"; seen = 1; }"
             "if (mouse_check_button_pressed(mb_left))"
             "  global.t += \"L+\" + string(mouse_x) + \",\" + string(mouse_y) + \"@\" + string(global.k) + \";\";"
             "if (mouse_check_button_released(mb_left)) global.t += \"L-;\";"
             "if (mouse_check_button_pressed(mb_right)) global.t += \"R+;\";"
             "if (mouse_wheel_up()) global.t += \"W+;\";"
             "if (mouse_wheel_down()) global.t += \"W-;\";"
             "if (keyboard_check_pressed(vk_space)) room_goto_next();");
  g.rooms.resize(2);
  g.rooms[0].name = "first";
  g.rooms[1].name = "second";
  g.header.roomOrder = {0, 1};
  qvpack::RoomInstance at;
  at.object = 0;
  at.id = 100001;
  g.rooms[0].instances.push_back(at);
  qvtest::WriteGameFile(g, path);
}

struct ScriptedRun {
  qvtest::RunResult result;
  qvtest::JsonValue dump;
};

ScriptedRun RunWithScript(const std::string& name, const std::string& script, int frames) {
  WriteProbeGame(name + ".win");
  if (!script.empty()) std::ofstream(name + ".txt") << script;
  std::remove((name + ".json").c_str());
  setenv("QV_INPUT_SCRIPT", (name + ".txt").c_str(), 1);
  setenv("QV_STATE_DUMP", (name + ".json").c_str(), 1);
  setenv("QV_STOP_AFTER_FRAMES", std::to_string(frames).c_str(), 1);
  ScriptedRun run;
  run.result = qvtest::RunProgram({kRunner, "-game", name + ".win"});
  unsetenv("QV_INPUT_SCRIPT");
  unsetenv("QV_STATE_DUMP");
  unsetenv("QV_STOP_AFTER_FRAMES");
  qvtest::ParseJson(qvtest::ReadTextFile(name + ".json"), &run.dump);
  return run;
}

TEST(InputScriptRun, KeysClicksWheelAndQuitReachTheGameInTheOrderTheWaitsSet) {
  std::remove((std::string(std::getenv("XDG_DATA_HOME")) + "/Probe/script_play.png").c_str());
  const ScriptedRun run = RunWithScript("script_play",
                                "# each line waits or acts; the probe writes down what it saw\n"
                                "wait frames 2\n"
                                "press A\n"
                                "wait frames 1\n"
                                "release A   # a comment after a command\n"
                                "wait global k >= 10\n"
                                "click 100 50\n"
                                "click 20 30 right\n"
                                "wheel up\n"
                                "wait frames 1\n"
                                "wheel down\n"
                                "wait global t != \"\"\n"
                                "press space\n"
                                "wait room second\n"
                                "press shift\n"
                                "wait instance probe seen == 1\n"
                                "release shift\n"
                                "wait instance probe#0 x == 0\n"
                                "wait file script_play.win\n"
                                "screenshot script_play.png\n"
                                "quit\n",
                                600);
  EXPECT_EQ(run.result.exitCode, 0) << run.result.output;
  // A quit, not the frame limit, ended the run: in the second room, long before 600 steps.
  EXPECT_EQ(run.dump["room_name"].text, "second") << run.result.output;
  EXPECT_LT(run.dump["step"].Number(), 100);
  // After frame 1 the two-frame wait starts; the press is seen by the fourth step.
  EXPECT_EQ(run.dump["globals"]["t"].text, "A+4;A-;L+100,50@11;L-;R+;W+;W-;shift+;") << run.result.output;
  EXPECT_NE(run.result.output.find("Input script line 14: wait room second"), std::string::npos) << run.result.output;
  // The screenshot is the window's last frame: a PNG of the window's size, saved where the game
  // saves its files.
  const std::string png = qvtest::ReadTextFile(std::string(std::getenv("XDG_DATA_HOME")) + "/Probe/script_play.png");
  ASSERT_GE(png.size(), 24u) << run.result.output;
  EXPECT_EQ(png.substr(1, 3), "PNG");
  const auto be32 = [&](size_t at) {
    return (uint32_t(uint8_t(png[at])) << 24) | (uint32_t(uint8_t(png[at + 1])) << 16) |
           (uint32_t(uint8_t(png[at + 2])) << 8) | uint32_t(uint8_t(png[at + 3]));
  };
  EXPECT_EQ(be32(16), 1024u);
  EXPECT_EQ(be32(20), 640u);
}

// The window is first shown in the first frame drawn: here the second room's, the first room
// going on at once. Showing it makes the window system report its own pointer (the display's,
// parked elsewhere); a click the script made in that frame must still land where it was made.
TEST(InputScriptRun, AClickInTheFrameTheWindowIsFirstShownLandsWhereTheScriptMadeIt) {
  qvpack::GameData g;
  g.header.gameName = "Probe";
  g.writeCode = false;
  g.objects.resize(1);
  g.objects[0].name = "probe";
  qvtest::On(&g.objects[0], 6, 56, "global.t += string(mouse_x) + \",\" + string(mouse_y) + \";\";");
  g.rooms.resize(2);
  g.rooms[0].name = "hall";
  g.rooms[0].creationCodeText = "global.t = \"\"; room_goto_next();";
  g.rooms[1].name = "door";
  g.header.roomOrder = {0, 1};
  qvpack::RoomInstance at;
  g.rooms[1].instances.push_back(at);
  qvtest::WriteGameFile(g, "first_show.win");
  std::ofstream("first_show.txt") << "wait room door\nclick 7 9\nwait frames 5\nquit\n";
  std::remove("first_show.json");
  setenv("QV_INPUT_SCRIPT", "first_show.txt", 1);
  setenv("QV_STATE_DUMP", "first_show.json", 1);
  setenv("QV_STOP_AFTER_FRAMES", "300", 1);
  const qvtest::RunResult r = qvtest::RunProgram({kRunner, "-game", "first_show.win"});
  for (const char* v : {"QV_INPUT_SCRIPT", "QV_STATE_DUMP", "QV_STOP_AFTER_FRAMES"}) unsetenv(v);
  qvtest::JsonValue dump;
  qvtest::ParseJson(qvtest::ReadTextFile("first_show.json"), &dump);
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_EQ(dump["globals"]["t"].text, "7,9;") << r.output;
}

// Alt held by the script makes Enter the window system's Alt+Enter: full screen, and back.
// (On a display of the test's own: full screen takes the whole screen.)
TEST(InputScriptRun, AltEnterFromTheScriptTogglesFullScreen) {
  qvtest::StartOwnDisplay("800x600x24");
  qvpack::GameData g;
  g.header.gameName = "AltEnter";
  g.writeCode = false;
  g.objects.resize(1);
  g.objects[0].name = "watch";
  qvtest::On(&g.objects[0], 3, 0,
             "global.full = window_get_fullscreen();"
             "if (global.full) global.seen_width = window_get_width();");
  g.rooms.resize(1);
  g.rooms[0].name = "r";
  g.rooms[0].instances.resize(1);
  qvtest::WriteGameFile(g, "alt_enter.win");
  std::ofstream("alt_enter.txt") << "wait frames 2\npress alt\npress enter\nrelease enter\nrelease alt\n"
                                    "wait global full == 1\nwait frames 3\n"
                                    "press ralt\npress enter\nrelease enter\nrelease ralt\n"
                                    "wait global full == 0\nquit\n";
  std::remove("alt_enter.json");
  setenv("QV_INPUT_SCRIPT", "alt_enter.txt", 1);
  setenv("QV_STATE_DUMP", "alt_enter.json", 1);
  setenv("QV_STOP_AFTER_FRAMES", "300", 1);
  const qvtest::RunResult r = qvtest::RunProgram({kRunner, "-game", "alt_enter.win"});
  for (const char* v : {"QV_INPUT_SCRIPT", "QV_STATE_DUMP", "QV_STOP_AFTER_FRAMES"}) unsetenv(v);
  qvtest::JsonValue dump;
  qvtest::ParseJson(qvtest::ReadTextFile("alt_enter.json"), &dump);
  EXPECT_EQ(r.exitCode, 0) << r.output;
  // The script's quit, not the frame limit, ended the run: both waits were met.
  EXPECT_LT(dump["step"].Number(), 300) << r.output;
  EXPECT_EQ(dump["globals"]["seen_width"].Number(), 800) << r.output;
  EXPECT_EQ(dump["globals"]["full"].Number(), 0) << r.output;
}

// Every kind of bad line is in tests/world/input_script_test.cpp; here the real runner refuses
// to start on one, names the game's rooms and objects when checking, and on a missing file.
TEST(InputScriptRun, ABadScriptStopsTheStartWithItsLineAndReason) {
  struct Case {
    std::string script;
    const char* error;
  } cases[] = {
      {"wait frames 1\njump 3\n", "line 2: unknown command jump"},
      {"wait room first\nwait room nowhere\n", "line 2: the game has no room called nowhere"},
      {"wait instance ghost x == 1\n", "line 1: the game has no object called ghost"},
  };
  for (const Case& c : cases) {
    const ScriptedRun run = RunWithScript("script_bad", c.script, 30);
    EXPECT_EQ(run.result.exitCode, 1) << c.script << run.result.output;
    EXPECT_NE(run.result.output.find(std::string("The input script script_bad.txt ") + c.error), std::string::npos)
        << c.script << "\n" << run.result.output;
    EXPECT_EQ(run.result.output.find("Input script line"), std::string::npos) << "nothing is played";
  }
  std::remove("script_missing.txt");
  setenv("QV_INPUT_SCRIPT", "script_missing.txt", 1);
  WriteProbeGame("script_missing.win");
  const qvtest::RunResult missing = qvtest::RunProgram({kRunner, "-game", "script_missing.win"});
  unsetenv("QV_INPUT_SCRIPT");
  EXPECT_EQ(missing.exitCode, 1);
  EXPECT_NE(missing.output.find("The input script script_missing.txt cannot be read"), std::string::npos)
      << missing.output;
}

TEST(InputScriptRun, TheDumpShowsInstancesCountersAndListsAndIsRewrittenWhileTheGameRuns) {
  WriteProbeGame("dump_probe.win");
  qvtest::GameProcesses run("dump_probe");
  qvtest::ProcessSpec spec;
  spec.name = "probe";
  spec.executable = kRunner;
  spec.args = {"-game", std::filesystem::absolute("dump_probe.win").string()};
  spec.inputScript = "wait global k >= 90\nquit\n";
  qvtest::GameProcess* p = run.Start(spec);
  ASSERT_NE(p, nullptr);
  // Written while running, on the real clock: a dump of step 20 or later before the quit.
  ASSERT_TRUE(run.WaitUntil("a dump from the running game", 60, [&] {
    const qvtest::JsonValue d = p->Dump();
    return d["step"].Number() >= 20 && d["globals"]["k"].Number() < 90;
  }));
  p->ExpectEnd();
  ASSERT_TRUE(p->WaitExit(60)) << run.Report();
  EXPECT_EQ(p->ExitCode(), 0) << run.Report();

  const qvtest::JsonValue d = p->Dump();
  const qvtest::JsonValue& probe = d["instances"][0];
  EXPECT_EQ(probe["object"].text, "probe");
  EXPECT_EQ(probe["frame"].Number(), 3);
  EXPECT_EQ(probe["xscale"].Number(), 2);
  EXPECT_EQ(probe["yscale"].Number(), 0.5);
  EXPECT_EQ(probe["colour"].Number(), 255);
  EXPECT_EQ(probe["sprite"].Number(), -1);
  const qvtest::JsonValue& counters = d["counters"];
  for (const char* name : {"ds_lists", "ds_maps", "buffers", "particle_systems", "particle_types"})
    EXPECT_EQ(counters[name].Number(), 1) << name << " " << counters.Json();
  EXPECT_GT(counters["memory_bytes"].Number(), 0);
  EXPECT_GT(counters["memory_blocks"].Number(), 0);
  EXPECT_EQ(counters["network_slots"].Number(), 0);
  const std::string list = std::to_string(static_cast<int>(d["globals"]["list"].Number()));
  EXPECT_EQ(d["ds_lists"][list].Json(), "[7,\"seven\"]") << d["ds_lists"].Json();
}

}  // namespace
