// The runner starts the audio system of a game that selects it: the sound chunks are read, the
// OpenAL device opens (here OpenAL Soft's wave writer, which records what is mixed to a file)
// and closes at the end; "-noaudio" keeps the device shut. Ogg sounds of every kind are heard,
// also when the floating-point Vorbis library is loaded first; the legacy sound built-ins add,
// replace and delete sounds that then play.
// qv-test-link-target: qvpack_writer
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>
#include <unistd.h>

#include "qvpack/model.h"
#include "support/game_fixture.h"
#include "support/run_program.h"
#include "support/sound_files.h"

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

namespace {

// What the wave writer recorded, as floats in [-1, 1], interleaved.
struct Recording {
  int channels = 0, rate = 0;
  std::vector<float> samples;
  size_t Frames() const { return channels > 0 ? samples.size() / static_cast<size_t>(channels) : 0; }
};

// Reads 16-bit or 32-bit float PCM (plain or extensible format). The data chunk runs to the end of
// the file: its size is written only when the device closes.
Recording ReadRecording(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<uint8_t> b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto u16 = [&](size_t at) { return static_cast<uint32_t>(b[at] | b[at + 1] << 8); };
  auto u32 = [&](size_t at) { return u16(at) | u16(at + 2) << 16; };
  Recording r;
  if (b.size() < 12) return r;
  uint32_t format = 0, bits = 0;
  for (size_t at = 12; at + 8 <= b.size();) {
    const std::string tag(b.begin() + static_cast<long>(at), b.begin() + static_cast<long>(at) + 4);
    const size_t size = u32(at + 4), body = at + 8;
    if (tag == "fmt " && body + 16 <= b.size()) {
      format = u16(body);
      r.channels = static_cast<int>(u16(body + 2));
      r.rate = static_cast<int>(u32(body + 4));
      bits = u16(body + 14);
      if (format == 0xFFFE && body + 26 <= b.size()) format = u16(body + 24);  // the sub-format
    } else if (tag == "data") {
      const size_t step = bits / 8;
      for (size_t i = body; step > 0 && i + step <= b.size(); i += step) {
        if (format == 3 && bits == 32) {
          uint32_t word = u32(i);
          float f;
          std::memcpy(&f, &word, 4);
          r.samples.push_back(f);
        } else if (format == 1 && bits == 16) {
          r.samples.push_back(static_cast<float>(static_cast<int16_t>(u16(i))) / 32768.0f);
        }
      }
      break;
    }
    at = body + size + (size & 1);
  }
  return r;
}

// The largest power at `frequency` over tenth-of-a-second windows of [from, to) seconds.
double PeakToneEnergy(const Recording& r, double frequency, double from = 0, double to = 1e9) {
  const size_t window = static_cast<size_t>(r.rate / 10);
  double peak = 0;
  for (size_t at = static_cast<size_t>(from * r.rate); window > 0 && at + window <= r.Frames() && at < to * r.rate;
       at += window / 2)
    peak = std::max(peak, qvtest::ToneEnergy(r.samples, r.channels, r.rate, frequency, at, at + window));
  return peak;
}

// The first time (seconds) a tenth-of-a-second window holds the tone; -1 when none does.
double Onset(const Recording& r, double frequency, double threshold) {
  const size_t window = static_cast<size_t>(r.rate / 10);
  for (size_t at = 0; window > 0 && at + window <= r.Frames(); at += window / 4)
    if (qvtest::ToneEnergy(r.samples, r.channels, r.rate, frequency, at, at + window) > threshold)
      return static_cast<double>(at) / r.rate;
  return -1;
}

constexpr int kRate = 44100;
// A tone at amplitude 0.5 mixed to the centre gives about 0.03; silence about nothing.
constexpr double kHeard = 0.002;

struct OggSound {
  const char* name;
  uint32_t kind;
  double frequency, seconds;
};

// Sounds 0-2: one of each Ogg kind (streamed from its file beside the game, streamed from the
// game data, decoded at load), each its own tone; 3: a short music that loops.
constexpr OggSound kOggSounds[] = {
    {"sndFile.ogg", 1, 440, 0.6}, {"sndStream.ogg", 102, 660, 0.6}, {"sndDecoded.ogg", 103, 880, 0.6},
    {"sndLoop.ogg", 102, 1320, 0.25}};

// A game in its own folder whose mixed sound OpenAL Soft's wave writer records, run in real time
// (the mixer's clock) from that folder.
class RecordedRun : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = fs::absolute(std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + "_" +
                           std::to_string(getpid()));
    fs::create_directories(folder_);
    std::ofstream(folder_ / "alsoft.conf") << "[general]\nsample-type = float32\nchannels = stereo\nfrequency = "
                                           << kRate << "\n[wave]\nfile = " << (folder_ / "out.wav").string() << "\n";
    setenv("ALSOFT_DRIVERS", "wave", 1);
    setenv("ALSOFT_CONF", (folder_ / "alsoft.conf").c_str(), 1);
  }
  void TearDown() override {
    for (const char* name : {"ALSOFT_DRIVERS", "ALSOFT_CONF", "LD_PRELOAD", "QV_VIRTUAL_CLOCK", "QV_STOP_AFTER_FRAMES"})
      unsetenv(name);
    std::error_code ec;
    fs::remove_all(folder_, ec);
  }
  void WriteFile(const std::string& name, const std::vector<uint8_t>& bytes) {
    std::ofstream(folder_ / name, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  qvtest::RunResult Run(const qvpack::GameData& g, int frames) {
    qvtest::WriteGameFile(g, (folder_ / "game.win"));
    setenv("QV_VIRTUAL_CLOCK", "0", 1);
    setenv("QV_STOP_AFTER_FRAMES", std::to_string(frames).c_str(), 1);
    const fs::path back = fs::current_path();
    fs::current_path(folder_);
    qvtest::RunResult r = qvtest::RunProgram({kRunner, "-game", "game.win"});
    fs::current_path(back);
    return r;
  }
  fs::path folder_;
};

class OggRunner : public RecordedRun {
 protected:
  void SetUp() override {
    RecordedRun::SetUp();
    game_.header.gameName = "Ogg Check";
    game_.options->words[2] = 1;  // the audio system
    for (const OggSound& o : kOggSounds) {
      std::vector<uint8_t> ogg =
          qvtest::Encode(qvtest::MakeWav(1, 16, kRate, static_cast<int>(o.seconds * kRate), o.frequency), "oggenc");
      if (ogg.empty()) GTEST_SKIP() << "oggenc is not installed";
      qvpack::Sound s;
      s.name = s.fileName = o.name;
      s.extension = ".ogg";
      s.kind = o.kind;
      s.audio = static_cast<int32_t>(game_.audio.size());
      game_.sounds.push_back(s);
      game_.audio.push_back(ogg);
      if (o.kind <= 100) WriteFile(o.name, ogg);
    }
    game_.writeCode = false;
    game_.rooms.resize(1);
    game_.rooms[0].name = "room0";
    game_.rooms[0].creationCodeText =
        "show_debug_message(\"length \" + string(audio_sound_length(2)));"
        "audio_play_sound(0, 1, false); audio_play_sound(1, 1, false); audio_play_sound(2, 1, false);"
        "audio_play_music(3, true);";
  }
  // About 2.5 seconds.
  void ExpectEveryKindHeard() {
    const qvtest::RunResult r = Run(game_, 75);
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(r.output.find("Ogg unexpected decompressed size"), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("length -1"), std::string::npos) << r.output;
    const Recording rec = ReadRecording(folder_ / "out.wav");
    ASSERT_EQ(rec.rate, kRate) << r.output;
    for (const OggSound& o : kOggSounds)
      EXPECT_GT(PeakToneEnergy(rec, o.frequency), kHeard) << o.name << " is not heard\n" << r.output;
    // The looping music is still heard four of its lengths after it started.
    const OggSound& loop = kOggSounds[3];
    const double start = Onset(rec, loop.frequency, kHeard);
    ASSERT_GE(start, 0) << r.output;
    EXPECT_GT(PeakToneEnergy(rec, loop.frequency, start + 4 * loop.seconds, start + 5 * loop.seconds), kHeard)
        << "the music stopped looping\n" << r.output;
  }
  qvpack::GameData game_;
};

TEST_F(OggRunner, EveryOggKindIsHeardAndTheMusicLoops) { ExpectEveryKindHeard(); }

// The floating-point Vorbis library, loaded first, exports the integer decoder's names: the
// decoder must still call its own functions.
TEST_F(OggRunner, TheFloatingPointVorbisLibraryLoadedFirstChangesNothing) {
  setenv("LD_PRELOAD", "libvorbis.so.0", 1);
  ExpectEveryKindHeard();
}

// A game on the legacy sound system adds a sound from a file beside it, replaces and deletes the
// game data's sound, lets the added one go and prepares it again, and loops it: it is heard.
TEST_F(RecordedRun, TheLegacySoundBuiltInsAddReplaceAndDeleteSounds) {
  WriteFile("added.wav", qvtest::MakeWav(1, 16, kRate, kRate / 2, 440));
  qvpack::GameData g;
  g.header.gameName = "Legacy Sounds";
  qvpack::Sound s;
  s.name = "sndTone";
  s.fileName = "sndTone.wav";
  s.kind = 0;
  s.audio = 0;
  g.sounds.push_back(s);
  g.audio.push_back(qvtest::MakeWav(1, 16, kRate, kRate / 4, 1000));
  g.writeCode = false;
  g.rooms.resize(1);
  g.rooms[0].name = "room0";
  g.rooms[0].creationCodeText =
      "show_debug_message(\"kind \" + string(sound_get_kind(0)) + \" preload \" + string(sound_get_preload(0)));"
      "var a; a = sound_add(\"added.wav\", 0, true);"
      "show_debug_message(\"added \" + string(a) + \" missing \" + string(sound_add(\"missing.wav\", 0, true)));"
      "show_debug_message(\"replaced \" + string(sound_replace(0, \"added.wav\", 1, false)) + \" kind \""
      " + string(sound_get_kind(0)) + \" preload \" + string(sound_get_preload(0)));"
      "show_debug_message(\"deleted \" + string(sound_delete(0)) + \" exists \" + string(sound_exists(0)) + \" \""
      " + string(sound_exists(a)) + \" kind \" + string(sound_get_kind(0)));"
      "sound_discard(a); sound_restore(a); sound_loop(a);";
  const qvtest::RunResult r = Run(g, 30);
  EXPECT_EQ(r.exitCode, 0) << r.output;
  for (const char* line : {"kind 0 preload 1", "added 1 missing -1", "replaced 1 kind 1 preload 0",
                           "deleted 1 exists 0 1 kind -1"})
    EXPECT_NE(r.output.find(line), std::string::npos) << "no \"" << line << "\" in\n" << r.output;
  const Recording rec = ReadRecording(folder_ / "out.wav");
  EXPECT_GT(PeakToneEnergy(rec, 440), kHeard) << "the added sound is not heard\n" << r.output;
}

}  // namespace
