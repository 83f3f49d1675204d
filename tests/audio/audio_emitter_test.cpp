/*
 * Plays sounds through emitters and checks the result in the audio system's tables, on the OpenAL
 * sources behind the voices and in the rendered output. The fixture adds its two tones before
 * starting the system, since the start covers the sounds added so far. A play returns an id, the
 * id finds the voice, and the voice holds the index of its source. Time passes when a test renders
 * frames.
 */
#include "audio/audio_system.h"

#include "audio/audio_fixture.h"

namespace {

using audiotest::AudioTest;
using audiotest::MakeWav;
using audiotest::Render;

class Emitters : public AudioTest {
 protected:
  void SetUp() override {
    AudioTest::SetUp();
    tone_ = AddSound("sndTone.wav", MakeWav(1, 16, audiotest::kRate, audiotest::kRate), 101, 0.8f);
    shortTone_ = AddSound("sndShort.wav", MakeWav(1, 16, audiotest::kRate, 441));
    Start();
  }
  float SourceGain(int32_t id) {
    // No source can have a gain of -1, so a failed query cannot pass for a reading. The voice must
    // still be held: the look-up gives null once it is released.
    float g = -1;
    alGetSourcef(Audio_State().sources[Audio_FindVoice(id)->sourceIndex], AL_GAIN, &g);
    return g;
  }
  float SourcePitch(int32_t id) {
    float p = -1;
    alGetSourcef(Audio_State().sources[Audio_FindVoice(id)->sourceIndex], AL_PITCH, &p);
    return p;
  }
  int32_t tone_ = 0, shortTone_ = 0;
};

TEST_F(Emitters, TheTableGrowsByEightAndAFreedEmitterKeepsItsSettings) {
  // Ids are slots in the table: eight fill it, and the ninth emitter takes it to 16.
  for (int i = 0; i < 9; ++i) EXPECT_EQ(Audio_EmitterCreate(), i);
  EXPECT_EQ(Audio_State().emitters.size(), 16u);
  Audio_EmitterSetPosition(3, 1, 2, 3);
  Audio_EmitterSetGain(3, 0.25f);
  Audio_EmitterSetPitch(3, 1.5f);
  Audio_EmitterSetFalloff(3, 10, 20, 2);
  Audio_EmitterFree(3);
  EXPECT_FALSE(Audio_EmitterExists(3));
  // Slot 3 is handed out again ahead of the unused slots after 8, with its settings from before
  // the free.
  EXPECT_EQ(Audio_EmitterCreate(), 3);
  const AudioEmitter& e = *Audio_State().emitters[3];
  EXPECT_EQ(e.x + e.y + e.z, 6);
  EXPECT_FLOAT_EQ(e.gain, 0.25f);
  EXPECT_FLOAT_EQ(e.pitch, 1.5f);
  EXPECT_FLOAT_EQ(e.falloffMax, 20);
  EXPECT_FALSE(Audio_EmitterExists(99));
}

TEST_F(Emitters, GainAndPitchReachTheVoices) {
  int32_t e = Audio_EmitterCreate();
  // A negative gain leaves the emitter at 1.
  Audio_EmitterSetGain(e, -0.5f);
  EXPECT_FLOAT_EQ(Audio_State().emitters[e]->gain, 1.0f);
  Audio_GetSound(tone_)->pitch = 1.5f;
  int32_t id = Audio_PlaySoundOn(e, tone_, 1, 1);
  ASSERT_GT(id, 0);
  Audio_EmitterSetGain(e, 0.5f);
  Audio_Tick();
  EXPECT_FLOAT_EQ(SourceGain(id), 0.4f);  // voice 1.0 x sound 0.8 x emitter 0.5
  // Pitch needs no tick: the sound's 1.5 times the emitter's 2.0 gives 3.0.
  Audio_EmitterSetPitch(e, 2.0f);
  EXPECT_FLOAT_EQ(SourcePitch(id), 3.0f);  // at once
}

TEST_F(Emitters, PlaysOnUnusableEmittersAreRefused) {
  qvtest::CaptureConsole log(&Core_GeneralLog());
  // An index outside the table is refused without a message, a freed emitter with one; an unknown
  // sound on a live emitter gives 0 instead of -1.
  EXPECT_EQ(Audio_PlaySoundOn(5, tone_, 0, 1), -1);
  EXPECT_EQ(log.text, "");
  int32_t e = Audio_EmitterCreate();
  Audio_EmitterFree(e);
  EXPECT_EQ(Audio_PlaySoundOn(e, tone_, 0, 1), -1);
  EXPECT_NE(log.text.find("Audio_PlaySound Attempting to play sound on inactive emitter 0\n"), std::string::npos);
  e = Audio_EmitterCreate();
  EXPECT_EQ(Audio_PlaySoundOn(e, 42, 0, 1), 0);
}

TEST_F(Emitters, AFinishedVoiceIsReleasedAndItsSlotReused) {
  int32_t e = Audio_EmitterCreate();
  int32_t first = Audio_PlaySoundOn(e, shortTone_, 0, 1);
  int32_t second = Audio_PlaySoundOn(e, tone_, 1, 1);
  AudioEmitter& em = *Audio_State().emitters[e];
  ASSERT_EQ(em.voices.size(), 2u);
  // 4410 frames are ten times the short tone's 441. The tick then empties the voice's place
  // without shortening the list, and the next play fills that place.
  Render(4410);  // the short tone ends
  Audio_Tick();
  EXPECT_EQ(em.voices[0], nullptr);
  EXPECT_EQ(Audio_FindVoice(first), nullptr);
  EXPECT_NE(Audio_FindVoice(second), nullptr);
  Audio_PlaySoundOn(e, tone_, 1, 1);
  EXPECT_EQ(em.voices.size(), 2u);
  EXPECT_NE(em.voices[0], nullptr);
}

TEST_F(Emitters, FreeingAnEmitterStopsItsVoices) {
  int32_t e = Audio_EmitterCreate();
  int32_t id = Audio_PlaySoundOn(e, tone_, 1, 1);
  Audio_EmitterFree(e);
  EXPECT_FALSE(Audio_IsPlaying(id));
}

TEST_F(Emitters, FalloffModelsOutsideTheTableAreLoggedAndIgnored) {
  Audio_SetFalloffModel(3);
  EXPECT_EQ(alGetInteger(AL_DISTANCE_MODEL), AL_LINEAR_DISTANCE);
  qvtest::CaptureConsole log(&Core_GeneralLog());
  Audio_SetFalloffModel(7);
  EXPECT_EQ(log.text, "Attempting to set audio falloff to unknown model\n");
  EXPECT_EQ(alGetInteger(AL_DISTANCE_MODEL), AL_LINEAR_DISTANCE);
}

TEST_F(Emitters, APointPlayIsPlacedInTheWorldAndHeardOnTheLeftForPlusX) {
  // The listener looks along +z with +y up, so its right hand points along -x.
  int32_t id = Audio_PlaySoundAt(tone_, 50, 0, 0, 100, 100000, 1, 1, 1);
  ALuint src = Audio_State().sources[Audio_FindVoice(id)->sourceIndex];
  ALint relative = -1;
  alGetSourcei(src, AL_SOURCE_RELATIVE, &relative);
  EXPECT_EQ(relative, 0);
  float v[3] = {1, 1, 1};
  alGetSourcefv(src, AL_VELOCITY, v);
  EXPECT_EQ(v[0] + v[1] + v[2], 0);
  Audio_Tick();
  audiotest::Energy en = Render(4410);
  EXPECT_GT(en.left, en.right * 2);
}

TEST_F(Emitters, EmitterVoicesFollowTheEmitter) {
  int32_t e = Audio_EmitterCreate();
  int32_t id = Audio_PlaySoundOn(e, tone_, 1, 1);
  // The emitter moves after the voice has started, so the tick has to carry the new position to
  // the source.
  Audio_EmitterSetPosition(e, -50, 0, 0);
  Audio_Tick();
  float p[3] = {};
  alGetSourcefv(Audio_State().sources[Audio_FindVoice(id)->sourceIndex], AL_POSITION, p);
  EXPECT_FLOAT_EQ(p[0], -50);
  audiotest::Energy en = Render(4410);
  EXPECT_GT(en.right, en.left * 2);
}

}  // namespace
