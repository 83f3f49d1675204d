// The runner starts the audio system of a game that selects it: the sound chunks are read, the
// OpenAL device opens (here OpenAL Soft's wave writer, which records what is mixed to a file)
// and closes at the end; "-noaudio" keeps the device shut.
// qv-test-link-target: qvpack_writer
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>
#include <unistd.h>

#include "qvpack/model.h"
#include "support/game_fixture.h"
#include "support/run_program.h"

namespace fs = std::filesystem;

namespace {

const std::string kRunner = QV_BINARY_DIR "/src/main/quorvex";

// A 16-bit mono tone at 8000 Hz of `samples` samples.
std::vector<uint8_t> Tone(int samples = 100) {
  std::vector<uint8_t> w;
  auto u32 = [&](uint32_t v) { for (int i = 0; i < 4; ++i) w.push_back(static_cast<uint8_t>(v >> (8 * i))); };
  auto u16 = [&](uint16_t v) { w.push_back(static_cast<uint8_t>(v)); w.push_back(static_cast<uint8_t>(v >> 8)); };
  auto tag = [&](const char* t) { w.insert(w.end(), t, t + 4); };
  const uint32_t bytes = static_cast<uint32_t>(samples) * 2;
  tag("RIFF"); u32(36 + bytes); tag("WAVE");
  tag("fmt "); u32(16); u16(1); u16(1); u32(8000); u32(16000); u16(2); u16(16);
  tag("data"); u32(bytes);
  for (int i = 0; i < samples; ++i) u16(static_cast<uint16_t>((i % 40) * 1500));
  return w;
}

class AudioRunner : public ::testing::Test {
 protected:
  void SetUp() override { Pack(""); }
  // The game, with a placed instance running `creationCode` (script text) when it is not empty.
  void Pack(const std::string& creationCode) {
    folder_ = fs::absolute("audio_runner_" + std::to_string(getpid()));
    fs::create_directories(folder_);
    qvpack::GameData g;
    g.header.gameName = "Sound Check";
    g.rooms.resize(1);
    g.rooms[0].name = "room0";
    g.options->words[2] = 1;  // the audio system
    qvpack::Sound s;
    s.name = "sndTone";
    s.fileName = "sndTone.wav";
    s.audio = 0;
    g.sounds.push_back(s);
    g.audio.push_back(Tone(8000));
    if (!creationCode.empty()) {
      g.writeCode = false;
      g.objects.resize(1);
      g.objects[0].name = "obj_player";
      qvpack::RoomInstance inst;
      inst.object = 0;
      inst.id = 100001;
      inst.creationCodeText = creationCode;
      g.rooms[0].instances.push_back(inst);
    }
    qvtest::WriteGameFile(g, (folder_ / "game.win"));
    std::ofstream(folder_ / "alsoft.conf") << "[wave]\nfile = " << (folder_ / "out.wav").string() << "\n";
    setenv("ALSOFT_DRIVERS", "wave", 1);
    setenv("ALSOFT_CONF", (folder_ / "alsoft.conf").c_str(), 1);
  }
  void TearDown() override {
    unsetenv("ALSOFT_DRIVERS");
    unsetenv("ALSOFT_CONF");
    std::error_code ec;
    fs::remove_all(folder_, ec);
  }
  fs::path folder_;
};

TEST_F(AudioRunner, OpensTheDeviceAndReadsTheSounds) {
  qvtest::RunResult r = qvtest::RunProgram({kRunner, "-game", (folder_ / "game.win").string()});
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_NE(r.output.find("Audio_Load()\n"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("Audio_WAVs()\n"), std::string::npos) << r.output;
  EXPECT_EQ(r.output.find("not a playable WAV"), std::string::npos) << r.output;
  EXPECT_EQ(r.output.find("OpenAL error"), std::string::npos) << r.output;
  ASSERT_TRUE(fs::exists(folder_ / "out.wav")) << r.output;
  std::ifstream in(folder_ / "out.wav", std::ios::binary);
  char head[4] = {};
  in.read(head, 4);
  EXPECT_EQ(std::string(head, 4), "RIFF");
}

// A room's code plays the sound: what the device mixed is not silence.
TEST_F(AudioRunner, APlayedSoundReachesTheDevice) {
  Pack("audio_play_sound(0, 1, true);");
  setenv("QV_VIRTUAL_CLOCK", "0", 1);  // the mixer runs in real time: so does the game
  setenv("QV_STOP_AFTER_FRAMES", "20", 1);
  qvtest::RunResult r = qvtest::RunProgram({kRunner, "-game", (folder_ / "game.win").string()});
  unsetenv("QV_VIRTUAL_CLOCK");
  unsetenv("QV_STOP_AFTER_FRAMES");
  EXPECT_EQ(r.exitCode, 0) << r.output;
  std::ifstream in(folder_ / "out.wav", std::ios::binary);
  std::vector<char> wav((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_GT(wav.size(), 44u) << r.output;
  size_t loud = 0;
  for (size_t i = 44; i < wav.size(); ++i) loud += wav[i] != 0;
  EXPECT_GT(loud, wav.size() / 100) << "the recorded sound is silent\n" << r.output;
}

TEST_F(AudioRunner, NoAudioLeavesTheDeviceShut) {
  qvtest::RunResult r = qvtest::RunProgram({kRunner, "-noaudio", "-game", (folder_ / "game.win").string()});
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_FALSE(fs::exists(folder_ / "out.wav"));
}

}  // namespace
