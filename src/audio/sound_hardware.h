// The sound hardware: the owner of the OpenAL device for both sound systems, the samples of the
// legacy system (each on four sources used in turn), frame-by-frame volume fades, and music
// files played through the command interpreter of mci.h under the alias "MediaFile<n>".
#pragma once

#include <AL/al.h>
#include <AL/alc.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CStream;

struct SoundSample {
  ALuint buffer = 0;
  ALuint sources[4] = {};
  int32_t next = 0;
  float volume = 1.0f;
  float fadeStep = 0.0f;
  int32_t fadeFrames = 0;
};

struct SoundSlot {
  bool used = false;
  int32_t kind = 0;  // 0 normal, 1 music, 2 3-D
  std::unique_ptr<SoundSample> sample;
};

class SoundHardware {
 public:
  void Init();
  void Quit();
  void Tick();
  std::unique_ptr<SoundSample> Load(const uint8_t* data, uint32_t size);
  void Play(SoundSample* s, bool loop);
  void Stop(SoundSample* s);
  bool Playing(SoundSample* s);
  // target null: the music channel.
  void SetVolume(SoundSample* target, float volume, int32_t milliseconds);
  void SetMasterVolume(float volume) { masterVolume_ = volume; }
  float MasterVolume() const { return masterVolume_; }
  void PlayMP3(const char* fileName, bool loop);
  void PlayMIDI(const char* fileName, bool loop);
  void StopMusic();
  bool PlayingMP3();

 private:
  float masterVolume_ = 1.0f;
};

// Opens the OpenAL device for SoundHardware::Init and adds the context attributes it needs
// (a loopback device in tests). The default opens the system's default device.
// The open device and context, null when none.
ALCdevice* SoundHardware_Device();

// The state of the hardware layer, one for the process.
struct SoundHardwareState {
  std::unique_ptr<SoundHardware> hardware;
  bool initialised = false;
  ALCdevice* device = nullptr;
  ALCcontext* context = nullptr;
  std::string musicName;  // the current music file
  float musicVolume = 1.0f;
  float musicFadeStep = 0.0f;
  int32_t musicFadeFrames = 0;
  int32_t mciAlias = 0;  // 0: no file open
  std::vector<SoundSlot> slots;  // by hardware sound id
};
SoundHardwareState& SoundHardware_State();

// Game preparation: creates and starts the hardware, then the audio system.
bool Sound_StartHardware();
// After the main loop: shuts the audio system and the device down.
void Sound_Quit();
// Once per frame before the step.
void Sound_Tick();

int32_t SoundSlot_Alloc(int32_t kind);
int32_t SoundSlot_LoadData(const uint8_t* block, uint32_t blockSize, bool hasBlock, int32_t kind);
int32_t SoundSlot_LoadStream(CStream* stream, int32_t kind);
SoundSlot* SoundSlot_Get(int32_t id);
void Sound_SetVolume(int32_t id, float volume, int32_t milliseconds);
void Sound_StopAll();
void Sound_SetMasterVolume(float volume);

void MP3_Play(const char* fileName, bool loop);
void MP3_Stop();
void MP3_SetVolume(float volume);
bool MP3_IsActive();
bool MP3_IsPlaying();
void MP3_Pause();
void MP3_Resume();
void MP3_Tick();
