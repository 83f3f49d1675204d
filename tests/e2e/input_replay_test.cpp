// A run recorded with "-record" while the game feeds itself keys replays with "-playback" to the
// same step states in a game that feeds nothing; a recording cut short ends its playback cleanly,
// the last whole step's input held from then on.
// qv-test-link-target: qvpack_writer
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "qvpack/model.h"
#include "support/game_fixture.h"
#include "support/run_program.h"
#include "support/text_files.h"

namespace {

const std::string kRunner = QV_BINARY_DIR "/src/main/quorvex";
constexpr int kBlock = 2939;
constexpr int kSteps = 9;

// Each step appends what the input built-ins see, then (when feeding) hands the next steps'
// input to the window: keys through the message pump, a string through keyboard_string.
std::string StepCode(bool feed) {
  std::string code =
      "global.k += 1;"
      "if (keyboard_check(ord(\"A\"))) x += 4;"
      "global.t += string(keyboard_check(ord(\"A\"))) + string(keyboard_check_pressed(ord(\"A\")))"
      "  + string(keyboard_check_released(ord(\"A\"))) + string(keyboard_check(vk_space))"
      "  + \",\" + string(keyboard_lastkey) + \",\" + keyboard_string + \",\" + string(mouse_x)"
      "  + \",\" + string(mouse_y) + \";\";";
  if (feed)
    code +=
        "if (global.k == 2) keyboard_key_press(ord(\"A\"));"
        "if (global.k == 3) keyboard_string = \"hi\";"
        "if (global.k == 5) keyboard_key_press(vk_space);"
        "if (global.k == 6) { keyboard_key_release(ord(\"A\")); keyboard_key_release(vk_space); }";
  code += "if (global.k == " + std::to_string(kSteps) + ") game_end();";
  return code;
}

void WriteGame(const std::string& path, bool feed) {
  qvpack::GameData g;
  g.header.gameName = "Replay";
  g.writeCode = false;
  g.objects.resize(1);
  g.objects[0].name = "player";
  qvpack::Action create, step;
  create.codeText = "global.t = \"\"; global.k = 0;";
  step.codeText = StepCode(feed);
  g.objects[0].events[0].push_back({0, {create}});
  g.objects[0].events[3].push_back({0, {step}});
  g.rooms.resize(1);
  g.rooms[0].name = "r";
  qvpack::RoomInstance player;
  player.object = 0;
  player.x = 10;
  player.id = 100001;
  g.rooms[0].instances.push_back(player);
  qvtest::WriteGameFile(g, path);
}

struct Outcome {
  std::string trace;      // global.t: one entry per step
  std::string instances;  // the instances member of the state dump
  int exitCode;
};

Outcome RunGame(const std::string& game, const std::vector<std::string>& extra) {
  const std::string dump = game + ".json";
  std::remove(dump.c_str());
  setenv("QV_STATE_DUMP", dump.c_str(), 1);
  setenv("QV_STOP_AFTER_FRAMES", "60", 1);
  std::vector<std::string> args{kRunner, "-game", game};
  args.insert(args.end(), extra.begin(), extra.end());
  qvtest::RunResult r = qvtest::RunProgram(args);
  unsetenv("QV_STATE_DUMP");
  unsetenv("QV_STOP_AFTER_FRAMES");
  const std::string json = qvtest::ReadTextFile(dump);
  Outcome out{qvtest::JsonStringMember(json, "t"), "", r.exitCode};
  const size_t at = json.find("\"instances\":");
  if (at != std::string::npos) out.instances = json.substr(at, json.find(']', at) - at);
  EXPECT_EQ(r.exitCode, 0) << r.output;
  return out;
}

std::vector<std::string> Entries(const std::string& trace) {
  std::vector<std::string> out;
  for (size_t at = 0, end; (end = trace.find(';', at)) != std::string::npos; at = end + 1)
    out.push_back(trace.substr(at, end - at));
  return out;
}

TEST(InputReplay, PlaybackRepeatsTheRecordedStepStatesAndAShortFileEndsCleanly) {
  WriteGame("replay_feed.win", true);
  WriteGame("replay_still.win", false);
  std::remove("replay.rec");
  const Outcome recorded = RunGame("replay_feed.win", {"-record", "replay.rec"});
  ASSERT_EQ(std::filesystem::file_size("replay.rec"), size_t(kSteps) * kBlock);
  const std::vector<std::string> steps = Entries(recorded.trace);
  ASSERT_EQ(steps.size(), size_t(kSteps)) << recorded.trace;
  // The fed input reached the game a step after it was fed.
  EXPECT_EQ(steps[2].substr(0, 4), "1100") << recorded.trace;
  EXPECT_NE(steps[3].find(",hi,"), std::string::npos) << recorded.trace;
  EXPECT_EQ(steps[5].substr(0, 4), "1001") << recorded.trace;
  EXPECT_EQ(steps[6].substr(0, 4), "0010") << recorded.trace;

  const Outcome still = RunGame("replay_still.win", {});
  EXPECT_NE(still.trace, recorded.trace) << "the game without fed input differs by itself";

  const Outcome replayed = RunGame("replay_still.win", {"-playback", "replay.rec"});
  EXPECT_EQ(replayed.trace, recorded.trace);
  EXPECT_EQ(replayed.instances, recorded.instances);
  EXPECT_EQ(std::filesystem::file_size("replay.rec"), size_t(kSteps) * kBlock) << "playback never writes";

  // Four whole steps and part of a fifth: the part is not played, the fourth step's input stays.
  std::filesystem::copy_file("replay.rec", "replay_short.rec", std::filesystem::copy_options::overwrite_existing);
  std::filesystem::resize_file("replay_short.rec", 4 * kBlock + 1000);
  const Outcome cut = RunGame("replay_still.win", {"-playback", "replay_short.rec"});
  std::vector<std::string> expected(steps.begin(), steps.begin() + 4);
  for (int k = 4; k < kSteps; ++k) expected.push_back(steps[3]);
  EXPECT_EQ(Entries(cut.trace), expected) << cut.trace;

  // An empty file plays nothing: the game sees no input at all.
  std::ofstream("replay_empty.rec").close();
  const Outcome empty = RunGame("replay_still.win", {"-playback", "replay_empty.rec"});
  EXPECT_EQ(Entries(empty.trace).size(), size_t(kSteps));
  EXPECT_EQ(empty.trace.find("1"), std::string::npos) << empty.trace;
}

}  // namespace
