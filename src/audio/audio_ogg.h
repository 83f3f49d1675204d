// Ogg Vorbis streaming: up to four stream threads decode streamed and compressed sounds a piece
// at a time into two OpenAL buffers per channel that take turns on the channel's source.
// Channel c is source c; it belongs to thread c mod 4. The main thread posts one-byte commands
// and reads back whether a channel is still in use; threads hand back error texts that the main
// thread prints once per frame. Also the load-time decoder of Ogg sounds into one buffer.
#pragma once

#include <AL/al.h>
#include <tremor/ivorbisfile.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/threads.h"

struct CAudioSound;
struct AudioVoice;
class COggThread;

enum OggCommand : uint8_t {
  OGG_NONE = 0,
  OGG_PLAY = 1,
  OGG_LOOP_BIT = 2,
  OGG_PAUSE_MARK = 4,
  OGG_STOP = 8,
};

struct SOggChannel {
  OggVorbis_File decoder{};
  int32_t channels = 0;  // of the open stream
  int32_t rate = 0;
  ALuint buffers[2] = {0, 0};
  ALuint source = 0;
  int32_t number = -1;
  const CAudioSound* sound = nullptr;
  // The bytes the in-memory callbacks read: the sound's data, or a whole file read for a
  // streamed sound.
  const uint8_t* memory = nullptr;
  uint32_t memorySize = 0;
  uint32_t position = 0;
  std::vector<uint8_t> fileBytes;
  int32_t state = 0;  // 0 idle, 1 playing once, 2 looped, 3 draining
  bool buffersCreated = false;
  std::atomic<bool> inUse{false};
  uint8_t command = 0;
  const CAudioSound* pendingSound = nullptr;

  SOggChannel() = default;
  SOggChannel(const SOggChannel&) = delete;
  ~SOggChannel();
  void CreateBuffers(ALuint src);
  void Start(COggThread* t, bool loop, bool paused);
  void Refill(COggThread* t, bool loop);
  int32_t Decode(COggThread* t, ALuint buffer, bool loop);
  void StopStream();
  bool OpenFile(const char* path, COggThread* t);
  bool OpenMemory(COggThread* t);
};

class COggThread {
 public:
  COggThread();
  ~COggThread();
  void Reset();
  bool Start(int32_t index, int32_t step, int32_t count, const std::vector<ALuint>& sources);
  void Play(int32_t slot, const CAudioSound* sound, bool loop);
  void SetPaused(int32_t slot, bool paused);
  void Stop(int32_t slot);
  void FlushMessages();
  void Shutdown();
  void Free();
  void Log(const char* format, ...);

  bool started = false;
  int32_t index = -1;
  std::vector<std::unique_ptr<SOggChannel>> channels;
  std::vector<uint8_t> decodeBuffer;

 private:
  static uint32_t ThreadProc(Thread* thread);
  void Run();
  void CloseAll();

  char messages_[2048] = {};
  bool hasMessages_ = false;
  bool quit_ = false;
  std::vector<uint8_t> commandCopies_;
  std::vector<const CAudioSound*> soundCopies_;
  std::unique_ptr<Mutex> lock_;
  std::unique_ptr<Thread> thread_;
};

class COggAudio {
 public:
  COggAudio() = default;
  ~COggAudio();
  void Init(int32_t threadCount, int32_t sourceCount, int32_t musicChannel);
  // The thread serving the channel (started on first use) and its slot; null when it cannot start.
  COggThread* GetThread(int32_t channel, int32_t* slot);
  bool PlaySound(int32_t channel, const CAudioSound* sound, bool loop);
  void Stop(int32_t channel);
  void Pause(int32_t channel);
  void Resume(int32_t channel);
  void Update(const std::vector<std::unique_ptr<AudioVoice>>& voices, AudioVoice* music);

  const std::vector<std::unique_ptr<COggThread>>& Threads() const { return threads_; }

 private:
  std::vector<std::unique_ptr<COggThread>> threads_;
  int32_t threadCount_ = 0;
  int32_t sourceCount_ = 0;
  int32_t channelCount_ = 0;
  int32_t musicChannel_ = -1;
  SOggChannel* musicRecord_ = nullptr;
};

// 0.0: no length is computed for Ogg sounds.
double Audio_OggSoundLength(const CAudioSound* sound);
// Decodes a kind-103 sound into one OpenAL buffer; 0 on failure.
ALuint DecompressOgg(CAudioSound* sound);
// The decoder over bytes in memory, for tests and fuzzing: the PCM of a whole Ogg image, or
// false when it is refused. Channels and rate describe the stream.
bool Ogg_DecodeMemory(const uint8_t* data, uint32_t size, std::vector<uint8_t>* pcm, int32_t* channels,
                      int32_t* rate);
