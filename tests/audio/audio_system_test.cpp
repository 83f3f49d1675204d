// qv-test-link-target: qvpack_writer
#include "audio/audio_hooks.h"
#include "audio/audio_system.h"

#include "audio/audio_fixture.h"
#include "audio/legacy_sound.h"
#include "audio/wav_check.h"
#include "data/game_data.h"
#include "qvpack/model.h"

namespace {

using audiotest::AudioTest;
using audiotest::MakeWav;

// Loads game data with the given sounds through the chunk walk.
class SoundChunks : public ::testing::Test {
 protected:
  // The sound tables are global, so they are emptied before the loaders are registered and again
  // after each test.
  void SetUp() override {
    GameData_Release();
    Audio_Reset();
    Sound_End();
    Sound_RegisterChunkLoaders();
  }
  void TearDown() override {
    GameData_Release();
    Audio_Reset();
    Sound_End();
  }
  bool Load(qvpack::GameData g, bool newAudio) {
    // Option word 2 chooses the table the sounds go to: 1 for the audio system's, 0 for the legacy
    // one.
    g.options->words[2] = newAudio ? 1 : 0;
    // Kept in a member so that the image outlives the load and is still there while a test looks
    // at the tables. The output is captured because the loaders report to standard output.
    file_ = qvpack::Write(g);
    testing::internal::CaptureStdout();
    bool ok = Code_Load(file_.data(), static_cast<uint32_t>(file_.size())) && LoadGameData();
    log_ = testing::internal::GetCapturedStdout();
    return ok;
  }
  static qvpack::Sound Sound(const char* name, uint32_t kind, int32_t audio) {
    qvpack::Sound s;
    s.name = name;
    s.kind = kind;
    s.fileName = std::string(name) + ".wav";
    s.audio = audio;
    // Not the default of 1, so the test can tell that the volume arrives as the sound's gain.
    s.volume = 0.5f;
    return s;
  }
  std::vector<uint8_t> file_;
  std::string log_;
};

TEST_F(SoundChunks, KindsSetTheSwitches) {
  qvpack::GameData g;
  // The kinds sit on both sides of each border: 1 and 100 are the ends of the streamed range, 0
  // and 101 lie just outside it, and 104 is beyond the last kind with a switch of its own.
  const uint32_t kinds[] = {0, 1, 2, 100, 101, 102, 103, 104};
  for (uint32_t k : kinds) g.sounds.push_back(Sound(("snd" + std::to_string(k)).c_str(), k, 0));
  g.audio.push_back(MakeWav(1, 8, 8000, 10));
  ASSERT_TRUE(Load(g, true)) << log_;
  struct Want {
    bool streamed, compressed, decode;
  };
  // One row for each kind above, in the same order.
  const Want want[] = {{false, false, false}, {true, true, false}, {true, true, false}, {true, true, false},
                       {false, false, false}, {false, true, false}, {false, false, true}, {false, false, false}};
  for (size_t i = 0; i < std::size(kinds); ++i) {
    CAudioSound* s = Audio_GetSound(static_cast<int32_t>(i));
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->streamed, want[i].streamed) << kinds[i];
    EXPECT_EQ(s->compressed, want[i].compressed) << kinds[i];
    EXPECT_EQ(s->decodeAtLoad, want[i].decode) << kinds[i];
    EXPECT_FLOAT_EQ(s->gain, 0.5f);
    EXPECT_NE(s->block, nullptr);
  }
  // The argument is an index, not a kind: index 1 is a streamed sound and gives 1, index 4 is kind
  // 101 and gives 0, and an index outside the table gives -1.
  EXPECT_EQ(Audio_GetType(1), 1);
  EXPECT_EQ(Audio_GetType(4), 0);
  EXPECT_EQ(Audio_GetType(99), -1);
  EXPECT_TRUE(LegacySound_State().sounds.empty());
}

TEST_F(SoundChunks, AnAbsentEntryAndABadAudioIndexLeaveNoData) {
  qvpack::GameData g;
  g.sounds.push_back(Sound("sndA", 101, 0));
  // An absent entry still takes up its index as a null sound, so the sounds after it keep theirs.
  g.sounds.push_back(qvpack::Sound{});
  g.sounds.back().absent = true;
  // There is one audio entry, so index 7 points past the end and is reported, while the sound
  // itself is still loaded without data.
  g.sounds.push_back(Sound("sndB", 101, 7));
  g.sounds.push_back(Sound("sndC", 101, -1));
  g.audio.push_back(MakeWav(1, 8, 8000, 10));
  ASSERT_TRUE(Load(g, true)) << log_;
  EXPECT_NE(Audio_GetSound(0)->block, nullptr);
  EXPECT_EQ(Audio_GetSound(1), nullptr);
  EXPECT_EQ(Audio_GetSound(2)->block, nullptr);
  EXPECT_EQ(Audio_GetSound(3)->block, nullptr);
  EXPECT_NE(log_.find("Audio_WAVs: no audio data 7 for sound sndB.wav"), std::string::npos);
}

TEST_F(SoundChunks, WithoutTheAudioOptionTheLegacyTableIsFilled) {
  qvpack::GameData g;
  g.sounds.push_back(Sound("sndA", 1, 0));
  g.sounds.back().extension = ".mp3";
  g.audio.push_back(MakeWav(1, 8, 8000, 10));
  ASSERT_TRUE(Load(g, false)) << log_;
  EXPECT_TRUE(Audio_State().sounds.empty());
  CSound* s = Sound_Data(0);
  ASSERT_NE(s, nullptr);
  // The legacy table keeps the kind as a number instead of turning it into switches.
  EXPECT_EQ(s->kind, 1);
  EXPECT_EQ(s->extension, ".mp3");
  EXPECT_TRUE(s->hasBlock);
  EXPECT_EQ(Sound_Find("sndA"), 0);
  EXPECT_EQ(Sound_GetName(0), "sndA");
  EXPECT_EQ(Sound_GetName(5), "<undefined>");
  EXPECT_NE(log_.find("Sound_Init()\n"), std::string::npos);
}

// A sound is found by its own name, exactly, whatever its file is called.
TEST(AudioFind, FindsASoundByItsOwnName) {
  Audio_Reset();
  // The first sound's file has a different name, the second's is its own name plus an extension,
  // so a search that looked at file names would show in the cases below.
  for (auto [name, file] : {std::pair{"sndTone", "tone.wav"}, std::pair{"sndAxe1", "sndAxe1.wav"}}) {
    auto s = std::make_unique<CAudioSound>();
    s->resourceName = name;
    s->name = file;
    Audio_State().sounds.push_back(std::move(s));
  }
  struct Case {
    const char* name;
    int32_t index;
  };
  const Case cases[] = {{"sndTone", 0}, {"tone", -1}, {"sndAxe1", 1}, {"sndAxe1.wav", -1}, {"sndaxe1", -1}, {"", -1}};
  for (const Case& c : cases) EXPECT_EQ(Audio_Find(c.name), c.index) << c.name;
  Audio_Reset();
}

TEST(WavCheck, RefusesWhatTheDecoderCannotReadSafely) {
  std::vector<uint8_t> good = MakeWav(2, 16, 22050, 100);
  WavInfo info;
  ASSERT_TRUE(Wav_Check(good.data(), static_cast<uint32_t>(good.size()), &info));
  EXPECT_EQ(info.channels, 2);
  EXPECT_EQ(info.bits, 16);
  // 100 frames of two channels at two bytes a sample.
  EXPECT_EQ(info.dataSize, 400u);
  struct Case {
    const char* what;
    size_t at;  // byte to change, or the length to cut to when value < 0
    int value;
  };
  // The offsets are those of a plain 44-byte WAV header: 20 is the format tag, 22 the channel
  // count and 34 the bits per sample. Byte 43 is the top byte of the little-endian data length, so
  // 0x7F there claims about two billion bytes.
  const Case cases[] = {{"truncated data", good.size() - 1, -1}, {"truncated header", 30, -1},
                        {"not RIFF", 0, 'X'},                    {"not PCM", 20, 3},
                        {"three channels", 22, 3},               {"24 bits", 34, 24},
                        {"data length past the end", 43, 0x7F}};
  for (const Case& c : cases) {
    std::vector<uint8_t> bad = good;
    if (c.value < 0)
      bad.resize(c.at);
    else
      bad[c.at] = static_cast<uint8_t>(c.value);
    // The info pointer may be null when just the verdict is wanted.
    EXPECT_FALSE(Wav_Check(bad.data(), static_cast<uint32_t>(bad.size()), nullptr)) << c.what;
  }
}

class AudioSystem : public AudioTest {};

TEST_F(AudioSystem, LengthIsFramesOverFrequencyAndIsCached) {
  // 11025 frames at 22050 Hz last 0.5 seconds, and 16000 frames at 8000 Hz last 2. A streamed
  // sound has no buffer to measure and answers 0, while a broken or unknown one answers -1.
  int32_t stereo = AddSound("sndS.wav", MakeWav(2, 16, 22050, 11025));
  int32_t mono8 = AddSound("sndM.wav", MakeWav(1, 8, 8000, 16000));
  int32_t streamed = AddSound("sndO.ogg", {1, 2, 3}, 102);
  int32_t broken = AddSound("sndB.wav", {'R', 'I', 'F', 'F'});
  Start();
  EXPECT_DOUBLE_EQ(Audio_GetSoundLength(stereo), 0.5);
  EXPECT_DOUBLE_EQ(Audio_GetSoundLength(mono8), 2.0);
  EXPECT_DOUBLE_EQ(Audio_GetSoundLength(streamed), 0.0);
  EXPECT_DOUBLE_EQ(Audio_GetSoundLength(broken), -1.0);  // no buffer was made for it
  EXPECT_DOUBLE_EQ(Audio_GetSoundLength(99), -1.0);
  // The cached value is answered without asking OpenAL.
  alDeleteBuffers(1, &Audio_GetSound(stereo)->buffer);
  EXPECT_DOUBLE_EQ(Audio_GetSoundLength(stereo), 0.5);
  // The buffer is already deleted, so its name is cleared to keep the teardown from using it
  // again.
  Audio_GetSound(stereo)->buffer = 0;
  // The length can be asked for by a voice's id as well as by a sound's index.
  int32_t id = Audio_PlaySound(mono8, 1, 0);
  EXPECT_DOUBLE_EQ(Audio_GetSoundLength(id), 2.0);
}

TEST_F(AudioSystem, ChannelCountHasAFloorOfTwoAndIgnoresTheCurrentCount) {
  Start();
  qvtest::CaptureConsole log(&Core_GeneralLog());
  // 128 is the count already in force, so nothing is done or logged.
  Audio_SetChannelCount(128);
  EXPECT_EQ(log.text, "");
  // One channel is raised to two, because the last source is set aside for music: source 1 is the
  // music's, which leaves a single voice for sounds.
  Audio_SetChannelCount(1);
  EXPECT_EQ(Audio_State().sourceCount, 2);
  EXPECT_EQ(Audio_State().voiceLimit, 1);
  EXPECT_EQ(Audio_State().musicSource, 1);
  EXPECT_EQ(log.text, "Audio setting channel count to 2\n");
  int32_t s = AddSound("sndT.wav", MakeWav(1, 16, 8000, 8000));
  // This sound is added after Start, which prepared the sounds known by then, so it has to be
  // prepared by hand.
  Audio_GetSound(s)->Prepare();
  // Looping, so the one voice is still taken when the second play asks for it.
  EXPECT_GT(Audio_PlaySound(s, 1, 1), 0);
  EXPECT_EQ(Audio_PlaySound(s, 1, 1), -1);  // one voice only
  Audio_SetChannelCount(300);
  EXPECT_EQ(Audio_State().sources.size(), 300u);
  EXPECT_GT(Audio_PlaySound(s, 1, 1), 0);
}

TEST_F(AudioSystem, NoAudioKeepsTheTableButPlaysNothing) {
  int32_t s = AddSound("sndT.wav", MakeWav(1, 16, 8000, 8000));
  // Set before Start, because the fixture's set-up has just switched audio on. Questions about the
  // table are still answered, while whatever needs a buffer, voice or emitter gives -1.
  Audio_SetNoAudio(true);
  Start();
  EXPECT_EQ(Audio_IsActive(), 0);
  EXPECT_TRUE(Audio_Exists(s));
  EXPECT_EQ(Audio_GetType(s), 0);
  EXPECT_EQ(Audio_PlaySound(s, 1, 0), -1);
  EXPECT_DOUBLE_EQ(Audio_GetSoundLength(s), -1.0);
  EXPECT_EQ(Audio_EmitterCreate(), -1);
  EXPECT_FALSE(Audio_MusicIsPlaying());
}

}  // namespace

namespace {

// Runs without the audio fixture, whose set-up insists on a device that opens.
TEST(SoundHardwareStart, ADeviceThatCannotOpenActsAsNoAudio) {
  Audio_Reset();
  Audio_SetNoAudio(false);
  Audio_SetHook(&AudioHooks::openDevice, [](std::vector<ALCint>*) -> ALCdevice* { return nullptr; });
  qvtest::CaptureConsole log(&Core_GeneralLog());
  Sound_StartHardware();
  // The failed start turns the no-audio switch on by itself; it was off above.
  EXPECT_TRUE(Audio_NoAudio());
  EXPECT_EQ(Audio_IsActive(), 0);
  EXPECT_NE(log.text.find("no audio device could be opened"), std::string::npos);
  Sound_Tick();  // does nothing, safely
  Sound_Quit();
  // The hook, the hardware and the switch are global. They are put back so that later tests do not
  // inherit a device that cannot open.
  Audio_SetHook(&AudioHooks::openDevice, nullptr);
  SoundHardware_State().hardware.reset();
  Audio_SetNoAudio(false);
  Audio_Reset();
}

}  // namespace
