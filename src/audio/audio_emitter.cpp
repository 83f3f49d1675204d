// Emitters, the listener, the falloff model and the two positional plays.
#include <AL/alc.h>

#include "audio/audio_system.h"
#include "core/console.h"

namespace {

// An existing emitter of an active system, or null.
AudioEmitter* Emitter(int32_t e) {
  // Inactive emitters are returned too, so callers that need a live one test `active` themselves.
  // The entry can also be null, because Audio_EmitterCreate grows the table ahead of use.
  AudioSystemState& a = Audio_State();
  if (!a.active || e < 0 || static_cast<size_t>(e) >= a.emitters.size()) return nullptr;
  return a.emitters[e].get();
}

// Indexed by the model number given to Audio_SetFalloffModel, so the order is fixed: 0 turns
// attenuation off and 6 is the clamped exponent model.
constexpr ALenum kModels[] = {AL_NONE,
                              AL_INVERSE_DISTANCE,
                              AL_INVERSE_DISTANCE_CLAMPED,
                              AL_LINEAR_DISTANCE,
                              AL_LINEAR_DISTANCE_CLAMPED,
                              AL_EXPONENT_DISTANCE,
                              AL_EXPONENT_DISTANCE_CLAMPED};

}  // namespace

// Links both ways: the voice points at the emitter and the emitter lists the voice. The first
// empty or inactive slot is reused, so the list grows only when each entry is still active.
void AudioEmitter::AddVoice(AudioVoice* v) {
  v->emitter = this;
  for (auto& slot : voices) {
    if (slot == nullptr || !slot->active) {
      slot = v;
      return;
    }
  }
  voices.push_back(v);
}

// The slot is emptied rather than erased, so the other entries keep their places and a loop over
// the list stays valid.
void AudioEmitter::RemoveVoice(AudioVoice* v) {
  for (auto& slot : voices) {
    if (slot == v) {
      slot = nullptr;
      break;
    }
  }
  v->emitter = nullptr;
}

// Returns the lowest free index, or -1 while the audio system is inactive. The index is the handle
// the other emitter functions take.
int32_t Audio_EmitterCreate() {
  AudioSystemState& a = Audio_State();
  if (!a.active) return -1;
  for (size_t i = 0; i < a.emitters.size(); ++i) {
    auto& slot = a.emitters[i];
    if (!slot) slot = std::make_unique<AudioEmitter>();
    if (!slot->active) {
      slot->active = true;
      return static_cast<int32_t>(i);
    }
  }
  // With all entries taken the table grows by eight: at 8 live emitters the new one gets index 8,
  // and 9 to 15 stay null until the loop above fills them on later calls.
  size_t index = a.emitters.size();
  a.emitters.resize(index + 8);
  a.emitters[index] = std::make_unique<AudioEmitter>();
  a.emitters[index]->active = true;
  return static_cast<int32_t>(index);
}

// The object stays in the table, marked inactive, so that Audio_EmitterCreate can hand out its
// index again.
void Audio_EmitterFree(int32_t e) {
  AudioEmitter* em = Emitter(e);
  if (em == nullptr) return;
  // A copy: stopping releases voices, which empties their slots.
  std::vector<AudioVoice*> voices = em->voices;
  for (AudioVoice* v : voices)
    if (v != nullptr && v->active && AudioVoice_Source(v) != 0) Audio_StopSound(v->voiceId);
  em->active = false;
}

bool Audio_EmitterExists(int32_t e) {
  AudioEmitter* em = Emitter(e);
  return em != nullptr && em->active;
}

// Only stores the values; Audio_TickEmitters sends them to the sources of playing voices.
void Audio_EmitterSetPosition(int32_t e, float x, float y, float z) {
  if (AudioEmitter* em = Emitter(e)) em->x = x, em->y = y, em->z = z;
}

void Audio_EmitterSetVelocity(int32_t e, float x, float y, float z) {
  if (AudioEmitter* em = Emitter(e)) em->vx = x, em->vy = y, em->vz = z;
}

// A negative gain is ignored. The value is multiplied with the sound's own gain when
// Audio_PlaySoundOn starts a voice.
void Audio_EmitterSetGain(int32_t e, float gain) {
  AudioEmitter* em = Emitter(e);
  if (em != nullptr && gain >= 0) em->gain = gain;
}

// Takes effect at once on active voices. The emitter's pitch multiplies the sound's: 2 on a sound
// at 0.5 plays at 1.
void Audio_EmitterSetPitch(int32_t e, float pitch) {
  AudioEmitter* em = Emitter(e);
  if (em == nullptr || pitch < 0) return;
  em->pitch = pitch;
  for (AudioVoice* v : em->voices)
    if (v != nullptr && v->active && AudioVoice_Source(v) != 0)
      alSourcef(AudioVoice_Source(v), AL_PITCH, pitch * Audio_GetSoundPitch(v->soundIndex));
}

// Stored for later plays and also sent to the playing voices here, because the tick refreshes only
// position and velocity.
void Audio_EmitterSetFalloff(int32_t e, float ref, float max, float factor) {
  AudioEmitter* em = Emitter(e);
  if (em == nullptr) return;
  em->falloffRef = ref;
  em->falloffMax = max;
  em->falloffFactor = factor;
  for (AudioVoice* v : em->voices) {
    if (!AudioVoice_IsPlaying(v)) continue;
    ALuint src = AudioVoice_Source(v);
    alSourcef(src, AL_MAX_DISTANCE, max);
    alSourcef(src, AL_REFERENCE_DISTANCE, ref);
    alSourcef(src, AL_ROLLOFF_FACTOR, factor);
    Audio_LogALError("Error updating emitter\n");
  }
}

// Returns the new voice's id, -1 when the system or the emitter is not active, or the failure code
// of Audio_VoiceForPlay when it yields no voice.
int32_t Audio_PlaySoundOn(int32_t e, int32_t index, int32_t loop, double priority) {
  AudioSystemState& a = Audio_State();
  if (!a.active) return -1;
  Audio_LogALError("Error prior to playing sample 2\n");
  if (e < 0 || static_cast<size_t>(e) >= a.emitters.size()) return -1;
  AudioEmitter* em = a.emitters[e].get();
  if (em == nullptr || !em->active) {
    if (Core_GeneralLog() != nullptr)
      Core_GeneralLog()->Output("Audio_PlaySound Attempting to play sound on inactive emitter %d\n", e);
    return -1;
  }
  CAudioSound* s = nullptr;
  int32_t failure = 0;
  AudioVoice* v = Audio_VoiceForPlay(index, priority, &s, &failure);
  if (v == nullptr) return failure;
  Audio_InitVoice(v, index, priority, loop);
  em->AddVoice(v);
  Audio_LogALError("Error prior to playing sample\n");
  ALuint src = AudioVoice_Source(v);
  // The position is in world coordinates, not relative to the listener. All source settings are
  // made before Audio_StartVoice, so the first samples are already placed and attenuated.
  alSourcei(src, AL_SOURCE_RELATIVE, 0);
  alSourcef(src, AL_MAX_DISTANCE, em->falloffMax);
  // sentGain records the gain handed to OpenAL, here the emitter's times the sound's.
  v->sentGain = em->gain * s->gain;
  alSourcef(src, AL_GAIN, v->sentGain);
  alSourcef(src, AL_PITCH, s->pitch * em->pitch);
  alSourcef(src, AL_REFERENCE_DISTANCE, em->falloffRef);
  alSourcef(src, AL_ROLLOFF_FACTOR, em->falloffFactor);
  alSource3f(src, AL_POSITION, em->x, em->y, em->z);
  alSource3f(src, AL_VELOCITY, em->vx, em->vy, em->vz);
  Audio_StartVoice(s, v);
  Audio_LogALError("Error playing sample\n");
  return v->voiceId;
}

// Plays at a fixed point with no emitter attached, so Audio_TickEmitters never moves the voice;
// velocity is zero and the falloff comes from the arguments.
int32_t Audio_PlaySoundAt(int32_t index, float x, float y, float z, float ref, float max, float factor,
                          int32_t loop, double priority) {
  AudioSystemState& a = Audio_State();
  if (!a.active) return -1;
  CAudioSound* s = nullptr;
  int32_t failure = 0;
  AudioVoice* v = Audio_VoiceForPlay(index, priority, &s, &failure);
  if (v == nullptr) return failure;
  Audio_InitVoice(v, index, priority, loop);
  Audio_LogALError("Error prior to playing sample\n");
  ALuint src = AudioVoice_Source(v);
  alSourcei(src, AL_SOURCE_RELATIVE, 0);
  v->sentGain = s->gain;
  alSourcef(src, AL_GAIN, s->gain);
  alSourcef(src, AL_PITCH, s->pitch);
  Audio_LogALError("Error setting sample buffer\n");
  alSourcef(src, AL_MAX_DISTANCE, max);
  Audio_LogALError("Error playing sample\n");
  alSourcef(src, AL_REFERENCE_DISTANCE, ref);
  alSourcef(src, AL_ROLLOFF_FACTOR, factor);
  alSource3f(src, AL_POSITION, x, y, z);
  alSource3f(src, AL_VELOCITY, 0, 0, 0);
  Audio_LogALError("Error updating sample position\n");
  Audio_StartVoice(s, v);
  return v->voiceId;
}

// The distance model belongs to the OpenAL context, so a change affects every source in it. A
// number outside 0 to 6 is logged and the current model stays.
void Audio_SetFalloffModel(int32_t model) {
  if (model < 0 || model > 6) {
    if (Core_GeneralLog() != nullptr) Core_GeneralLog()->Output("Attempting to set audio falloff to unknown model\n");
    return;
  }
  alDistanceModel(kModels[model]);
}

// The listener setters only store values; AudioListener::Apply sends them to OpenAL.
void Audio_ListenerSetPosition(float x, float y, float z) {
  if (AudioListener* l = Audio_State().listener.get()) l->x = x, l->y = y, l->z = z;
}

void Audio_ListenerSetVelocity(float x, float y, float z) {
  if (AudioListener* l = Audio_State().listener.get()) l->vx = x, l->vy = y, l->vz = z;
}

void Audio_ListenerSetOrientation(float atX, float atY, float atZ, float upX, float upY, float upZ) {
  AudioListener* l = Audio_State().listener.get();
  if (l == nullptr) return;
  l->atX = atX, l->atY = atY, l->atZ = atZ;
  l->upX = upX, l->upY = upY, l->upZ = upZ;
}

// Sends the stored listener to the current context, and does nothing when there is none.
void AudioListener::Apply() {
  if (alcGetCurrentContext() == nullptr) return;
  // Position is at 0 to 2, velocity at 3 to 5, orientation at 6 to 11. OpenAL wants the "at"
  // vector followed by the "up" vector, which is why `now + 6` can be passed as it is.
  const float now[12] = {x, y, z, vx, vy, vz, atX, atY, atZ, upX, upY, upZ};
  // An unchanged listener is not sent again; OpenAL keeps what it was given.
  bool same = sentValid;
  for (int i = 0; same && i < 12; ++i) same = now[i] == sent[i];
  if (same) return;
  // alGetError also clears the error, so each check reports only the call just before it.
  auto check = [](const char* format) {
    ALenum e = alGetError();
    if (e != AL_NO_ERROR && Core_GeneralLog() != nullptr) Core_GeneralLog()->Output(format, e);
  };
  alListener3f(AL_POSITION, x, y, z);
  check("Error setting listener position %d\n");
  alListener3f(AL_VELOCITY, vx, vy, vz);
  check("Error setting listener velocity %d\n");
  alListenerfv(AL_ORIENTATION, now + 6);
  check("Error setting listener orientation %d\n");
  for (int i = 0; i < 12; ++i) sent[i] = now[i];
  sentValid = true;
}

// Moves the playing voices along with their emitters and lets go of those that have finished.
void Audio_TickEmitters() {
  for (auto& em : Audio_State().emitters) {
    if (!em || !em->active || em->voices.empty()) continue;
    for (auto& slot : em->voices) {
      if (slot == nullptr) continue;
      AudioVoice* v = slot;
      if (AudioVoice_IsPlaying(v)) {
        ALuint src = AudioVoice_Source(v);
        alSource3f(src, AL_POSITION, em->x, em->y, em->z);
        alSource3f(src, AL_VELOCITY, em->vx, em->vy, em->vz);
        Audio_LogALError("Error updating emitter\n");
      } else {
        // A finished voice is detached here on both sides, which makes it and its slot available
        // again. `slot` is a reference, so the assignment empties the entry in the list itself.
        v->active = false;
        v->stopRequested = false;
        v->emitter = nullptr;
        slot = nullptr;
      }
    }
  }
}

// Clears the lists without following the pointers, so it does not matter whether the voices still
// exist. The emitters and their settings remain.
void Audio_ClearEmitterVoices() {
  for (auto& em : Audio_State().emitters)
    if (em) em->voices.clear();
}
