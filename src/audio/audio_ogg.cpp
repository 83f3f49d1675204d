/*
 * Plays Ogg Vorbis sounds on background threads and decodes whole sounds at load time. COggAudio
 * maps a source number to a thread and a slot, and leaves a command there under the thread's lock.
 * The thread's loop picks commands up, opens a decoder over bytes in memory and keeps two OpenAL
 * buffers per channel filled. The way back is the atomic `inUse` flag: the thread clears it when a
 * stream is over, and COggAudio::Update then releases the voice. Init has to run before any other
 * call on the manager.
 */
#include "audio/audio_ogg.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "audio/audio_system.h"
#include "core/clock.h"
#include "core/console.h"
#include "core/memory_manager.h"
#include "data/file_sandbox.h"

namespace {

// PCM bytes per stream buffer. For 16-bit stereo that is 8192 frames, about 186 ms at 44.1 kHz, so
// two buffers outlast many of the thread's 16 ms rounds.
constexpr int32_t kDecodeBytes = 32768;
// A stream longer than this many bytes of PCM is refused by the load-time decoder (about
// three hours of stereo at 44.1 kHz); a damaged header can claim any length.
constexpr int64_t kMaxDecodedBytes = int64_t{2} << 30;

// Works like fread over the channel's bytes. The byte count returned equals the item count because
// the decoder library reads with an item size of 1. With 10 bytes left and 20 wanted it copies 10;
// a return of 0 means the end.
size_t MemoryRead(void* dst, size_t size, size_t count, void* source) {
  auto* c = static_cast<SOggChannel*>(source);
  uint64_t want = uint64_t{size} * count;
  uint64_t left = c->memorySize - c->position;
  size_t n = static_cast<size_t>(want < left ? want : left);
  if (n > 0) std::memcpy(dst, c->memory + c->position, n);
  c->position += static_cast<uint32_t>(n);
  return n;
}

// Seeking exactly to the end is allowed, as the library does that to learn the length. A target
// outside the data fails and leaves the position at the end, so a following read returns nothing.
int MemorySeek(void* source, ogg_int64_t offset, int origin) {
  auto* c = static_cast<SOggChannel*>(source);
  int64_t base;
  switch (origin) {
    case SEEK_SET: base = 0; break;
    case SEEK_CUR: base = c->position; break;
    case SEEK_END: base = c->memorySize; break;
    default: return -1;
  }
  int64_t p = base + offset;
  if (p < 0 || p > static_cast<int64_t>(c->memorySize)) {
    c->position = c->memorySize;
    return -1;
  }
  c->position = static_cast<uint32_t>(p);
  return 0;
}

// The bytes belong to the channel's file copy or to the sound, so closing the decoder frees
// nothing.
int MemoryClose(void*) { return 0; }
long MemoryTell(void* source) { return static_cast<long>(static_cast<SOggChannel*>(source)->position); }

// Supplying seek and tell makes the stream seekable, which both the total length and the rewind of
// a loop depend on.
const ov_callbacks kMemoryCallbacks = {MemoryRead, MemorySeek, MemoryClose, MemoryTell};

ALenum FormatOf(int32_t channels) { return channels == 1 ? AL_FORMAT_MONO16 : AL_FORMAT_STEREO16; }

// Opens the decoder over the channel's memory; fills channels and rate. Streams of more than two
// channels are refused: they would play as noise.
int OpenDecoder(SOggChannel* c) {
  // A channel is reused for many streams, so reading has to restart at the first byte.
  c->position = 0;
  int r = ov_open_callbacks(c, &c->decoder, nullptr, 0, kMemoryCallbacks);
  if (r != 0) return r;
  vorbis_info* info = ov_info(&c->decoder, -1);
  if (info == nullptr || info->channels < 1 || info->channels > 2 || info->rate <= 0) {
    // The library has opened the stream at this point, so refusing it means closing it here;
    // callers treat any non-zero result as not open.
    ov_clear(&c->decoder);
    return OV_EBADHEADER;
  }
  c->channels = info->channels;
  c->rate = static_cast<int32_t>(info->rate);
  return 0;
}

}  // namespace

// --- Channels (stream thread) ----------------------------------------------------------------

SOggChannel::~SOggChannel() {
  // The decoder of a streaming channel is open exactly while `state` is not 0. The load-time
  // functions leave `state` alone and close their decoder themselves.
  if (state != 0) ov_clear(&decoder);
  if (buffersCreated) alDeleteBuffers(2, buffers);
}

// The two buffers are made once and serve every stream this channel plays on its source.
void SOggChannel::CreateBuffers(ALuint src) {
  source = src;
  // Reports an error left by earlier calls first, so the next check speaks for alGenBuffers alone.
  Audio_CheckError("SOggChannel before alGenBuffers");
  alGenBuffers(2, buffers);
  Audio_CheckError("SOggChannel alGenBuffers");
  buffersCreated = true;
}

// Reads the whole file and decodes from that copy. `memory` points into fileBytes, which must
// therefore stay unchanged until the decoder is closed.
bool SOggChannel::OpenFile(const char* path, COggThread* t) {
  int32_t size = 0;
  uint8_t* bytes = LoadSave_ReadWholeFile(path, &size);
  if (bytes == nullptr) {
    t->Log("Could not open Ogg file %s\n", path);
    return false;
  }
  fileBytes.assign(bytes, bytes + size);
  MemoryManager::Release(bytes);
  memory = fileBytes.data();
  memorySize = static_cast<uint32_t>(fileBytes.size());
  int r = OpenDecoder(this);
  if (r != 0) {
    t->Log("ov_open error %d\n", r);
    fileBytes.clear();
    return false;
  }
  return true;
}

// Decodes straight from the sound's own bytes without a copy, so they must stay in place until the
// stream has stopped.
bool SOggChannel::OpenMemory(COggThread* t) {
  memory = sound->data;
  memorySize = sound->dataSize;
  int r = OpenDecoder(this);
  if (r != 0) {
    t->Log("ov_open_callbacks error %d\n", r);
    return false;
  }
  return true;
}

// Opens the stream, fills up to two buffers and starts the source. From here `state` is 1 for a
// single play and 2 for a loop; Refill sets 3 when no more data comes, and 0 means closed.
void SOggChannel::Start(COggThread* t, bool loop, bool paused) {
  bool opened = sound->streamed ? OpenFile(sound->filePath.c_str(), t) : OpenMemory(t);
  if (!opened) {
    // Nothing will play: let the voice go at the next tick.
    inUse.store(false);
    return;
  }
  state = loop ? 2 : 1;
  alGetError();
  // A source that still has a static buffer attached refuses queued ones, so it is detached first.
  alSourcei(source, AL_BUFFER, 0);
  if (ALenum e = alGetError(); e != AL_NO_ERROR) t->Log("AL Error %x detaching buffer", e);
  // Decode does the looping. A looping source would never report its buffers as processed, and
  // Refill would have nothing to replace.
  alSourcei(source, AL_LOOPING, 0);
  if (ALenum e = alGetError(); e != AL_NO_ERROR) t->Log("AL Error %x set looping to false", e);
  if (Decode(t, buffers[0], loop) > 0) {
    // A short sound may fit into the first buffer; then only that one is queued.
    int queued = Decode(t, buffers[1], loop) > 0 ? 2 : 1;
    alSourceQueueBuffers(source, queued, buffers);
    alSourcePlay(source);
    // Playing before pausing puts the source in the paused state, which is what COggAudio::Resume
    // looks for.
    if (paused) alSourcePause(source);
  } else {
    StopStream();
    inUse.store(false);
  }
}

// Fills one buffer with up to kDecodeBytes and returns the bytes written; 0 means nothing to
// queue. Several reads are needed because ov_read returns only a small piece at a time.
int32_t SOggChannel::Decode(COggThread* t, ALuint buffer, bool loop) {
  int32_t total = 0;
  bool seekedEmpty = false;
  char* out = reinterpret_cast<char*>(t->decodeBuffer.data());
  while (total < kDecodeBytes) {
    int section = 0;
    long n = ov_read(&decoder, out + total, kDecodeBytes - total, &section);
    if (n > 0) {
      total += static_cast<int32_t>(n);
      seekedEmpty = false;
    } else if (n < 0) {
      t->Log("ov_read error: %d\n", static_cast<int>(n));
      // An error is treated as the end: Start closes the stream on 0, and Refill lets the queued
      // rest play out.
      return 0;
    } else {
      // At the end a loop rewinds and goes on in the same buffer, so there is no gap: a 20000-byte
      // sound is followed by 12768 bytes of its next pass. A second empty read right after a
      // rewind means there is no audio at all, and the break prevents an endless loop.
      if (!loop || seekedEmpty) break;
      int r = ov_raw_seek(&decoder, 0);
      if (r != 0) {
        t->Log("ov_raw_seek error %d\n", r);
        break;
      }
      seekedEmpty = true;
    }
  }
  if (total > 0) alBufferData(buffer, FormatOf(channels), out, total, rate);
  return total;
}

// Replaces the buffers the source has finished with. Once state is 3 they are only taken off, and
// the stream closes when the source has played the rest.
void SOggChannel::Refill(COggThread* t, bool loop) {
  ALint processed = 0;
  alGetSourcei(source, AL_BUFFERS_PROCESSED, &processed);
  for (ALint i = 0; i < processed; ++i) {
    ALuint b = 0;
    alSourceUnqueueBuffers(source, 1, &b);
    if (state == 3 || Decode(t, b, loop) < 1)
      state = 3;
    else
      alSourceQueueBuffers(source, 1, &b);
  }
  ALint st = 0;
  alGetSourcei(source, AL_SOURCE_STATE, &st);
  if (st == AL_STOPPED) {
    if (state == 3) {
      StopStream();
      inUse.store(false);
    } else {
      // Stopped with data still to come means both buffers ran out before this round, so playback
      // is started again. A paused source is not in the stopped state and is left alone.
      alSourcePlay(source);
    }
  }
}

// Leaves `inUse` to the caller: when a new play replaces a running stream the flag must stay set,
// or Update would release the voice in between.
void SOggChannel::StopStream() {
  if (state == 0) return;
  // Stopping marks all queued buffers as processed, and only processed buffers can be unqueued.
  alSourceStop(source);
  ALint queued = 0;
  alGetSourcei(source, AL_BUFFERS_QUEUED, &queued);
  for (ALint i = 0; i < queued; ++i) {
    ALuint b = 0;
    alSourceUnqueueBuffers(source, 1, &b);
  }
  ov_clear(&decoder);
  fileBytes.clear();
  state = 0;
}

// --- Threads ----------------------------------------------------------------------------------

COggThread::COggThread() { Reset(); }
COggThread::~COggThread() { Shutdown(); }

void COggThread::Reset() {
  messages_[0] = '\0';
  hasMessages_ = quit_ = started = false;
  index = -1;
  channels.clear();
  decodeBuffer.clear();
  commandCopies_.clear();
  soundCopies_.clear();
}

// Sets up the channels and starts the thread. Channels are dealt out in steps: thread 1 of 4 with
// three channels serves sources 1, 5 and 9.
bool COggThread::Start(int32_t t, int32_t step, int32_t count, const std::vector<ALuint>& sources) {
  channels.clear();
  for (int32_t i = 0; i < count; ++i) channels.push_back(std::make_unique<SOggChannel>());
  hasMessages_ = quit_ = false;
  index = t;
  decodeBuffer.assign(kDecodeBytes, 0);
  for (int32_t i = 0; i < count; ++i) {
    int32_t n = t + i * step;
    channels[i]->number = n;
    channels[i]->CreateBuffers(static_cast<size_t>(n) < sources.size() ? sources[n] : 0);
  }
  // Run uses the copies, the lock and the decode buffer from its first round, so they must exist
  // before the thread starts.
  commandCopies_.assign(count, 0);
  soundCopies_.assign(count, nullptr);
  lock_ = std::make_unique<Mutex>("OggMutex");
  thread_ = std::make_unique<Thread>();
  if (!thread_->Start(ThreadProc, this)) {
    if (Core_GeneralLog() != nullptr) Core_GeneralLog()->Output("Error %d creating ogg thread\n", thread_->LastError());
    // Leaves `started` false, so the next GetThread tries again.
    Free();
    return false;
  }
  started = true;
  return true;
}

// Leaves a command that replaces one not yet picked up. `inUse` is set here rather than by the
// thread, since Update would otherwise take the waiting voice for finished.
void COggThread::Play(int32_t slot, const CAudioSound* sound, bool loop) {
  MutexLock hold(*lock_);
  SOggChannel& c = *channels[slot];
  c.command = loop ? (OGG_PLAY | OGG_LOOP_BIT) : OGG_PLAY;
  c.pendingSound = sound;
  c.inUse.store(true);
}

void COggThread::Stop(int32_t slot) {
  MutexLock hold(*lock_);
  // The in-use flag stays set until the thread has stopped the stream: a voice released
  // earlier could hand the source to a plain sound while the stream still holds it.
  channels[slot]->command = OGG_STOP;
}

void COggThread::SetPaused(int32_t slot, bool paused) {
  MutexLock hold(*lock_);
  SOggChannel& c = *channels[slot];
  // Only a play still waiting can be marked; once Run has taken it, the command is empty and
  // COggAudio acts on the source directly.
  if (!(c.command & OGG_PLAY)) return;
  if (paused)
    c.command |= OGG_PAUSE_MARK;
  else
    c.command &= static_cast<uint8_t>(~OGG_PAUSE_MARK);
}

// Collects text for FlushMessages; what does not fit in the message buffer is cut off. It takes
// the lock itself, and Run calls the stream code only after letting go of that lock.
void COggThread::Log(const char* format, ...) {
  char text[256];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  MutexLock hold(*lock_);
  hasMessages_ = true;
  size_t used = std::strlen(messages_);
  size_t room = sizeof messages_ - 1 - used;
  std::strncat(messages_, text, room);
}

void COggThread::FlushMessages() {
  if (!lock_) return;
  MutexLock hold(*lock_);
  if (!hasMessages_) return;
  if (Core_GeneralLog() != nullptr) {
    Core_GeneralLog()->Output("(%d): ", index);
    Core_GeneralLog()->Output("%s", messages_);
  }
  messages_[0] = '\0';
  hasMessages_ = false;
}

uint32_t COggThread::ThreadProc(Thread* thread) {
  static_cast<COggThread*>(thread->Argument())->Run();
  return 0;
}

// Each round takes the commands under the lock and then works on its copies, so slow file reads
// and decoding do not hold up Play or Stop.
void COggThread::Run() {
  for (;;) {
    int64_t t0 = Clock_Microseconds();
    bool quit;
    {
      MutexLock hold(*lock_);
      quit = quit_;
      for (size_t i = 0; i < channels.size(); ++i) {
        commandCopies_[i] = channels[i]->command;
        soundCopies_[i] = channels[i]->pendingSound;
        channels[i]->command = OGG_NONE;
      }
    }
    if (quit) {
      CloseAll();
      return;
    }
    for (size_t i = 0; i < channels.size(); ++i) {
      SOggChannel& c = *channels[i];
      uint8_t cmd = commandCopies_[i];
      if (cmd == 0 && c.state == 0) continue;
      // A new play also ends the stream that is running, because both use the same source and
      // buffers.
      if (((cmd & OGG_PLAY) || cmd == OGG_STOP) && c.state != 0) c.StopStream();
      // Done even when no stream was open: a stop may have overwritten a play that was never
      // started, and its voice still has to be let go.
      if (cmd == OGG_STOP) c.inUse.store(false);
      if (cmd & OGG_PLAY) {
        c.sound = soundCopies_[i];
        if (c.sound != nullptr) c.Start(this, (cmd & OGG_LOOP_BIT) != 0, (cmd & OGG_PAUSE_MARK) != 0);
      }
      if (c.state != 0) c.Refill(this, c.state == 2);
    }
    int64_t ms = (Clock_Microseconds() - t0) / 1000;
    // Rounds are paced to about 16 ms: after 5 ms of work it sleeps 11, after 20 ms not at all.
    if (16 - ms > 0) Thread_Sleep(static_cast<uint32_t>(16 - ms));
  }
}

void COggThread::CloseAll() {
  for (auto& c : channels) {
    if (c->state != 0) {
      c->StopStream();
      c->inUse.store(false);
    }
  }
}

void COggThread::Shutdown() {
  if (!started) return;
  {
    MutexLock hold(*lock_);
    quit_ = true;
  }
  // The thread must have ended before Free destroys the channels and the lock it uses.
  thread_->Join();
  Free();
}

void COggThread::Free() {
  thread_.reset();
  channels.clear();
  decodeBuffer.clear();
  commandCopies_.clear();
  soundCopies_.clear();
  lock_.reset();
  started = false;
}

// --- The manager (main thread) --------------------------------------------------------------

COggAudio::~COggAudio() {
  for (auto& t : threads_) t->Shutdown();
  threads_.clear();
  musicRecord_ = nullptr;
}

// The thread count must be at least 1, as it divides. The channel count is rounded up to a
// multiple of it: 10 sources on 3 threads give 12. No thread runs yet; GetThread starts each on
// first use.
void COggAudio::Init(int32_t threadCount, int32_t sourceCount, int32_t musicChannel) {
  threadCount_ = threadCount;
  sourceCount_ = sourceCount;
  channelCount_ = threadCount * ((sourceCount + threadCount - 1) / threadCount);
  threads_.clear();
  for (int32_t i = 0; i < threadCount; ++i) threads_.push_back(std::make_unique<COggThread>());
  musicChannel_ = musicChannel;
  musicRecord_ = nullptr;
}

// Finds the thread and slot for a source number: with 4 threads, channel 6 is slot 1 of thread 2.
// Returns null for a number out of range or when the thread cannot start.
COggThread* COggAudio::GetThread(int32_t channel, int32_t* slot) {
  if (channel < 0 || channel >= sourceCount_ || threadCount_ <= 0) return nullptr;
  int32_t t = channel % threadCount_;
  *slot = channel / threadCount_;
  COggThread* thread = threads_[t].get();
  if (!thread->started) {
    // How many sources fall to this thread: of 10 sources on 4 threads, thread 1 gets 3 and thread
    // 2 gets 2.
    int32_t count = (sourceCount_ - t + threadCount_ - 1) / threadCount_;
    if (!thread->Start(t, threadCount_, count, Audio_State().sources)) return nullptr;
    // The music channel's record exists only once its own thread has created its channels.
    if (musicChannel_ >= 0 && musicChannel_ % threadCount_ == t)
      musicRecord_ = thread->channels[musicChannel_ / threadCount_].get();
  }
  return thread;
}

// True means only that the command was left. If the thread then fails to open the sound, it clears
// `inUse` and the voice goes at a later Update.
bool COggAudio::PlaySound(int32_t channel, const CAudioSound* sound, bool loop) {
  if (sound->streamed && sound->filePath.empty()) {
    if (Core_GeneralLog() != nullptr)
      Core_GeneralLog()->Output("COggAudio::PlaySound- could not find audio file for sound %s\n", sound->name.c_str());
    return false;
  }
  int32_t slot = 0;
  COggThread* t = GetThread(channel, &slot);
  if (t == nullptr) return false;
  t->Play(slot, sound, loop);
  return true;
}

void COggAudio::Stop(int32_t channel) {
  int32_t slot = 0;
  if (COggThread* t = GetThread(channel, &slot)) t->Stop(slot);
}

void COggAudio::Pause(int32_t channel) {
  const auto& sources = Audio_State().sources;
  if (channel < 0 || static_cast<size_t>(channel) >= sources.size()) return;
  ALint st = 0;
  alGetSourcei(sources[channel], AL_SOURCE_STATE, &st);
  if (st == AL_PLAYING) {
    alSourcePause(sources[channel]);
  } else if (st != AL_PAUSED) {
    // Neither playing nor paused can mean that the play command is still waiting, so the pause is
    // noted on it and Start applies it.
    int32_t slot = 0;
    if (COggThread* t = GetThread(channel, &slot)) t->SetPaused(slot, true);
  }
}

void COggAudio::Resume(int32_t channel) {
  const auto& sources = Audio_State().sources;
  if (channel < 0 || static_cast<size_t>(channel) >= sources.size()) return;
  ALint st = 0;
  alGetSourcei(sources[channel], AL_SOURCE_STATE, &st);
  if (st == AL_PAUSED) {
    alSourcePlay(sources[channel]);
  } else if (st != AL_PLAYING) {
    int32_t slot = 0;
    if (COggThread* t = GetThread(channel, &slot)) t->SetPaused(slot, false);
  }
}

void COggAudio::Update(const std::vector<std::unique_ptr<AudioVoice>>& voices, AudioVoice* music) {
  for (auto& t : threads_) {
    if (!t->started) continue;
    t->FlushMessages();
    for (auto& c : t->channels) {
      // The numbers rise within a thread, so the first one beyond the voices ends the search.
      if (c->number >= static_cast<int32_t>(voices.size())) break;
      AudioVoice* v = voices[c->number].get();
      if (v->active && v->streamed && !c->inUse.load()) AudioVoice_Release(v);
    }
  }
  if (music != nullptr && music->active && music->streamed && musicRecord_ != nullptr && !musicRecord_->inUse.load())
    AudioVoice_Release(music);
}

// --- Load-time decoding -----------------------------------------------------------------------

double Audio_OggSoundLength(const CAudioSound*) { return 0.0; }

// Decodes a whole sound into 16-bit PCM. Returns false when it cannot be opened or its length is
// unusable; a stream that breaks off early still succeeds, with `pcm` cut to what was decoded.
bool Ogg_DecodeMemory(const uint8_t* data, uint32_t size, std::vector<uint8_t>* pcm, int32_t* channels,
                      int32_t* rate) {
  SOggChannel c;
  c.memory = data;
  c.memorySize = size;
  if (data == nullptr || size == 0 || OpenDecoder(&c) != 0) return false;
  int64_t frames = ov_pcm_total(&c.decoder, -1);
  int64_t expected = frames * c.channels * 2;
  if (frames <= 0 || expected > kMaxDecodedBytes) {
    ov_clear(&c.decoder);
    return false;
  }
  pcm->assign(static_cast<size_t>(expected), 0);
  int64_t decoded = 0;
  while (decoded < expected) {
    int section = 0;
    // Reads are capped at 1 MiB because ov_read takes an int, while the remaining size may be as
    // large as 2^31.
    int64_t left = expected - decoded;
    long n = ov_read(&c.decoder, reinterpret_cast<char*>(pcm->data()) + decoded,
                     static_cast<int>(left < (1 << 20) ? left : (1 << 20)), &section);
    if (n < 1) break;
    decoded += n;
  }
  pcm->resize(static_cast<size_t>(decoded));
  *channels = c.channels;
  *rate = c.rate;
  ov_clear(&c.decoder);
  return true;
}

// Decodes the whole sound into a new OpenAL buffer and returns its name, or 0 on failure.
ALuint DecompressOgg(CAudioSound* s) {
  if (s->data == nullptr || s->dataSize == 0) return 0;
  if (Core_GeneralLog() != nullptr) Core_GeneralLog()->Output("Decoding ogg %s ...\n", s->name.c_str());
  SOggChannel c;
  c.sound = s;
  c.memory = s->data;
  c.memorySize = s->dataSize;
  int r = OpenDecoder(&c);
  if (r != 0) {
    if (Core_GeneralLog() != nullptr) Core_GeneralLog()->Output("Error %d opening ogg stream for %s\n", r, s->name.c_str());
    return 0;
  }
  int32_t frameBytes = c.channels == 1 ? 2 : 4;
  int64_t expected = ov_pcm_total(&c.decoder, -1) * frameBytes;
  // A damaged header can give a negative or absurd length: refuse it rather than allocate it.
  if (expected <= 0 || expected > kMaxDecodedBytes) {
    if (Core_GeneralLog() != nullptr)
      Core_GeneralLog()->Output("ERROR: failed to allocate buffer of %lld bytes for sound %s\n",
                           static_cast<long long>(expected), s->name.c_str());
    ov_clear(&c.decoder);
    return 0;
  }
  std::vector<uint8_t> pcm(static_cast<size_t>(expected));
  int64_t decoded = 0;
  while (decoded < expected) {
    int section = 0;
    int64_t left = expected - decoded;
    long n = ov_read(&c.decoder, reinterpret_cast<char*>(pcm.data()) + decoded,
                     static_cast<int>(left < (1 << 20) ? left : (1 << 20)), &section);
    if (n < 1) {
      if (n < 0 && Core_GeneralLog() != nullptr) Core_GeneralLog()->Output("ov_read error: %d\n", static_cast<int>(n));
      break;
    }
    decoded += n;
  }
  if (decoded != expected && Core_GeneralLog() != nullptr)
    Core_GeneralLog()->Output("Ogg unexpected decompressed size: %d (expected: %d)\n", static_cast<int>(decoded),
                         static_cast<int>(expected));
  ALuint buffer = 0;
  alGenBuffers(1, &buffer);
  // Only the bytes really decoded are uploaded. OpenAL copies them, so `pcm` may go when the
  // function returns.
  alBufferData(buffer, FormatOf(c.channels), pcm.data(), static_cast<ALsizei>(decoded), c.rate);
  Audio_CheckError("DecompressOgg: alBufferData");
  ov_clear(&c.decoder);
  return buffer;
}
