/*
 * Calls the script functions by name and checks both the value they return and the last error
 * text. The functions are registered once for the suite, and the error state is reset around each
 * test. Tests of the newer audio functions call Start, while those of the legacy sound functions
 * initialise the system with false and find their sounds by index in LegacySound_State.
 */
#include "audio/sound_builtins.h"

#include "audio/audio_fixture.h"
#include "support/builtin_call.h"

namespace {

using audiotest::AudioTest;
using audiotest::MakeWav;
using qvtest::CallBuiltin;
using Val = qvtest::Val;

class SoundBuiltins : public AudioTest {
 protected:
  static void SetUpTestSuite() {
    // The function table outlives a suite, so registration is skipped when the name is already
    // known.
    if (qvtest::BuiltinId("audio_play_sound") < 0) InitSoundFunctions();
  }
  void SetUp() override {
    AudioTest::SetUp();
    Error_ResetState();
    // Errors are then only kept as text to read back, with no dialog to hold up the run.
    Core_ErrorState().dialogs = false;
    tone_ = AddSound("sndTone.wav", MakeWav(1, 16, audiotest::kRate, audiotest::kRate));
  }
  void TearDown() override {
    Error_ResetState();
    AudioTest::TearDown();
  }
  int32_t tone_ = 0;
};

TEST_F(SoundBuiltins, AreRegisteredInTheirOrder) {
  // Ids follow the order of registration, so a function added or removed in between shifts each
  // offset after it.
  int32_t first = qvtest::BuiltinId("sound_play");
  EXPECT_EQ(qvtest::BuiltinId("MCI_command"), first + 41);
  EXPECT_EQ(qvtest::BuiltinId("audio_play_sound"), first + 50);
  EXPECT_EQ(qvtest::BuiltinId("audio_sound_length"), first + 78);
  EXPECT_EQ(Code_Function_ArgCount(qvtest::BuiltinId("audio_play_sound_at")), 9);
}

TEST_F(SoundBuiltins, OnlyAudioPlaySoundChecksItsArguments) {
  Start();
  EXPECT_EQ(CallBuiltin("audio_play_sound", {tone_, 1}).real(), -1);
  EXPECT_EQ(qvtest::LastErrorText().find("Illegal argument count") != std::string::npos, true);
  // Without this reset the next check could find the text of the first error.
  Error_ResetState();
  EXPECT_EQ(CallBuiltin("audio_play_sound", {tone_, "1", 0}).real(), -1);
  EXPECT_NE(qvtest::LastErrorText().find("Illegal argument type"), std::string::npos);
  Error_ResetState();
  EXPECT_EQ(CallBuiltin("audio_play_sound", {tone_, 1, 0}).real(), 200001);
  CallBuiltin("audio_stop_sound", {"200001"});  // no check: a string is not reported
  EXPECT_EQ(qvtest::LastErrorText(), "");
}

// 0.4 rounds to 0 and plays once; 0.6 rounds to 1 and loops.
TEST_F(SoundBuiltins, MusicLoopsWhenTheLoopRoundsAboveZero) {
  Start();
  CallBuiltin("audio_play_music", {tone_, 0.4});
  EXPECT_FALSE(Audio_State().music->loop);
  CallBuiltin("audio_play_music", {tone_, 0.6});
  EXPECT_TRUE(Audio_State().music->loop);
  EXPECT_EQ(CallBuiltin("audio_music_is_playing").real(), 1);
  CallBuiltin("audio_stop_music");
  EXPECT_EQ(CallBuiltin("audio_music_is_playing").real(), 0);
}

TEST_F(SoundBuiltins, LegacyRoutinesStayQuietWhileTheAudioSystemRuns) {
  Start();
  EXPECT_EQ(CallBuiltin("sound_play", {0}).real(), 0);
  EXPECT_EQ(qvtest::LastErrorText(), "");
  // Unlike sound_play, this one still looks the sound up while the audio system runs, and reports
  // that it is missing.
  CallBuiltin("sound_3d_set_sound_velocity", {0, 1, 2, 3});
  EXPECT_NE(qvtest::LastErrorText().find("Sound does not exist."), std::string::npos);
}

TEST_F(SoundBuiltins, LegacyIsPlayingOfAMissingSoundIsZeroWithoutAnError) {
  Audio_Init(SoundHardware_State().hardware.get(), false);
  EXPECT_EQ(CallBuiltin("sound_isplaying", {3}).real(), 0);
  EXPECT_EQ(qvtest::LastErrorText(), "");
  // The same missing index that the query above passed over in silence is an error when it is
  // played.
  CallBuiltin("sound_play", {3});
  EXPECT_NE(qvtest::LastErrorText().find("Sound does not exist."), std::string::npos);
}

TEST_F(SoundBuiltins, ALegacyGameHearsItsSoundsThroughTheSoundFunctions) {
  Audio_Init(SoundHardware_State().hardware.get(), false);
  // The sound's block points into this vector, which must therefore stay alive while the sound is
  // in use.
  std::vector<uint8_t> wav = MakeWav(1, 16, audiotest::kRate, audiotest::kRate);
  auto s = std::make_unique<CSound>();
  s->kind = 0;
  s->fileName = "sndLegacy.wav";
  s->extension = ".wav";
  s->block = wav.data();
  s->blockSize = static_cast<uint32_t>(wav.size());
  s->hasBlock = true;
  s->preload = false;
  LegacySound_State().sounds.push_back(std::move(s));
  LegacySound_State().names.push_back("sndLegacy");
  LegacySound_State().hasName.push_back(true);
  CallBuiltin("sound_loop", {0});
  EXPECT_EQ(CallBuiltin("sound_isplaying", {0}).real(), 1);
  EXPECT_GT(audiotest::Render(4410).total(), 0.01);
  CallBuiltin("sound_volume", {0, 0.0});
  // The volume change is carried out by the hardware tick, so tick before listening for silence.
  for (int i = 0; i < 2; ++i) SoundHardware_State().hardware->Tick();
  audiotest::Render(4410);  // the mixer eases into a new gain
  EXPECT_LT(audiotest::Render(4410).total(), 1e-6);
  CallBuiltin("sound_stop", {0});
  EXPECT_EQ(CallBuiltin("sound_isplaying", {0}).real(), 0);
  EXPECT_EQ(qvtest::LastErrorText(), "");
}

TEST_F(SoundBuiltins, MciCommandGivesTheReplyText) {
  Val r = CallBuiltin("MCI_command", {"close nothing"});
  // Even an empty reply must come back as a string, not as the number 0.
  EXPECT_TRUE(r.isString());
  EXPECT_EQ(r.text(), "");
  EXPECT_EQ(CallBuiltin("MCI_command", {12}).text(), "");
  EXPECT_EQ(CallBuiltin("cd_present").real(), 0);
  EXPECT_EQ(CallBuiltin("cd_number").real(), 0);
}

TEST_F(SoundBuiltins, AudioSystemIsZeroUnderNoAudio) {
  // Set before Start, which has to see it. Sounds still exist in this state, but playing one gives
  // -1.
  Audio_SetNoAudio(true);
  Start();
  EXPECT_EQ(CallBuiltin("audio_system").real(), 0);
  EXPECT_EQ(CallBuiltin("audio_play_sound", {tone_, 1, 0}).real(), -1);
  EXPECT_EQ(CallBuiltin("audio_exists", {tone_}).real(), 1);
}

TEST_F(SoundBuiltins, EmittersThroughTheBuiltins) {
  Start();
  double e = CallBuiltin("audio_emitter_create").real();
  // 0 is a valid emitter id, so scripts have to ask audio_emitter_exists rather than test the id
  // for being non-zero.
  EXPECT_EQ(e, 0);
  EXPECT_EQ(CallBuiltin("audio_emitter_exists", {e}).real(), 1);
  double id = CallBuiltin("audio_play_sound_on", {e, tone_, 1, 1}).real();
  EXPECT_GT(id, 200000);
  EXPECT_EQ(CallBuiltin("audio_is_playing", {id}).real(), 1);
  // The voice loops and would not end by itself, so its end comes from freeing the emitter.
  CallBuiltin("audio_emitter_free", {e});
  EXPECT_EQ(CallBuiltin("audio_is_playing", {id}).real(), 0);
  EXPECT_DOUBLE_EQ(CallBuiltin("audio_sound_length", {tone_}).real(), 1.0);
}

}  // namespace
