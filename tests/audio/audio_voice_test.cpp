/*
 * Plays generated WAV sounds through the voice functions and checks ids, priorities, pausing,
 * fades, music and the energy that is rendered. The fixture adds two sounds and starts the audio
 * system; a test then plays a sound by its index, gets back a voice id and looks up the AudioVoice
 * with it. Audio_Tick advances fades and sends changed gains to the OpenAL sources, so the tests
 * that measure energy tick before they render.
 */
#include "audio/audio_hooks.h"
#include "audio/audio_system.h"

#include <cmath>

#include "audio/audio_fixture.h"

namespace {

using audiotest::AudioTest;
using audiotest::MakeWav;
using audiotest::Render;

class Voices : public AudioTest {
 protected:
  void SetUp() override {
    AudioTest::SetUp();
    tone_ = AddSound("sndTone.wav", MakeWav(1, 16, audiotest::kRate, audiotest::kRate));  // one second
    quiet_ = AddSound("sndQuiet.wav", MakeWav(2, 16, 22050, 22050), 101, 0.5f);
    Start();
  }
  int32_t tone_ = 0, quiet_ = 0;
};

TEST_F(Voices, IdsCountUpFromTheFirstVoiceIdAndAreNeverReused) {
  int32_t a = Audio_PlaySound(tone_, 1, 0);
  int32_t b = Audio_PlaySound(tone_, 1, 0);
  EXPECT_EQ(a, 200001);
  EXPECT_EQ(b, 200002);
  Audio_StopSound(a);
  EXPECT_EQ(Audio_PlaySound(tone_, 1, 0), 200003);  // reuses voice 0, not its id
  EXPECT_EQ(Audio_FindVoice(200003)->sourceIndex, 0);
}

TEST_F(Voices, AFullTableStealsOnlyAStrictlyLowerPriority) {
  // These voices fill the table. The refused play below uses up no id, so the next accepted one
  // gets 200001 + 127 = 200128.
  for (int i = 0; i < 127; ++i) ASSERT_GT(Audio_PlaySound(tone_, 1, 1), 0);
  EXPECT_EQ(Audio_PlaySound(tone_, 1, 1), -1);
  int32_t id = Audio_PlaySound(tone_, 2, 1);
  EXPECT_EQ(id, 200001 + 127);
  AudioVoice* v = Audio_FindVoice(id);
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(v->sourceIndex, 0);  // the first voice of the lowest priority
  EXPECT_EQ(Audio_FindVoice(200001), nullptr);
}

TEST_F(Voices, StoppingAVoiceTwiceFindsNothingTheSecondTime) {
  int32_t id = Audio_PlaySound(tone_, 1, 0);
  Audio_StopSound(id);
  EXPECT_FALSE(Audio_IsPlaying(id));
  Audio_StopSound(id);
  EXPECT_EQ(Audio_FindVoice(id), nullptr);
}

TEST_F(Voices, APausedVoiceCountsAsPlayingAndPaused) {
  int32_t id = Audio_PlaySound(tone_, 1, 0);
  Audio_PauseSound(id);
  EXPECT_TRUE(Audio_IsPlaying(id));
  EXPECT_TRUE(Audio_IsPaused(id));
  // The same query takes a sound index too; voice ids start at 200001, so small indexes stay apart
  // from them.
  EXPECT_TRUE(Audio_IsPaused(tone_));
  Audio_ResumeSound(id);
  EXPECT_FALSE(Audio_IsPaused(id));
}

TEST_F(Voices, AMissingSoundLogsItsIndexAndGivesZero) {
  qvtest::CaptureConsole log(&Core_GeneralLog());
  EXPECT_EQ(Audio_PlaySound(57, 1, 0), 0);
  EXPECT_NE(log.text.find("Error: no sound exists for soundid 57\n"), std::string::npos);
}

// At room speed 30 a step lasts 1000 / 30 = 33 ms, so 1000 ms gives 1000 / 33 = 30 ticks. 10 ms
// would give 0 and is raised to 1, as is a negative time.
TEST_F(Voices, FadesCountStepsOfTheRoomSpeed) {
  struct Case {
    float start, target;
    int32_t ms;
    int32_t ticks;
  };
  const Case cases[] = {{1.0f, 0.0f, 1000, 30}, {1.0f, 0.5f, 10, 1}, {1.0f, 0.0f, -5, 1}};
  for (const Case& c : cases) {
    int32_t id = Audio_PlaySound(tone_, 1, 1);
    AudioVoice* v = Audio_FindVoice(id);
    // Set before Audio_SetGain, which works out the step from the gain the voice has at that
    // moment.
    v->gain = c.start;
    Audio_SetGain(id, c.target, c.ms);
    EXPECT_EQ(v->fadeCount, c.ticks) << c.ms;
    EXPECT_FLOAT_EQ(v->fadeStep, (c.target - c.start) / c.ticks) << c.ms;
    for (int t = 0; t < c.ticks; ++t) Audio_Tick();
    EXPECT_NEAR(v->gain, c.target, 1e-5) << c.ms;
    EXPECT_EQ(v->fadeCount, 0);
  }
}

TEST_F(Voices, AnOvershootingFadeIsClampedToOne) {
  int32_t id = Audio_PlaySound(tone_, 1, 1);
  AudioVoice* v = Audio_FindVoice(id);
  v->gain = 0.9f;
  // The fields are set by hand because a step derived from a target would land on it; here the
  // sums run 0.95, 1.00, 1.05.
  v->fadeStep = 0.05f;  // would reach 1.05
  v->fadeCount = 3;
  for (int t = 0; t < 3; ++t) Audio_Tick();
  EXPECT_LE(v->gain, 1.0f);
  EXPECT_GE(v->gain, 0.99f);
}

TEST_F(Voices, SoundGainFadesUseTheRoomSpeedHook) {
  Audio_SetHook(&AudioHooks::roomSpeed, [](int32_t* speed) {
    *speed = 60;
    return true;
  });
  Audio_SetGain(tone_, 0.0f, 1000);
  EXPECT_EQ(Audio_GetSound(tone_)->fadeCount, 62);  // 1000 / (1000 / 60 = 16)
  // A time of 0 takes effect without a tick and also cancels the 62 steps still pending.
  Audio_SetGain(tone_, 0.25f, 0);
  EXPECT_FLOAT_EQ(Audio_GetSoundGain(tone_), 0.25f);
  EXPECT_EQ(Audio_GetSound(tone_)->fadeCount, 0);
}

TEST_F(Voices, MusicAndVoicesStopIndependently) {
  int32_t id = Audio_PlaySound(tone_, 1, 1);
  Audio_PlayMusic(quiet_, true);
  Audio_StopAll();
  EXPECT_TRUE(Audio_MusicIsPlaying());
  EXPECT_FALSE(Audio_IsPlaying(id));
  // Audio_StopAll ended the first voice, so the opposite direction needs a new one.
  id = Audio_PlaySound(tone_, 1, 1);
  Audio_StopMusic();
  EXPECT_FALSE(Audio_MusicIsPlaying());
  EXPECT_TRUE(Audio_IsPlaying(id));
}

TEST_F(Voices, APlainMusicReplacesAPlainMusicAtOnce) {
  Audio_PlayMusic(quiet_, true);
  Audio_PlayMusic(tone_, false);
  EXPECT_FALSE(Audio_State().queued);
  EXPECT_TRUE(Audio_MusicIsPlaying());
  EXPECT_EQ(Audio_State().music->soundIndex, tone_);
  EXPECT_TRUE(Audio_IsPlaying(tone_));  // the music voice answers for its sound
  EXPECT_FALSE(Audio_IsPlaying(quiet_));
}

TEST_F(Voices, AOneShotThatEndsIsFreedByTheNextChoice) {
  int32_t id = Audio_PlaySound(quiet_, 1, 0);
  for (int i = 0; i < 12; ++i) Render(4410);  // past its half second
  EXPECT_FALSE(Audio_IsPlaying(id));
  EXPECT_NE(Audio_FindVoice(id), nullptr);  // still marked active until a choice sees it
  EXPECT_EQ(Audio_FindVoice(Audio_PlaySound(tone_, 1, 0))->sourceIndex, 0);
}

TEST_F(Voices, ThePlayedSoundIsHeardAndAStoppedOneIsSilent) {
  int32_t id = Audio_PlaySound(tone_, 1, 1);
  Audio_Tick();
  EXPECT_GT(Render(4410).total(), 0.01);
  Audio_StopSound(id);
  EXPECT_LT(Render(4410).total(), 1e-8);
}

TEST_F(Voices, AFadeLowersTheEnergy) {
  int32_t id = Audio_PlaySound(tone_, 1, 1);
  Audio_Tick();
  double before = Render(4410).total();
  // A gain of 0.1 scales energy by 0.1 * 0.1 = 0.01, so the 0.05 bound below leaves a margin.
  Audio_SetGain(id, 0.1f, 100);  // three ticks at room speed 30
  for (int i = 0; i < 3; ++i) Audio_Tick();
  Render(4410);  // the mixer eases into a new gain
  double after = Render(4410).total();
  EXPECT_LT(after, before * 0.05);
  EXPECT_GT(after, 0);
}

TEST_F(Voices, MusicIsCentred) {
  Audio_PlayMusic(tone_, true);
  Audio_Tick();
  audiotest::Energy e = Render(4410);
  // Checked first, since silence would also pass as evenly balanced.
  EXPECT_GT(e.total(), 0.01);
  EXPECT_NEAR(e.left, e.right, e.total() * 0.01);
}

TEST_F(Voices, TheTickSendsAGainOnlyWhenItChanged) {
  int32_t id = Audio_PlaySound(tone_, 1, 1);
  AudioVoice* v = Audio_FindVoice(id);
  ALuint src = Audio_State().sources[v->sourceIndex];
  Audio_Tick();
  alSourcef(src, AL_GAIN, 0.123f);  // a change the tick does not know of stays
  Audio_Tick();
  float g = 0;
  alGetSourcef(src, AL_GAIN, &g);
  EXPECT_FLOAT_EQ(g, 0.123f);
  // With time 0 the voice takes the new gain at once; the following tick sees the difference and
  // overwrites 0.123.
  Audio_SetGain(id, 0.5f, 0);
  Audio_Tick();
  alGetSourcef(src, AL_GAIN, &g);
  EXPECT_FLOAT_EQ(g, 0.5f);
}

}  // namespace
