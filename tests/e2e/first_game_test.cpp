// The guide's first game (examples/first-game) packs with qvpack's defaults and plays in the
// runner as the quick start tells a reader it does, so the guide cannot drift from what works:
// the ball moves under the arrow keys, space plays the blip (recorded by OpenAL Soft's wave
// writer) and the line of text is drawn.
// qv-test-link-target: qvpack_writer
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include "qvpack/image_pack.h"
#include "support/json_reader.h"
#include "support/run_program.h"
#include "support/text_files.h"

namespace fs = std::filesystem;

namespace {

using qvtest::RunProgram;
using qvtest::RunResult;

const std::string kExample = QV_SOURCE_DIR "/examples/first-game";
const std::string kRunner = QV_BINARY_DIR "/src/main/quorvex";
const std::string kQvpack = QV_BINARY_DIR "/tools/qvpack";

// Right held for 20 frames, then space pressed once.
constexpr const char* kPlay =
    "wait frames 3\npress right\nwait frames 20\nrelease right\npress space\nwait frames 2\nrelease space\n";

class FirstGame : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = fs::absolute(std::string("first_game_") + ::testing::UnitTest::GetInstance()->current_test_info()->name() +
                           "_" + std::to_string(getpid()));
    fs::remove_all(folder_);
    fs::create_directories(folder_);
  }
  void TearDown() override {
    for (const char* name : {"QV_STOP_AFTER_FRAMES", "QV_STATE_DUMP", "QV_INPUT_SCRIPT", "QV_VIRTUAL_CLOCK", "ALSOFT_DRIVERS",
                             "ALSOFT_CONF"})
      unsetenv(name);
    std::error_code ec;
    fs::remove_all(folder_, ec);
  }
  // Packs a manifest with qvpack's defaults into the test's folder.
  void Pack(const std::string& manifest) {
    const RunResult pack = RunProgram({kQvpack, manifest, "-o", (folder_ / "game.win").string()});
    ASSERT_EQ(pack.exitCode, 0) << pack.output;
  }
  RunResult Play(int frames, const std::vector<std::string>& extra = {}) {
    std::ofstream(folder_ / "input.txt") << kPlay;
    setenv("QV_STOP_AFTER_FRAMES", std::to_string(frames).c_str(), 1);
    setenv("QV_STATE_DUMP", (folder_ / "dump.json").c_str(), 1);
    setenv("QV_INPUT_SCRIPT", (folder_ / "input.txt").c_str(), 1);
    std::vector<std::string> args{kRunner, "-game", (folder_ / "game.win").string()};
    args.insert(args.end(), extra.begin(), extra.end());
    return RunProgram(args);
  }
  fs::path folder_;
};

// Packed with the defaults, the example's code runs on either engine: the ball moves right under
// the held key, and its create and key-press events set their variables.
TEST_F(FirstGame, TheGuidesExamplePacksAndRuns) {
  Pack(kExample + "/game.json");
  for (const std::vector<std::string>& mode : {std::vector<std::string>{}, std::vector<std::string>{"-oldexec"}}) {
    const std::string name = mode.empty() ? "bytecode" : "-oldexec";
    const RunResult run = Play(40, mode);
    EXPECT_EQ(run.exitCode, 0) << name << "\n" << run.output;
    EXPECT_NE(run.output.find("Game data loaded: First Game"), std::string::npos) << run.output;
    qvtest::JsonValue dump;
    ASSERT_TRUE(qvtest::ParseJson(qvtest::ReadTextFile((folder_ / "dump.json").string()), &dump)) << name;
    EXPECT_EQ(dump["room_name"].text, "room_first");
    const qvtest::JsonValue& ball = dump["instances"][0];
    EXPECT_EQ(ball["object"].text, "obj_ball") << dump.Json();
    // 20 frames of 4 pixels to the right (a frame either way as the key lands), none down.
    EXPECT_GE(ball["x"].Number(), 320 + 4 * 19) << name << " " << dump.Json();
    EXPECT_LE(ball["x"].Number(), 320 + 4 * 21) << name << " " << dump.Json();
    EXPECT_EQ(ball["y"].Number(), 240) << name;
    EXPECT_EQ(ball["vars"]["speed_px"].Number(), 4) << name << " " << dump.Json();
    EXPECT_EQ(ball["vars"]["blips"].Number(), 1) << name << " " << dump.Json();
  }
}

// The draw event's line of text is on the screen: the example with one more object, which saves
// the screen once the ball has drawn, packed the same way.
TEST_F(FirstGame, TheGuidesExampleDrawsItsText) {
  for (const char* file : {"ball.png", "blip.wav"}) fs::copy_file(kExample + "/" + file, folder_ / file);
  qvtest::JsonValue manifest, probe, placed;
  ASSERT_TRUE(qvtest::ParseJson(qvtest::ReadTextFile(kExample + "/game.json"), &manifest));
  ASSERT_TRUE(qvtest::ParseJson(R"({"name": "obj_probe", "depth": -1000, "events": [
      {"type": 0, "subtype": 0, "code_text": "frames = 0;"},
      {"type": 8, "subtype": 64, "code_text": "frames += 1; if (frames == 5) screen_save(\"first_game_shot.png\");"}]})",
                                &probe));
  ASSERT_TRUE(qvtest::ParseJson(R"({"object": 1, "x": 0, "y": 0})", &placed));
  manifest.members["objects"].items.push_back(probe);
  manifest.members["rooms"].items[0].members["instances"].items.push_back(placed);
  std::ofstream(folder_ / "game.json") << manifest.Json();
  Pack((folder_ / "game.json").string());
  const fs::path shot = fs::path(std::getenv("XDG_DATA_HOME")) / "First Game" / "first_game_shot.png";
  fs::remove(shot);
  const RunResult run = Play(8);
  ASSERT_EQ(run.exitCode, 0) << run.output;
  qvpack::Image image;
  std::string error;
  ASSERT_TRUE(qvpack::LoadPng(shot.string(), &image, &error)) << error << "\n" << run.output;
  // White text from (8, 8) on the room's dark grey: its first line's band holds white pixels, the
  // band below it none.
  auto white = [&](int x0, int y0, int x1, int y1) {
    int n = 0;
    for (int y = y0; y < y1 && y < image.height; ++y)
      for (int x = x0; x < x1 && x < image.width; ++x) {
        const uint8_t* p = &image.rgba[(static_cast<size_t>(y) * image.width + x) * 4];
        n += p[0] > 200 && p[1] > 200 && p[2] > 200;
      }
    return n;
  };
  EXPECT_GT(white(8, 8, 400, 26), 150) << "no text at the top left";
  EXPECT_EQ(white(8, 40, 400, 60), 0);
}

// The blip is heard when space is pressed: the audio system is qvpack's default, as the guide's
// audio_play_sound needs.
TEST_F(FirstGame, SpacePlaysTheBlip) {
  Pack(kExample + "/game.json");
  std::ofstream(folder_ / "alsoft.conf") << "[wave]\nfile = " << (folder_ / "out.wav").string() << "\n";
  setenv("ALSOFT_DRIVERS", "wave", 1);
  setenv("ALSOFT_CONF", (folder_ / "alsoft.conf").c_str(), 1);
  setenv("QV_VIRTUAL_CLOCK", "0", 1);  // the mixer runs in real time: so does the game
  const RunResult run = Play(60);
  EXPECT_EQ(run.exitCode, 0) << run.output;
  const std::string wav = qvtest::ReadTextFile((folder_ / "out.wav").string());
  ASSERT_GT(wav.size(), 44u) << run.output;
  size_t loud = 0;
  for (size_t i = 44; i < wav.size(); ++i) loud += wav[i] != 0;
  EXPECT_GT(loud, 1000u) << "the recorded sound is silent\n" << run.output;
}

}  // namespace
