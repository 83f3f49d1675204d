// The OpenAL audio system: the sound table read from the game data, the voices that play its
// sounds on a fixed set of sources, the music voice, emitters and the listener. Identifiers: a
// number of 200000 or more is a voice id (200000 is the music voice, others count up from
// 200001 and are never reused), a smaller one a sound index. Everything here runs on the main
// thread; while the system is inactive every operation returns its default at once.
#pragma once

#include <AL/al.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class GameDataView;
struct GameDataChunk;
class SoundHardware;
class COggAudio;

constexpr int32_t AUDIO_MUSIC_VOICE_ID = 200000;
constexpr int32_t AUDIO_FIRST_VOICE_ID = 200001;

struct CAudioSound {
  std::string name;              // the file name, "sndAxe1.wav"
  std::string resourceName;      // the SOND entry's own name, "sndAxe1", by which code names it
  float gain = 1.0f;
  float pitch = 1.0f;
  const uint8_t* block = nullptr;  // the AUDO entry's bytes (after its size word), not owned
  uint32_t blockSize = 0;
  int32_t audioIndex = -1;
  ALuint buffer = 0;
  float fadeStep = 0.0f;
  int32_t fadeCount = 0;
  bool streamed = false;      // played from a file beside the game data
  bool compressed = false;    // Ogg data played from memory by a stream thread
  bool decodeAtLoad = false;  // Ogg data decoded into one buffer at preparation
  const uint8_t* data = nullptr;  // the Ogg bytes of compressed and decode-at-load sounds
  uint32_t dataSize = 0;
  std::string filePath;  // a streamed sound's resolved file; empty until its first play
  float length = -1.0f;

  bool Streams() const { return streamed || compressed; }
  void Prepare();
};

struct AudioEmitter;

struct AudioVoice {
  bool loop = false;
  bool active = false;
  bool streamed = false;
  bool stopRequested = false;
  int32_t sourceIndex = -1;
  int32_t voiceId = 0;
  int32_t soundIndex = 0;
  float priority = 1.0f;
  float gain = 1.0f;
  float fadeStep = 0.0f;
  int32_t fadeCount = 0;
  AudioEmitter* emitter = nullptr;
  float sentGain = -1.0f;  // the AL_GAIN last given to the source (the tick sends changes only)
};

struct AudioEmitter {
  float x = 0, y = 0, z = 0;
  float vx = 0, vy = 0, vz = 0;
  bool active = false;
  float falloffRef = 100.0f;
  float falloffMax = 100000.0f;
  float falloffFactor = 1.0f;
  float gain = 1.0f;
  float pitch = 1.0f;
  std::vector<AudioVoice*> voices;  // not owned; a slot may be empty

  void AddVoice(AudioVoice* v);
  void RemoveVoice(AudioVoice* v);
};

struct AudioListener {
  float x = 0, y = 0, z = 0;
  float vx = 0, vy = 0, vz = 0;
  float atX = 0, atY = 0, atZ = 1;
  float upX = 0, upY = 1, upZ = 0;
  void Apply();

  // What Apply last sent, so that an unchanged listener costs nothing.
  float sent[12] = {};
  bool sentValid = false;
};

// The system's state, one for the process.
struct AudioSystemState {
  bool active = false;
  int32_t sourceCount = 128;
  int32_t voiceLimit = 127;
  int32_t musicSource = 127;
  std::vector<ALuint> sources;
  std::vector<std::unique_ptr<CAudioSound>> sounds;  // by SOND index; null for an empty slot
  std::vector<std::unique_ptr<AudioVoice>> voices;   // voice i plays on source i
  std::unique_ptr<AudioVoice> music;
  int32_t queuedSound = -1;
  bool queuedLoop = false;
  bool queued = false;
  int32_t nextVoiceId = AUDIO_FIRST_VOICE_ID;
  std::vector<std::unique_ptr<AudioEmitter>> emitters;  // by emitter index; null: empty slot
  std::unique_ptr<AudioListener> listener;
  std::unique_ptr<COggAudio> ogg;
  SoundHardware* hardware = nullptr;
};
AudioSystemState& Audio_State();

// --- Switches and inputs from the runner ---------------------------------------------------

// "-noaudio" of the command line (also set when no audio device can be opened).
void Audio_SetNoAudio(bool on);
bool Audio_NoAudio();
// Milliseconds to whole steps at the current room speed (AudioHooks.roomSpeed), at least 1.
int32_t Audio_MillisecondsToTicks(int32_t milliseconds);

// --- Loading, start-up and end -----------------------------------------------------------

bool Audio_Load(const GameDataView& file, const GameDataChunk& chunk);
bool Audio_WAVs(const GameDataView& file, const GameDataChunk& chunk);
// newAudio: the option chunk selects this system.
void Audio_Init(SoundHardware* hardware, bool newAudio);
void Audio_CreateSources(int32_t count);
bool Audio_Prepare();
void Audio_SetChannelCount(int32_t count);
void Audio_Shutdown();
// Forgets every table (between tests and at game end); OpenAL must be shut down first.
void Audio_Reset();

int32_t Audio_Find(const char* name);
CAudioSound* Audio_GetSound(int32_t index);
int32_t Audio_GetType(int32_t index);
bool Audio_Exists(int32_t id);
float Audio_GetSoundGain(int32_t index);
float Audio_GetSoundPitch(int32_t index);
double Audio_GetSoundLength(int32_t id);
int32_t Audio_IsActive();
void Audio_CheckError(const char* tag);

// --- Voices and playback -----------------------------------------------------------------

int32_t Audio_PlaySound(int32_t index, double priority, int32_t loop);
// The fields every play sets: a new voice id, gain 1, no fade.
void Audio_InitVoice(AudioVoice* v, int32_t index, double priority, int32_t loop);
AudioVoice* Audio_ChooseVoice(float priority, const CAudioSound* sound);
// The sound and a chosen voice for a play; null when there is none, *failure then holding what
// the play returns (0 and a log line for a missing sound, -1 when no voice is free).
AudioVoice* Audio_VoiceForPlay(int32_t index, double priority, CAudioSound** sound, int32_t* failure);
bool Audio_StartVoice(CAudioSound* sound, AudioVoice* voice);
AudioVoice* Audio_FindVoice(int32_t voiceId);
void AudioVoice_Stop(AudioVoice* v);
void AudioVoice_Pause(AudioVoice* v);
void AudioVoice_Resume(AudioVoice* v);
void AudioVoice_Release(AudioVoice* v);
// The OpenAL source a voice plays on; 0 when its source index is out of range.
ALuint AudioVoice_Source(const AudioVoice* v);
// Logs text when OpenAL has an error pending (and clears it).
void Audio_LogALError(const char* text);
bool AudioVoice_IsPlaying(const AudioVoice* v);
bool AudioVoice_IsPaused(const AudioVoice* v);
void AudioVoice_FadeGain(AudioVoice* v, float gain, int32_t milliseconds);
void Audio_StopSound(int32_t id);
void Audio_PauseSound(int32_t id);
void Audio_ResumeSound(int32_t id);
void Audio_StopAll();
void Audio_PauseAll();
void Audio_ResumeAll();
bool Audio_IsPlaying(int32_t id);
bool Audio_IsPaused(int32_t id);
void Audio_SetGain(int32_t id, float gain, int32_t milliseconds);
void Audio_SetPitch(int32_t id, float pitch);
void Audio_PlayMusic(int32_t index, bool loop);
void Audio_StopMusic();
void Audio_PauseMusic();
void Audio_ResumeMusic();
bool Audio_MusicIsPlaying();
void Audio_SetMusicGain(float gain, int32_t milliseconds);
void Audio_SetMasterGain(float gain);
void Audio_Tick();

// --- Emitters and listener ---------------------------------------------------------------

int32_t Audio_EmitterCreate();
void Audio_EmitterFree(int32_t e);
bool Audio_EmitterExists(int32_t e);
void Audio_EmitterSetPosition(int32_t e, float x, float y, float z);
void Audio_EmitterSetVelocity(int32_t e, float x, float y, float z);
void Audio_EmitterSetGain(int32_t e, float gain);
void Audio_EmitterSetPitch(int32_t e, float pitch);
void Audio_EmitterSetFalloff(int32_t e, float ref, float max, float factor);
int32_t Audio_PlaySoundOn(int32_t e, int32_t index, int32_t loop, double priority);
int32_t Audio_PlaySoundAt(int32_t index, float x, float y, float z, float ref, float max, float factor,
                          int32_t loop, double priority);
void Audio_SetFalloffModel(int32_t model);
void Audio_ListenerSetPosition(float x, float y, float z);
void Audio_ListenerSetVelocity(float x, float y, float z);
void Audio_ListenerSetOrientation(float atX, float atY, float atZ, float upX, float upY, float upZ);
// The emitter step of the tick.
void Audio_TickEmitters();
// Empties every emitter's voice list (the voices it refers to are about to go).
void Audio_ClearEmitterVoices();
