// Voices: choosing one for a play, starting, stopping, pausing, the music voice with its queued
// request, gains with their fades, pitch, and the per-frame tick.
#include <AL/alc.h>

#include "audio/audio_ogg.h"
#include "audio/audio_system.h"
#include "audio/sound_hardware.h"
#include "core/console.h"
#include "data/file_sandbox.h"

// alGetError clears the error it returns, so a pending error is consumed here even when there is
// no log to write to. The text goes through "%s", so a percent sign in it is harmless.
void Audio_LogALError(const char* text) {
  if (alGetError() != AL_NO_ERROR && Core_GeneralLog() != nullptr) Core_GeneralLog()->Output("%s", text);
}

// Gives 0, which is no OpenAL source, when the voice's index lies outside the source table;
// callers test for that before reading or changing the source.
ALuint AudioVoice_Source(const AudioVoice* v) {
  const AudioSystemState& a = Audio_State();
  if (v->sourceIndex < 0 || static_cast<size_t>(v->sourceIndex) >= a.sources.size()) return 0;
  return a.sources[v->sourceIndex];
}

namespace {

// A voice without a source reads as AL_INITIAL, so Audio_ChooseVoice treats it like one that has
// finished.
ALint SourceState(const AudioVoice* v) {
  ALint state = AL_INITIAL;
  ALuint s = AudioVoice_Source(v);
  if (s != 0) alGetSourcei(s, AL_SOURCE_STATE, &state);
  return state;
}

void SetSourceGain(AudioVoice* v, float gain) {
  alSourcef(AudioVoice_Source(v), AL_GAIN, gain);
  // Audio_Tick compares against sentGain, so a source gain set without this record would leave the
  // tick comparing with a stale value.
  v->sentGain = gain;
}

float Clamp01(float g) { return g < 0 ? 0.0f : (g > 1 ? 1.0f : g); }

// The fade's step and count, as the built-ins give it; a time of 0 sets the gain at once.
void SetFade(float* gain, float* step, int32_t* count, float target, int32_t milliseconds) {
  if (milliseconds == 0) {
    *gain = target;
    *count = 0;
    return;
  }
  // A fade from 1.0 to 0.0 over 50 ticks gets a step of -0.02 and a count of 50; StepFade then
  // adds the step once a tick.
  int32_t ticks = Audio_MillisecondsToTicks(milliseconds);
  *step = static_cast<float>((static_cast<double>(target) - *gain) / ticks);
  *count = ticks;
}

// A count of 0 means no fade is running, and the step is then ignored, so starting or ending a
// fade needs only the count.
void StepFade(float* gain, float step, int32_t* count) {
  if (*count <= 0) return;
  *gain = Clamp01(*gain + step);
  --*count;
}

// Ids from AUDIO_MUSIC_VOICE_ID up name one voice, lower ones a sound and so every voice that
// plays it. Voices keep their soundIndex after release, so op can be handed inactive ones and has
// to test for that itself. The music voice is held apart from this list and is not visited.
template <typename Op>
void ForVoicesOf(int32_t id, Op op) {
  if (id >= AUDIO_MUSIC_VOICE_ID) {
    if (AudioVoice* v = Audio_FindVoice(id)) op(v);
    return;
  }
  for (auto& v : Audio_State().voices)
    if (v->soundIndex == id) op(v.get());
}

}  // namespace

// Each play takes a fresh voice id, so an id kept from an earlier play no longer finds the voice
// once it is reused. The fade step may stay as it was, because a count of 0 disables it.
void Audio_InitVoice(AudioVoice* v, int32_t index, double priority, int32_t loop) {
  AudioSystemState& a = Audio_State();
  v->voiceId = a.nextVoiceId++;
  v->gain = 1.0f;
  v->soundIndex = index;
  v->fadeCount = 0;
  v->loop = loop > 0;
  v->priority = static_cast<float>(priority);
}

// --- Choosing and starting -------------------------------------------------------------------

AudioVoice* Audio_ChooseVoice(float priority, const CAudioSound* sound) {
  AudioSystemState& a = Audio_State();
  bool streams = sound->Streams();
  for (auto& owned : a.voices) {
    AudioVoice* v = owned.get();
    if (!v->active) return v;
    if (!v->streamed) {
      ALint state = SourceState(v);
      // A sample that ran to its end leaves its voice marked active. Releasing it here also takes
      // it off its emitter before the voice goes to another play.
      if (state == AL_STOPPED || state == AL_INITIAL) {
        AudioVoice_Release(v);
        return v;
      }
    } else if (v->stopRequested && streams) {
      // A stream already asked to stop can be taken over by another stream, but not by a sample.
      // It has to leave its old emitter first.
      if (v->emitter != nullptr) v->emitter->RemoveVoice(v);
      return v;
    }
  }
  if (static_cast<int32_t>(a.voices.size()) < a.voiceLimit) {
    auto v = std::make_unique<AudioVoice>();
    // The new voice's index is the list's size before it is added, so voice 3 uses source 3.
    // Voices must therefore not be removed from the middle of the list.
    v->sourceIndex = static_cast<int32_t>(a.voices.size());
    a.voices.push_back(std::move(v));
    return a.voices.back().get();
  }
  AudioVoice* victim = nullptr;
  for (auto& owned : a.voices) {
    AudioVoice* v = owned.get();
    // Stopping a stream is only a request and leaves its voice active, so a sample can't take that
    // voice over at once.
    if (v->streamed && !streams) continue;
    // Only a strictly lower priority gives way, and the first of equals is taken. For a play at 10
    // against voices at 12, 5 and 5, the second voice is stopped; against voices all at 10, none
    // is.
    if (v->priority < priority && (victim == nullptr || v->priority < victim->priority)) victim = v;
  }
  if (victim != nullptr) AudioVoice_Stop(victim);
  return victim;
}

// Samples play straight from an OpenAL buffer, streams through the ogg player. The voice's flags
// change only once the start has got past its checks, so a false return leaves them untouched.
bool Audio_StartVoice(CAudioSound* s, AudioVoice* v) {
  AudioSystemState& a = Audio_State();
  if (!s->Streams()) {
    if (s->buffer == 0) return false;
    ALuint src = AudioVoice_Source(v);
    alSourcei(src, AL_BUFFER, static_cast<ALint>(s->buffer));
    Audio_LogALError("Error setting sample buffer\n");
    alSourcei(src, AL_LOOPING, v->loop ? 1 : 0);
    alSourcePlay(src);
    v->stopRequested = false;
    v->streamed = false;
    v->active = true;
    return true;
  }
  // The bundle path is looked up at the first play and kept in filePath, so later plays skip the
  // search. If the file isn't there the path stays empty and the next play looks again.
  if (s->streamed && s->filePath.empty()) {
    char path[1024];
    if (LoadSave_ResolveBundlePath(path, sizeof path, s->name.c_str()) && LoadSave_BundleFileExists(s->name.c_str()))
      s->filePath = path;
  }
  if (!a.ogg || !a.ogg->PlaySound(v->sourceIndex, s, v->loop)) return false;
  v->stopRequested = false;
  v->streamed = true;
  v->active = true;
  return true;
}

// Inactive voices are passed over, since they keep the id of their last play.
AudioVoice* Audio_FindVoice(int32_t voiceId) {
  for (auto& v : Audio_State().voices)
    if (v->active && v->voiceId == voiceId) return v.get();
  return nullptr;
}

// --- One voice ------------------------------------------------------------------------------

void AudioVoice_Release(AudioVoice* v) {
  v->active = false;
  v->stopRequested = false;
  if (v->emitter != nullptr) v->emitter->RemoveVoice(v);
}

// A sample stops and is released at once. For a stream this only passes the request to the ogg
// player: the voice stays active with stopRequested set, which Audio_ChooseVoice and
// Audio_PlayMusic both look at.
void AudioVoice_Stop(AudioVoice* v) {
  if (v == nullptr || !v->active) return;
  v->stopRequested = true;
  CAudioSound* s = Audio_GetSound(v->soundIndex);
  if (v->streamed || (s != nullptr && s->Streams())) {
    if (Audio_State().ogg) Audio_State().ogg->Stop(v->sourceIndex);
    return;
  }
  // Clears any older error, so the one read after the stop belongs to the stop.
  alGetError();
  alSourceStop(AudioVoice_Source(v));
  ALenum e = alGetError();
  if (e != AL_NO_ERROR && Core_GeneralLog() != nullptr)
    Core_GeneralLog()->Output("Error stopping sound %d error code %d\n", v->soundIndex, e);
  AudioVoice_Release(v);
}

void AudioVoice_Pause(AudioVoice* v) {
  if (v == nullptr || !v->active) return;
  CAudioSound* s = Audio_GetSound(v->soundIndex);
  if (s == nullptr) return;
  if (s->Streams()) {
    if (Audio_State().ogg) Audio_State().ogg->Pause(v->sourceIndex);
    return;
  }
  // Only a playing source is paused, so a finished one isn't turned into a paused one that would
  // later resume.
  if (SourceState(v) != AL_PLAYING) return;
  alGetError();
  alSourcePause(AudioVoice_Source(v));
  ALenum e = alGetError();
  if (e != AL_NO_ERROR && Core_GeneralLog() != nullptr)
    Core_GeneralLog()->Output("Error pausing sound %d error code %d\n", v->soundIndex, e);
}

void AudioVoice_Resume(AudioVoice* v) {
  if (v == nullptr || !v->active) return;
  CAudioSound* s = Audio_GetSound(v->soundIndex);
  if (s == nullptr) return;
  if (s->Streams()) {
    if (Audio_State().ogg) Audio_State().ogg->Resume(v->sourceIndex);
    return;
  }
  // alSourcePlay restarts a source that is playing or stopped from its beginning, so only a paused
  // one may get here.
  if (SourceState(v) != AL_PAUSED) return;
  alGetError();
  alSourcePlay(AudioVoice_Source(v));
  ALenum e = alGetError();
  if (e != AL_NO_ERROR && Core_GeneralLog() != nullptr)
    Core_GeneralLog()->Output("Error resuming sound %d error code %d\n", v->soundIndex, e);
}

// A paused sample still counts as playing. A stream counts for as long as its voice is active,
// without asking its source.
bool AudioVoice_IsPlaying(const AudioVoice* v) {
  if (v == nullptr || !v->active) return false;
  CAudioSound* s = Audio_GetSound(v->soundIndex);
  if (v->streamed || (s != nullptr && s->Streams())) return true;
  ALint state = SourceState(v);
  return state == AL_PLAYING || state == AL_PAUSED;
}

bool AudioVoice_IsPaused(const AudioVoice* v) {
  return v != nullptr && v->active && SourceState(v) == AL_PAUSED;
}

void AudioVoice_FadeGain(AudioVoice* v, float gain, int32_t milliseconds) {
  if (v == nullptr) return;
  SetFade(&v->gain, &v->fadeStep, &v->fadeCount, gain, milliseconds);
}

// --- Plays --------------------------------------------------------------------------------------

AudioVoice* Audio_VoiceForPlay(int32_t index, double priority, CAudioSound** sound, int32_t* failure) {
  CAudioSound* s = Audio_GetSound(index);
  if (s == nullptr) {
    if (Core_GeneralLog() != nullptr) Core_GeneralLog()->Output("Error: no sound exists for soundid %d\n", index);
    *failure = 0;
    return nullptr;
  }
  AudioVoice* v = Audio_ChooseVoice(static_cast<float>(priority), s);
  *sound = s;
  *failure = -1;
  return v;
}

int32_t Audio_PlaySound(int32_t index, double priority, int32_t loop) {
  AudioSystemState& a = Audio_State();
  if (!a.active) return -1;
  CAudioSound* s = nullptr;
  int32_t failure = 0;
  AudioVoice* v = Audio_VoiceForPlay(index, priority, &s, &failure);
  if (v == nullptr) return failure;
  Audio_LogALError("Error before playing sample\n");
  // Has to come before the start, because Audio_StartVoice reads the loop flag set here.
  Audio_InitVoice(v, index, priority, loop);
  ALuint src = AudioVoice_Source(v);
  alSourcef(src, AL_MAX_DISTANCE, 100000.0f);
  // The voice's own gain was just set to 1, so the sound's gain alone equals the product the tick
  // will work out.
  SetSourceGain(v, s->gain);
  alSourcef(src, AL_PITCH, s->pitch);
  // A position of zero relative to the listener plays the sound without direction or distance.
  // Sources are reused, so values from an earlier play have to be overwritten.
  alSourcei(src, AL_SOURCE_RELATIVE, 1);
  alSource3f(src, AL_POSITION, 0, 0, 0);
  alSource3f(src, AL_VELOCITY, 0, 0, 0);
  Audio_StartVoice(s, v);
  Audio_LogALError("Error playing simple sound\n");
  return v->voiceId;
}

// --- By id or sound -------------------------------------------------------------------------

void Audio_StopSound(int32_t id) {
  if (!Audio_State().active) return;
  ForVoicesOf(id, [](AudioVoice* v) { AudioVoice_Stop(v); });
}

void Audio_PauseSound(int32_t id) {
  if (!Audio_State().active) return;
  ForVoicesOf(id, [](AudioVoice* v) { AudioVoice_Pause(v); });
}

void Audio_ResumeSound(int32_t id) {
  if (!Audio_State().active) return;
  ForVoicesOf(id, [](AudioVoice* v) { AudioVoice_Resume(v); });
}

bool Audio_IsPlaying(int32_t id) {
  AudioSystemState& a = Audio_State();
  if (!a.active) return false;
  bool yes = false;
  ForVoicesOf(id, [&](AudioVoice* v) { yes = yes || AudioVoice_IsPlaying(v); });
  // The music voice is outside the voice list, so a sound playing as music has to be looked for
  // separately.
  if (!yes && id < AUDIO_MUSIC_VOICE_ID && a.music && a.music->soundIndex == id) yes = AudioVoice_IsPlaying(a.music.get());
  return yes;
}

bool Audio_IsPaused(int32_t id) {
  AudioSystemState& a = Audio_State();
  if (!a.active) return false;
  bool yes = false;
  ForVoicesOf(id, [&](AudioVoice* v) { yes = yes || AudioVoice_IsPaused(v); });
  if (!yes && id < AUDIO_MUSIC_VOICE_ID && a.music && a.music->soundIndex == id) yes = AudioVoice_IsPaused(a.music.get());
  return yes;
}

// Leaves the music voice alone; Audio_StopMusic deals with that one.
void Audio_StopAll() {
  if (!Audio_State().active) return;
  for (auto& v : Audio_State().voices) AudioVoice_Stop(v.get());
}

void Audio_PauseAll() {
  if (!Audio_State().active) return;
  for (auto& v : Audio_State().voices)
    if (v->active) AudioVoice_Pause(v.get());
}

void Audio_ResumeAll() {
  if (!Audio_State().active) return;
  for (auto& v : Audio_State().voices)
    if (v->active) AudioVoice_Resume(v.get());
}

// --- Gain and pitch -----------------------------------------------------------------------

void Audio_SetGain(int32_t id, float gain, int32_t milliseconds) {
  if (!Audio_State().active) return;
  if (id >= AUDIO_MUSIC_VOICE_ID) {
    AudioVoice_FadeGain(Audio_FindVoice(id), gain, milliseconds);
    return;
  }
  // A sound's gain is shared: the tick multiplies it into every active voice playing that sound,
  // and it stays in force for later plays.
  if (CAudioSound* s = Audio_GetSound(id)) SetFade(&s->gain, &s->fadeStep, &s->fadeCount, gain, milliseconds);
}

void Audio_SetPitch(int32_t id, float pitch) {
  if (!Audio_State().active) return;
  if (id >= AUDIO_MUSIC_VOICE_ID) {
    AudioVoice* v = Audio_FindVoice(id);
    if (v != nullptr && AudioVoice_Source(v) != 0) alSourcef(AudioVoice_Source(v), AL_PITCH, pitch);
    return;
  }
  // This is only stored, and reaches a source when the sound is next started; voices already
  // playing keep their pitch.
  if (CAudioSound* s = Audio_GetSound(id)) s->pitch = pitch;
}

void Audio_SetMasterGain(float gain) {
  if (!Audio_State().active) return;
  // OpenAL rejects a negative gain, so it becomes 0. Values above 1 pass through.
  alListenerf(AL_GAIN, gain < 0 ? 0.0f : gain);
}

// --- Music ----------------------------------------------------------------------------------

void Audio_PlayMusic(int32_t index, bool loop) {
  AudioSystemState& a = Audio_State();
  CAudioSound* s = Audio_GetSound(index);
  if (s == nullptr) {
    if (Core_GeneralLog() != nullptr) Core_GeneralLog()->Output("Error: no sound exists for soundid %d\n", index);
    return;
  }
  if (!a.active || !a.music) return;
  AudioVoice* m = a.music.get();
  AudioVoice_Stop(m);
  // A stream that has been asked to stop still holds the voice. A sample can't start over it, so
  // the request is kept for Audio_Tick, and a later one replaces it.
  if (m->active && !s->Streams()) {
    a.queuedSound = index;
    a.queuedLoop = loop;
    a.queued = true;
    return;
  }
  m->loop = loop;
  m->soundIndex = index;
  m->priority = 0.0f;
  // The music voice keeps its own gain from track to track, so a level set by Audio_SetMusicGain
  // also holds for the next one.
  SetSourceGain(m, m->gain * s->gain);
  alSourcef(AudioVoice_Source(m), AL_PITCH, s->pitch);
  Audio_StartVoice(s, m);
}

void Audio_StopMusic() {
  AudioSystemState& a = Audio_State();
  if (!a.active) return;
  // Without this, a waiting request would start at a later tick, after the music was told to stop.
  a.queued = false;
  AudioVoice_Stop(a.music.get());
}

void Audio_PauseMusic() {
  AudioSystemState& a = Audio_State();
  if (!a.active) {
    if (a.hardware != nullptr) MP3_Pause();
    return;
  }
  AudioVoice_Pause(a.music.get());
}

void Audio_ResumeMusic() {
  AudioSystemState& a = Audio_State();
  if (!a.active) {
    if (a.hardware != nullptr) MP3_Resume();
    return;
  }
  AudioVoice_Resume(a.music.get());
}

bool Audio_MusicIsPlaying() {
  AudioSystemState& a = Audio_State();
  return a.active && AudioVoice_IsPlaying(a.music.get());
}

void Audio_SetMusicGain(float gain, int32_t milliseconds) {
  AudioSystemState& a = Audio_State();
  if (!a.active) return;
  AudioVoice_FadeGain(a.music.get(), gain, milliseconds);
}

// --- The tick -------------------------------------------------------------------------------

void Audio_Tick() {
  AudioSystemState& a = Audio_State();
  if (!a.active) return;
  if (a.listener) a.listener->Apply();
  Audio_CheckError("Audio_Tick Start");
  // Streams are updated before the queued request is looked at, so the test below sees the music
  // voice's state as of this tick.
  if (a.ogg) a.ogg->Update(a.voices, a.music.get());
  if (a.queued && a.music && !a.music->active) {
    // The voice is inactive here, so this call can't queue the request again, and clearing the
    // flag afterwards loses nothing.
    Audio_PlayMusic(a.queuedSound, a.queuedLoop);
    a.queued = false;
  }
  // Sounds step their fades once a tick and before the voices, so each voice's product uses this
  // tick's value however many voices share the sound.
  for (auto& s : a.sounds)
    if (s) StepFade(&s->gain, s->fadeStep, &s->fadeCount);
  auto gainStep = [](AudioVoice* v) {
    // The fade runs even on an inactive voice, so a music fade goes on between tracks.
    StepFade(&v->gain, v->fadeStep, &v->fadeCount);
    if (!v->active || AudioVoice_Source(v) == 0) return;
    CAudioSound* s = Audio_GetSound(v->soundIndex);
    // The factors multiply: a voice at 0.5, its sound at 0.8 and an emitter at 0.5 send 0.2.
    float g = v->gain * (s ? s->gain : 1.0f);
    if (v->emitter != nullptr) g *= v->emitter->gain;
    // Only a changed gain goes to OpenAL: the source keeps the last one given.
    if (g != v->sentGain) SetSourceGain(v, g);
  };
  for (auto& v : a.voices) gainStep(v.get());
  if (a.music) gainStep(a.music.get());
  Audio_TickEmitters();
  Audio_CheckError("Audio_Tick End");
}
