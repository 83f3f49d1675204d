// A player at the keyboard of a running game: xdotool types into the runner's window on a display
// of the test's own, and the game sees the text in keyboard_string and a held key through
// keyboard_check_direct, then ends itself.
// qv-test-link-target: qvpack_writer
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "qvpack/model.h"
#include "support/own_display.h"
#include "support/game_fixture.h"
#include "support/run_program.h"
#include "support/text_files.h"

namespace {

const std::string kRunner = QV_BINARY_DIR "/src/main/quorvex";

TEST(TypingRun, TypedTextAndAHeldKeyReachTheGame) {
  if (!qvtest::HaveXdotool()) GTEST_SKIP() << "xdotool is not installed";
  setenv("LC_ALL", "C.UTF-8", 0);
  qvtest::StartOwnDisplay();
  qvpack::GameData g;
  g.header.gameName = "Typing";
  g.writeCode = false;
  g.objects.resize(1);
  g.objects[0].name = "listener";
  qvpack::Action create, step;
  create.codeText = "global.typed = \"\"; global.held = 0;";
  // The text is kept once it is whole; the held key is asked of the keyboard itself.
  step.codeText =
      "if (keyboard_string == \"Ann\") global.typed = keyboard_string;"
      "if (global.typed != \"\" && keyboard_check_direct(ord(\"X\"))) { global.held = 1; game_end(); }";
  g.objects[0].events[0].push_back({0, {create}});
  g.objects[0].events[3].push_back({0, {step}});
  g.rooms.resize(1);
  g.rooms[0].name = "r";
  qvpack::RoomInstance listener;
  listener.object = 0;
  listener.id = 100001;
  g.rooms[0].instances.push_back(listener);
  qvtest::WriteGameFile(g, "typing.win");

  // Real time at the room's speed, so the player has steps to type into; at most 30 seconds.
  setenv("QV_VIRTUAL_CLOCK", "0", 1);
  setenv("QV_STOP_AFTER_FRAMES", "900", 1);
  std::remove("typing.json");
  setenv("QV_STATE_DUMP", "typing.json", 1);
  std::thread player([&] {
    // The display is this test's own: the runner's is its only window.
    const std::string id = qvtest::Shell("timeout 20 xdotool search --sync --onlyvisible --name . | head -n 1");
    if (id.empty()) return;
    // The window shows while the game still loads: the first dump says its steps run.
    for (int i = 0; i < 200 && !std::filesystem::exists("typing.json"); ++i) qvtest::Shell("sleep 0.1");
    qvtest::Shell("xdotool windowfocus --sync " + id);
    qvtest::Shell("xdotool type --delay 100 Ann");
    qvtest::Shell("xdotool keydown x");
  });
  qvtest::RunResult r = qvtest::RunProgram({kRunner, "-game", "typing.win"});
  player.join();
  qvtest::Shell("xdotool keyup x");
  unsetenv("QV_VIRTUAL_CLOCK");
  unsetenv("QV_STOP_AFTER_FRAMES");
  unsetenv("QV_STATE_DUMP");
  EXPECT_EQ(r.exitCode, 0) << r.output;
  const std::string dump = qvtest::ReadTextFile("typing.json");
  EXPECT_EQ(qvtest::JsonStringMember(dump, "typed"), "Ann") << dump;
  EXPECT_NE(dump.find("\"held\":1"), std::string::npos) << dump;
}

}  // namespace
