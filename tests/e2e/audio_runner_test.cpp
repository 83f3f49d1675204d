// The runner starts the audio system of a game that selects it: the sound chunks are read, the
// OpenAL device opens (here OpenAL Soft's wave writer, which records what is mixed to a file)
// and closes at the end; "-noaudio" keeps the device shut.
// qv-test-link-target: qvpack_writer
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "qvpack/model.h"
#include "support/run_program.h"

namespace fs = std::filesystem;

namespace {

const std::string kRunner = QV_BINARY_DIR "/src/main/quorvex";

std::vector<uint8_t> Tone() {
  std::vector<uint8_t> w;
  auto u32 = [&](uint32_t v) { for (int i = 0; i < 4; ++i) w.push_back(static_cast<uint8_t>(v >> (8 * i))); };
  auto u16 = [&](uint16_t v) { w.push_back(static_cast<uint8_t>(v)); w.push_back(static_cast<uint8_t>(v >> 8)); };
  auto tag = [&](const char* t) { w.insert(w.end(), t, t + 4); };
  tag("RIFF"); u32(36 + 200); tag("WAVE");
  tag("fmt "); u32(16); u16(1); u16(1); u32(8000); u32(16000); u16(2); u16(16);
  tag("data"); u32(200);
  for (int i = 0; i < 100; ++i) u16(static_cast<uint16_t>(i * 300));
  return w;
}

class AudioRunner : public ::testing::Test {
 protected:
  void SetUp() override {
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
    g.audio.push_back(Tone());
    std::vector<uint8_t> bytes = qvpack::Write(g);
    std::ofstream((folder_ / "game.win"), std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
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

TEST_F(AudioRunner, NoAudioLeavesTheDeviceShut) {
  qvtest::RunResult r = qvtest::RunProgram({kRunner, "-noaudio", "-game", (folder_ / "game.win").string()});
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_FALSE(fs::exists(folder_ / "out.wav"));
}

}  // namespace
